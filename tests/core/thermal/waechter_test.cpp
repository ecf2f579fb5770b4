// The temperature guard against the nvidia-smi stand-in, stepped cycle by cycle on a clock that
// the test moves: the reading, the label, suspending and resuming the child in the slot, and
// the runs of one job after another.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "basis/texte.h"
#include "kinder.h"
#include "schritt_uhr.h"
#include "temp_ordner.h"
#include "test_oberflaeche.h"
#include "thermal/waechter.h"
#include "tools/kindprozess.h"
#include "umgebung.h"

using namespace zivi;
using namespace std::chrono_literals;
using test::SchrittUhr;
using test::TestOberflaeche;
using test::Umgebung;

namespace {

const std::filesystem::path NVIDIA_SMI = std::filesystem::path(ZIVI_STANDIN_BIN) / "nvidia-smi";
const std::string PAUSE_NOTIZ = "  |  PAUSIERT - GPU kuehlt ab";

std::string grad(int t) { return "GPU: " + std::to_string(t) + " \u00b0C"; }
std::string log_pause(int t, int weiter) {
  return "\n[Temperaturschutz] " + std::to_string(t) +
         " \u00b0C erreicht - Verarbeitung pausiert (weiter unter " + std::to_string(weiter) + " \u00b0C)\n";
}
std::string log_weiter(int t) {
  return "[Temperaturschutz] Abgekuehlt auf " + std::to_string(t) + " \u00b0C - Verarbeitung laeuft weiter\n";
}

// Writes the stand-in's readings, one per call, and points it at them.
std::unique_ptr<Umgebung> messungen(const test::TempOrdner& ordner, const std::vector<std::string>& zeilen) {
  const auto datei = ordner / "messungen.txt";
  std::ofstream aus(datei);
  for (const auto& z : zeilen) aus << z << "\n";
  std::filesystem::remove(ordner / "messungen.txt.pos");
  return std::make_unique<Umgebung>("ZIVI_STANDIN_TEMPERATUREN", datei.string());
}

// What one job shares with its watcher.
struct Job {
  ProzessSlot prozess;
  Ereignis waechter_stopp;
  WaechterJob teile() { return {prozess, waechter_stopp}; }
  // Whether the child in the slot is held.
  bool angehalten() const {
    auto kind = prozess.holen();
    return kind && kind->angehalten();
  }
};

// Lets the watcher run one cycle: waits until it waits its 3 seconds, so everything the cycle
// did has been posted, and runs the posted closures.
void zyklus_abwarten(SchrittUhr& uhr, TestOberflaeche& ui) {
  ASSERT_TRUE(uhr.warten_auf_wartende(3s)) << "the watcher never came to its wait";
  ui.abarbeiten();
}

}  // namespace

TEST(GpuTemperatur, LiestDieErsteZeileUndGibtBeiJedemFehlerNichts) {
  set_sprache("de");
  SchrittUhr uhr;  // never expires by itself: the stand-in always answers in time
  const struct {
    const char* messung;
    std::optional<int> erwartet;
  } faelle[] = {
      {"71", 71},
      {"  71  ", 71},
      {"84;60", 84},  // two cards: the first
      {"[N/A]", std::nullopt},
      {"leer", std::nullopt},
      {"fehler", std::nullopt},  // driver failure text, exit 9
      {"71.5", std::nullopt},
      {"71 C", std::nullopt},
  };
  for (const auto& f : faelle) {
    Umgebung u("ZIVI_STANDIN_TEMPERATUR", f.messung);
    EXPECT_EQ(gpu_temperatur(NVIDIA_SMI, uhr), f.erwartet) << f.messung;
  }
  EXPECT_EQ(gpu_temperatur(std::nullopt, uhr), std::nullopt);
  EXPECT_EQ(gpu_temperatur(std::filesystem::path("/nicht/da/nvidia-smi"), uhr), std::nullopt);
}

TEST(GpuTemperatur, TemperaturLesen) {
  EXPECT_EQ(temperatur_lesen("\n 71 \n 60\n"), 71);
  EXPECT_EQ(temperatur_lesen("+71"), 71);
  EXPECT_EQ(temperatur_lesen("-5"), -5);
  for (const char* schlecht : {"", "\n", "+", "+-5", "7 1", "0x47", "99999999999", "N/A\n71"})
    EXPECT_EQ(temperatur_lesen(schlecht), std::nullopt) << schlecht;
}

TEST(GpuTemperatur, EinHaengendesWerkzeugGibtNachFuenfSekundenNichts) {
  test::TempOrdner ordner;
  const std::string haengt = (ordner / "haengt").string();
  ASSERT_TRUE(test::fifo_anlegen(haengt));
  Umgebung u("ZIVI_STANDIN_TEMPERATUR", "haengen");
  Umgebung melden("ZIVI_STANDIN_MELDEN", haengt);
  SchrittUhr uhr;
  std::optional<std::optional<int>> ergebnis;
  std::thread abfrage([&] { ergebnis = gpu_temperatur(NVIDIA_SMI, uhr); });
  ASSERT_EQ(test::fifo_zeile(haengt), "x");
  ASSERT_TRUE(uhr.warten_auf_wartende(5s));
  uhr.vorstellen(4900ms);
  EXPECT_TRUE(uhr.warten_auf_wartende(5s, 0ms)) << "gave up before its 5 seconds";
  uhr.vorstellen(100ms);
  abfrage.join();
  ASSERT_TRUE(ergebnis);
  EXPECT_EQ(*ergebnis, std::nullopt);
}

TEST(Waechter, WerteBeimStart) {
  const struct {
    int grenze, weiter, fest_grenze, fest_weiter;
  } faelle[] = {{83, 70, 83, 70}, {50, 58, 60, 55}, {59, 40, 60, 40},
                {83, 80, 83, 78}, {90, 85, 90, 85}, {60, 60, 60, 55}};
  for (const auto& f : faelle) {
    const WaechterWerte w = waechter_werte(true, f.grenze, f.weiter);
    EXPECT_EQ(w.grenze, f.fest_grenze) << f.grenze << "/" << f.weiter;
    EXPECT_EQ(w.weiter, f.fest_weiter) << f.grenze << "/" << f.weiter;
  }
  EXPECT_FALSE(waechter_werte(false, 83, 70).schutz_aktiv);
}

// ---- The table: one job, readings cycle by cycle ---------------------------------------------------

namespace {

// Before a cycle, the child in the slot may end and another take its place: one that the
// guard may hold, or a capture with a time limit of its own, which it must not hold.
enum class Wechsel { keiner, kind, erfassung };

struct Schritt {
  Schritt(std::string m, std::string l, TempFarbe f = TempFarbe::grau, bool a = false, std::string p = "",
          Wechsel w = Wechsel::keiner)
      : messung(std::move(m)),
        label(std::move(l)),
        farbe(f),
        angehalten(a),
        protokoll(std::move(p)),
        wechsel(w) {}
  std::string messung;  // the stand-in's answer in this cycle
  std::string label;    // what the label shows afterwards; empty: this cycle shows nothing
  TempFarbe farbe;
  bool angehalten;        // the child is held after this cycle
  std::string protokoll;  // what the cycle writes to the log
  Wechsel wechsel;
};

enum class Kind { laeuft, beendet, keins };

struct Fall {
  Fall(std::string n, bool s, int g, int w, std::vector<Schritt> sch, Kind k = Kind::laeuft)
      : name(std::move(n)), schutz(s), grenze(g), weiter(w), schritte(std::move(sch)), kind(k) {}
  std::string name;
  bool schutz;
  int grenze, weiter;  // as typed
  std::vector<Schritt> schritte;
  Kind kind;
};

const auto G = TempFarbe::grau;
const auto O = TempFarbe::orange;
const auto R = TempFarbe::rot;

std::vector<Fall> faelle() {
  const std::string P = PAUSE_NOTIZ;
  return {
      {"Standard 83/70",
       true,
       83,
       70,
       {{"77", grad(77), G},
        {"78", grad(78), O},
        {"82", grad(82), O},
        {"83", grad(83), O, true, log_pause(83, 70)},  // the suspending cycle: orange, no note
        {"82", grad(82) + P, R, true},
        {"76", grad(76) + P, R, true},
        {"71", grad(71) + P, R, true},
        {"70", grad(70) + P, R, false, log_weiter(70)},  // the resuming cycle is still red
        {"70", grad(70), G},
        {"90", grad(90), O, true, log_pause(90, 70)}}},  // ends held: the end resumes it
      {"Grenze 50 zaehlt als 60, weiter 58 als 55",
       true,
       50,
       58,
       {{"54", grad(54), G},
        {"55", grad(55), O},
        {"60", grad(60), O, true, log_pause(60, 55)},
        {"56", grad(56) + P, R, true},
        {"55", grad(55) + P, R, false, log_weiter(55)}}},
      {"Weiter 80 bei Grenze 83 zaehlt als 78",
       true,
       83,
       80,
       {{"83", grad(83), O, true, log_pause(83, 78)},
        {"79", grad(79) + P, R, true},
        {"78", grad(78) + P, R, false, log_weiter(78)}}},
      {"Schutz aus",
       false,
       83,
       70,
       {{"77", grad(77), G}, {"95", grad(95), O}, {"83", grad(83), O}, {"60", grad(60), G}}},
      {"Fehlende Messungen",
       true,
       83,
       70,
       {{"[N/A]", ""},
        {"85", grad(85), O, true, log_pause(85, 70)},
        {"[N/A]", "", G, true},
        {"leer", "", G, true},
        {"fehler", "", G, true},
        {"haengen", "", G, true},
        {"60", grad(60) + P, R, false, log_weiter(60)}}},
      {"Zwei Karten",
       true,
       83,
       70,
       {{"84;60", grad(84), O, true, log_pause(84, 70)},
        {"65;95", grad(65) + P, R, false, log_weiter(65)},
        {"77;99", grad(77), G}}},
      {"Das gehaltene Kind endet, ein anderes nimmt seinen Platz",
       true,
       83,
       70,
       {{"90", grad(90), O, true, log_pause(90, 70)},
        {"60", grad(60), G, false, "", Wechsel::kind},  // not held, nothing to resume
        {"90", grad(90), O, true, log_pause(90, 70)},   // the new child is guarded
        {"95", grad(95), O, false, "", Wechsel::erfassung},
        {"95", grad(95), O, false},
        {"85", grad(85), O, true, log_pause(85, 70), Wechsel::kind},
        {"70", grad(70) + P, R, false, log_weiter(70)}}},
      {"Kind schon beendet", true, 83, 70, {{"90", grad(90), O}, {"91", grad(91), O}}, Kind::beendet},
      {"Noch kein Kind", true, 83, 70, {{"90", grad(90), O}}, Kind::keins},
  };
}

}  // namespace

TEST(Waechter, TabelleDerZyklen) {
  set_sprache("de");
  for (const Fall& fall : faelle()) {
    SCOPED_TRACE(fall.name);
    test::TempOrdner ordner;
    std::vector<std::string> zeilen;
    for (const auto& s : fall.schritte) zeilen.push_back(s.messung);
    auto skript = messungen(ordner, zeilen);
    const std::string haengt = (ordner / "haengt").string();
    ASSERT_TRUE(test::fifo_anlegen(haengt));
    Umgebung haengt_melden("ZIVI_STANDIN_MELDEN", haengt);

    SchrittUhr uhr;
    TestOberflaeche ui;
    Job job;
    std::shared_ptr<Kindprozess> kind;
    std::vector<std::shared_ptr<Kindprozess>> vorige;  // ended, kept until the end of the case
    if (fall.kind != Kind::keins) {
      kind = Kindprozess::starten(test::testkind_befehl({fall.kind == Kind::laeuft ? "haengen" : "exit=0"}));
      if (fall.kind == Kind::beendet) kind->warten();
      job.prozess.setzen(kind);
    }
    job.waechter_stopp.setzen();  // left set by the job before: the start clears it

    TemperaturWaechter waechter;
    waechter.starten(job.teile(), ui, uhr, NVIDIA_SMI, waechter_werte(fall.schutz, fall.grenze, fall.weiter));
    std::size_t labels = 0;
    for (std::size_t i = 0; i < fall.schritte.size(); ++i) {
      const Schritt& s = fall.schritte[i];
      SCOPED_TRACE("cycle " + std::to_string(i + 1) + ", reading " + s.messung);
      if (s.messung == "haengen") {
        // The tool has taken its reading and hangs: only now may its 5 seconds pass.
        ASSERT_EQ(test::fifo_zeile(haengt), "x");
        ASSERT_TRUE(uhr.warten_auf_wartende(5s));
        uhr.vorstellen(5s);
      }
      if (s.wechsel != Wechsel::keiner) {
        kind->beenden();
        kind->warten();
        vorige.push_back(kind);
        kind = Kindprozess::starten(test::testkind_befehl({"haengen"}));
        job.prozess.setzen(kind, s.wechsel == Wechsel::kind ? Bewachung::ja : Bewachung::nein);
      }
      const std::string protokoll_vorher = ui.protokoll;
      zyklus_abwarten(uhr, ui);
      if (s.label.empty()) {
        EXPECT_EQ(ui.temperatur.size(), labels) << "a failed reading changes the label";
      } else {
        ASSERT_EQ(ui.temperatur.size(), labels + 1);
        EXPECT_EQ(ui.temperatur.back().first, s.label);
        EXPECT_EQ(ui.temperatur.back().second, s.farbe);
      }
      labels = ui.temperatur.size();
      EXPECT_EQ(job.angehalten(), s.angehalten);
      if (kind && kind->laeuft()) {
        if (s.angehalten) {
          EXPECT_TRUE(test::warten_bis_angehalten(kind->pid()));
        } else {
          EXPECT_NE(test::prozess_zustand(kind->pid())->zustand, 'T');
        }
      }
      EXPECT_EQ(ui.protokoll.substr(protokoll_vorher.size()), s.protokoll);
      // After the last cycle the watcher stays in its wait: another reading (the script's last
      // one repeats) could come in before the job's end below and change the label.
      if (i + 1 < fall.schritte.size()) uhr.vorstellen(3s);
    }

    // The job's finish: the watcher ends by the flag alone and lets a held child go on.
    job.waechter_stopp.setzen();
    EXPECT_TRUE(waechter.warten_bis_beendet(echte_uhr(), 60s));
    EXPECT_FALSE(waechter.laeuft());
    EXPECT_FALSE(job.angehalten());
    if (fall.kind == Kind::laeuft) {
      EXPECT_NE(test::prozess_zustand(kind->pid())->zustand, 'T');
    }
    ui.abarbeiten();
    EXPECT_EQ(ui.temperatur.size(), labels) << "the end leaves the label alone";
  }
}

// ---- Start, stop and one job after another ----------------------------------------------------------

TEST(Waechter, OhneNvidiaSmiRoterTextBeiJedemStart) {
  SchrittUhr uhr;
  TestOberflaeche ui;
  Job job;
  job.waechter_stopp.setzen();
  TemperaturWaechter waechter;
  set_sprache("de");
  waechter.starten(job.teile(), ui, uhr, std::nullopt, waechter_werte(true, 83, 70));
  set_sprache("en");
  waechter.starten(job.teile(), ui, uhr, std::nullopt, waechter_werte(true, 83, 70));
  set_sprache("de");
  EXPECT_FALSE(waechter.laeuft());
  EXPECT_FALSE(job.waechter_stopp.gesetzt());
  ui.abarbeiten();
  using Eintrag = std::pair<std::string, TempFarbe>;
  EXPECT_EQ(ui.temperatur, (std::vector<Eintrag>{{"nvidia-smi nicht gefunden - kein Temperaturschutz", R},
                                                 {"nvidia-smi not found - no temperature guard", R}}));
}

TEST(Waechter, StoppenLaesstEinGehaltenesKindWeiterlaufen) {
  // The window closes while the guard holds the child: the watcher's end resumes it, so the
  // child can be ended and is never left stopped.
  set_sprache("de");
  test::TempOrdner ordner;
  auto skript = messungen(ordner, {"90"});
  SchrittUhr uhr;
  TestOberflaeche ui;
  Job job;
  auto kind = Kindprozess::starten(test::testkind_befehl({"haengen"}));
  job.prozess.setzen(kind);
  TemperaturWaechter waechter;
  waechter.starten(job.teile(), ui, uhr, NVIDIA_SMI, waechter_werte(true, 83, 70));
  zyklus_abwarten(uhr, ui);
  ASSERT_TRUE(job.angehalten());
  ASSERT_TRUE(test::warten_bis_angehalten(kind->pid()));

  waechter.stoppen();
  EXPECT_FALSE(waechter.laeuft());
  EXPECT_FALSE(job.angehalten());
  EXPECT_NE(test::prozess_zustand(kind->pid())->zustand, 'T') << "the child stays stopped";
  EXPECT_TRUE(job.waechter_stopp.gesetzt());
}

TEST(Waechter, EinJobEndetBeiHeisserGpu) {
  // The child ends while the GPU is close to the limit; the finish sets the flag: the watcher
  // ends on its own, resumes nothing and leaves the label as it was.
  set_sprache("de");
  test::TempOrdner ordner;
  auto skript = messungen(ordner, {"82"});
  SchrittUhr uhr;
  TestOberflaeche ui;
  Job job;
  auto kind = Kindprozess::starten(test::testkind_befehl({"haengen"}));
  job.prozess.setzen(kind);
  TemperaturWaechter waechter;
  waechter.starten(job.teile(), ui, uhr, NVIDIA_SMI, waechter_werte(true, 83, 70));
  zyklus_abwarten(uhr, ui);
  EXPECT_FALSE(job.angehalten());
  kind->beenden();
  kind->warten();

  job.waechter_stopp.setzen();
  EXPECT_TRUE(waechter.warten_bis_beendet(echte_uhr(), 60s));
  EXPECT_FALSE(waechter.laeuft());
  EXPECT_FALSE(job.angehalten());
  ui.abarbeiten();
  ASSERT_EQ(ui.temperatur.size(), 1u);
  EXPECT_EQ(ui.temperatur.back(), std::make_pair(grad(82), O));
}

TEST(Waechter, EinKindDasWaehrendDerPauseStartetWirdMitGehalten) {
  // The child in the job's slot is held at 90; a child beside it (an encode on the card) starts
  // while the card cools, between the two marks: it is held as well, and at 60 both go on
  // together, with one log line for the pause and one for the resume.
  set_sprache("de");
  test::TempOrdner ordner;
  auto skript = messungen(ordner, {"90", "75", "60"});
  SchrittUhr uhr;
  TestOberflaeche ui;
  Job job;
  ProzessSlot neben;
  auto erstes = Kindprozess::starten(test::testkind_befehl({"haengen"}));
  job.prozess.setzen(erstes);
  TemperaturWaechter waechter;
  waechter.starten({job.prozess, job.waechter_stopp, {&neben}}, ui, uhr, NVIDIA_SMI,
                   waechter_werte(true, 83, 70));
  zyklus_abwarten(uhr, ui);
  ASSERT_TRUE(erstes->angehalten());

  auto zweites = Kindprozess::starten(test::testkind_befehl({"haengen"}));
  neben.setzen(zweites);
  uhr.vorstellen(3s);
  zyklus_abwarten(uhr, ui);
  EXPECT_TRUE(erstes->angehalten());
  ASSERT_TRUE(zweites->angehalten()) << "a child runs on the card while the job is held";
  EXPECT_TRUE(test::warten_bis_angehalten(zweites->pid()));

  uhr.vorstellen(3s);
  zyklus_abwarten(uhr, ui);
  EXPECT_FALSE(erstes->angehalten());
  EXPECT_FALSE(zweites->angehalten());
  EXPECT_EQ(ui.protokoll, log_pause(90, 70) + log_weiter(60));
  waechter.stoppen();
  for (const auto& kind : {erstes, zweites}) {
    kind->beenden();
    kind->warten();
  }
}

TEST(Waechter, DerNaechsteJobHatNieZweiWaechter) {
  // Job A's watcher is inside a query that hangs when A finishes and B starts at once: the start
  // clears the job's stop flag again, yet A must not go on beside B. B suspends the child; A
  // would read 90 as well and show it in its own window.
  set_sprache("de");
  test::TempOrdner ordner;
  auto skript = messungen(ordner, {"50", "haengen", "90"});
  const std::string haengt = (ordner / "haengt").string();
  ASSERT_TRUE(test::fifo_anlegen(haengt));
  Umgebung haengt_melden("ZIVI_STANDIN_MELDEN", haengt);
  SchrittUhr uhr;
  TestOberflaeche ui_a, ui_b;
  Job job;
  auto kind = Kindprozess::starten(test::testkind_befehl({"haengen"}));
  job.prozess.setzen(kind);
  TemperaturWaechter waechter;

  waechter.starten(job.teile(), ui_a, uhr, NVIDIA_SMI, waechter_werte(true, 83, 70));
  zyklus_abwarten(uhr, ui_a);
  uhr.vorstellen(3s);
  ASSERT_EQ(test::fifo_zeile(haengt), "x") << "A is not inside its query";
  ASSERT_TRUE(uhr.warten_auf_wartende(5s));

  job.waechter_stopp.setzen();                                                         // A's finish
  waechter.starten(job.teile(), ui_b, uhr, NVIDIA_SMI, waechter_werte(true, 83, 70));  // B
  zyklus_abwarten(uhr, ui_b);
  ASSERT_TRUE(job.angehalten());
  ASSERT_TRUE(test::warten_bis_angehalten(kind->pid()));

  uhr.vorstellen(5s);  // A's query expires (and B's wait with it)
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(uhr.warten_auf_wartende(3s));
    uhr.vorstellen(3s);
  }
  ASSERT_TRUE(uhr.warten_auf_wartende(3s));
  EXPECT_TRUE(job.angehalten()) << "somebody resumed B's child";
  EXPECT_EQ(test::prozess_zustand(kind->pid())->zustand, 'T');

  job.waechter_stopp.setzen();  // B's finish
  EXPECT_TRUE(waechter.warten_bis_beendet(echte_uhr(), 60s));
  ui_a.abarbeiten();
  ui_b.abarbeiten();
  EXPECT_EQ(ui_a.temperatur, (std::vector<std::pair<std::string, TempFarbe>>{{grad(50), G}}));
  EXPECT_EQ(ui_a.protokoll, "");
  EXPECT_GE(ui_b.temperatur.size(), 2u);
  EXPECT_EQ(ui_b.protokoll, log_pause(90, 70));
  EXPECT_FALSE(job.angehalten());  // B's end let the child go on
}

TEST(Waechter, EineSpaeteAntwortDesVorigenLaufsBleibtOhneFolgen) {
  // A's query answers only after B has started and suspended the child. The reading of 50 would
  // make A resume B's child and write to A's window; A ends instead.
  set_sprache("de");
  test::TempOrdner ordner;
  auto skript = messungen(ordner, {"spaet", "90"});
  const std::string haengt = (ordner / "haengt").string(), antwort = (ordner / "antwort").string();
  ASSERT_TRUE(test::fifo_anlegen(haengt));
  ASSERT_TRUE(test::fifo_anlegen(antwort));
  Umgebung haengt_melden("ZIVI_STANDIN_MELDEN", haengt);
  Umgebung antwort_geben("ZIVI_STANDIN_ANTWORT", antwort);
  SchrittUhr uhr;
  TestOberflaeche ui_a, ui_b;
  Job job;
  auto kind = Kindprozess::starten(test::testkind_befehl({"haengen"}));
  job.prozess.setzen(kind);
  TemperaturWaechter waechter;

  waechter.starten(job.teile(), ui_a, uhr, NVIDIA_SMI, waechter_werte(true, 83, 70));
  ASSERT_EQ(test::fifo_zeile(haengt), "x");
  job.waechter_stopp.setzen();                                                         // A's finish
  waechter.starten(job.teile(), ui_b, uhr, NVIDIA_SMI, waechter_werte(true, 83, 70));  // B
  zyklus_abwarten(uhr, ui_b);
  ASSERT_TRUE(job.angehalten());

  test::fifo_schreiben(antwort, "50");  // A's answer, well within its 5 seconds
  job.waechter_stopp.setzen();          // B's finish
  EXPECT_TRUE(waechter.warten_bis_beendet(echte_uhr(), 60s));
  ui_a.abarbeiten();
  EXPECT_TRUE(ui_a.temperatur.empty());
  EXPECT_EQ(ui_a.protokoll, "");
  EXPECT_EQ(ui_b.protokoll, log_pause(90, 70)) << "the child was resumed by a reading of A";
}
