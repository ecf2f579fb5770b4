// The temperature of AMD and Intel cards from a fake device tree (ZIVI_SYSFS_WURZEL points at
// it): the readings, the hottest sensor, garbage, and the guard on such a card, stepped cycle by
// cycle, with a sensor that vanishes mid-job.
#include "thermal/hwmon.h"

#include <gtest/gtest.h>

#include <fstream>

#include "basis/plattform.h"
#include "basis/texte.h"
#include "kinder.h"
#include "schritt_uhr.h"
#include "temp_ordner.h"
#include "test_oberflaeche.h"
#include "thermal/waechter.h"
#include "tools/kindprozess.h"
#include "umgebung.h"

namespace zivi {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::SchrittUhr;
using test::TestOberflaeche;
using test::Umgebung;

void schreiben(const fs::path& datei, const std::string& inhalt) {
  fs::create_directories(datei.parent_path());
  std::ofstream(datei, std::ios::binary | std::ios::trunc) << inhalt;
}

// A card folder class/drm/card<n> with one hwmon folder; returns the hwmon folder.
fs::path karte(const fs::path& wurzel, int n, const std::string& hwmon = "hwmon3") {
  const fs::path ordner =
      wurzel / "class" / "drm" / ("card" + std::to_string(n)) / "device" / "hwmon" / hwmon;
  fs::create_directories(ordner);
  return ordner;
}

TEST(Hwmon, HeissesterSensorMitNameUndUnsinn) {
  test::TempOrdner ordner;
  const fs::path wurzel = ordner.pfad();
  const fs::path h = karte(wurzel, 0);
  const fs::path k = wurzel / "class" / "drm" / "card0";
  EXPECT_EQ(hwmon_lesen(k), std::nullopt) << "a card without sensors";

  schreiben(h / "temp1_input", "55000\n");
  schreiben(h / "temp1_label", "edge\n");
  schreiben(h / "temp2_input", "71999\n");
  schreiben(h / "temp2_label", "junction\n");
  schreiben(h / "temp3_input", "60000\n");
  schreiben(h / "temp3_label", "mem\n");
  EXPECT_EQ(hwmon_lesen(k), (HwmonMessung{71, "junction"}));

  // Garbage in the hottest sensor's file: the next hottest counts.
  for (const char* unsinn : {"", "abc", "80000x", "9999999999999", "-", "\n"}) {
    schreiben(h / "temp2_input", unsinn);
    EXPECT_EQ(hwmon_lesen(k), (HwmonMessung{60, "mem"})) << "'" << unsinn << "'";
  }
  // A sensor without a label is named by its file; a second hwmon folder counts too.
  schreiben(karte(wurzel, 0, "hwmon4") / "temp7_input", "88500");
  EXPECT_EQ(hwmon_lesen(k), (HwmonMessung{88, "temp7"}));
  // Files that only look like readings are not read.
  schreiben(h / "temp9_crit", "120000");
  schreiben(h / "tempX_input", "120000");
  EXPECT_EQ(hwmon_lesen(k), (HwmonMessung{88, "temp7"}));
}

TEST(Hwmon, KartenUndQuelle) {
  test::TempOrdner ordner;
  const fs::path wurzel = ordner.pfad();
  karte(wurzel, 1);
  karte(wurzel, 0);
  fs::create_directories(wurzel / "class" / "drm" / "card0-HDMI-A-1");
  fs::create_directories(wurzel / "class" / "drm" / "renderD128");
  fs::create_directories(wurzel / "class" / "drm" / "card10");
  const fs::path drm = wurzel / "class" / "drm";
  EXPECT_EQ(drm_karten(wurzel), (std::vector<fs::path>{drm / "card0", drm / "card1", drm / "card10"}));
  EXPECT_EQ(drm_karte(wurzel, -1), drm / "card0");
  EXPECT_EQ(drm_karte(wurzel, 1), drm / "card1");
  EXPECT_EQ(drm_karte(wurzel, 3), std::nullopt);
  EXPECT_TRUE(drm_karten(wurzel / "gibt-es-nicht").empty());

  Umgebung sysfs("ZIVI_SYSFS_WURZEL", pfad_text(wurzel));
  EXPECT_EQ(temperatur_quelle(std::nullopt, 1).hwmon_karte, drm / "card1");
  // nvidia-smi, where found, stays the source.
  const TemperaturQuelle nv = temperatur_quelle(fs::path("/usr/bin/nvidia-smi"), 1);
  EXPECT_EQ(nv.nvidia_smi, fs::path("/usr/bin/nvidia-smi"));
  EXPECT_EQ(nv.hwmon_karte, std::nullopt);
}

struct Job {
  ProzessSlot prozess;
  Ereignis waechter_stopp;
  WaechterJob teile() { return {prozess, waechter_stopp}; }
};

void zyklus_abwarten(SchrittUhr& uhr, TestOberflaeche& ui) {
  ASSERT_TRUE(uhr.warten_auf_wartende(3s)) << "the watcher never came to its wait";
  ui.abarbeiten();
}

constexpr TempFarbe O = TempFarbe::orange, R = TempFarbe::rot;

// The guard on an AMD card: the hottest sensor by name in the label, the same limits, pause and
// resume as with nvidia-smi; a sensor that vanishes mid-job makes the label say the temperature
// is unknown and changes nothing until it is back.
TEST(Hwmon, WaechterHaeltUndSetztFort) {
  set_sprache("de");
  test::TempOrdner ordner;
  const fs::path wurzel = ordner.pfad();
  const fs::path h = karte(wurzel, 0);
  schreiben(h / "temp1_input", "50000");
  schreiben(h / "temp1_label", "edge");
  schreiben(h / "temp2_input", "79000");
  schreiben(h / "temp2_label", "junction");
  const TemperaturQuelle quelle{std::nullopt, wurzel / "class" / "drm" / "card0"};

  SchrittUhr uhr;
  TestOberflaeche ui;
  Job job;
  auto kind = Kindprozess::starten(test::testkind_befehl({"haengen"}));
  job.prozess.setzen(kind);
  TemperaturWaechter waechter;
  waechter.starten(job.teile(), ui, uhr, quelle, waechter_werte(true, 83, 70));
  zyklus_abwarten(uhr, ui);
  EXPECT_FALSE(kind->angehalten());

  schreiben(h / "temp2_input", "90000");
  uhr.vorstellen(3s);
  zyklus_abwarten(uhr, ui);
  EXPECT_TRUE(kind->angehalten());

  fs::remove(h / "temp1_input");
  fs::remove(h / "temp2_input");
  uhr.vorstellen(3s);
  zyklus_abwarten(uhr, ui);
  EXPECT_TRUE(kind->angehalten()) << "an unknown temperature resumes nothing";

  schreiben(h / "temp1_input", "65000");
  uhr.vorstellen(3s);
  zyklus_abwarten(uhr, ui);
  EXPECT_FALSE(kind->angehalten());

  using Eintrag = std::pair<std::string, TempFarbe>;
  EXPECT_EQ(ui.temperatur,
            (std::vector<Eintrag>{{"GPU: 79 \u00b0C (junction)", O},
                                  {"GPU: 90 \u00b0C (junction)", O},
                                  {"GPU-Temperatur unbekannt - kein Temperaturschutz", R},
                                  {"GPU: 65 \u00b0C (edge)  |  PAUSIERT - GPU kuehlt ab", R}}));
  EXPECT_NE(ui.protokoll.find("90 \u00b0C erreicht"), std::string::npos);
  EXPECT_NE(ui.protokoll.find("Abgekuehlt auf 65"), std::string::npos);
  waechter.stoppen();
  kind->beenden();
  kind->warten();
}

// A card without a sensor (Intel's integrated graphics): the label says the temperature is
// unknown and no run starts; no card and no nvidia-smi: as before.
TEST(Hwmon, OhneSensorKeinSchutz) {
  set_sprache("en");
  test::TempOrdner ordner;
  const fs::path wurzel = ordner.pfad();
  karte(wurzel, 0);
  SchrittUhr uhr;
  TestOberflaeche ui;
  Job job;
  TemperaturWaechter waechter;
  waechter.starten(job.teile(), ui, uhr, TemperaturQuelle{std::nullopt, wurzel / "class" / "drm" / "card0"},
                   waechter_werte(true, 83, 70));
  waechter.starten(job.teile(), ui, uhr, TemperaturQuelle{}, waechter_werte(true, 83, 70));
  EXPECT_FALSE(waechter.laeuft());
  ui.abarbeiten();
  using Eintrag = std::pair<std::string, TempFarbe>;
  EXPECT_EQ(ui.temperatur, (std::vector<Eintrag>{{"GPU temperature unknown - no temperature guard", R},
                                                 {"nvidia-smi not found - no temperature guard", R}}));
  set_sprache("de");
}

}  // namespace
}  // namespace zivi
