// The command-line runner as a black box: the real program, the real FFprobe, the FFmpeg
// stand-in (NVENC on a machine without the card) on the search path.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "basis/plattform.h"
#include "basis/texte.h"
#include "clips.h"
#include "jobs/ausgabe_pruefung.h"
#include "jobs/ki_rest.h"
#include "kinder.h"
#include "planning/groesse.h"
#include "planning/hinweis.h"
#include "shell/kommandozeile.h"
#include "temp_ordner.h"
#include "tools/erfassung.h"
#include "tools/finder.h"
#include "tools/kindprozess.h"
#include "tools/quell_probe.h"
#include "umgebung.h"

namespace zivi {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

test::ClipArt groesse(int breite, int hoehe) {
  test::ClipArt art;
  art.breite = breite;
  art.hoehe = hoehe;
  return art;
}

struct Lauf {
  int status = -1;
  std::string aus, fehler;
};

class KliProgramm : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::echtes_werkzeug("ffmpeg") || !test::echtes_werkzeug("ffprobe"))
      GTEST_SKIP() << "no real FFmpeg on this machine";
    const char* alt = std::getenv("PATH");
    pfad_.emplace("PATH", std::string(ZIVI_STANDIN_BIN) + ":" + (alt ? alt : "/usr/bin:/bin"));
  }

  std::shared_ptr<Kindprozess> starten(std::vector<std::string> argumente) {
    argumente.insert(argumente.begin(), ZIVI_KLI_BIN);
    return Kindprozess::starten(
        argumente,
        [this](std::string&& z) {
          std::lock_guard lock(mutex_);
          lauf_.aus += z;
        },
        [this](std::string&& z) {
          std::lock_guard lock(mutex_);
          lauf_.fehler += z;
        });
  }
  Lauf laufen(std::vector<std::string> argumente) {
    auto kind = starten(std::move(argumente));
    const int status = kind->warten();
    std::lock_guard lock(mutex_);
    Lauf l = lauf_;
    l.status = status;
    lauf_ = {};
    return l;
  }

  test::TempOrdner tmp;
  std::optional<test::Umgebung> pfad_;
  std::mutex mutex_;
  Lauf lauf_;
};

TEST_F(KliProgramm, StapelMitEinerAblehnungSchreibtDieAnderenUndMeldetDieAblehnung) {
  // H.264 at 5K: a landscape source becomes 5120 wide (refused), portrait ones stay below 4096.
  test::clip_machen(tmp / "hoch 1.mp4", groesse(36, 64).mit_dauer(0.2));
  test::clip_machen(tmp / "quer.mp4", groesse(64, 36).mit_dauer(0.2));
  test::clip_machen(tmp / "hoch'2.mp4", groesse(36, 64).mit_dauer(0.2).mit_audio());
  fs::create_directories(tmp / "aus");
  const Lauf l = laufen({"--en", "--encoder", "h264", "--resolution", "5k", "--color", "sdr8", "-o",
                         (tmp / "aus").string(), (tmp / "hoch 1.mp4").string(), (tmp / "quer.mp4").string(),
                         (tmp / "hoch'2.mp4").string()});
  EXPECT_EQ(l.status, static_cast<int>(KliStatus::abgelehnt)) << l.aus << l.fehler;
  EXPECT_TRUE(fs::exists(tmp / "aus" / "hoch 1_upscaled_2880p.mp4"));
  EXPECT_TRUE(fs::exists(tmp / "aus" / "hoch'2_upscaled_2880p.mp4"));
  EXPECT_FALSE(fs::exists(tmp / "aus" / "quer_upscaled_2880p.mp4"));
  EXPECT_NE(l.fehler.find("H.264 NVENC supports at most 4096 pixels"), std::string::npos) << l.fehler;
  // Not a terminal: plain lines, no redraw in place.
  EXPECT_EQ(l.aus.find('\r'), std::string::npos);
  EXPECT_NE(l.aus.find("[2/3] "), std::string::npos) << l.aus;
  EXPECT_NE(l.aus.find("100 %"), std::string::npos) << l.aus;

  // The same again: the outputs exist, so both are refused without --overwrite.
  const Lauf wieder = laufen({"--en", "--encoder", "h264", "--resolution", "5k", "--color", "sdr8", "-o",
                              (tmp / "aus").string(), (tmp / "hoch 1.mp4").string()});
  EXPECT_EQ(wieder.status, static_cast<int>(KliStatus::abgelehnt));
  EXPECT_NE(wieder.fehler.find("Output file exists already"), std::string::npos) << wieder.fehler;
}

TEST_F(KliProgramm, PlanZeigtDieHinweiszeileDesFenstersUndStartetNichts) {
  test::clip_machen(tmp / "clip.mp4", groesse(160, 90).mit_dauer(0.2));
  const QuellInfo info = video_info_lesen(test::echtes_werkzeug("ffprobe"), tmp / "clip.mp4", echte_uhr());
  RealesrganStand stand;
  // The runner finds the stand-in Real-ESRGAN on the search path, as the window would.
  if (auto r = realesrgan_finden(fs::path(ZIVI_KLI_BIN).parent_path())) stand.realesrgan = pfad_text(*r);

  const std::vector<std::vector<std::string>> faelle = {
      {},
      {"--resolution", "fullhd", "--color", "sdr8", "--encoder", "h264"},
      {"--method", "ai", "--model", "animevideov3", "--resolution", "qhd"},
      {"--color", "hdr10", "--preprocess", "strong", "--sharpen"},
      {"--method", "ai", "--chunk-frames", "7"},
  };
  set_sprache("en");
  for (const auto& optionen : faelle) {
    std::vector<std::string> argumente = {"--en", "--plan"};
    argumente.insert(argumente.end(), optionen.begin(), optionen.end());
    argumente.push_back((tmp / "clip.mp4").string());
    const Lauf l = laufen(argumente);
    EXPECT_EQ(l.status, 0) << l.fehler;
    const KliLesung lesung = kli_lesen(argumente, [] { return std::string("en"); });
    std::string erwartet =
        hinweis_berechnen(lesung.aufruf.auswahl, info, stand, std::nullopt, lesung.aufruf.chunk_frames).text;
    // The hint tells the chunk length the job will use.
    if (lesung.aufruf.chunk_frames) {
      EXPECT_NE(erwartet.find(", 7 frames per chunk)"), std::string::npos);
    }
    for (std::size_t p = 0; (p = erwartet.find('\n', p)) != std::string::npos; p += 3)
      erwartet.insert(p + 1, "  ");
    EXPECT_NE(l.aus.find("\n  " + erwartet + "\n"), std::string::npos) << l.aus << "\nexpected:\n"
                                                                       << erwartet;
    EXPECT_NE(l.aus.find("  $ "), std::string::npos);
  }
  EXPECT_EQ(fs::directory_iterator(tmp.pfad()) != fs::directory_iterator(), true);
  EXPECT_FALSE(fs::exists(tmp / "clip_upscaled_2160p.mp4"));
}

// The AI plan with the steps overlapping (the default) and with --no-overlap: two chunks' frames on
// the disk at once halve the chunk length; the hint's disk figure, the chunk line and the line on
// the overlap say so.
TEST_F(KliProgramm, PlanMitUndOhneUeberlappung) {
  // Large enough that the disk budget, not the upper limit, sets the chunk length.
  test::clip_machen(tmp / "clip.mp4", groesse(1280, 720).mit_dauer(0.2));
  const QuellInfo info = video_info_lesen(test::echtes_werkzeug("ffprobe"), tmp / "clip.mp4", echte_uhr());
  RealesrganStand stand;
  if (auto r = realesrgan_finden(fs::path(ZIVI_KLI_BIN).parent_path())) stand.realesrgan = pfad_text(*r);
  set_sprache("en");
  struct Fall {
    bool ueberlappen;
    const char* zeile;
  };
  std::map<bool, int> laenge;
  for (const Fall& f : {Fall{true,
                             "\n  The steps overlap: Real-ESRGAN on chunk N while FFmpeg extracts N+1 and "
                             "encodes N-1 (off: --no-overlap)\n"},
                        Fall{false, "\n  The steps run one after the other (--no-overlap)\n"}}) {
    SCOPED_TRACE(f.ueberlappen);
    std::vector<std::string> argumente = {"--en", "--plan", "--method", "ai"};
    if (!f.ueberlappen) argumente.push_back("--no-overlap");
    argumente.push_back((tmp / "clip.mp4").string());
    const Lauf l = laufen(argumente);
    EXPECT_EQ(l.status, 0) << l.fehler;
    Auswahl auswahl = kli_lesen(argumente, [] { return std::string("en"); }).aufruf.auswahl;
    ASSERT_EQ(auswahl.ueberlappen, f.ueberlappen);
    laenge[f.ueberlappen] = ki_chunk_frames(auswahl, info);
    const std::string n = std::to_string(laenge[f.ueberlappen]);
    const std::string hinweis = hinweis_berechnen(auswahl, info, stand, std::nullopt).text;
    EXPECT_NE(hinweis.find(", " + n + " frames per chunk)"), std::string::npos) << hinweis;
    EXPECT_NE(l.aus.find(hinweis.substr(hinweis.find("AI factor"))), std::string::npos) << l.aus << hinweis;
    EXPECT_NE(l.aus.find("\n  AI: per chunk of " + n + " frames extraction"), std::string::npos) << l.aus;
    EXPECT_NE(l.aus.find(f.zeile), std::string::npos) << l.aus;
    // With the overlap the chunk's commands work in its own folder; the join's list is the job's.
    EXPECT_EQ(l.aus.find("/teile/00001/roh/frame_%08d.png ") != std::string::npos, f.ueberlappen) << l.aus;
    EXPECT_EQ(l.aus.find("/teile/00001/segmente/segment_00001.mkv") != std::string::npos, f.ueberlappen)
        << l.aus;
    EXPECT_EQ(l.aus.find("/teile/") != std::string::npos, f.ueberlappen) << l.aus;
    EXPECT_TRUE(
        std::regex_search(l.aus, std::regex("-f concat -i \\S*/_upscale_temp_[0-9]+/segmente\\.txt ")))
        << l.aus;
  }
  EXPECT_LT(laenge[true], KI_CHUNK_MAX);
  EXPECT_GE(laenge[false], 2 * laenge[true]);
  EXPECT_LE(laenge[false], 2 * laenge[true] + 1);
}

// The plan of a source with picture subtitles: into MP4 the hint says what is left out and the
// command maps only the text subtitles; into Matroska everything goes, the font too.
TEST_F(KliProgramm, PlanZeigtDieSpurenUndWasMp4NichtAufnimmt) {
  test::spuren_clip_machen(tmp / "film.mkv", true);
  for (const bool mkv : {false, true}) {
    std::vector<std::string> argumente = {"--en", "--plan"};
    if (mkv) argumente.insert(argumente.end(), {"-o", (tmp / "aus.mkv").string()});
    argumente.push_back((tmp / "film.mkv").string());
    const Lauf l = laufen(argumente);
    EXPECT_EQ(l.status, 0) << l.fehler;
    EXPECT_EQ(l.aus.find("\n  2 bitmap subtitles do not fit into MP4 - save as MKV to keep them.\n") !=
                  std::string::npos,
              !mkv)
        << l.aus;
    EXPECT_NE(
        l.aus.find(mkv ? " -map 0:a:1 -map 0:s:0 -map 0:s:1 -map 0:s:2 -map 0:s:3 -map 0:t -map_metadata 0 "
                       : " -map 0:a:1 -map 0:s:0 -map 0:s:1 -map_metadata 0 "),
        std::string::npos)
        << l.aus;
  }
}

TEST_F(KliProgramm, StrgCBrichtAbOhneProzessOhneTeilausgabe) {
  // Ctrl-C, the request to end, and the terminal closing (hang-up) all cancel.
  test::clip_machen(tmp / "clip.mp4", groesse(160, 90).mit_dauer(2));
  fs::copy_file(tmp / "clip.mp4", tmp / "zwei.mp4");
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    test::Meldung meldung;
    test::Umgebung melden("ZIVI_STANDIN_MELDEN", meldung.pfad());
    test::Umgebung haengt("ZIVI_STANDIN_HAENGT_NACH", "1");
    auto kind = starten({"--en", "--resolution", "fullhd", "--color", "sdr8", (tmp / "clip.mp4").string(),
                         (tmp / "zwei.mp4").string()});
    ASSERT_TRUE(meldung.abwarten());  // the first job's FFmpeg has written part of its output
    EXPECT_TRUE(fs::exists(tmp / ".clip_upscaled_1080p.zivi-tmp.mp4"));
    ASSERT_EQ(::kill(kind->pid(), signal), 0);
    // The limit guards against a hang; the runner ends at once.
    EXPECT_EQ(kind->warten(echte_uhr(), 60s), std::optional<int>(static_cast<int>(KliStatus::abgebrochen)));
    EXPECT_TRUE(meldung.alle_weg());  // the stand-in and its FFmpeg have gone
    EXPECT_FALSE(fs::exists(tmp / "clip_upscaled_1080p.mp4"));
    EXPECT_FALSE(fs::exists(tmp / ".clip_upscaled_1080p.zivi-tmp.mp4"));
    std::lock_guard lock(mutex_);
    EXPECT_EQ(lauf_.aus.find("[2/2]"), std::string::npos) << "the second input must not start";
    lauf_ = {};
  }
}

// The frames of a video as the real FFprobe counts them; -1 when it cannot be read.
long long bilder(const fs::path& video) {
  const Erfassung erf = ausfuehren_und_erfassen(
      pruef_probe_befehl(*test::echtes_werkzeug("ffprobe"), video, true), echte_uhr(), 60s);
  const auto daten = pruef_daten_aus_json(erf.ausgabe);
  return daten ? daten->bilder : -1;
}

std::string inhalt(const fs::path& datei) {
  std::ifstream ein(datei, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(ein), {});
}

// The names in `ordner`, sorted.
std::vector<std::string> namen(const fs::path& ordner) {
  std::vector<std::string> n;
  for (const auto& eintrag : fs::directory_iterator(ordner)) n.push_back(eintrag.path().filename().string());
  std::sort(n.begin(), n.end());
  return n;
}

// An output that exists already (replaced only with --overwrite) stays as it was however the
// job ends but in success: FFmpeg fails, Ctrl-C while FFmpeg writes, Ctrl-C during the probe
// (then nothing starts at all); a success replaces it. Nothing is left under the temporary name.
TEST_F(KliProgramm, VorhandeneAusgabeBleibtBisZumErfolg) {
  test::clip_machen(tmp / "clip.mp4", groesse(160, 90).mit_dauer(2));
  const fs::path aus = tmp / "clip_upscaled_1080p.mp4";
  // An FFprobe that reports its start through ZIVI_PROBE_MELDEN and then waits until a line
  // comes through the named pipe ZIVI_PROBE_WEITER.
  const fs::path werkzeuge = tmp / "werkzeuge";
  fs::create_directories(werkzeuge);
  const fs::path protokoll = werkzeuge / "aufrufe.txt";
  test::Umgebung protokoll_env("ZIVI_STANDIN_PROTOKOLL", protokoll.string());
  {
    std::ofstream skript(werkzeuge / "ffprobe");
    skript << "#!/bin/sh\n"
              "if [ -n \"$ZIVI_PROBE_MELDEN\" ]; then\n"
              "  printf x > \"$ZIVI_PROBE_MELDEN\"\n"
              "  read weiter < \"$ZIVI_PROBE_WEITER\"\n"
              "fi\n"
              "exec '"
           << test::echtes_werkzeug("ffprobe")->string() << "' \"$@\"\n";
  }
  fs::permissions(werkzeuge / "ffprobe", fs::perms::owner_all);
  test::Umgebung pfad("PATH", werkzeuge.string() + ":" + std::getenv("PATH"));
  const fs::path weiter = tmp / "weiter";
  ASSERT_TRUE(test::fifo_anlegen(weiter.string()));

  enum class Ende : std::uint8_t { fehler, strg_c_im_lauf, strg_c_in_der_probe, erfolg };
  struct Fall {
    const char* name;
    Ende ende;
    KliStatus status;
  };
  const Fall faelle[] = {
      {"FFmpeg bricht ab", Ende::fehler, KliStatus::fehlgeschlagen},
      {"Strg+C, waehrend FFmpeg schreibt", Ende::strg_c_im_lauf, KliStatus::abgebrochen},
      {"Strg+C waehrend der Probe", Ende::strg_c_in_der_probe, KliStatus::abgebrochen},
      {"Erfolg", Ende::erfolg, KliStatus::ok},
  };
  const std::vector<std::string> argumente = {"--en",         "--overwrite", "--resolution",
                                              "fullhd",       "--color",     "sdr8",
                                              "--temp-guard", "off",         (tmp / "clip.mp4").string()};
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    std::ofstream(aus, std::ios::binary) << "von frueher";
    fs::remove(protokoll);
    test::Meldung meldung;
    Lauf l;
    if (f.ende == Ende::fehler || f.ende == Ende::erfolg) {
      test::Umgebung abbruch("ZIVI_STANDIN_ABBRUCH_NACH",
                             f.ende == Ende::fehler ? std::optional<std::string>("1") : std::nullopt);
      l = laufen(argumente);
    } else {
      const bool probe = f.ende == Ende::strg_c_in_der_probe;
      test::Umgebung haengt("ZIVI_STANDIN_HAENGT_NACH",
                            probe ? std::nullopt : std::optional<std::string>("1"));
      test::Umgebung melden(probe ? "ZIVI_PROBE_MELDEN" : "ZIVI_STANDIN_MELDEN", meldung.pfad());
      test::Umgebung probe_weiter("ZIVI_PROBE_WEITER", weiter.string());
      auto kind = starten(argumente);
      ASSERT_TRUE(meldung.abwarten());
      ASSERT_EQ(::kill(kind->pid(), SIGINT), 0);
      if (probe) test::fifo_schreiben(weiter.string(), "weiter");
      const auto status = kind->warten(echte_uhr(), 60s);  // a hang guard
      ASSERT_TRUE(status.has_value());
      std::lock_guard lock(mutex_);
      l = lauf_;
      l.status = *status;
      lauf_ = {};
    }
    EXPECT_EQ(l.status, static_cast<int>(f.status)) << l.aus << l.fehler;
    if (f.ende == Ende::erfolg) {
      EXPECT_EQ(bilder(aus), 50);
    } else {
      EXPECT_EQ(inhalt(aus), "von frueher");
    }
    EXPECT_EQ(namen(tmp.pfad()),
              (std::vector<std::string>{"clip.mp4", aus.filename().string(), "weiter", "werkzeuge"}));
    // A cancel before the start starts no job: no status of one, no FFmpeg that writes.
    if (f.ende == Ende::strg_c_in_der_probe) {
      EXPECT_EQ(l.aus.find("Scaling to"), std::string::npos) << l.aus;
      EXPECT_EQ(l.aus.find("Cancelled"), std::string::npos) << l.aus;
      EXPECT_EQ(inhalt(protokoll).find("zivi-tmp"), std::string::npos);
    }
    // The failure names where its details are: standard error, not a window.
    if (f.ende == Ende::fehler) {
      EXPECT_NE(l.fehler.find(T_in(Sprache::en, "kli_verarbeitung_fehlgeschlagen")), std::string::npos)
          << l.fehler;
      EXPECT_EQ(l.fehler.find("log window"), std::string::npos);
    }
  }
}

// Jobs of one call that would write over each other's work are refused before anything runs,
// with or without --overwrite (and in the plan): exit status 2, the reason on standard error,
// nothing written, nothing replaced.
TEST_F(KliProgramm, AuftraegeDieSichUeberschreibenStartenNicht) {
  fs::create_directories(tmp / "a");
  fs::create_directories(tmp / "b");
  fs::create_directories(tmp / "aus");
  test::clip_machen(tmp / "a" / "clip.mp4", groesse(64, 36).mit_dauer(0.2));
  fs::copy_file(tmp / "a" / "clip.mp4", tmp / "b" / "clip.mp4");
  // An earlier output beside a's source, given again as an input.
  fs::copy_file(tmp / "a" / "clip.mp4", tmp / "a" / "clip_upscaled_1080p.mp4");
  std::ofstream(tmp / "aus" / "clip_upscaled_1080p.mp4") << "von frueher";
  const std::string a = (tmp / "a" / "clip.mp4").string();
  const std::string b = (tmp / "b" / "clip.mp4").string();
  const std::string frueher = (tmp / "a" / "clip_upscaled_1080p.mp4").string();
  const std::string aus = (tmp / "aus").string();
  const std::string doppelt = "would both be written to " + aus + "/clip_upscaled_1080p.mp4";
  const std::string ist_eingabe = "would be " + frueher + ", one of this call's videos";

  struct Fall {
    const char* name;
    std::vector<std::string> argumente;
    std::string meldung;
  };
  const Fall faelle[] = {
      {"zwei Quellen gleichen Namens in einen Ordner", {"-o", aus, a, b}, doppelt},
      {"dasselbe mit --overwrite", {"--overwrite", "-o", aus, a, b}, doppelt},
      {"dieselbe Quelle zweimal", {"--overwrite", a, "--", a}, "would both be written to"},
      {"eine Ausgabe ist ein anderes Video des Aufrufs", {"--overwrite", a, frueher}, ist_eingabe},
      {"im Plan", {"--plan", "-o", aus, a, b}, doppelt},
  };
  const auto vorher = inhalt(frueher);
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    std::vector<std::string> argumente = {"--en", "--resolution", "fullhd", "--color", "sdr8"};
    argumente.insert(argumente.end(), f.argumente.begin(), f.argumente.end());
    const Lauf l = laufen(argumente);
    EXPECT_EQ(l.status, static_cast<int>(KliStatus::aufruf)) << l.aus << l.fehler;
    EXPECT_NE(l.fehler.find(f.meldung), std::string::npos) << l.fehler;
    EXPECT_EQ(l.aus.find("[1/"), std::string::npos) << l.aus;
    EXPECT_EQ(namen(tmp / "a"), (std::vector<std::string>{"clip.mp4", "clip_upscaled_1080p.mp4"}));
    EXPECT_EQ(inhalt(frueher), vorher);
    EXPECT_EQ(namen(tmp / "aus"), std::vector<std::string>{"clip_upscaled_1080p.mp4"});
    EXPECT_EQ(inhalt(tmp / "aus" / "clip_upscaled_1080p.mp4"), "von frueher");
  }
}

// A file whose name begins with "-" reaches FFmpeg and FFprobe as a path, not as an option:
// the classic and the AI job, with the output beside it (its name begins with "-" too).
TEST_F(KliProgramm, NameMitBindestrichIstKeineOption) {
  test::clip_machen(tmp / "-clip.mp4", groesse(64, 36).mit_dauer(0.2));
  const fs::path vorher = fs::current_path();
  fs::current_path(tmp.pfad());
  struct Zurueck {
    fs::path pfad;
    ~Zurueck() { fs::current_path(pfad); }
  } zurueck{vorher};
  // The AI method stays at the model's factor for so small a source.
  const std::pair<const char*, const char*> faelle[] = {{"classic", "-clip_upscaled_1080p.mp4"},
                                                        {"ai", "-clip_upscaled_144p.mp4"}};
  for (const auto& [methode, aus] : faelle) {
    SCOPED_TRACE(methode);
    const Lauf l = laufen(
        {"--en", "--method", methode, "--resolution", "fullhd", "--temp-guard", "off", "--", "-clip.mp4"});
    EXPECT_EQ(l.status, 0) << l.aus << l.fehler;
    // The probe, the job and the output check (of a file whose name begins with "-" too).
    EXPECT_NE(l.aus.find("Source: 64 x 36 pixels"), std::string::npos) << l.aus;
    EXPECT_EQ(bilder(tmp / aus), 5) << l.aus;
    EXPECT_NE(l.fehler.find("Output check: OK (5 frames"), std::string::npos) << l.fehler;
  }
}

// The checksums of a video's decoded frames (FFmpeg's framemd5, without its comments).
std::string bildsummen(const fs::path& video) {
  const Erfassung erf = ausfuehren_und_erfassen({test::echtes_werkzeug("ffmpeg")->string(), "-v", "error",
                                                 "-i", video.string(), "-map", "0:v", "-f", "framemd5", "-"},
                                                echte_uhr(), 60s);
  std::string summen;
  std::istringstream zeilen(erf.ausgabe);
  for (std::string z; std::getline(zeilen, z);)
    if (!z.empty() && z[0] != '#') summen += z + "\n";
  return summen;
}

// The temporary job folders in `ordner`.
std::vector<fs::path> temp_ordner(const fs::path& ordner) {
  std::vector<fs::path> aus;
  for (const auto& eintrag : fs::directory_iterator(ordner))
    if (eintrag.path().filename().string().rfind(KI_TEMP_PRAEFIX, 0) == 0) aus.push_back(eintrag.path());
  return aus;
}

class KliFortsetzung : public KliProgramm {
 protected:
  void SetUp() override {
    KliProgramm::SetUp();
    if (IsSkipped()) return;
    // 20 frames in chunks of 4: five chunks, five Real-ESRGAN calls.
    test::clip_machen(clip, groesse(64, 36).mit_dauer(0.8));
  }
  // One step after the other unless `ueberlappen` is set: where a run is killed is then exact.
  Lauf ki(std::vector<std::string> extra, const fs::path& eingabe) {
    std::vector<std::string> argumente = {"--en", "--method",       "ai", "--temp-guard",
                                          "off",  "--chunk-frames", "4"};
    if (!ueberlappen) argumente.push_back("--no-overlap");
    argumente.insert(argumente.end(), extra.begin(), extra.end());
    argumente.push_back(eingabe.string());
    return laufen(argumente);
  }
  // Real-ESRGAN's calls since the last look.
  long ki_aufrufe() {
    std::ifstream ein(protokoll_datei);
    long n = 0;
    for (std::string zeile; std::getline(ein, zeile);)
      if (zeile.rfind("realesrgan-ncnn-vulkan ", 0) == 0) ++n;
    ein.close();
    fs::remove(protokoll_datei);
    return n;
  }
  // A run killed while Real-ESRGAN works on the third chunk: its folder with two segments (with
  // the steps overlapping, one or two).
  fs::path abgestuerzt() {
    test::Meldung meldung;
    test::Umgebung toeten("ZIVI_STANDIN_TOETET_AUFRUFER", "3");
    test::Umgebung melden("ZIVI_STANDIN_MELDEN", meldung.pfad());
    const Lauf tot = ki({}, clip);
    EXPECT_NE(tot.status, 0) << tot.aus;
    // Its Real-ESRGAN, too, has gone (it held the folder as long as it ran).
    EXPECT_TRUE(meldung.abwarten() && meldung.alle_weg());
    ki_aufrufe();
    const auto reste = temp_ordner(tmp.pfad());
    if (reste.size() != 1) {
      ADD_FAILURE() << "expected one left-over folder, found " << reste.size();
      return {};
    }
    if (ueberlappen) {
      // The extraction and encode that were on their way beside Real-ESRGAN end with the killed
      // program, an instant after it; until then they hold the folder's lock, so the test waits
      // for the lock.
      EXPECT_TRUE(test::sperre_frei_abwarten(reste[0] / KI_SPERRE_NAME));
      return reste[0];
    }
    const auto manifest = ki_manifest_lesen(reste[0]);
    EXPECT_TRUE(manifest && manifest->fertig == std::vector<long long>({4, 4}));
    return reste[0];
  }

  bool ueberlappen = false;
  fs::path clip = tmp / "mein clip.mp4";
  fs::path ziel = tmp / "mein clip_upscaled_144p.mp4";
  fs::path protokoll_datei = tmp / "aufrufe.txt";
  test::Umgebung protokoll{"ZIVI_STANDIN_PROTOKOLL", protokoll_datei.string()};
};

TEST_F(KliFortsetzung, NachHartemEndeLaufenNurDieFehlendenHaeppchen) {
  // The uninterrupted run, for comparison.
  fs::create_directories(tmp / "ganz");
  const Lauf ganz = ki({"-o", (tmp / "ganz").string()}, clip);
  ASSERT_EQ(ganz.status, 0) << ganz.aus << ganz.fehler;
  const long long soll = bilder(tmp / "ganz" / ziel.filename());
  ASSERT_EQ(ki_aufrufe(), 5);
  ASSERT_EQ(soll, 20);

  const fs::path rest = abgestuerzt();
  ASSERT_FALSE(rest.empty());

  // The plan names the folder it would continue in, beside the four commands of a chunk and the join.
  const Lauf plan = ki({"--plan", "--resume"}, clip);
  EXPECT_EQ(plan.status, 0) << plan.fehler;
  EXPECT_NE(plan.aus.find("  Continues in " + rest.string() + ": its 2 segments are checked"),
            std::string::npos)
      << plan.aus;
  EXPECT_NE(plan.aus.find(",trim=start_pts=8,"), std::string::npos)
      << "chunk 3 begins at frame 8: " << plan.aus;
  EXPECT_NE(plan.aus.find((rest / "segmente" / "segment_00003.mkv").string()), std::string::npos) << plan.aus;
  std::size_t befehle = 0;
  for (std::size_t p = 0; (p = plan.aus.find("\n  $ ", p)) != std::string::npos; ++p) ++befehle;
  EXPECT_EQ(befehle, 4u) << plan.aus;

  // Other settings: a fresh job; the folder is named and stays.
  const Lauf anders = ki({"--sharpen", "--resume"}, clip);
  EXPECT_EQ(anders.status, 0) << anders.aus << anders.fehler;
  EXPECT_NE(anders.fehler.find("Temporary folder left in place: " + rest.string() + " (other settings)"),
            std::string::npos)
      << anders.fehler;
  EXPECT_EQ(ki_aufrufe(), 5);
  EXPECT_TRUE(fs::exists(rest / KI_MANIFEST_NAME));

  // The same settings with --resume: chunks 3 to 5 only.
  const Lauf weiter = ki({"--resume", "--overwrite"}, clip);
  EXPECT_EQ(weiter.status, 0) << weiter.aus << weiter.fehler;
  EXPECT_NE(weiter.fehler.find("Continuing in " + rest.string() +
                               ": 2 segments (8 frames) are sound, going on with chunk 3 at frame 9."),
            std::string::npos)
      << weiter.fehler;
  EXPECT_EQ(ki_aufrufe(), 3);
  EXPECT_EQ(bilder(ziel), soll);
  // Frame for frame the picture of the uninterrupted run: no chunk shifted or repeated.
  EXPECT_EQ(bildsummen(ziel), bildsummen(tmp / "ganz" / ziel.filename()));
  EXPECT_TRUE(temp_ordner(tmp.pfad()).empty());
}

// With the steps overlapping, a run killed while Real-ESRGAN works on the third chunk has
// recorded one or two chunks (the second's encode runs beside it); the resumed run does the rest,
// and the output is frame for frame the one of an uninterrupted run.
TEST_F(KliFortsetzung, NachHartemEndeMitUeberlappungDieSelbenBilder) {
  ueberlappen = true;
  fs::create_directories(tmp / "ganz");
  const Lauf ganz = ki({"-o", (tmp / "ganz").string()}, clip);
  ASSERT_EQ(ganz.status, 0) << ganz.aus << ganz.fehler;
  ASSERT_EQ(ki_aufrufe(), 5);

  const fs::path rest = abgestuerzt();
  ASSERT_FALSE(rest.empty());
  const auto manifest = ki_manifest_lesen(rest);
  ASSERT_TRUE(manifest);
  const std::size_t fertig = manifest->fertig.size();
  EXPECT_GE(fertig, 1u);
  EXPECT_LE(fertig, 2u);
  const Lauf weiter = ki({"--resume", "--overwrite"}, clip);
  EXPECT_EQ(weiter.status, 0) << weiter.aus << weiter.fehler;
  EXPECT_EQ(ki_aufrufe(), static_cast<long>(5 - fertig));
  EXPECT_EQ(bildsummen(ziel), bildsummen(tmp / "ganz" / ziel.filename()));
  EXPECT_TRUE(temp_ordner(tmp.pfad()).empty());
}

TEST_F(KliFortsetzung, BeschaedigtesSegmentWirdNeuGemachtOhneResumeBleibtDerOrdner) {
  const fs::path rest = abgestuerzt();
  ASSERT_FALSE(rest.empty());

  // Without --resume the job starts afresh and says how to continue.
  const Lauf neu = ki({}, clip);
  EXPECT_EQ(neu.status, 0) << neu.aus << neu.fehler;
  EXPECT_NE(
      neu.fehler.find("Temporary folder left in place: " + rest.string() + " (continue it with --resume)"),
      std::string::npos)
      << neu.fehler;
  EXPECT_EQ(ki_aufrufe(), 5);

  // The second segment cut short: it is redone, and everything after it.
  const fs::path segment = ki_segment_datei(rest, 2);
  fs::resize_file(segment, fs::file_size(segment) / 2);
  const Lauf weiter = ki({"--resume", "--overwrite"}, clip);
  EXPECT_EQ(weiter.status, 0) << weiter.aus << weiter.fehler;
  EXPECT_NE(weiter.fehler.find(": 1 segments (4 frames) are sound, going on with chunk 2 at frame 5."),
            std::string::npos)
      << weiter.fehler;
  EXPECT_EQ(ki_aufrufe(), 4);
  EXPECT_EQ(bilder(ziel), 20);
  EXPECT_TRUE(temp_ordner(tmp.pfad()).empty());
}

// The concat list names its segments relative to itself: a newline or a backslash in the output
// folder's name does not reach it. A join that fails all the same (a full disk) keeps the
// finished segments, and the next start only joins them.
TEST_F(KliFortsetzung, FuegenMitFremdenZeichenImOrdnerUndNachFehlschlagNurDasFuegen) {
  const fs::path ordner = tmp / "Staffel\\1\nneu";
  fs::create_directories(ordner);
  const Lauf ganz = ki({"-o", ordner.string()}, clip);
  ASSERT_EQ(ganz.status, 0) << ganz.aus << ganz.fehler;
  EXPECT_EQ(bilder(ordner / ziel.filename()), 20);
  EXPECT_EQ(ki_aufrufe(), 5);
  EXPECT_TRUE(temp_ordner(ordner).empty());

  Lauf fehl;
  {
    test::Umgebung voll("ZIVI_STANDIN_FUEGEN_FEHLT", "1");
    fehl = ki({}, clip);
  }
  EXPECT_EQ(fehl.status, static_cast<int>(KliStatus::fehlgeschlagen)) << fehl.aus << fehl.fehler;
  EXPECT_EQ(ki_aufrufe(), 5);
  const auto reste = temp_ordner(tmp.pfad());
  ASSERT_EQ(reste.size(), 1u);
  EXPECT_NE(fehl.fehler.find("the 5 finished segments stay with their record in " + reste[0].string()),
            std::string::npos)
      << fehl.fehler;
  const auto manifest = ki_manifest_lesen(reste[0]);
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->fertig, std::vector<long long>({4, 4, 4, 4, 4}));
  EXPECT_TRUE(manifest->vollstaendig);
  for (std::size_t nr = 1; nr <= 5; ++nr) EXPECT_TRUE(fs::exists(ki_segment_datei(reste[0], nr)));

  const Lauf weiter = ki({"--resume", "--overwrite"}, clip);
  EXPECT_EQ(weiter.status, 0) << weiter.aus << weiter.fehler;
  EXPECT_NE(weiter.fehler.find("Continuing in " + reste[0].string() +
                               ": all 5 segments (20 frames) are sound, going on with the join."),
            std::string::npos)
      << weiter.fehler;
  EXPECT_EQ(ki_aufrufe(), 0);
  EXPECT_EQ(bilder(ziel), 20);
  EXPECT_TRUE(temp_ordner(tmp.pfad()).empty());
}

// A killed run's Real-ESRGAN ends with it. A folder that a running process still holds (here the
// test holds its lock, as a run still at work there would) is not taken over: a fresh job, and
// the log says why; once free, it is continued.
TEST_F(KliFortsetzung, EinBelegterOrdnerWirdNichtUebernommen) {
  test::Meldung meldung;
  {
    test::Umgebung toeten("ZIVI_STANDIN_TOETET_AUFRUFER", "3");
    test::Umgebung melden("ZIVI_STANDIN_MELDEN", meldung.pfad());
    const Lauf tot = ki({}, clip);
    EXPECT_NE(tot.status, 0) << tot.aus;
  }
  ASSERT_TRUE(meldung.abwarten());
  EXPECT_TRUE(meldung.alle_weg(std::chrono::seconds(1))) << "the killed run's Real-ESRGAN runs on";
  ki_aufrufe();
  const auto reste = temp_ordner(tmp.pfad());
  ASSERT_EQ(reste.size(), 1u);

  ASSERT_TRUE(test::sperre_frei_abwarten(reste[0] / KI_SPERRE_NAME))
      << "the killed run's folder stays locked";
  auto sperre = plattform::DateiSperre::nehmen(reste[0] / KI_SPERRE_NAME, nullptr, false);
  ASSERT_TRUE(sperre);
  const Lauf neben = ki({"--resume"}, clip);
  EXPECT_EQ(neben.status, 0) << neben.aus << neben.fehler;
  EXPECT_NE(neben.fehler.find("Temporary folder left in place: " + reste[0].string() +
                              " (a tool of the interrupted job still runs there"),
            std::string::npos)
      << neben.fehler;
  EXPECT_EQ(ki_aufrufe(), 5);

  sperre.reset();
  const Lauf weiter = ki({"--resume", "--overwrite"}, clip);
  EXPECT_EQ(weiter.status, 0) << weiter.aus << weiter.fehler;
  EXPECT_NE(weiter.fehler.find("Continuing in " + reste[0].string() + ": 2 segments"), std::string::npos)
      << weiter.fehler;
  EXPECT_EQ(ki_aufrufe(), 3);
}

}  // namespace
}  // namespace zivi
