#include "jobs/realesrgan_lauf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "basis/plattform.h"
#include "basis/texte.h"
#include "clips.h"
#include "temp_ordner.h"
#include "test_oberflaeche.h"
#include "tools/erfassung.h"
#include "umgebung.h"

namespace zivi {
namespace {

namespace fs = std::filesystem;
using test::Umgebung;

const fs::path STANDIN = fs::path(ZIVI_STANDIN_BIN) / "realesrgan-ncnn-vulkan";

void skript(const fs::path& pfad, const std::string& rumpf) {
  fs::create_directories(pfad.parent_path());
  std::ofstream(pfad) << "#!/bin/sh\n" << rumpf << "\n";
  fs::permissions(pfad, fs::perms::owner_all, fs::perm_options::add);
}

TEST(RealesrganBefehl, ModelleNurWennDerOrdnerDaIst) {
  test::TempOrdner ordner;
  const fs::path exe = ordner / "tool" / "realesrgan-ncnn-vulkan";
  skript(exe, "exit 0");
  const std::vector<std::string> ohne = {
      pfad_text(exe), "-i", "/a/roh", "-o",  "/a/ki", "-n", "realesrgan-x4plus",
      "-s",           "4",  "-f",     "png", "-g",    "0"};
  EXPECT_EQ(_realesrgan_befehl(exe, "/a/roh", "/a/ki", "realesrgan-x4plus", 4), ohne);
  fs::create_directories(ordner / "tool" / "models");
  auto mit = ohne;
  mit.insert(mit.end(), {"-m", pfad_text(ordner / "tool" / "models")});
  EXPECT_EQ(_realesrgan_befehl(exe, "/a/roh", "/a/ki", "realesrgan-x4plus", 4), mit);
}

// The tile size and the threads go to the tool only when set; the models folder stays last.
TEST(RealesrganBefehl, KachelUndFaedenNurWennGesetzt) {
  const fs::path exe = "/x/realesrgan-ncnn-vulkan";
  const auto befehl = _realesrgan_befehl(exe, "/a/roh", "/a/ki", "m", 4, 1, 128, "1:2:2");
  const std::vector<std::string> schluss(befehl.end() - 6, befehl.end());
  EXPECT_EQ(schluss, std::vector<std::string>({"-g", "1", "-t", "128", "-j", "1:2:2"}));
  const auto ohne = _realesrgan_befehl(exe, "/a/roh", "/a/ki", "m", 4, 1, 0, "");
  EXPECT_EQ(std::count(ohne.begin(), ohne.end(), "-t") + std::count(ohne.begin(), ohne.end(), "-j"), 0);
}

// What the tool and ncnn print when the card runs out of memory, and what they print otherwise.
TEST(RealesrganSpeicher, ErkenntDieMeldungenUndHalbiertBisZweiunddreissig) {
  const std::pair<const char*, bool> meldungen[] = {
      {"vkAllocateMemory failed -2\n", true},
      {"[0 GeForce GTX 1050]  queueC=2[8]\nvkQueueSubmit failed -4\n", true},
      {"vkCreateBuffer failed -2", true},
      {"VkResult VK_ERROR_OUT_OF_DEVICE_MEMORY", true},
      {"std::bad_alloc: Out of memory", true},
      {"decode image /a/roh/frame_00000001.png failed", false},
      {"fopen models/x.param failed\nload model failed", false},
      {"vkCreateInstance failed -9", false},
      {"", false},
  };
  for (const auto& [text, voll] : meldungen) EXPECT_EQ(realesrgan_speicher_voll(text), voll) << text;
  const std::pair<int, int> kacheln[] = {{0, 100}, {400, 200}, {100, 50}, {50, 32},
                                         {63, 32}, {32, 0},    {20, 0}};
  for (const auto& [kachel, kleiner] : kacheln) EXPECT_EQ(ki_kachel_kleiner(kachel), kleiner) << kachel;
}

// The runner over a folder of three frames, with the stand-in or with scripts that end the way
// the real tool does when it fails.
class RealesrganLauf : public ::testing::Test {
 protected:
  void SetUp() override {
    auto ffmpeg = test::echtes_werkzeug("ffmpeg");
    if (!ffmpeg) GTEST_SKIP() << "no real FFmpeg";
    set_sprache("de");
    fs::create_directories(roh);
    fs::create_directories(ki);
    Erfassung e = ausfuehren_und_erfassen(
        {ffmpeg->string(), "-v", "error", "-f", "lavfi", "-i", "testsrc=size=32x24:rate=25", "-frames:v", "3",
         pfad_text(roh / "frame_%08d.png")},
        echte_uhr(), std::chrono::minutes(1));
    ASSERT_EQ(e.exitstatus, 0) << e.fehler;
  }
  bool laufen(const fs::path& exe, int offset = 0, int gesamt_anzeige = 0) {
    const bool ok = _realesrgan_ausfuehren(ui, slot, uhr, exe, roh, ki, "realesrgan-x4plus", 4, 3, {10, 85},
                                           offset, gesamt_anzeige);
    ui.abarbeiten();
    return ok;
  }
  std::string kopf(const fs::path& exe) const {
    std::string k = "Befehl:";
    for (const auto& a : _realesrgan_befehl(exe, roh, ki, "realesrgan-x4plus", 4)) k += " " + a;
    return k + "\n\n";
  }

  test::TempOrdner ordner;
  fs::path roh = ordner / "roh", ki = ordner / "ki";
  test::TestOberflaeche ui;
  ProzessSlot slot;
  TestUhr uhr;  // the 2-second count passes go by at once; a pass ends when the child does
};

TEST_F(RealesrganLauf, ZaehltDieFertigenBilder) {
  Umgebung langsam("ZIVI_STANDIN_LANGSAM", "50");
  ASSERT_TRUE(laufen(STANDIN, 40, 100));
  EXPECT_EQ(ui.protokoll, kopf(STANDIN));
  ASSERT_FALSE(ui.status.empty());
  ASSERT_EQ(ui.status.size(), ui.fortschritt.size());
  for (std::size_t i = 0; i < ui.status.size(); ++i) {
    const double wert = ui.fortschritt[i];
    // The bar: 10 + fertig / 3 * 75; the status counts from the offset against the job's total.
    const int fertig = static_cast<int>((wert - 10) / 25 + 0.5);
    EXPECT_DOUBLE_EQ(wert, 10 + fertig * 25.0);
    EXPECT_EQ(ui.status[i], "KI-Upscaling ... " + std::to_string(40 + fertig) + " von 100 Bildern");
    if (i > 0) {
      EXPECT_GE(wert, ui.fortschritt[i - 1]);
    }
  }
  EXPECT_EQ(pngs_zaehlen(ki), 3);
  ASSERT_NE(slot.holen(), nullptr);
  EXPECT_FALSE(slot.holen()->laeuft());
}

TEST_F(RealesrganLauf, ZaehlpauseEndetMitDemKind) {
  // Every pass waits on the child itself: a pause that the clock would let run out ends when the
  // child does, so the test clock never moves (a plain pause of 2 s would move it).
  Umgebung langsam("ZIVI_STANDIN_LANGSAM", "50");
  uhr.vor_ablauf(
      [](const Ereignis& e) { e.warten_bis(std::chrono::steady_clock::now() + std::chrono::seconds(10)); });
  const auto anfang = uhr.jetzt();
  ASSERT_TRUE(laufen(STANDIN));
  EXPECT_EQ(uhr.jetzt(), anfang);
}

TEST_F(RealesrganLauf, FehlschlaegeImProtokoll) {
  const fs::path skripte = ordner / "skripte";
  const fs::path stumm = skripte / "stumm" / "realesrgan-ncnn-vulkan";
  skript(stumm, "exit 127");
  const fs::path flut = skripte / "flut" / "realesrgan-ncnn-vulkan";
  skript(flut, "i=1; while [ $i -le 100 ]; do echo \"zeile $i\" >&2; i=$((i+1)); done; exit 3");
  std::string flut_ende;
  for (int i = 71; i <= 100; ++i) flut_ende += "zeile " + std::to_string(i) + "\n";
  struct Fall {
    const char* name;
    fs::path exe;
    const char* schalter;
    std::string nach_kopf;  // what the log holds after the command line
  };
  const std::string LADER = "Real-ESRGAN mit Exit-Code 127 beendet.\n";
  const Fall faelle[] = {
      {"Ladefehler ohne Fehlerausgabe", stumm, nullptr,
       LADER + "(keine Fehlerausgabe)\n" + _realesrgan_diagnose(stumm)},
      {"Ladefehler des Stellvertreters", STANDIN, "ZIVI_STANDIN_LADEFEHLER",
       LADER + pfad_text(STANDIN) +
           ": error while loading shared libraries: libvulkan.so.1: cannot open shared object file: No such "
           "file or directory\n" +
           _realesrgan_diagnose(STANDIN)},
      {"100 Fehlerzeilen, Status 3", flut, nullptr, "Real-ESRGAN mit Exit-Code 3 beendet.\n" + flut_ende},
      {"Status 0 ohne Bilder", STANDIN, "ZIVI_STANDIN_OHNE_AUSGABE", "Nur 0 von 3 Bildern hochskaliert.\n"},
      {"Halt nach einem Bild", STANDIN, "ZIVI_STANDIN_STOPP_NACH",
       "Real-ESRGAN mit Exit-Code 1 beendet.\n33.33%\nstopped after 1 images\n"},
  };
  for (const auto& f : faelle) {
    ui.protokoll.clear();
    fs::remove_all(ki);
    fs::create_directories(ki);
    std::optional<Umgebung> schalter;
    if (f.schalter) schalter.emplace(f.schalter, "1");
    EXPECT_FALSE(laufen(f.exe)) << f.name;
    EXPECT_EQ(ui.protokoll, kopf(f.exe) + f.nach_kopf) << f.name;
  }
  // The diagnosis is a log entry of its own after the exit line, with its heading.
  EXPECT_EQ(_realesrgan_diagnose(stumm).rfind(T("diag_kopf"), 0), 0u);
}

TEST_F(RealesrganLauf, NichtStartbarGibtEinenFehlerUndLaesstDenSlot) {
  EXPECT_THROW(laufen(ordner / "gibt-es-nicht"), StartFehler);
  EXPECT_EQ(slot.holen(), nullptr);
}

}  // namespace
}  // namespace zivi
