// The AI path with overlapping steps: Real-ESRGAN on one chunk while FFmpeg extracts the next
// and encodes the last. The real FFmpeg behind the stand-ins, each behind a script that can make
// chosen calls hang or fail, so that the tests hold the pipeline in a known state instead of
// timing it.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "basis/plattform.h"
#include "basis/texte.h"
#include "jobs/ki.h"
#include "jobs/ki_ordner.h"
#include "jobs/ki_rest.h"
#include "jobs/realesrgan_lauf.h"
#include "thermal/waechter.h"
#include "tools/erfassung.h"
#include "tools/kindprozess.h"

#include "clips.h"
#include "ki_einstellungen.h"
#include "kinder.h"
#include "schritt_uhr.h"
#include "temp_ordner.h"
#include "test_oberflaeche.h"
#include "umgebung.h"

namespace zivi {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reports of hanging calls: each writes one "x" to a named pipe; the test counts them.
class Meldungen {
 public:
  explicit Meldungen(const fs::path& pfad) : pfad_(pfad) {
    ::mkfifo(pfad.c_str(), 0600);
    fd_ = ::open(pfad.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  }
  ~Meldungen() {
    if (fd_ >= 0) ::close(fd_);
  }
  // True once `n` reports in all have come (within a guard of a minute).
  bool abwarten(int n) {
    const auto frist = std::chrono::steady_clock::now() + 60s;
    while (gezaehlt_ < n) {
      const auto rest =
          std::chrono::duration_cast<std::chrono::milliseconds>(frist - std::chrono::steady_clock::now());
      if (rest.count() <= 0) return false;
      pollfd p = {fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(rest.count())) <= 0) continue;
      char c;
      const ssize_t r = ::read(fd_, &c, 1);
      if (r == 1 && c == 'x') ++gezaehlt_;
      // No writer yet, or all gone: wait for the next one.
      if (r == 0) ::poll(nullptr, 0, 10);
    }
    return true;
  }
  const fs::path& pfad() const { return pfad_; }

 private:
  fs::path pfad_;
  int fd_ = -1;
  int gezaehlt_ = 0;
};

// A stand-in behind a script: a call that holds one of the arguments listed in ZIVI_TEST_HAENGT
// (separated by "|") reports through ZIVI_TEST_MELDEN and hangs; one that holds
// ZIVI_TEST_SCHEITERT fails with status 1, once the file ZIVI_TEST_ERST_NACH exists (if named);
// the ZIVI_TEST_KI_SCHEITERT_NTER-th call of Real-ESRGAN (counted in ZIVI_TEST_ZAEHLER) fails too.
void huelle(const fs::path& pfad, const fs::path& standin) {
  fs::create_directories(pfad.parent_path());
  std::ofstream(pfad)
      << "#!/bin/sh\n"
         "a=\" $* \"\n"
         "if [ -n \"$ZIVI_TEST_HAENGT\" ]; then\n"
         "  alt=$IFS; IFS='|'; set -f; treffer=\n"
         "  for h in $ZIVI_TEST_HAENGT; do case \"$a\" in *\" $h \"*) treffer=1;; esac; done\n"
         "  IFS=$alt; set +f\n"
         "  if [ -n \"$treffer\" ]; then echo x > \"$ZIVI_TEST_MELDEN\"; exec sleep 600; fi\n"
         "fi\n"
         "if [ -n \"$ZIVI_TEST_SCHEITERT\" ]; then case \"$a\" in *\" $ZIVI_TEST_SCHEITERT \"*)\n"
         "  while [ -n \"$ZIVI_TEST_ERST_NACH\" ] && [ ! -e \"$ZIVI_TEST_ERST_NACH\" ]; do sleep 0.01; done\n"
         "  echo 'kaputt' >&2; exit 1;; esac; fi\n"
         "if [ -n \"$ZIVI_TEST_KI_SCHEITERT_NTER\" ]; then case \"$0\" in *realesrgan*)\n"
         "  n=$(( $(cat \"$ZIVI_TEST_ZAEHLER\" 2>/dev/null || echo 0) + 1 )); echo \"$n\" > "
         "\"$ZIVI_TEST_ZAEHLER\"\n"
         "  if [ \"$n\" -eq \"$ZIVI_TEST_KI_SCHEITERT_NTER\" ]; then echo 'kaputt' >&2; exit 1; fi;; esac; "
         "fi\n"
         "exec \""
      << standin.string() << "\" \"$@\"\n";
  fs::permissions(pfad, fs::perms::owner_all, fs::perm_options::add);
}

// The video frames of a file, one checksum line each.
std::string bilder(const fs::path& datei) {
  const auto ffmpeg = test::echtes_werkzeug("ffmpeg");
  const Erfassung e = ausfuehren_und_erfassen(
      {ffmpeg->string(), "-v", "error", "-i", pfad_text(datei), "-map", "0:v", "-f", "framemd5", "-"},
      echte_uhr(), std::chrono::minutes(1));
  std::string text;
  std::istringstream zeilen(e.ausgabe);
  for (std::string z; std::getline(zeilen, z);)
    if (!z.empty() && z[0] != '#') text += z + "\n";
  return text;
}

// One run of a stand-in as ZIVI_STANDIN_ZEITEN records it.
struct Lauf {
  std::string werkzeug, art, ort;
  long long von = 0, bis = -1;
};

std::vector<Lauf> laeufe(const fs::path& zeiten) {
  std::map<std::string, Lauf> offen;
  std::vector<Lauf> alle;
  std::ifstream datei(zeiten);
  for (std::string z; std::getline(datei, z);) {
    std::istringstream w(z);
    std::string was, werkzeug, pid;
    long long ns = 0;
    w >> was >> werkzeug >> pid >> ns;
    if (was == "start") {
      Lauf l;
      l.werkzeug = werkzeug;
      l.von = ns;
      w >> l.art;
      std::getline(w >> std::ws, l.ort);
      offen[pid] = l;
    } else if (was == "ende" && offen.count(pid)) {
      Lauf l = offen[pid];
      l.bis = ns;
      offen.erase(pid);
      alle.push_back(l);
    }
  }
  for (auto& [pid, l] : offen) alle.push_back(l);
  std::sort(alle.begin(), alle.end(), [](const Lauf& a, const Lauf& b) { return a.von < b.von; });
  return alle;
}

class KiUeberlappung : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!test::echtes_werkzeug("ffmpeg") || !test::echtes_werkzeug("ffprobe")) return;
    clips_ = new test::TempOrdner;
    test::ClipArt art = test::ClipArt().mit_dauer(0.4);  // 10 frames at 25 fps
    art.breite = 32;
    art.hoehe = 24;
    test::clip_machen(*clips_ / "ton.mp4", test::ClipArt(art).mit_audio());
    huelle(*clips_ / "werkzeuge" / "ffmpeg", fs::path(ZIVI_STANDIN_BIN) / "ffmpeg");
    huelle(*clips_ / "werkzeuge" / "realesrgan-ncnn-vulkan",
           fs::path(ZIVI_STANDIN_BIN) / "realesrgan-ncnn-vulkan");
  }
  static void TearDownTestSuite() {
    delete clips_;
    clips_ = nullptr;
  }
  void SetUp() override {
    if (!clips_) GTEST_SKIP() << "no real FFmpeg";
    set_sprache("de");
    ui = std::make_shared<test::TestOberflaeche>();
    auftrag = std::make_shared<Auftrag>(ui, Auftrag::Knoepfe{});
  }
  void TearDown() override {
    if (auftrag) {
      EXPECT_TRUE(auftrag->beenden(30s));
    }
  }
  AuftragsEinstellungen fuer(int chunk_n, bool ueberlappen = true) {
    AuftragsEinstellungen e = test::ki_einstellungen(*clips_ / "ton.mp4", 32, 24, 0.4);
    e.chunk_n = chunk_n;
    e.ueberlappen = ueberlappen;
    return e;
  }
  // With `fortsetzen`, the job continues in the folder a search beside the output finds.
  void starten(const AuftragsEinstellungen& e, const std::string& name = "aus.mp4", bool fortsetzen = false) {
    ziel = {ordner / name, 128, 96, "hevc_nvenc"};
    const fs::path werkzeuge = *clips_ / "werkzeuge";
    std::optional<fs::path> ffprobe;
    KiReste reste;
    if (fortsetzen) {
      ffprobe = test::echtes_werkzeug("ffprobe");
      reste = ki_reste_suchen(e, ziel);
    }
    auto rest = std::make_shared<KiReste>(std::move(reste));
    ASSERT_TRUE(auftrag->starten({}, [werkzeuge, e, z = ziel, ffprobe, rest](Auftrag& a) {
      _ki_arbeiten(a, werkzeuge / "ffmpeg", werkzeuge / "realesrgan-ncnn-vulkan", e, z, ffprobe,
                   std::move(*rest));
    }));
  }
  void bis_fertig() {
    ASSERT_TRUE(ui->warten_bis([&] { return !auftrag->laeuft(); }));
    ui->abarbeiten();
  }
  fs::path temp() const { return ki_temp_ordner(ziel.ziel); }
  // A chunk's own folder while it is on its way.
  fs::path teil(int nr) const {
    char name[16];
    std::snprintf(name, sizeof name, "%05d", nr);
    return temp() / KI_TEILE_ORDNER / name;
  }
  // The calls that hang until the test ends them.
  std::string real_esrgan_von(int nr) const { return pfad_text(teil(nr) / "roh"); }
  std::string kodierung_von(int nr) const { return pfad_text(teil(nr) / "ki" / "frame_%08d.png"); }
  std::string extraktion_von(int nr) const { return pfad_text(teil(nr) / "roh" / "frame_%08d.png"); }

  // A job in chunks of 2 held with three children running: the extraction of chunk 3,
  // Real-ESRGAN on chunk 2 and the encode of chunk 1 hang.
  void drei_haengend() {
    meldungen_.emplace(ordner / "meldungen");
    ziel = {ordner / "aus.mp4", 128, 96, "hevc_nvenc"};
    haengt_.emplace("ZIVI_TEST_HAENGT",
                    extraktion_von(3) + "|" + real_esrgan_von(2) + "|" + kodierung_von(1));
    melden_.emplace("ZIVI_TEST_MELDEN", meldungen_->pfad().string());
    starten(fuer(2));
    ASSERT_TRUE(meldungen_->abwarten(3)) << ui->protokoll;
    // A child reports before its runner has placed it in its slot: wait until all three are.
    ASSERT_TRUE(bis([&] {
      for (ProzessSlot* slot :
           {&auftrag->prozess, &auftrag->prozess_extraktion, &auftrag->prozess_kodierung}) {
        const auto kind = slot->holen();
        if (!kind || !kind->laeuft()) return false;
      }
      return true;
    }));
  }
  // Asks `bedingung` every millisecond until it holds; false after a hang guard of 30 s.
  static bool bis(const std::function<bool()>& bedingung) {
    for (int i = 0; i < 30000; ++i) {
      if (bedingung()) return true;
      std::this_thread::sleep_for(1ms);
    }
    return bedingung();
  }

  test::TempOrdner ordner;
  std::optional<Meldungen> meldungen_;
  std::optional<test::Umgebung> haengt_, melden_;
  std::shared_ptr<test::TestOberflaeche> ui;
  std::shared_ptr<Auftrag> auftrag;
  AuftragsZiel ziel;
  static test::TempOrdner* clips_;
};
test::TempOrdner* KiUeberlappung::clips_ = nullptr;

// One chunk, two, many: the output is frame for frame the one of the steps one after the other;
// Real-ESRGAN runs once per chunk and never twice at once; each chunk's steps come in order;
// with more than one chunk, the next extraction and the last encode run while Real-ESRGAN does;
// the frames on the disk stay within two chunks' worth of both kinds.
TEST_F(KiUeberlappung, ReihenfolgeUndUeberlappungDerSchritte) {
  struct Fall {
    const char* name;
    int chunk_n;
    int haeppchen;  // Real-ESRGAN runs (chunks with frames)
  };
  const Fall faelle[] = {{"ein Haeppchen", 24, 1}, {"zwei Haeppchen", 5, 2}, {"viele Haeppchen", 2, 5}};
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    std::string nacheinander;
    {
      starten(fuer(f.chunk_n, false), std::string("nacheinander_") + std::to_string(f.chunk_n) + ".mp4");
      bis_fertig();
      ASSERT_EQ(auftrag->ausgang(), Auftrag::Ausgang::erfolg) << ui->protokoll;
      nacheinander = bilder(ziel.ziel);
    }
    const fs::path zeiten = ordner / ("zeiten_" + std::to_string(f.chunk_n));
    const fs::path platte = ordner / ("platte_" + std::to_string(f.chunk_n));
    // Real-ESRGAN takes its time, as on a card: the other steps have a moment to overlap.
    test::Umgebung z("ZIVI_STANDIN_ZEITEN", zeiten.string());
    test::Umgebung langsam("ZIVI_STANDIN_LANGSAM", "150");
    test::Umgebung zaehlen("ZIVI_STANDIN_BILDER_ZAEHLEN", pfad_text(ordner.pfad()));
    test::Umgebung zaehl_protokoll("ZIVI_STANDIN_BILDER_PROTOKOLL", platte.string());
    ui->protokoll.clear();
    ui->fortschritt.clear();
    starten(fuer(f.chunk_n), std::string("ueberlappt_") + std::to_string(f.chunk_n) + ".mp4");
    bis_fertig();
    ASSERT_EQ(auftrag->ausgang(), Auftrag::Ausgang::erfolg) << ui->protokoll;
    EXPECT_EQ(bilder(ziel.ziel), nacheinander);
    EXPECT_FALSE(fs::exists(temp()));

    const auto alle = laeufe(zeiten);
    std::vector<Lauf> ki, ext, kod;
    for (const auto& l : alle) {
      EXPECT_GE(l.bis, l.von) << l.werkzeug << " " << l.art << " never ended";
      if (l.werkzeug == "realesrgan-ncnn-vulkan") ki.push_back(l);
      if (l.art == "extraktion") ext.push_back(l);
      if (l.art == "kodierung") kod.push_back(l);
    }
    ASSERT_EQ(ki.size(), static_cast<std::size_t>(f.haeppchen));
    ASSERT_EQ(kod.size(), static_cast<std::size_t>(f.haeppchen));
    ASSERT_GE(ext.size(), static_cast<std::size_t>(f.haeppchen));
    for (std::size_t i = 0; i < ki.size(); ++i) {
      if (i > 0) {
        EXPECT_GE(ki[i].von, ki[i - 1].bis) << "two Real-ESRGAN at once";
      }
      EXPECT_GE(ki[i].von, ext[i].bis) << "chunk " << i + 1 << " upscaled before it was extracted";
      EXPECT_GE(kod[i].von, ki[i].bis) << "chunk " << i + 1 << " encoded before it was upscaled";
      // The next extraction starts while this chunk is upscaled; this chunk's encode while the
      // next one is.
      if (i + 1 < ki.size()) {
        EXPECT_LT(ext[i + 1].von, ki[i].bis) << "chunk " << i + 2 << " was not extracted beside Real-ESRGAN";
        EXPECT_LT(kod[i].von, ki[i + 1].bis) << "chunk " << i + 1 << " was not encoded beside Real-ESRGAN";
      }
    }
    // The most frames on the disk at once: the extracted frames of the next chunk, both kinds of
    // the chunk being upscaled and the upscaled frames of the chunk being encoded.
    int hoechstens = 0;
    std::ifstream zaehlung(platte);
    for (int n; zaehlung >> n;) hoechstens = std::max(hoechstens, n);
    EXPECT_GT(hoechstens, 0);
    EXPECT_LE(hoechstens, 4 * std::min(f.chunk_n, 10));
    // The bar only rises and ends full.
    for (std::size_t i = 1; i < ui->fortschritt.size(); ++i) {
      EXPECT_GE(ui->fortschritt[i], ui->fortschritt[i - 1]) << i;
    }
    EXPECT_EQ(ui->fortschritt.back(), 100.0);
  }
}

// Cancel while the extraction of chunk 3, Real-ESRGAN on chunk 2 and the encode of chunk 1 run:
// all three end, nothing is left of the job, no dialog.
TEST_F(KiUeberlappung, AbbruchBeendetAlleDreiKinder) {
  ASSERT_NO_FATAL_FAILURE(drei_haengend());
  std::vector<std::shared_ptr<Kindprozess>> kinder;
  for (ProzessSlot* slot : {&auftrag->prozess, &auftrag->prozess_extraktion, &auftrag->prozess_kodierung}) {
    kinder.push_back(slot->holen());
    ASSERT_TRUE(kinder.back() && kinder.back()->laeuft());
  }
  auftrag->abbrechen();
  bis_fertig();
  EXPECT_EQ(auftrag->ausgang(), Auftrag::Ausgang::abgebrochen);
  for (const auto& kind : kinder) {
    EXPECT_FALSE(kind->laeuft());
    EXPECT_EQ(test::lebende_in_gruppe(kind->pid()), 0);
  }
  EXPECT_TRUE(ui->dialoge.empty());
  EXPECT_FALSE(fs::exists(temp()));
  EXPECT_FALSE(fs::exists(ziel.ziel));
  EXPECT_FALSE(fs::exists(ziel.schreib_datei()));
}

// The guard at 90 degrees while Real-ESRGAN on chunk 2 and the NVENC encode of chunk 1 run:
// both are held, the extraction beside them is not (it does not heat the card); at 60 degrees
// both go on.
TEST_F(KiUeberlappung, WaechterHaeltRealEsrganUndNvencZusammen) {
  // The environment is set before the job starts: its threads start children meanwhile.
  const fs::path temperaturen = ordner / "temperaturen";
  std::ofstream(temperaturen) << "90\n90\n60\n";
  test::Umgebung lesungen("ZIVI_STANDIN_TEMPERATUREN", temperaturen.string());
  ASSERT_NO_FATAL_FAILURE(drei_haengend());
  auto ki = auftrag->prozess.holen(), kod = auftrag->prozess_kodierung.holen(),
       ext = auftrag->prozess_extraktion.holen();
  ASSERT_TRUE(ki && kod && ext);
  test::SchrittUhr uhr;
  test::TestOberflaeche waechter_ui;
  TemperaturWaechter waechter;
  waechter.starten({auftrag->prozess, auftrag->waechter_stopp, auftrag->bewachte_nebenslots()}, waechter_ui,
                   uhr, fs::path(ZIVI_STANDIN_BIN) / "nvidia-smi", waechter_werte(true, 83, 70));
  // First reading: both held, one log line for the pause.
  ASSERT_TRUE(uhr.warten_auf_wartende(WAECHTER_TAKT));
  EXPECT_TRUE(ki->angehalten());
  EXPECT_TRUE(kod->angehalten());
  EXPECT_FALSE(ext->angehalten());
  // Second reading, still hot: nothing changes.
  uhr.vorstellen(WAECHTER_TAKT);
  ASSERT_TRUE(uhr.warten_auf_wartende(WAECHTER_TAKT));
  EXPECT_TRUE(ki->angehalten() && kod->angehalten());
  // Third: cool, both go on together.
  uhr.vorstellen(WAECHTER_TAKT);
  ASSERT_TRUE(uhr.warten_auf_wartende(WAECHTER_TAKT));
  EXPECT_FALSE(ki->angehalten());
  EXPECT_FALSE(kod->angehalten());
  EXPECT_TRUE(ki->laeuft() && kod->laeuft());
  waechter.stoppen();
  waechter_ui.abarbeiten();
  std::size_t pausen = 0, weiter = 0;
  for (std::size_t pos = 0; (pos = waechter_ui.protokoll.find("pausiert", pos)) != std::string::npos; ++pos)
    ++pausen;
  for (std::size_t pos = 0; (pos = waechter_ui.protokoll.find("Abgekuehlt", pos)) != std::string::npos; ++pos)
    ++weiter;
  EXPECT_EQ(pausen, 1u) << waechter_ui.protokoll;
  EXPECT_EQ(weiter, 1u) << waechter_ui.protokoll;
  auftrag->abbrechen();
  bis_fertig();
}

// The encode of chunk 1 fails while Real-ESRGAN works on chunk 2: the job fails once (one
// failure in the log, Real-ESRGAN's end is not reported as a second), no child is left, and the
// output's folder is as before.
TEST_F(KiUeberlappung, KodierFehlerWaehrendDasNaechsteHochskaliertWird) {
  Meldungen meldungen(ordner / "meldungen");
  ziel = {ordner / "aus.mp4", 128, 96, "hevc_nvenc"};
  // Real-ESRGAN on chunk 2 hangs, so that it is surely running when the encode of chunk 1 fails.
  test::Umgebung haengt("ZIVI_TEST_HAENGT", real_esrgan_von(2));
  test::Umgebung melden("ZIVI_TEST_MELDEN", meldungen.pfad().string());
  test::Umgebung scheitert("ZIVI_TEST_SCHEITERT", kodierung_von(1));
  const fs::path los = ordner / "los";
  test::Umgebung erst_nach("ZIVI_TEST_ERST_NACH", los.string());
  starten(fuer(2));
  ASSERT_TRUE(meldungen.abwarten(1)) << ui->protokoll;
  ASSERT_TRUE(bis([&] {
    const auto kind = auftrag->prozess.holen();
    return kind && kind->laeuft();
  }));
  auto ki = auftrag->prozess.holen();
  std::ofstream{los};
  bis_fertig();
  EXPECT_EQ(auftrag->ausgang(), Auftrag::Ausgang::fehler);
  ASSERT_TRUE(ki);
  EXPECT_FALSE(ki->laeuft());
  EXPECT_EQ(test::lebende_in_gruppe(ki->pid()), 0);
  std::size_t kaputt = 0;
  for (std::size_t pos = 0; (pos = ui->protokoll.find("kaputt", pos)) != std::string::npos; ++pos) ++kaputt;
  EXPECT_EQ(kaputt, 1u) << ui->protokoll;
  EXPECT_EQ(ui->protokoll.find("Real-ESRGAN mit Exit-Code"), std::string::npos) << ui->protokoll;
  ASSERT_EQ(ui->dialoge.size(), 1u);
  EXPECT_EQ(ui->dialoge[0].art, "fehler");
  EXPECT_FALSE(fs::exists(ziel.ziel));
  EXPECT_FALSE(fs::exists(ziel.schreib_datei()));
}

// The extraction of chunk 3 fails once chunk 2 is recorded, one step after the other and
// overlapping: the two segments recorded before stay with their record for a later start, the
// frames and the chunks' own folders go.
TEST_F(KiUeberlappung, FehlschlagBehaeltDieFertigenSegmente) {
  for (bool ueberlappen : {false, true}) {
    SCOPED_TRACE(ueberlappen ? "ueberlappend" : "nacheinander");
    TearDown();
    SetUp();
    ziel = {ordner / "aus.mp4", 128, 96, "hevc_nvenc"};
    test::Umgebung scheitert("ZIVI_TEST_SCHEITERT", "fps=25/1,trim=start_pts=4,setpts=PTS-STARTPTS");
    test::Umgebung erst_nach("ZIVI_TEST_ERST_NACH", pfad_text(ki_vermerk_datei(temp(), 2)));
    starten(fuer(2, ueberlappen));
    bis_fertig();
    EXPECT_EQ(auftrag->ausgang(), Auftrag::Ausgang::fehler);
    EXPECT_NE(ui->protokoll.find("Die 2 fertigen Segmente bleiben mit ihrem Vermerk in " + pfad_text(temp())),
              std::string::npos)
        << ui->protokoll;
    const auto manifest = ki_manifest_lesen(temp());
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->fertig, std::vector<long long>({2, 2}));
    EXPECT_TRUE(fs::exists(ki_segment_datei(temp(), 1)));
    EXPECT_TRUE(fs::exists(ki_segment_datei(temp(), 2)));
    EXPECT_FALSE(fs::exists(temp() / KI_TEILE_ORDNER));
    EXPECT_EQ(pngs_zaehlen(temp() / "roh") + pngs_zaehlen(temp() / "ki"), 0);
    EXPECT_FALSE(fs::exists(ziel.ziel));
    fs::remove_all(temp());
  }
}

// The source holds more frames than its probed duration says (10 where 7 are expected): the
// chunks beyond the plan are found once the last planned one is recorded, one step after the
// other and overlapping alike, and the output holds every frame.
TEST_F(KiUeberlappung, QuelleLaengerAlsGeschaetzt) {
  std::string nacheinander;
  for (bool ueberlappen : {false, true}) {
    SCOPED_TRACE(ueberlappen ? "ueberlappend" : "nacheinander");
    AuftragsEinstellungen e = fuer(2, ueberlappen);
    e.quell_info = test::ki_einstellungen(*clips_ / "ton.mp4", 32, 24, 0.3).quell_info;
    starten(e, ueberlappen ? "ueberlappt.mp4" : "nacheinander.mp4");
    bis_fertig();
    ASSERT_EQ(auftrag->ausgang(), Auftrag::Ausgang::erfolg) << ui->protokoll;
    const std::string ausgabe = bilder(ziel.ziel);
    EXPECT_EQ(std::count(ausgabe.begin(), ausgabe.end(), '\n'), 10);
    if (!ueberlappen)
      nacheinander = ausgabe;
    else
      EXPECT_EQ(ausgabe, nacheinander);
    EXPECT_FALSE(fs::exists(temp()));
  }
}

// One step fails on chunk 3 of 5 (extraction, Real-ESRGAN or encode), one step after the other
// and overlapping: the job fails once, and the overlap keeps what one after the other keeps,
// chunks 1 and 2, recorded, their segments frame for frame the same. Overlapping, the failure
// comes while the chunks before it are still on their way: they finish and are recorded.
TEST_F(KiUeberlappung, EinFehlschlagBehaeltWasNacheinanderBliebe) {
  const fs::path zaehler = ordner / "zaehler";
  struct Fall {
    const char* schritt;
    const char* variable;
    std::function<std::string(bool)> wert;  // by the overlap
  };
  const Fall faelle[] = {
      {"Extraktion", "ZIVI_TEST_SCHEITERT",
       [](bool) { return std::string("fps=25/1,trim=start_pts=4,setpts=PTS-STARTPTS"); }},
      {"Real-ESRGAN", "ZIVI_TEST_KI_SCHEITERT_NTER", [](bool) { return std::string("3"); }},
      {"Kodierung", "ZIVI_TEST_SCHEITERT",
       [this](bool ueberlappen) { return pfad_text(ki_segment_datei(ueberlappen ? teil(3) : temp(), 3)); }},
  };
  // Real-ESRGAN takes its time, so that overlapping the failure meets the chunks before it
  // still at their steps.
  test::Umgebung langsam("ZIVI_STANDIN_LANGSAM", "60");
  test::Umgebung zaehlen("ZIVI_TEST_ZAEHLER", zaehler.string());
  for (const auto& f : faelle) {
    std::map<bool, std::vector<std::string>> segmente;
    for (bool ueberlappen : {false, true}) {
      SCOPED_TRACE(std::string(f.schritt) + (ueberlappen ? ", ueberlappend" : ", nacheinander"));
      TearDown();
      SetUp();
      fs::remove(zaehler);
      ziel = {ordner / "aus.mp4", 128, 96, "hevc_nvenc"};
      test::Umgebung scheitert(f.variable, f.wert(ueberlappen));
      starten(fuer(2, ueberlappen));
      bis_fertig();
      EXPECT_EQ(auftrag->ausgang(), Auftrag::Ausgang::fehler);
      std::size_t kaputt = 0;
      for (std::size_t pos = 0; (pos = ui->protokoll.find("kaputt", pos)) != std::string::npos; ++pos)
        ++kaputt;
      EXPECT_EQ(kaputt, 1u) << ui->protokoll;
      ASSERT_EQ(ui->dialoge.size(), 1u);
      const auto manifest = ki_manifest_lesen(temp());
      ASSERT_TRUE(manifest) << ui->protokoll;
      EXPECT_EQ(manifest->fertig, std::vector<long long>({2, 2})) << ui->protokoll;
      for (std::size_t nr = 1; nr <= manifest->fertig.size(); ++nr)
        segmente[ueberlappen].push_back(bilder(ki_segment_datei(temp(), nr)));
      EXPECT_FALSE(fs::exists(temp() / KI_TEILE_ORDNER));
      EXPECT_FALSE(fs::exists(ziel.ziel));
      fs::remove_all(temp());
    }
    EXPECT_EQ(segmente[true], segmente[false]) << f.schritt;
  }
}

// The card runs out of memory above tile size 64 (the tool's own choice counts as 200): the chunk
// goes again at 100, then at 50, each said once in the log; the rest of the job runs at 50 and
// its output is frame for frame that of a card with room. A job that fails after that keeps 50
// in its folder, and the job that continues there starts with it.
TEST_F(KiUeberlappung, VollerGrafikspeicherHalbiertDieKachel) {
  starten(fuer(2), "mit_platz.mp4");
  bis_fertig();
  ASSERT_EQ(auftrag->ausgang(), Auftrag::Ausgang::erfolg) << ui->protokoll;
  const std::string mit_platz = bilder(ziel.ziel);

  const fs::path aufrufe = ordner / "aufrufe";
  test::Umgebung grenze("ZIVI_STANDIN_KACHEL_GRENZE", "64");
  test::Umgebung protokoll("ZIVI_STANDIN_PROTOKOLL", aufrufe.string());
  // The tile sizes of the Real-ESRGAN calls since the last look ("0" without -t).
  std::size_t gelesen = 0;
  const auto kacheln = [&] {
    std::vector<std::string> liste;
    std::ifstream datei(aufrufe);
    std::size_t n = 0;
    for (std::string z; std::getline(datei, z);) {
      if (z.rfind("realesrgan-ncnn-vulkan ", 0) != 0 || n++ < gelesen) continue;
      const auto t = z.find(" -t ");
      liste.push_back(t == std::string::npos ? "0" : z.substr(t + 4, z.find(' ', t + 4) - t - 4));
    }
    gelesen = n;
    return liste;
  };
  const auto zeilen = [&](const std::string& text) {
    std::size_t n = 0;
    for (std::size_t pos = 0; (pos = ui->protokoll.find(text, pos)) != std::string::npos; ++pos) ++n;
    return n;
  };
  for (bool ueberlappen : {false, true}) {
    SCOPED_TRACE(ueberlappen ? "ueberlappend" : "nacheinander");
    ui->protokoll.clear();
    starten(fuer(2, ueberlappen), ueberlappen ? "eng_u.mp4" : "eng_n.mp4");
    bis_fertig();
    ASSERT_EQ(auftrag->ausgang(), Auftrag::Ausgang::erfolg) << ui->protokoll;
    EXPECT_EQ(bilder(ziel.ziel), mit_platz);
    EXPECT_EQ(zeilen("Haeppchen 1 noch einmal mit Kachelgroesse 100"), 1u) << ui->protokoll;
    EXPECT_EQ(zeilen("Haeppchen 1 noch einmal mit Kachelgroesse 50"), 1u) << ui->protokoll;
    EXPECT_EQ(zeilen("Kachelgroesse"), 2u) << ui->protokoll;
    EXPECT_EQ(kacheln(), std::vector<std::string>({"0", "100", "50", "50", "50", "50", "50"}));
  }

  // The encode of chunk 3 fails: the folder keeps 50; continued, every run takes 50 at once.
  {
    test::Umgebung scheitert("ZIVI_TEST_SCHEITERT", pfad_text(ki_segment_datei(teil(3), 3)));
    starten(fuer(2), "fortgesetzt.mp4");
    bis_fertig();
    ASSERT_EQ(auftrag->ausgang(), Auftrag::Ausgang::fehler) << ui->protokoll;
  }
  EXPECT_EQ(ki_kachel_lesen(temp()), 50);
  kacheln();
  ui->protokoll.clear();
  starten(fuer(2), "fortgesetzt.mp4", true);
  bis_fertig();
  ASSERT_EQ(auftrag->ausgang(), Auftrag::Ausgang::erfolg) << ui->protokoll;
  EXPECT_EQ(bilder(ziel.ziel), mit_platz);
  EXPECT_EQ(kacheln(), std::vector<std::string>({"50", "50", "50"}));
  EXPECT_EQ(zeilen("Kachelgroesse"), 0u) << ui->protokoll;
}

// Three Real-ESRGAN runs per card: three run at once on the same card (-g 0), each chunk is
// upscaled once, the output is frame for frame that of one run at a time, and the frames on the
// disk stay within what the chunk length was planned for (one chunk more than the runs).
TEST_F(KiUeberlappung, DreiLaeufeAufEinerKarte) {
  starten(fuer(2), "einer.mp4");
  bis_fertig();
  ASSERT_EQ(auftrag->ausgang(), Auftrag::Ausgang::erfolg) << ui->protokoll;
  const std::string einer = bilder(ziel.ziel);

  const fs::path zeiten = ordner / "zeiten", aufrufe = ordner / "aufrufe", platte = ordner / "platte";
  test::Umgebung z("ZIVI_STANDIN_ZEITEN", zeiten.string());
  test::Umgebung protokoll("ZIVI_STANDIN_PROTOKOLL", aufrufe.string());
  test::Umgebung langsam("ZIVI_STANDIN_LANGSAM", "400");
  test::Umgebung zaehlen("ZIVI_STANDIN_BILDER_ZAEHLEN", pfad_text(ordner.pfad()));
  test::Umgebung zaehl_protokoll("ZIVI_STANDIN_BILDER_PROTOKOLL", platte.string());
  AuftragsEinstellungen e = fuer(2);
  e.pro_gpu = 3;
  starten(e, "drei.mp4");
  bis_fertig();
  ASSERT_EQ(auftrag->ausgang(), Auftrag::Ausgang::erfolg) << ui->protokoll;
  EXPECT_EQ(bilder(ziel.ziel), einer);
  EXPECT_FALSE(fs::exists(temp()));

  std::vector<Lauf> ki;
  std::set<std::string> orte;
  for (const auto& l : laeufe(zeiten))
    if (l.werkzeug == "realesrgan-ncnn-vulkan") {
      ki.push_back(l);
      orte.insert(l.ort);
    }
  EXPECT_EQ(ki.size(), 5u);
  EXPECT_EQ(orte.size(), 5u);
  std::size_t zugleich = 0;
  for (const auto& a : ki) {
    std::size_t n = 0;
    for (const auto& b : ki)
      if (b.von <= a.von && a.von < b.bis) ++n;
    zugleich = std::max(zugleich, n);
  }
  EXPECT_EQ(zugleich, 3u);
  std::ifstream datei(aufrufe);
  for (std::string zeile; std::getline(datei, zeile);)
    if (zeile.rfind("realesrgan-ncnn-vulkan ", 0) == 0) {
      EXPECT_NE((zeile + " ").find(" -g 0 "), std::string::npos) << zeile;
    }
  int hoechstens = 0;
  std::ifstream zaehlung(platte);
  for (int n; zaehlung >> n;) hoechstens = std::max(hoechstens, n);
  EXPECT_LE(hoechstens, 2 * 4 * 2);
}

}  // namespace
}  // namespace zivi
