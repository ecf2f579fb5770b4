// Every frame exactly once: classic and AI jobs on sources whose timing trips up a naive
// command (Matroska's millisecond timestamps, a picture that starts after the sound, a variable
// frame rate, a last chunk shorter than the others), run with the real FFmpeg (and the
// Real-ESRGAN stand-in), their outputs counted by FFprobe's decoding count.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "basis/optionen.h"
#include "basis/plattform.h"
#include "basis/texte.h"
#include "clips.h"
#include "jobs/ki.h"
#include "jobs/klassisch.h"
#include "planning/auswahl.h"
#include "temp_ordner.h"
#include "test_oberflaeche.h"
#include "tools/erfassung.h"
#include "tools/quell_probe.h"
#include "umgebung.h"

namespace zivi {
namespace {

namespace fs = std::filesystem;

Erfassung ffmpeg(std::vector<std::string> argumente) {
  argumente.insert(argumente.begin(), {pfad_text(*test::echtes_werkzeug("ffmpeg")), "-v", "error"});
  return ausfuehren_und_erfassen(argumente, echte_uhr(), std::chrono::minutes(2));
}

// The frames FFprobe decodes from the file's first video stream.
long long gezaehlt(const fs::path& datei) {
  const Erfassung e = ausfuehren_und_erfassen(
      {pfad_text(*test::echtes_werkzeug("ffprobe")), "-v", "error", "-count_frames", "-select_streams", "v:0",
       "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", pfad_text(datei)},
      echte_uhr(), std::chrono::minutes(1));
  return e.exitstatus == 0 ? std::atoll(e.ausgabe.c_str()) : -1;
}

// The frames of the whole source converted to the constant rate `bruch` in one run: what the
// AI output must hold.
long long umgerechnet(const fs::path& datei, const std::string& bruch) {
  const Erfassung e = ffmpeg({"-i", pfad_text(datei), "-map", "0:v:0", "-vf", "fps=" + bruch, "-fps_mode",
                              "passthrough", "-f", "null", "-", "-progress", "pipe:1", "-nostats"});
  long long n = -1;
  std::istringstream zeilen(e.ausgabe);
  for (std::string z; std::getline(zeilen, z);)
    if (z.rfind("frame=", 0) == 0) n = std::atoll(z.c_str() + 6);
  return n;
}

class BilderGenau : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!test::echtes_werkzeug("ffmpeg") || !test::echtes_werkzeug("ffprobe")) return;
    clips_ = new test::TempOrdner;
    const std::string bild = "testsrc=size=64x36:rate=";
    // The picture first, then 4 s of AAC sound beside it (a frame limit would cut the sound short).
    auto mit_ton = [](const fs::path& bild_datei, const fs::path& datei) {
      return ffmpeg({"-i", pfad_text(bild_datei), "-f", "lavfi", "-i", "sine=sample_rate=44100:duration=4",
                     "-map", "0:v", "-map", "1:a", "-c:v", "copy", "-c:a", "aac", pfad_text(datei)});
    };
    // The picture 0.023 s after the AAC sound's start (its encoder's delay at 44.1 kHz).
    auto e = ffmpeg({"-f", "lavfi", "-i", bild + "25", "-frames:v", "100", "-c:v", "libx264",
                     pfad_text(*clips_ / "bild25.mkv")});
    if (e.exitstatus == 0) e = mit_ton(*clips_ / "bild25.mkv", *clips_ / "spaet.mkv");
    // 29.97 fps in milliseconds: no frame's time is exact.
    if (e.exitstatus == 0)
      e = ffmpeg({"-f", "lavfi", "-i", bild + "30000/1001", "-frames:v", "100", "-c:v", "libx264",
                  pfad_text(*clips_ / "ntsc.mkv")});
    // 2 s at 25 fps, then 2 s at 30 fps: 110 frames, with sound.
    if (e.exitstatus == 0)
      e = ffmpeg({"-f", "lavfi", "-i", bild + "30", "-vf",
                  "settb=1/150,setpts='if(lt(N,50),N*6,300+(N-50)*5)'", "-frames:v", "110", "-fps_mode",
                  "passthrough", "-c:v", "libx264", pfad_text(*clips_ / "bild_vfr.mkv")});
    if (e.exitstatus == 0) e = mit_ton(*clips_ / "bild_vfr.mkv", *clips_ / "vfr.mkv");
    if (e.exitstatus != 0) ADD_FAILURE() << e.fehler;
  }
  static void TearDownTestSuite() {
    delete clips_;
    clips_ = nullptr;
  }
  void SetUp() override {
    if (!clips_) GTEST_SKIP() << "no real FFmpeg";
    set_sprache("de");
  }

  // Runs one job on `clip` into `aus` and returns the log; the job must succeed.
  std::string lauf(const fs::path& clip, bool ki, bool ueberlappen, const fs::path& aus) {
    const fs::path ffprobe = *test::echtes_werkzeug("ffprobe");
    const QuellInfo info = video_info_lesen(ffprobe, clip, echte_uhr());
    EXPECT_TRUE(info.vollstaendig());
    Auswahl auswahl;
    auswahl.methode = METHODEN[ki ? 1 : 0].de;
    auswahl.aufloesung = AUFLOESUNGEN[0].de;
    auswahl.ueberlappen = ueberlappen;
    AuftragsEinstellungen e = einstellungen_nehmen(auswahl, info, clip, true, "libx264");
    e.chunk_n = 30;  // three full chunks and a short one
    e.cuda = false;
    const AuftragsZiel ziel{aus, ki ? 256 : 128, ki ? 144 : 72, "libx264"};
    auto ui = std::make_shared<test::TestOberflaeche>();
    int ende = 0;
    auto auftrag = std::make_shared<Auftrag>(ui, Auftrag::Knoepfe{[](bool) {}, [&ende](bool) { ++ende; }});
    const fs::path ff = *test::echtes_werkzeug("ffmpeg");
    const fs::path realesrgan = fs::path(ZIVI_STANDIN_BIN) / "realesrgan-ncnn-vulkan";
    EXPECT_TRUE(auftrag->starten({}, [=](Auftrag& a) {
      if (ki)
        _ki_arbeiten(a, ff, realesrgan, e, ziel, ffprobe);
      else
        _arbeiten(a, ff, e, ziel, ffprobe);
    }));
    EXPECT_TRUE(ui->warten_bis([&] { return !auftrag->laeuft() && ende >= 2; }));
    ui->abarbeiten();
    EXPECT_TRUE(auftrag->beenden(std::chrono::seconds(30)));
    EXPECT_EQ(ui->status.back().rfind("Fertig!", 0), 0u) << ui->protokoll;
    return ui->protokoll;
  }

  static test::TempOrdner* clips_;
  test::TempOrdner ordner;
};
test::TempOrdner* BilderGenau::clips_ = nullptr;

TEST_F(BilderGenau, JedesBildGenauEinmal) {
  struct Fall {
    const char* clip;
    long long quelle;   // frames of the source
    std::string bruch;  // the rate the AI path converts to
  };
  const Fall faelle[] = {{"spaet.mkv", 100, "25/1"}, {"ntsc.mkv", 100, "30000/1001"}, {"vfr.mkv", 110, ""}};
  for (const auto& f : faelle) {
    const fs::path clip = *clips_ / f.clip;
    ASSERT_EQ(gezaehlt(clip), f.quelle) << f.clip;
    const QuellInfo info = video_info_lesen(*test::echtes_werkzeug("ffprobe"), clip, echte_uhr());
    ASSERT_TRUE(info.vollstaendig());
    const long long ki_soll = umgerechnet(clip, info->fps_bruch);
    struct Art {
      const char* name;
      bool ki, ueberlappen;
      long long soll;
    };
    for (const Art& art : {Art{"klassisch", false, false, f.quelle}, Art{"KI", true, true, ki_soll}}) {
      SCOPED_TRACE(std::string(f.clip) + ", " + art.name);
      const fs::path aus = ordner / (std::string(art.name) + "_" + f.clip + ".mp4");
      const std::string protokoll = lauf(clip, art.ki, art.ueberlappen, aus);
      EXPECT_EQ(gezaehlt(aus), art.soll);
      // The output check counts as exactly and finds nothing amiss.
      EXPECT_NE(protokoll.find("Ausgabepruefung: in Ordnung"), std::string::npos) << protokoll;
      EXPECT_EQ(protokoll.find("Bilder statt"), std::string::npos) << protokoll;
    }
    // A constant-rate source converts to its own frames; only the variable one has others.
    if (f.bruch.empty()) {
      EXPECT_NE(ki_soll, f.quelle);
    } else {
      EXPECT_EQ(ki_soll, f.quelle);
    }
  }
}

}  // namespace
}  // namespace zivi
