#include "tools/ffmpeg_lauf.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "kinder.h"
#include "test_oberflaeche.h"

namespace zivi {
namespace {

namespace fs = std::filesystem;
using test::testkind_befehl;
using test::TestOberflaeche;
using namespace std::chrono_literals;

TEST(FortschrittWert, ZeilenImBand) {
  struct Fall {
    std::string zeile;
    double dauer;
    Bereich bereich;
    std::optional<double> wert;
  };
  const Fall faelle[] = {
      {"out_time_us=5000000", 10, {0, 100}, 50.0},
      {"out_time_us=2500000", 10, {20, 60}, 30.0},
      {"  out_time_us=1000000 \t\r\n", 10, {0, 100}, 10.0},  // white space around it counts
      {"out_time_us=0", 10, {40, 80}, 40.0},
      {"out_time_us=10000000", 10, {0, 100}, 99.5},  // the cap
      {"out_time_us=99000000", 10, {95, 100}, 95 + 0.995 * 5},
      {"out_time_us=7000000x", 10, {0, 100}, 70.0},                  // the digits right after the key count
      {"out_time_us=" + std::string(400, '9'), 10, {0, 100}, 99.5},  // beyond any number type
      {"out_time_us=N/A", 10, {0, 100}, std::nullopt},
      {"out_time_us=-5000", 10, {0, 100}, std::nullopt},
      {"out_time_us=", 10, {0, 100}, std::nullopt},
      {"out_time_ms=5000000", 10, {0, 100}, std::nullopt},
      {"out_time=00:00:05.000000", 10, {0, 100}, std::nullopt},
      {"progress=continue", 10, {0, 100}, std::nullopt},
      {"x out_time_us=5000000", 10, {0, 100}, std::nullopt},
      {"out_time_us=5000000", 0, {0, 100}, std::nullopt},  // no duration: the bar stays
  };
  for (const auto& f : faelle) {
    auto w = fortschritt_wert(f.zeile, f.dauer, f.bereich);
    ASSERT_EQ(w.has_value(), f.wert.has_value()) << f.zeile;
    if (w) {
      EXPECT_DOUBLE_EQ(*w, *f.wert) << f.zeile;
    }
  }
}

class Lauf : public ::testing::Test {
 protected:
  // Runs `aktionen` of the test child through the runner and takes what it posted.
  bool laufen(const std::vector<std::string>& aktionen, double quell_dauer = 0, Bereich bereich = {},
              std::optional<double> dauer_s = std::nullopt, Uhr& uhr = echte_uhr()) {
    befehl = testkind_befehl(aktionen);
    bool ok = _ffmpeg_ausfuehren(ui, slot, quell_dauer, uhr, befehl, bereich, dauer_s);
    ui.abarbeiten();
    return ok;
  }
  std::string kopf() const { return befehl_zeile(befehl); }

  TestOberflaeche ui;
  ProzessSlot slot;
  std::vector<std::string> befehl;
};

TEST_F(Lauf, FortschrittImBandGegenDieQuelldauer) {
  // dauer_s 0 counts as not given: the source's 10 s are the measure.
  EXPECT_TRUE(laufen({"fortschritt=6:2000000"}, 10, {20, 60}, 0.0));
  EXPECT_THAT(ui.fortschritt, ::testing::ElementsAre(28, 36, 44, 52, 59.8, 59.8));
  EXPECT_EQ(ui.protokoll, "Befehl: " + test::testkind() + " fortschritt=6:2000000\n\n");
  ASSERT_NE(slot.holen(), nullptr);
  EXPECT_FALSE(slot.holen()->laeuft()) << "the slot keeps the ended child";
  EXPECT_EQ(slot.holen()->warten(), 0);
}

TEST_F(Lauf, EigeneDauerGehtVorOhneDauerBleibtDerBalken) {
  EXPECT_TRUE(laufen({"fortschritt=2:1000000"}, 100, {0, 100}, 4.0));
  EXPECT_THAT(ui.fortschritt, ::testing::ElementsAre(25, 50));
  ui.fortschritt.clear();
  EXPECT_TRUE(laufen({"fortschritt=2:1000000"}, 0));
  EXPECT_TRUE(ui.fortschritt.empty());
}

TEST_F(Lauf, FehlschlagSchreibtDieLetzten30Fehlerzeilen) {
  EXPECT_FALSE(laufen({"errzeilen=100", "exit=1"}));
  std::string ende;
  for (int i = 71; i <= 100; ++i) ende += "fehler " + std::to_string(i) + "\n";
  EXPECT_EQ(ui.protokoll, kopf() + ende);
}

TEST_F(Lauf, FehlschlagOhneFehlerausgabeSchreibtNurDenBefehl) {
  EXPECT_FALSE(laufen({"exit=4"}));
  EXPECT_EQ(ui.protokoll, kopf());
  // A successful run never writes its error output.
  ui.protokoll.clear();
  EXPECT_TRUE(laufen({"errzeilen=3"}));
  EXPECT_EQ(ui.protokoll, kopf());
}

TEST_F(Lauf, UngueltigesUtf8WirdErsatzzeichen) {
  EXPECT_FALSE(laufen({"err=Fehler \\xff\\xfe in \\xc3(\\r\\nZeile 2", "exit=1"}));
  EXPECT_EQ(ui.protokoll, kopf() + "Fehler \xEF\xBF\xBD\xEF\xBF\xBD in \xEF\xBF\xBD(\nZeile 2");
}

TEST_F(Lauf, FlutAufBeidenLeitungenStocktNichtUndBehaeltDenStatus) {
  EXPECT_FALSE(laufen({"flut=8", "errzeilen=2", "exit=3"}));
  EXPECT_EQ(slot.holen()->warten(), 3);
  // The tail: 28 flood lines, then the two last lines.
  EXPECT_THAT(ui.protokoll, ::testing::EndsWith("fehler 1\nfehler 2\n"));
  std::string ende = ui.protokoll.substr(kopf().size());
  EXPECT_EQ(std::count(ende.begin(), ende.end(), '\n'), 30);
  EXPECT_THAT(ende, ::testing::StartsWith("flut-err "));
}

TEST_F(Lauf, OffeneLeitungenHaltenDenLaeuferNurFuenfSekunden) {
  // The child ends at once, but a helper it left behind keeps a pipe open: the error pipe, the
  // output pipe, or both (as `sh -c 'sleep 20 & exit 0'` does). What came before counts.
  test::Meldung meldung;
  const std::vector<std::string> halter = {"halter", "halter=aus,20", "halter=aus,err,20"};
  for (const auto& h : halter) {
    TestUhr uhr;
    const auto start = uhr.jetzt();
    ui.fortschritt.clear();
    ui.protokoll.clear();
    EXPECT_FALSE(laufen({meldung.aktion(), "out=out_time_us=5000000\\n", "err=vorher\\n", h, "exit=3"}, 10,
                        {}, std::nullopt, uhr))
        << h;
    EXPECT_EQ(uhr.jetzt() - start, 5s) << h;
    EXPECT_THAT(ui.fortschritt, ::testing::ElementsAre(50)) << h;
    EXPECT_EQ(ui.protokoll, kopf() + "vorher\n") << h;
    slot.holen()->beenden();  // the helpers, too: they are in the child's group
  }
  EXPECT_TRUE(meldung.abwarten());
  EXPECT_TRUE(meldung.alle_weg()) << "a helper outlived the child";

  TestUhr uhr;
  const auto start = uhr.jetzt();
  befehl = {"sh", "-c", "sleep 20 & exit 0"};
  EXPECT_TRUE(_ffmpeg_ausfuehren(ui, slot, 0, uhr, befehl));
  EXPECT_EQ(uhr.jetzt() - start, 5s);
}

TEST_F(Lauf, AbbruchBefreitDenLaeuferAuchWennEinHelferDieGruppeVerlassenHat) {
  // The helper moves into a session of its own and holds both pipes for 30 s; Cancel ends the
  // child (and what is left in its group), and the runner returns after the grace, long before
  // the helper ends.
  test::Meldung meldung;
  TestUhr uhr;
  const auto start = uhr.jetzt();
  bool ergebnis = true;
  Ereignis zurueck;
  befehl = testkind_befehl({"halter=aus,err,fremd,30", meldung.aktion(), "haengen"});
  std::thread arbeiter([&] {
    ergebnis = _ffmpeg_ausfuehren(ui, slot, 0, uhr, befehl);
    zurueck.setzen();
  });
  const bool gemeldet = meldung.abwarten();
  if (auto kind = slot.abbrechen()) kind->beenden();
  const bool rechtzeitig = echte_uhr().warten(zurueck, 15s);  // a hang guard, not a timing
  arbeiter.join();
  ASSERT_TRUE(gemeldet);
  EXPECT_TRUE(rechtzeitig) << "the runner waited for the helper";
  EXPECT_FALSE(ergebnis);
  EXPECT_EQ(uhr.jetzt() - start, 5s);
}

TEST_F(Lauf, NichtStartbaresProgrammGehtAnDenAufruferBefehlSchonImProtokoll) {
  EXPECT_TRUE(laufen({"exit=0"}));
  auto vorher = slot.holen();
  befehl = {"/gibt/es/nicht/ffmpeg", "-y", "-i", "ein video.mp4"};
  EXPECT_THROW(_ffmpeg_ausfuehren(ui, slot, 0, echte_uhr(), befehl), StartFehler);
  ui.abarbeiten();
  EXPECT_THAT(ui.protokoll, ::testing::EndsWith("Befehl: /gibt/es/nicht/ffmpeg -y -i ein video.mp4\n\n"));
  EXPECT_EQ(slot.holen(), vorher) << "the slot keeps its previous child";
}

TEST_F(Lauf, AnhaltenStopptFortsetzenLaesstWeiterlaufenBeendenEndetAuchAngehalten) {
  // The child writes progress line k only once the file k exists in `takt`.
  fs::path takt = fs::path(::testing::TempDir()) / "zivi_takt";
  fs::remove_all(takt);
  fs::create_directories(takt);
  auto schritt = [&](int k) { std::ofstream(takt / std::to_string(k)).put('x'); };

  bool ergebnis = true;
  befehl = testkind_befehl({"schritte=" + takt.string()});
  std::thread arbeiter([&] { ergebnis = _ffmpeg_ausfuehren(ui, slot, 100, echte_uhr(), befehl); });
  struct Notbremse {  // a failed check must not leave the worker behind
    std::thread& t;
    ProzessSlot& slot;
    ~Notbremse() {
      if (!t.joinable()) return;
      if (auto k = slot.holen()) k->beenden();
      t.join();
    }
  } notbremse{arbeiter, slot};

  schritt(1);
  ASSERT_TRUE(ui.warten_bis([&] { return ui.fortschritt.size() == 1; }));
  auto kind = slot.holen();
  ASSERT_NE(kind, nullptr);

  ASSERT_TRUE(kind->anhalten());
  ASSERT_TRUE(test::warten_bis_angehalten(kind->pid()));  // the kernel has stopped it
  schritt(2);                                             // it cannot see this while stopped
  ASSERT_TRUE(kind->fortsetzen());
  ASSERT_TRUE(ui.warten_bis([&] { return ui.fortschritt.size() == 2; }));
  EXPECT_THAT(ui.fortschritt, ::testing::ElementsAre(1.0, 2.0));

  ASSERT_TRUE(kind->anhalten());
  ASSERT_TRUE(test::warten_bis_angehalten(kind->pid()));
  EXPECT_TRUE(kind->beenden());
  arbeiter.join();
  EXPECT_FALSE(ergebnis);
  EXPECT_EQ(kind->warten(), 137);
  EXPECT_FALSE(kind->laeuft());
  fs::remove_all(takt);
}

}  // namespace
}  // namespace zivi
