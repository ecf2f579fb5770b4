// The child-process layer where it is Unix's own: signals, process groups, descriptors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "basis/plattform.h"
#include "kinder.h"
#include "temp_ordner.h"
#include "tools/erfassung.h"
#include "tools/kindprozess.h"
#include "tools/prozess_slot.h"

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

TEST(Kindprozess, DieOrdnerSperreNurFuerDasKindDasSieBekommt) {
  // The folder lock goes to the child whose start is given it, as descriptor 3, and that child
  // holds it after this process has let it go; a child started beside it (nvidia-smi, the
  // preview) gets nothing.
  using Sperre = plattform::DateiSperre;
  test::TempOrdner tmp;
  auto sperre = Sperre::nehmen(tmp / "sperre");
  ASSERT_TRUE(sperre);
  test::Meldung meldung;
  std::string aus;
  auto mit = Kindprozess::starten(
      testkind_befehl({"offen=3", meldung.aktion(), "haengen"}), [&aus](std::string&& z) { aus += z; }, {},
      sperre.get());
  ASSERT_TRUE(meldung.abwarten());
  EXPECT_EQ(ausfuehren_und_erfassen(testkind_befehl({"offen=3"}), echte_uhr(), 60s).ausgabe, "zu\n");

  sperre->freigeben();
  Sperre::Stand stand{};
  EXPECT_FALSE(Sperre::nehmen(tmp / "sperre", &stand));
  EXPECT_EQ(stand, Sperre::Stand::besetzt) << "the child does not hold the lock";
  mit->beenden();
  mit->warten();
  EXPECT_EQ(aus, "offen\n");
  EXPECT_TRUE(Sperre::nehmen(tmp / "sperre")) << "the ended child still holds the lock";
  // A released lock goes to no child at all.
  auto spaet = Kindprozess::starten(
      testkind_befehl({"offen=3"}), [&aus](std::string&& z) { aus += z; }, {}, sperre.get());
  spaet->warten();
  EXPECT_EQ(aus, "offen\nzu\n");
}

TEST(Erfassen, EinKindDasNachDemBeendenNichtEndetWirdZurueckgelassen) {
  // A tool stuck in the kernel does not end when it is killed. Simulated with ptrace: the test
  // traces the child and has it stopped at its exit, so the kill leaves it in the kernel,
  // unended, until the test lets it go. The capture waits BEENDEN_FRIST (real time) after its
  // kill, leaves the child behind and returns; a wait without a clock and releasing the object
  // do not wait for it either.
  test::Meldung meldung;
  ProzessSlot slot;
  TestUhr uhr;
  const Uhr::Zeitpunkt anfang = uhr.jetzt();
  int pid = -1;
  uhr.vor_ablauf([&](const Ereignis&) {
    // The limit: the child runs. Traced before it is killed.
    ASSERT_TRUE(meldung.abwarten());
    pid = slot.holen()->pid();
    ASSERT_EQ(::ptrace(PTRACE_SEIZE, pid, nullptr, PTRACE_O_TRACEEXIT), 0) << std::strerror(errno);
  });
  const Erfassung e = ausfuehren_und_erfassen(testkind_befehl({"out=vorher\\n", meldung.aktion(), "haengen"}),
                                              uhr, 5s, &slot);
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(e.zeit_abgelaufen);
  EXPECT_TRUE(e.aufgegeben);
  EXPECT_EQ(e.exitstatus, -1);
  EXPECT_EQ(e.ausgabe, "vorher\n");
  EXPECT_EQ(uhr.jetzt() - anfang, Uhr::Dauer(5s));
  // The kill has held the child at its exit, in the kernel.
  int st = 0;
  ASSERT_EQ(::waitpid(pid, &st, __WALL), pid);
  EXPECT_TRUE(WIFSTOPPED(st) && (st >> 16) == PTRACE_EVENT_EXIT) << st;
  // A runner's wait for its killed child (after Cancel) is bounded the same way.
  EXPECT_EQ(slot.holen()->warten(), -1);

  // The object goes: it waits BEENDEN_FRIST at most and leaves the child to its companion.
  Ereignis losgelassen;
  std::thread loslassen([&] {
    slot.setzen(nullptr);
    losgelassen.setzen();
  });
  const bool rechtzeitig = echte_uhr().warten(losgelassen, 60s);  // a hang guard
  ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);                   // let the child end
  loslassen.join();
  EXPECT_TRUE(rechtzeitig) << "the object waited for the stuck child";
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
