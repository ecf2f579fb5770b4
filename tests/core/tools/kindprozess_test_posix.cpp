// The child-process layer where it is Unix's own: signals, process groups, descriptors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "kinder.h"
#include "tools/erfassung.h"
#include "tools/kindprozess.h"

namespace zivi {
namespace {

using test::testkind_befehl;
using namespace std::chrono_literals;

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
  // This process's own standard input is made an open pipe that never ends: a child that
  // inherited it would find it open, not at its end.
  int rohr[2];
  ASSERT_EQ(::pipe(rohr), 0);
  const int alt = ::dup(0);
  ::dup2(rohr[0], 0);
  Erfassung e = ausfuehren_und_erfassen(testkind_befehl({"eingabe"}), echte_uhr(), 60s);
  ::dup2(alt, 0);
  for (int fd : {alt, rohr[0], rohr[1]}) ::close(fd);
  EXPECT_EQ(e.ausgabe, "leer\n");
  EXPECT_EQ(e.exitstatus, 0);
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

TEST(Kindprozess, KindAusserhalbSeinerGruppeWirdTrotzdemErreicht) {
  // A child that moves itself into another process group: suspend, resume and terminate reach
  // it through its own handle.
  test::Meldung meldung;
  auto kind = Kindprozess::starten(testkind_befehl({"gruppe_verlassen", meldung.aktion(), "haengen"}));
  ASSERT_TRUE(meldung.abwarten());
  ASSERT_TRUE(kind->anhalten());
  ASSERT_TRUE(test::warten_bis_angehalten(kind->pid()));
  ASSERT_TRUE(kind->fortsetzen());
  ASSERT_TRUE(test::warten_bis_fortgesetzt(kind->pid()));
  ASSERT_TRUE(kind->beenden());
  EXPECT_EQ(kind->warten(echte_uhr(), 30s), std::optional<int>(137));  // a hang guard, not a timing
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

TEST(Kindprozess, AnhaltenPerIdOhneSolchenProzessGibtFalsch) {
  // 0, 1 and negative ids would address our own group or every process: never sent.
  for (int pid : {0, 1, -1, -4242, INT_MAX}) {
    EXPECT_FALSE(prozess_anhalten(pid)) << pid;
    EXPECT_FALSE(prozess_fortsetzen(pid)) << pid;
  }
}

}  // namespace
}  // namespace zivi
