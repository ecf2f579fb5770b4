#include "tools/kindprozess.h"

#include "tools/erfassung.h"
#include "tools/prozess_slot.h"
#include "tools/zeilen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kinder.h"

namespace zivi {
namespace {

using test::testkind_befehl;
using namespace std::chrono_literals;

const std::string FFFD = "\xEF\xBF\xBD";

TEST(Utf8Bereinigen, UngueltigeFolgenWerdenJeTeilstueckEinErsatzzeichen) {
  struct Fall {
    std::string roh, erwartet;
  };
  const Fall faelle[] = {
      {"gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80",
       "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a" + FFFD + "b"},
      {"\x80\xBF", FFFD + FFFD},  // stray continuation bytes
      {"\xE2\x82"
       "x",
       FFFD + "x"},                                     // truncated three-byte form: one subpart
      {"\xC0\xAF", FFFD + FFFD},                        // overlong
      {"\xE0\x80\x80", FFFD + FFFD + FFFD},             // overlong three-byte form
      {"\xED\xA0\x80", FFFD + FFFD + FFFD},             // surrogate
      {"\xF4\x90\x80\x80", FFFD + FFFD + FFFD + FFFD},  // above U+10FFFF
      {"\xF0\x9F\x98", FFFD},                           // cut off at the end
      {std::string("nul\0ok", 6), std::string("nul\0ok", 6)},
  };
  for (const auto& f : faelle) EXPECT_EQ(utf8_bereinigen(f.roh), f.erwartet) << f.roh;
}

TEST(ZeilenZerleger, CrLfUndCrLfBeendenZeilenAuchUeberStueckgrenzen) {
  struct Fall {
    std::vector<std::string> stuecke;
    std::vector<std::string> zeilen;
  };
  const Fall faelle[] = {
      {{"a\nb\rc\r\nd"}, {"a\n", "b\n", "c\n", "d"}},
      {{"a\r", "\nb\n"}, {"a\n", "b\n"}},          // CR LF split between two pieces
      {{"a\r", "b\r", "", "\n"}, {"a\n", "b\n"}},  // an empty piece does not break the pair
      {{"\n\r\n\r"}, {"\n", "\n", "\n"}},          // empty lines
      {{"fr", "ame=1", "2\n"}, {"frame=12\n"}},
      {{"\xC3", "\xBC\n"}, {"\xC3\xBC\n"}},  // a character split between two pieces
      {{"x\xC3\n"}, {"x" + FFFD + "\n"}},    // a character cut by the line end
  };
  for (const auto& f : faelle) {
    ZeilenZerleger z;
    std::vector<std::string> zeilen;
    for (const auto& s : f.stuecke) z.hinzufuegen(s, [&](std::string&& zeile) { zeilen.push_back(zeile); });
    if (auto letzte = z.abschliessen()) zeilen.push_back(*letzte);
    EXPECT_EQ(zeilen, f.zeilen) << ::testing::PrintToString(f.stuecke);
  }
}

TEST(ZeilenZerleger, EineZeileOhneEndeBehaeltNurIhrEnde) {
  // A tool that never ends a line (a progress counter redrawn with backspaces): the splitter
  // keeps a bounded tail, and a character cut at its start leaves no replacement behind.
  const std::string euro = "\xE2\x82\xAC";
  std::string stueck;
  while (stueck.size() + euro.size() <= 65536) stueck += euro;
  for (const char* ende : {"ende", "ende\nweiter"}) {
    SCOPED_TRACE(ende);
    ZeilenZerleger z;
    std::vector<std::string> zeilen;
    auto ziel = [&](std::string&& zeile) { zeilen.push_back(std::move(zeile)); };
    for (int i = 0; i < 3 * static_cast<int>(ZEILE_HOECHSTENS / stueck.size()); ++i)
      z.hinzufuegen(stueck, ziel);
    z.hinzufuegen(ende, ziel);
    if (auto letzte = z.abschliessen()) zeilen.push_back(*letzte);
    ASSERT_FALSE(zeilen.empty());
    const std::string& lang = zeilen.front();
    EXPECT_LE(lang.size(), ZEILE_HOECHSTENS + 1);
    EXPECT_GE(lang.size(), ZEILE_HOECHSTENS - 3);
    EXPECT_EQ(lang.substr(0, euro.size()), euro);
    EXPECT_EQ(lang.find(FFFD), std::string::npos);
    EXPECT_TRUE(lang.ends_with(euro + euro + (zeilen.size() == 1 ? "ende" : "ende\n")));
    if (zeilen.size() == 2) {
      EXPECT_EQ(zeilen[1], "weiter");
    }
  }
}

TEST(Kindprozess, ArgumenteErreichenDasKindUnveraendertOhneShell) {
  const std::vector<std::string> argumente = {"mit Leerzeichen", "ein \"Zitat\" und 'so'",
                                              "{klammern}",      "Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC",
                                              "$HOME",           "*",
                                              "a;b|c&d",         ""};
  auto befehl = testkind_befehl({"args", "--"});
  befehl.insert(befehl.end(), argumente.begin(), argumente.end());
  Erfassung e = ausfuehren_und_erfassen(befehl, echte_uhr(), 60s);
  std::string erwartet;
  for (const auto& a : argumente) erwartet += a + "\n";
  EXPECT_EQ(e.ausgabe, erwartet);
  EXPECT_EQ(e.exitstatus, 0);
  EXPECT_FALSE(e.zeit_abgelaufen);
}

TEST(Erfassen, BeideAusgabenAlsTextMitEinheitlichenZeilenenden) {
  Erfassung e = ausfuehren_und_erfassen(testkind_befehl({"out=a\\r\\nb\\rc", "err=x\\xff\\n", "exit=2"}),
                                        echte_uhr(), 60s);
  EXPECT_EQ(e.ausgabe, "a\nb\nc");
  EXPECT_EQ(e.fehler, "x" + FFFD + "\n");
  EXPECT_EQ(e.exitstatus, 2);
}

TEST(Erfassen, ZeitlimitBeendetDasKindNachDerUhrUndMeldetEsAuchMitAusgabe) {
  // The child has written part of its answer when the time runs out: what arrived is kept, but
  // the time-out is reported, and the whole child (its helper too) is killed.
  test::Meldung meldung;
  TestUhr uhr;
  uhr.vor_ablauf([&](const Ereignis&) { meldung.abwarten(); });
  const auto start = uhr.jetzt();
  Erfassung e =
      ausfuehren_und_erfassen(testkind_befehl({"out=teil", meldung.aktion(), "halter", "haengen"}), uhr, 30s);
  EXPECT_TRUE(meldung.abwarten()) << "the child never got as far as its answer";
  EXPECT_TRUE(e.zeit_abgelaufen);
  EXPECT_EQ(e.ausgabe, "teil");
  EXPECT_EQ(e.exitstatus, test::BEENDET_STATUS);
  EXPECT_EQ(uhr.jetzt() - start, 30s);
  EXPECT_TRUE(meldung.alle_weg()) << "the helper outlived the time-out";
}

// Lets the first wait of `uhr` that would expire run on until its event comes (30 s of real time
// at most, a hang guard): the wait for the child's end. Later waits expire at once.
void erstes_ereignis_abwarten(TestUhr& uhr) {
  auto erstes = std::make_shared<bool>(true);
  uhr.vor_ablauf([erstes](const Ereignis& e) {
    if (std::exchange(*erstes, false)) e.warten_bis(std::chrono::steady_clock::now() + 30s);
  });
}

TEST(Erfassen, KindEndetHelferHaeltDieLeitungenNachDerFristZaehltDieAntwort) {
  // The child answers and ends at once, but a helper it left behind holds its pipes: the answer
  // counts; the pipes get a short grace after the child's end, then they are closed.
  test::Meldung meldung;
  struct Fall {
    std::vector<std::string> befehl;
    std::string ausgabe, fehler;
  };
  const Fall faelle[] = {
      {test::shell_mit_halter(), "ANTWORT\n", ""},
      {testkind_befehl({meldung.aktion(), "halter=aus,err", "out=ANTWORT\\n", "err=E\\n", "exit=0"}),
       "ANTWORT\n", "E\n"},
  };
  for (const auto& f : faelle) {
    TestUhr uhr;
    erstes_ereignis_abwarten(uhr);
    const auto start = uhr.jetzt();
    Erfassung e = ausfuehren_und_erfassen(f.befehl, uhr, 4s);
    EXPECT_FALSE(e.zeit_abgelaufen) << f.befehl[0];
    EXPECT_EQ(e.exitstatus, 0) << f.befehl[0];
    EXPECT_EQ(e.ausgabe, f.ausgabe) << f.befehl[0];
    EXPECT_EQ(e.fehler, f.fehler) << f.befehl[0];
    EXPECT_EQ(uhr.jetzt() - start, NACHLAUF_FRIST) << f.befehl[0];
  }
  // The helper (in the child's group) goes with the child when the capture is done.
  EXPECT_TRUE(meldung.abwarten());
  EXPECT_TRUE(meldung.alle_weg()) << "the helper outlived the capture";
}

TEST(Kindprozess, ZeitlichBegrenztesWartenEndetMitDemKindOderNachDerUhr) {
  test::Meldung meldung;
  auto kind = Kindprozess::starten(testkind_befehl({meldung.aktion(), "haengen"}));
  TestUhr uhr;
  uhr.vor_ablauf([&](const Ereignis&) { meldung.abwarten(); });
  const auto start = uhr.jetzt();
  EXPECT_EQ(kind->warten(uhr, 5s), std::nullopt);
  EXPECT_TRUE(meldung.abwarten());
  EXPECT_EQ(uhr.jetzt() - start, 5s);
  EXPECT_TRUE(kind->laeuft());

  // The child's end ends the wait: the clock does not move (the hook waits for the end).
  uhr.vor_ablauf([](const Ereignis& e) { e.warten_bis(std::chrono::steady_clock::now() + 30s); });
  EXPECT_TRUE(kind->beenden());
  EXPECT_EQ(kind->warten(uhr, 5s), std::optional<int>(test::BEENDET_STATUS));
  EXPECT_EQ(uhr.jetzt() - start, 5s);
  EXPECT_FALSE(kind->laeuft());
}

TEST(Kindprozess, ZeilenGehenAnDieZieleOhneZielWirdGeleert) {
  std::vector<std::string> aus, fehl;
  auto kind = Kindprozess::starten(
      testkind_befehl({"out=a\\nb\\r\\nc", "err=x\\n", "exit=2"}), [&](std::string&& z) { aus.push_back(z); },
      [&](std::string&& z) { fehl.push_back(z); });
  EXPECT_EQ(kind->warten(), 2);
  EXPECT_TRUE(kind->leitungen_abwarten(echte_uhr(), 60s));  // a hang guard, not a timing
  EXPECT_THAT(aus, ::testing::ElementsAre("a\n", "b\n", "c"));
  EXPECT_THAT(fehl, ::testing::ElementsAre("x\n"));

  // Without targets both pipes are read all the same: a flood on both does not block the child.
  auto flut = Kindprozess::starten(testkind_befehl({"flut=8", "exit=3"}));
  EXPECT_EQ(flut->warten(echte_uhr(), 60s), std::optional<int>(3));
}

TEST(Kindprozess, BeendenErreichtAuchWasDasKindGestartetHat) {
  // FFmpeg and Real-ESRGAN may run helpers of their own; cancel must end them with the child.
  // The helper here keeps standard error open: the pipe ends only once the helper has gone too.
  // The helper holds the first report; the second tells that it has been started.
  test::Meldung meldung, gestartet;
  auto kind = Kindprozess::starten(
      testkind_befehl({meldung.aktion(), "halter", gestartet.aktion(), "out=bereit\\n", "haengen"}));
  ASSERT_TRUE(gestartet.abwarten());
  ASSERT_TRUE(meldung.abwarten());
  EXPECT_TRUE(kind->beenden());
  EXPECT_EQ(kind->warten(), test::BEENDET_STATUS);
  EXPECT_TRUE(meldung.alle_weg()) << "the helper outlived the child";
  EXPECT_TRUE(kind->leitungen_abwarten(echte_uhr(), 60s)) << "the pipes did not end";  // a hang guard
}

TEST(ProzessSlot, KopieHaeltDasKindWennDerSlotWechselt) {
  ProzessSlot slot;
  EXPECT_EQ(slot.holen(), nullptr);
  slot.setzen(Kindprozess::starten(testkind_befehl({"haengen"})));
  auto kopie = slot.holen();
  slot.setzen(Kindprozess::starten(testkind_befehl({"exit=0"})));
  // The copy still names the first child, which still runs and can still be ended.
  EXPECT_TRUE(kopie->laeuft());
  EXPECT_TRUE(kopie->beenden());
  EXPECT_EQ(kopie->warten(), test::BEENDET_STATUS);
  EXPECT_EQ(slot.holen()->warten(), 0);

  // Readers on other threads while the slot changes.
  std::vector<std::thread> leser;
  std::atomic<bool> stopp{false};
  for (int i = 0; i < 2; ++i)
    leser.emplace_back([&] {
      while (!stopp.load())
        if (auto k = slot.holen()) k->laeuft();
    });
  for (int i = 0; i < 5; ++i) slot.setzen(Kindprozess::starten(testkind_befehl({"exit=0"})));
  stopp = true;
  for (auto& t : leser) t.join();
}

TEST(ProzessSlot, AbgebrochenerSlotBeendetJedesNeueKindSofort) {
  ProzessSlot slot;
  auto erstes = Kindprozess::starten(testkind_befehl({"haengen"}));
  EXPECT_TRUE(slot.setzen(erstes));
  // Cancel gets the child that is in the slot, and the slot stays cancelled.
  EXPECT_EQ(slot.abbrechen(), erstes);
  EXPECT_TRUE(slot.abgebrochen());
  EXPECT_TRUE(erstes->laeuft()) << "marking the slot leaves terminating to the caller";
  erstes->beenden();

  // A child started after the cancel, placed later: terminated at once, and still in the slot.
  auto spaet = Kindprozess::starten(testkind_befehl({"haengen"}));
  EXPECT_FALSE(slot.setzen(spaet));
  EXPECT_EQ(slot.holen(), spaet);
  auto status = spaet->warten(echte_uhr(), 30s);  // a hang guard, not a timing
  spaet->beenden();
  EXPECT_EQ(status, std::optional<int>(test::BEENDET_STATUS));

  // The next job frees the slot: its children run.
  slot.freigeben();
  auto naechstes = Kindprozess::starten(testkind_befehl({"exit=0"}));
  EXPECT_TRUE(slot.setzen(naechstes));
  EXPECT_EQ(naechstes->warten(), 0);
}

}  // namespace
}  // namespace zivi
