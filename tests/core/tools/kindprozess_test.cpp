#include "tools/kindprozess.h"
#include "tools/prozess_slot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <thread>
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

TEST(Kindprozess, ExitstatusEigenerOderSignalPlus128) {
  struct Fall {
    std::vector<std::string> aktionen;
    int status;
  };
  const Fall faelle[] = {{{"exit=0"}, 0}, {{"exit=3"}, 3}, {{"signal=15"}, 143}, {{"signal=9"}, 137}};
  for (const auto& f : faelle) {
    auto kind = Kindprozess::starten(testkind_befehl(f.aktionen));
    EXPECT_EQ(kind->warten(), f.status) << f.aktionen[0];
    EXPECT_FALSE(kind->laeuft());
    EXPECT_EQ(kind->warten(), f.status) << "asked twice";
  }
}

TEST(Kindprozess, StartfehlerNenntProgrammUndGrund) {
  for (const std::string programm : {"/gibt/es/nicht/ffmpeg", "/tmp"}) {
    try {
      Kindprozess::starten({programm, "-version"});
      ADD_FAILURE() << programm << " started";
    } catch (const StartFehler& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr(programm));
      EXPECT_THAT(e.what(), ::testing::AnyOf(::testing::HasSubstr("No such file"),
                                             ::testing::HasSubstr("Permission denied")));
    }
  }
  EXPECT_THROW(Kindprozess::starten({}), StartFehler);
}

TEST(Kindprozess, EingabeKommtVomNullgeraet) {
  // cat reads its standard input to the end: it ends at once only when that is empty.
  Erfassung e = ausfuehren_und_erfassen({"cat"}, echte_uhr(), 60s);
  EXPECT_FALSE(e.zeit_abgelaufen);
  EXPECT_EQ(e.exitstatus, 0);
  EXPECT_EQ(e.ausgabe, "");
}

TEST(Kindprozess, ErbtNurDieDreiStandardkanaele) {
  // A descriptor that this process holds without close-on-exec (a library's file, or the write
  // end of some other pipe) must not reach the child: FFmpeg would keep it for the whole run.
  test::ErbbaresHandle offen;
  ASSERT_GE(offen.nummer(), 3);
  Erfassung e = ausfuehren_und_erfassen(
      testkind_befehl({"offen=" + std::to_string(offen.nummer()), "offen=2"}), echte_uhr(), 60s);
  EXPECT_EQ(e.ausgabe, "zu\noffen\n");
}

TEST(Erfassen, BeideAusgabenAlsTextMitEinheitlichenZeilenenden) {
  Erfassung e = ausfuehren_und_erfassen(testkind_befehl({"out=a\\r\\nb\\rc", "err=x\\xff\\n", "exit=2"}),
                                        echte_uhr(), 60s);
  EXPECT_EQ(e.ausgabe, "a\nb\nc");
  EXPECT_EQ(e.fehler, "x" + FFFD + "\n");
  EXPECT_EQ(e.exitstatus, 2);
}

TEST(Erfassen, ZeitlimitBeendetDasKindNachDerUhr) {
  // A child that hangs, and one that has ended but left a helper holding its error pipe: both
  // are given up after the time-out of the clock, and the whole child is killed.
  for (const auto& aktionen :
       {std::vector<std::string>{"out=teil", "haengen"}, std::vector<std::string>{"halter", "exit=0"}}) {
    TestUhr uhr;
    const auto start = uhr.jetzt();
    Erfassung e = ausfuehren_und_erfassen(testkind_befehl(aktionen), uhr, 30s);
    EXPECT_TRUE(e.zeit_abgelaufen) << aktionen[0];
    EXPECT_EQ(uhr.jetzt() - start, 30s) << aktionen[0];
    if (aktionen[0] == "out=teil") {
      EXPECT_EQ(e.exitstatus, 137);
    }
  }
}

TEST(Kindprozess, ZeitlichBegrenztesWarten) {
  auto kind = Kindprozess::starten(testkind_befehl({"haengen"}));
  TestUhr uhr;
  EXPECT_EQ(kind->warten(uhr, 5s), std::nullopt);
  EXPECT_TRUE(kind->laeuft());
  EXPECT_TRUE(kind->beenden());
  EXPECT_EQ(kind->warten(echte_uhr(), 60s), 137);
  EXPECT_FALSE(kind->laeuft());
}

TEST(Kindprozess, AnhaltenUndFortsetzenTreffenDasKind) {
  auto kind = Kindprozess::starten(testkind_befehl({"haengen"}));
  const int pid = kind->pid();

  EXPECT_TRUE(kind->anhalten());
  EXPECT_TRUE(test::warten_bis_angehalten(pid));
  EXPECT_TRUE(kind->fortsetzen());
  EXPECT_TRUE(test::warten_bis_fortgesetzt(pid));

  // The same through the bare id.
  EXPECT_TRUE(prozess_anhalten(pid));
  EXPECT_TRUE(test::warten_bis_angehalten(pid));
  EXPECT_TRUE(prozess_fortsetzen(pid));
  EXPECT_TRUE(test::warten_bis_fortgesetzt(pid));

  // A suspended child can be terminated.
  EXPECT_TRUE(kind->anhalten());
  EXPECT_TRUE(test::warten_bis_angehalten(pid));
  EXPECT_TRUE(kind->beenden());
  EXPECT_EQ(kind->warten(), 137);
  EXPECT_FALSE(kind->anhalten()) << "an ended child is not suspended";
  EXPECT_FALSE(kind->fortsetzen());
}

TEST(Kindprozess, BeendenErreichtAuchWasDasKindGestartetHat) {
  // FFmpeg and Real-ESRGAN may run helpers of their own; cancel must end them with the child.
  // The helper here keeps standard error open: the pipe ends only once the helper has gone too.
  auto kind = Kindprozess::starten(testkind_befehl({"halter", "out=bereit\\n", "haengen"}));
  Zeilenleser ausgabe(kind->ausgabe());
  ASSERT_EQ(ausgabe.naechste(), "bereit\n");  // the helper exists by now
  EXPECT_TRUE(kind->beenden());
  EXPECT_EQ(kind->warten(), 137);

  Ereignis ende;
  std::thread leser([&] {
    alles_lesen(kind->fehlerausgabe());
    ende.setzen();
  });
  const bool helfer_weg = echte_uhr().warten(ende, 60s);  // a hang guard, not a timing
  kind->fehlerausgabe().abbrechen();
  leser.join();
  EXPECT_TRUE(helfer_weg) << "the helper outlived the child";
}

TEST(Kindprozess, AnhaltenPerIdOhneSolchenProzessGibtFalsch) {
  // 0, 1 and negative ids would address our own group or every process: never sent.
  for (int pid : {0, 1, -1, -4242, INT_MAX}) {
    EXPECT_FALSE(prozess_anhalten(pid)) << pid;
    EXPECT_FALSE(prozess_fortsetzen(pid)) << pid;
  }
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
  EXPECT_EQ(kopie->warten(), 137);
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
  EXPECT_EQ(status, std::optional<int>(137));

  // The next job frees the slot: its children run.
  slot.freigeben();
  auto naechstes = Kindprozess::starten(testkind_befehl({"exit=0"}));
  EXPECT_TRUE(slot.setzen(naechstes));
  EXPECT_EQ(naechstes->warten(), 0);
}

}  // namespace
}  // namespace zivi
