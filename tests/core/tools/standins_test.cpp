// The stand-in tools: what they translate, and that each failure switch fails as promised.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "clips.h"
#include "kinder.h"
#include "temp_ordner.h"
#include "test_oberflaeche.h"
#include "tools/erfassung.h"
#include "tools/ffmpeg_lauf.h"
#include "tools/kindprozess.h"
#include "tools/prozess_slot.h"
#include "tools/quell_probe.h"
#include "tools/zscale.h"
#include "umgebung.h"

namespace zivi {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TempOrdner;
using test::Umgebung;

const fs::path BIN = ZIVI_STANDIN_BIN;

// Splits on newlines with getline, so a trailing newline adds no empty element and "a\nb\n" gives
// {"a", "b"}.
std::vector<std::string> zeilen(const std::string& text) {
  std::vector<std::string> aus;
  std::istringstream ein(text);
  for (std::string z; std::getline(ein, z);) aus.push_back(z);
  return aus;
}

// Splits on any run of whitespace, so "a  b\nc" gives {"a", "b", "c"}; this is why no test
// argument here may contain a space.
std::vector<std::string> woerter(const std::string& text) {
  std::vector<std::string> aus;
  std::istringstream ein(text);
  for (std::string w; ein >> w;) aus.push_back(w);
  return aus;
}

// One line of ZIVI_STANDIN_ZEITEN.
struct Zeit {
  // was is "start" or "ende"; the two lines of one run share werkzeug and pid.
  std::string was, werkzeug;
  long pid = 0;
  // Timestamp in nanoseconds; only the difference between the start and end lines is checked.
  long long ns = 0;
  int status = -1;  // end lines only
  // art is the kind of run, such as "kodierung" or "hochskalieren"; ort takes the rest of the line
  // and may contain spaces, as in "teil 1/roh".
  std::string art, ort;
};

// Reads the fields in order and reads status only on "ende" lines, so start lines keep -1. std::ws
// then drops the gap, and getline keeps the place whole; "ende ffmpeg 42 900 0 kodierung
// segmente/segment_1.mkv" gives status 0 and ort "segmente/segment_1.mkv". A missing file gives an
// empty vector.
std::vector<Zeit> zeiten_lesen(const fs::path& datei) {
  std::vector<Zeit> aus;
  std::ifstream ein(datei);
  for (std::string zeile; std::getline(ein, zeile);) {
    std::istringstream z(zeile);
    Zeit t;
    z >> t.was >> t.werkzeug >> t.pid >> t.ns;
    if (t.was == "ende") z >> t.status;
    z >> t.art >> std::ws;
    std::getline(z, t.ort);
    aus.push_back(t);
  }
  return aus;
}

// The fixture and the derived realesrgan one are skipped when no real FFmpeg is found, because
// their runs make and probe real media files.
class StandinFfmpeg : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::echtes_werkzeug("ffmpeg")) GTEST_SKIP() << "no real FFmpeg on this machine";
  }
  Erfassung laufen(const std::vector<std::string>& args, Uhr& uhr = echte_uhr()) {
    std::vector<std::string> b = {(BIN / "ffmpeg").string()};
    b.insert(b.end(), args.begin(), args.end());
    return ausfuehren_und_erfassen(b, uhr, 2min);
  }
  // gtest makes a new fixture for each test, so every test gets its own empty folder.
  TempOrdner tmp;
};

TEST_F(StandinFfmpeg, UebersetztWasNurDieKarteKann) {
  Umgebung zeigen("ZIVI_STANDIN_ZEIGEN", "1");
  // Every NVENC-only tuning word must vanish; only the quality survives, as "-crf 17" in place of
  // "-cq 17".
  const std::string nvenc =
      "-preset p7 -tune hq -multipass fullres -rc vbr -cq 17 -b:v 0 -spatial-aq 1 -temporal-aq 1 "
      "-aq-strength 12 "
      "-rc-lookahead 32";
  struct Fall {
    std::string ein, aus;
  };
  // The expected forms show the mapping. The -hwaccel options go, scale_cuda becomes scale with
  // flags=lanczos, and its format option becomes a separate ",format=" filter. hevc/av1/h264_nvenc
  // become libx265, libsvtav1 and libx264 with a fast preset, and all else stays in place.
  const Fall faelle[] = {
      {"-y -hide_banner -hwaccel cuda -hwaccel_output_format cuda -i q.mp4 -vf "
       "scale_cuda=3840:2160:interp_algo=lanczos:format=p010le -c:v hevc_nvenc " +
           nvenc +
           " -profile:v main10 -bsf:v hevc_metadata=colour_primaries=9 -tag:v hvc1 -c:a copy -progress "
           "pipe:1 -nostats z.mp4",
       "-y -hide_banner -i q.mp4 -vf scale=3840:2160:flags=lanczos,format=p010le -c:v libx265 -preset "
       "ultrafast "
       "-crf 17 -profile:v main10 -bsf:v hevc_metadata=colour_primaries=9 -tag:v hvc1 -c:a copy -progress "
       "pipe:1 "
       "-nostats z.mp4"},
      {"-i q.mp4 -vf scale_cuda=1920:1080:interp_algo=lanczos -c:v av1_nvenc " + nvenc + " z.mkv",
       "-i q.mp4 -vf scale=1920:1080:flags=lanczos -c:v libsvtav1 -preset 12 -crf 17 z.mkv"},
      {"-i q.mp4 -vf bwdif=0:-1:0,scale=1280:720:flags=lanczos,cas=0.35 -c:v h264_nvenc " + nvenc +
           " -color_primaries bt709 z.mp4",
       "-i q.mp4 -vf bwdif=0:-1:0,scale=1280:720:flags=lanczos,cas=0.35 -c:v libx264 -preset ultrafast -crf "
       "17 "
       "-color_primaries bt709 z.mp4"},
      // Nothing of NVENC: unchanged.
      {"-y -i q.mp4 -c:v libx264 -preset slow -b:v 2M -tune film z.mp4",
       "-y -i q.mp4 -c:v libx264 -preset slow -b:v 2M -tune film z.mp4"},
  };
  for (const auto& f : faelle) {
    Erfassung e = laufen(woerter(f.ein));
    EXPECT_EQ(e.exitstatus, 0);
    // The stream operator on the expectation adds the input command to a failure message, so the
    // failing case can be told apart.
    EXPECT_EQ(zeilen(e.ausgabe), woerter(f.aus)) << f.ein;
  }
}

// The name with spaces checks that the path travels as one argument. The clip carries audio so
// that "-c:a copy" has a stream to copy.
TEST_F(StandinFfmpeg, GpuBefehleLaufenDurchDenLaeuferMitDenEchtenCpuEncodern) {
  const fs::path quelle = tmp / "quelle mit ton.mp4";
  test::clip_machen(quelle, test::ClipArt().mit_audio());
  struct Fall {
    std::string encoder, zusatz, codec, profil;
  };
  // Only the HEVC case adds ":format=p010le" and expects the "Main 10" profile, matching the
  // main10 profile added below.
  const Fall faelle[] = {
      {"hevc_nvenc", ":format=p010le", "hevc", "Main 10"},
      {"av1_nvenc", "", "av1", ""},
      {"h264_nvenc", "", "h264", ""},
  };
  for (const auto& f : faelle) {
    const fs::path ziel = tmp / ("ziel_" + f.encoder + ".mkv");
    std::vector<std::string> b = {(BIN / "ffmpeg").string(),
                                  "-y",
                                  "-hide_banner",
                                  "-hwaccel",
                                  "cuda",
                                  "-hwaccel_output_format",
                                  "cuda",
                                  "-i",
                                  quelle.string(),
                                  "-vf",
                                  "scale_cuda=320:240:interp_algo=lanczos" + f.zusatz,
                                  "-c:v",
                                  f.encoder};
    // The same NVENC options as above, with -cq 30.
    for (const char* a :
         {"-preset",      "p7", "-tune",         "hq", "-multipass",  "fullres", "-rc",          "vbr",
          "-cq",          "30", "-b:v",          "0",  "-spatial-aq", "1",       "-temporal-aq", "1",
          "-aq-strength", "12", "-rc-lookahead", "32"})
      b.push_back(a);
    if (f.encoder == "hevc_nvenc") b.insert(b.end(), {"-profile:v", "main10"});
    // "-progress pipe:1 -nostats" sends the progress blocks to stdout, where the runner reads them
    // into ui.fortschritt.
    b.insert(b.end(), {"-c:a", "copy", "-progress", "pipe:1", "-nostats", ziel.string()});

    test::TestOberflaeche ui;
    ProzessSlot slot;
    ASSERT_TRUE(_ffmpeg_ausfuehren(ui, slot, 1.0, echte_uhr(), b)) << f.encoder;
    // Progress reaches the test surface as queued work, so it must be processed before fortschritt
    // is read.
    ui.abarbeiten();
    EXPECT_FALSE(ui.fortschritt.empty()) << f.encoder;

    // Prints key=value lines for the first video stream only, for example "codec_name=hevc" and
    // "width=320" followed by "height=240", which the substring checks below rely on.
    Erfassung probe = ausfuehren_und_erfassen(
        {test::echtes_werkzeug("ffprobe")->string(), "-v", "error", "-select_streams", "v:0", "-show_entries",
         "stream=codec_name,width,height,profile", "-of", "default=noprint_wrappers=1", ziel.string()},
        echte_uhr(), 1min);
    EXPECT_THAT(probe.ausgabe, ::testing::HasSubstr("codec_name=" + f.codec + "\n")) << f.encoder;
    EXPECT_THAT(probe.ausgabe, ::testing::HasSubstr("width=320\nheight=240\n")) << f.encoder;
    // AV1 and H.264 leave profil empty, so their profile is not checked.
    if (!f.profil.empty()) {
      EXPECT_THAT(probe.ausgabe, ::testing::HasSubstr("profile=" + f.profil + "\n"));
    }
  }
}

// The switch must fail a run only when "-hwaccel cuda" is present: status 1 with "CUDA" on stderr.
// The same input without it still decodes to the null output.
TEST_F(StandinFfmpeg, CudaVerweigertNurMitHwaccel) {
  const fs::path quelle = tmp / "q.mp4";
  test::clip_machen(quelle);
  Umgebung schalter("ZIVI_STANDIN_CUDA_FEHLT", "1");
  Erfassung mit = laufen({"-y", "-hwaccel", "cuda", "-i", quelle.string(), "-f", "null", "-"});
  EXPECT_EQ(mit.exitstatus, 1);
  EXPECT_THAT(mit.fehler, ::testing::HasSubstr("CUDA"));
  Erfassung ohne = laufen({"-y", "-i", quelle.string(), "-f", "null", "-"});
  EXPECT_EQ(ohne.exitstatus, 0);
}

TEST_F(StandinFfmpeg, FilterlisteOhneZscaleOderEndlos) {
  const fs::path ffmpeg = BIN / "ffmpeg";
  ZscaleCache normal;
  EXPECT_TRUE(zscale_verfuegbar(normal, ffmpeg, echte_uhr()));
  {
    Umgebung schalter("ZIVI_STANDIN_OHNE_ZSCALE", "1");
    // Plain scale is still listed, so the false result below comes from zscale missing and not
    // from an empty or broken list.
    Erfassung e = laufen({"-hide_banner", "-filters"});
    EXPECT_THAT(e.ausgabe, ::testing::HasSubstr(" scale "));
    ZscaleCache cache;
    EXPECT_FALSE(zscale_verfuegbar(cache, ffmpeg, echte_uhr()));
  }
  // The endless list names zscale before it hangs: not used.
  test::Meldung meldung;
  Umgebung melden("ZIVI_STANDIN_MELDEN", meldung.pfad());
  Umgebung schalter("ZIVI_STANDIN_FILTER_ENDLOS", "1");
  TestUhr uhr;
  uhr.vor_ablauf([&](const Ereignis&) { meldung.abwarten(); });
  const auto start = uhr.jetzt();
  ZscaleCache cache;
  EXPECT_FALSE(zscale_verfuegbar(cache, ffmpeg, uhr));
  EXPECT_TRUE(meldung.abwarten()) << "the stand-in never hung";
  // The test clock only moves when a deadline expires, so exactly 15 seconds means one 15-second
  // limit ended the wait.
  EXPECT_EQ(uhr.jetzt() - start, 15s);
}

TEST_F(StandinFfmpeg, AbbruchMittenImLaufUndFehlerflut) {
  // A five-second lavfi source with stats every 0.01 s gives many progress blocks, and the null
  // output writes no file.
  const std::vector<std::string> lauf = {(BIN / "ffmpeg").string(),
                                         "-y",
                                         "-f",
                                         "lavfi",
                                         "-i",
                                         "testsrc=size=160x120:rate=25",
                                         "-t",
                                         "5",
                                         "-stats_period",
                                         "0.01",
                                         "-c:v",
                                         "libx264",
                                         "-f",
                                         "null",
                                         "-progress",
                                         "pipe:1",
                                         "-nostats",
                                         "-"};
  {
    Umgebung schalter("ZIVI_STANDIN_ABBRUCH_NACH", "2");
    test::TestOberflaeche ui;
    ProzessSlot slot;
    EXPECT_FALSE(_ffmpeg_ausfuehren(ui, slot, 5.0, echte_uhr(), lauf));
    ui.abarbeiten();
    EXPECT_EQ(ui.fortschritt.size(), 2u);
    EXPECT_THAT(ui.protokoll, ::testing::EndsWith("Conversion failed!\n"));
  }
  // Twenty thousand error lines. The first run must still succeed, so the flood alone does not
  // count as a failure.
  Umgebung schalter("ZIVI_STANDIN_FEHLERFLUT", "20000");
  test::TestOberflaeche ui;
  ProzessSlot slot;
  EXPECT_TRUE(_ffmpeg_ausfuehren(ui, slot, 5.0, echte_uhr(), lauf));
  auto kaputt = lauf;
  // Index 5 is the lavfi source; an unknown filter name makes the real FFmpeg refuse the run.
  kaputt[5] = "gibtsnicht=size=160x120";
  EXPECT_FALSE(_ffmpeg_ausfuehren(ui, slot, 5.0, echte_uhr(), kaputt));
  ui.abarbeiten();
  // The tail: flood lines, then FFmpeg's own complaint (the command line above names it too).
  const auto flut_ende = ui.protokoll.rfind("error line 20000 of a flood");
  ASSERT_NE(flut_ende, std::string::npos);
  EXPECT_THAT(ui.protokoll.substr(flut_ende), ::testing::HasSubstr("gibtsnicht"));
}

TEST_F(StandinFfmpeg, ZeitenJeLaufUndLangsameSchritte) {
  const fs::path zeiten = tmp / "zeiten";
  Umgebung z("ZIVI_STANDIN_ZEITEN", zeiten.string());
  Umgebung ex("ZIVI_STANDIN_LANGSAM_EXTRAKTION", "400");
  Umgebung ko("ZIVI_STANDIN_LANGSAM_KODIEREN", "250");
  // The concat list names a file that does not exist, so the joining run fails in the real FFmpeg.
  std::ofstream(tmp / "liste.txt") << "file 'gibtsnicht.mkv'\n";
  // The space in "teil 1" checks that the place keeps inner spaces.
  const std::string roh = (tmp / "teil 1" / "roh").string();
  fs::create_directories(roh);
  fs::create_directories(tmp / "segmente");
  struct Fall {
    std::vector<std::string> args;
    std::string art, ort;
    long mindestens_ms;
  };
  // The place is the last two components of the output path: ".../teil 1/roh/frame_%08d.png" gives
  // "teil 1/roh", the joined file gives the temp folder's name plus "/ziel.mp4", and a "-" output
  // gives "-".
  const Fall faelle[] = {
      {{"-y", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=32x24:rate=25", "-frames:v", "3",
        roh + "/frame_%08d.png", "-progress", "pipe:1", "-nostats"},
       "extraktion",
       "teil 1/roh",
       400},
      {{"-y", "-v", "error", "-framerate", "25", "-i", roh + "/frame_%08d.png", "-c:v", "libx264", "-preset",
        "ultrafast", (tmp / "segmente" / "segment_1.mkv").string()},
       "kodierung",
       "segmente/segment_1.mkv",
       250},
      // Failures of the real FFmpeg: the end line carries its status.
      {{"-y", "-v", "error", "-f", "concat", "-safe", "0", "-i", (tmp / "liste.txt").string(), "-c", "copy",
        (tmp / "ziel.mp4").string()},
       "fuegen",
       tmp.pfad().filename().string() + "/ziel.mp4",
       0},
      {{"-v", "error", "-i", (tmp / "gibtsnicht.mp4").string(), "-f", "null", "-"}, "sonst", "-", 0},
  };
  for (const auto& f : faelle) {
    // Cleared before each run, so exactly the two lines of this run are read.
    fs::remove(zeiten);
    Erfassung e = laufen(f.args);
    const auto t = zeiten_lesen(zeiten);
    ASSERT_EQ(t.size(), 2u) << f.art;
    EXPECT_EQ(t[0].was, "start");
    EXPECT_EQ(t[1].was, "ende");
    for (const auto& zeile : t) {
      EXPECT_EQ(zeile.werkzeug, "ffmpeg");
      EXPECT_EQ(zeile.pid, t[0].pid);
      EXPECT_EQ(zeile.art, f.art);
      EXPECT_EQ(zeile.ort, f.ort) << f.art;
    }
    // The end line must carry the real exit status, including the failures of the last two cases.
    EXPECT_EQ(t[1].status, e.exitstatus) << f.art;
    EXPECT_EQ(e.exitstatus == 0, f.art == "extraktion" || f.art == "kodierung") << f.art << e.fehler;
    // Milliseconds to nanoseconds: 400 ms must show as at least 400,000,000 ns between start and
    // end.
    EXPECT_GE(t[1].ns - t[0].ns, f.mindestens_ms * 1'000'000LL) << f.art;
  }
  EXPECT_TRUE(fs::exists(tmp / "segmente" / "segment_1.mkv"));

  // The stand-in's own failure path ends with its line, too.
  fs::remove(zeiten);
  Umgebung voll("ZIVI_STANDIN_FUEGEN_FEHLT", "1");
  EXPECT_EQ(laufen(faelle[2].args).exitstatus, 1);
  const auto t = zeiten_lesen(zeiten);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[1].status, 1);
}

// ---- realesrgan-ncnn-vulkan -----------------------------------------------------------------

class StandinRealesrgan : public StandinFfmpeg {
 protected:
  // GTEST_SKIP in the base SetUp only returns from that function, so IsSkipped keeps the work
  // below from running on a skipped test.
  void SetUp() override {
    StandinFfmpeg::SetUp();
    if (IsSkipped()) return;
    fs::create_directories(tmp / "ein");
    fs::create_directories(tmp / "aus");
    // Three 32x24 PNG frames made with the real FFmpeg as input.
    Erfassung e = ausfuehren_und_erfassen(
        {test::echtes_werkzeug("ffmpeg")->string(), "-v", "error", "-f", "lavfi", "-i",
         "testsrc=size=32x24:rate=25", "-frames:v", "3", (tmp / "ein" / "frame_%08d.png").string()},
        echte_uhr(), 1min);
    ASSERT_EQ(e.exitstatus, 0) << e.fehler;
    fs::create_directories(tmp / "models");
    // "-n realesr-animevideov3 -s 2" needs the x2 .param and .bin files. Their content does not
    // matter here, but removing one makes the run fail.
    for (const char* datei : {"realesr-animevideov3-x2.param", "realesr-animevideov3-x2.bin"})
      std::ofstream(tmp / "models" / datei) << "x";
  }
  // Fixed arguments: model realesr-animevideov3, scale 2, PNG output and card 0. Tests add "-m"
  // through extra when they need a model folder.
  Erfassung laufen(std::vector<std::string> extra = {}) {
    std::vector<std::string> b = {(BIN / "realesrgan-ncnn-vulkan").string(),
                                  "-i",
                                  (tmp / "ein").string(),
                                  "-o",
                                  (tmp / "aus").string(),
                                  "-n",
                                  "realesr-animevideov3",
                                  "-s",
                                  "2",
                                  "-f",
                                  "png",
                                  "-g",
                                  "0"};
    b.insert(b.end(), extra.begin(), extra.end());
    return ausfuehren_und_erfassen(b, echte_uhr(), 2min);
  }
  std::vector<std::string> ausgaben() {
    std::vector<std::string> namen;
    for (const auto& e : fs::directory_iterator(tmp / "aus")) namen.push_back(e.path().filename().string());
    // directory_iterator gives no fixed order, so the names are sorted before comparison.
    std::sort(namen.begin(), namen.end());
    return namen;
  }
};

TEST_F(StandinRealesrgan, SkaliertJedesBildUnterGleichemNamen) {
  Erfassung e = laufen({"-m", (tmp / "models").string()});
  EXPECT_EQ(e.exitstatus, 0) << e.fehler;
  EXPECT_THAT(ausgaben(),
              ::testing::ElementsAre("frame_00000001.png", "frame_00000002.png", "frame_00000003.png"));
  QuellInfo info =
      video_info_lesen(test::echtes_werkzeug("ffprobe"), tmp / "aus" / "frame_00000002.png", echte_uhr());
  ASSERT_TRUE(info.vollstaendig());
  // Scale 2 turns 32x24 into 64x48.
  EXPECT_EQ(info->breite, 64);
  EXPECT_EQ(info->hoehe, 48);

  // One file to one file.
  std::vector<std::string> b = {(BIN / "realesrgan-ncnn-vulkan").string(),
                                "-i",
                                (tmp / "ein" / "frame_00000001.png").string(),
                                "-o",
                                (tmp / "einzeln.png").string(),
                                "-s",
                                "4"};
  EXPECT_EQ(ausfuehren_und_erfassen(b, echte_uhr(), 1min).exitstatus, 0);
  QuellInfo einzeln = video_info_lesen(test::echtes_werkzeug("ffprobe"), tmp / "einzeln.png", echte_uhr());
  ASSERT_TRUE(einzeln.vollstaendig());
  // Scale 4 on one 32-pixel-wide file gives 128.
  EXPECT_EQ(einzeln->breite, 128);
}

TEST_F(StandinRealesrgan, AusgabeordnerMussBestehen) {
  // The real tool creates no output folder: a pipeline that forgets to create it must fail here
  // as it would with the real tool.
  fs::remove_all(tmp / "aus");
  Erfassung e = laufen({"-m", (tmp / "models").string()});
  EXPECT_EQ(e.exitstatus, 255);
  EXPECT_THAT(e.fehler, ::testing::HasSubstr("must be either file or directory"));
  // Exit status 255 with the message, and the folder must still be absent.
  EXPECT_FALSE(fs::exists(tmp / "aus"));
}

TEST_F(StandinRealesrgan, ModellordnerWieDasEchteWerkzeug) {
  fs::create_directories(tmp / "andere");
  // The model folder must be named "models"; a folder holding nothing fails too.
  EXPECT_NE(laufen({"-m", (tmp / "andere").string()}).exitstatus, 0) << "a path without 'models'";
  fs::remove(tmp / "models" / "realesr-animevideov3-x2.bin");
  EXPECT_NE(laufen({"-m", (tmp / "models").string()}).exitstatus, 0) << "a model file missing";
  // Neither failing run may have written an image.
  EXPECT_TRUE(ausgaben().empty());
}

TEST_F(StandinRealesrgan, Schalter) {
  {
    Umgebung s("ZIVI_STANDIN_LADEFEHLER", "1");
    Erfassung e = laufen();
    // Status 127 and a loader message, as when a shared library is missing, with no images
    // written.
    EXPECT_EQ(e.exitstatus, 127);
    EXPECT_THAT(e.fehler, ::testing::HasSubstr("error while loading shared libraries"));
    EXPECT_TRUE(ausgaben().empty());
  }
  {
    Umgebung s("ZIVI_STANDIN_OHNE_AUSGABE", "1");
    // Exit status 0 with no images, so a caller must check the files and not just the status.
    EXPECT_EQ(laufen().exitstatus, 0);
    EXPECT_TRUE(ausgaben().empty());
  }
  Umgebung s("ZIVI_STANDIN_STOPP_NACH", "1");
  // Writes one image, then fails with status 1.
  EXPECT_EQ(laufen().exitstatus, 1);
  EXPECT_THAT(ausgaben(), ::testing::ElementsAre("frame_00000001.png"));
}

TEST_F(StandinRealesrgan, ZeitenUndBilderAufDerPlatte) {
  const fs::path zeiten = tmp / "zeiten", bilder = tmp / "bilder";
  Umgebung z("ZIVI_STANDIN_ZEITEN", zeiten.string());
  Umgebung zaehlen("ZIVI_STANDIN_BILDER_ZAEHLEN", tmp.pfad().string());
  Umgebung protokoll("ZIVI_STANDIN_BILDER_PROTOKOLL", bilder.string());
  // Before the first image the three inputs, then one more with each image written.
  EXPECT_EQ(laufen().exitstatus, 0);
  std::ifstream ein(bilder);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(ein), {}), "3\n4\n5\n6\n");
  auto t = zeiten_lesen(zeiten);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].was + " " + t[0].werkzeug + " " + t[0].art + " " + t[0].ort,
            "start realesrgan-ncnn-vulkan hochskalieren " + tmp.pfad().filename().string() + "/aus");
  EXPECT_EQ(t[1].was + " " + t[1].werkzeug + " " + std::to_string(t[1].status) + " " + t[1].art,
            "ende realesrgan-ncnn-vulkan 0 hochskalieren");
  EXPECT_EQ(t[1].pid, t[0].pid);
  // LE, not LT, because both lines may carry the same timestamp.
  EXPECT_LE(t[0].ns, t[1].ns);

  fs::remove(zeiten);
  // A run stopped after one image still writes its end line, with status 1.
  Umgebung s("ZIVI_STANDIN_STOPP_NACH", "1");
  EXPECT_EQ(laufen().exitstatus, 1);
  t = zeiten_lesen(zeiten);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[1].status, 1);
}

// ---- nvidia-smi ---------------------------------------------------------------------------------

TEST(StandinNvidiaSmi, AntwortetNachSkript) {
  TempOrdner tmp;
  const std::vector<std::string> abfrage = {(BIN / "nvidia-smi").string(), "--query-gpu=temperature.gpu",
                                            "--format=csv,noheader,nounits"};
  EXPECT_EQ(ausfuehren_und_erfassen(abfrage, echte_uhr(), 1min).ausgabe, "45\n");

  // Each call consumes one line. "72;65" gives two readings, "[N/A]" is passed through, "leer"
  // gives empty output, "fehler" exits with status 9 and "81" gives one reading. "haengen" hangs,
  // and as the last line it also answers every later call.
  std::ofstream(tmp / "skript") << "72;65\n[N/A]\nleer\nfehler\n81\nhaengen\n";
  Umgebung skript("ZIVI_STANDIN_TEMPERATUREN", (tmp / "skript").string());
  EXPECT_EQ(ausfuehren_und_erfassen(abfrage, echte_uhr(), 1min).ausgabe, "72\n65\n");
  EXPECT_EQ(ausfuehren_und_erfassen(abfrage, echte_uhr(), 1min).ausgabe, "[N/A]\n");
  EXPECT_EQ(ausfuehren_und_erfassen(abfrage, echte_uhr(), 1min).ausgabe, "");
  EXPECT_EQ(ausfuehren_und_erfassen(abfrage, echte_uhr(), 1min).exitstatus, 9);
  EXPECT_EQ(ausfuehren_und_erfassen(abfrage, echte_uhr(), 1min).ausgabe, "81\n");
  // The hanging reading: the clock expires only once the stand-in hangs (one that answered
  // would end the wait first).
  for (const char* wann : {"hanging", "the last reading repeats"}) {
    test::Meldung meldung;
    Umgebung melden("ZIVI_STANDIN_MELDEN", meldung.pfad());
    TestUhr uhr;
    uhr.vor_ablauf([&](const Ereignis&) { meldung.abwarten(); });
    EXPECT_TRUE(ausfuehren_und_erfassen(abfrage, uhr, 5s).zeit_abgelaufen) << wann;
    EXPECT_TRUE(meldung.abwarten()) << wann;
  }

  EXPECT_EQ(ausfuehren_und_erfassen({(BIN / "nvidia-smi").string()}, echte_uhr(), 1min).exitstatus, 2);
}

}  // namespace
}  // namespace zivi
