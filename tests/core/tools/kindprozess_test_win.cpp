// The child-process layer where it is Windows's own: exit codes, start errors, the inherited
// handles, the job that holds whatever the child starts, suspend and resume.
// (kindprozess.h comes before windows.h, which makes two of its names macros.)
#include "tools/kindprozess.h"

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kinder.h"
#include "temp_ordner.h"
#include "tools/erfassung.h"

namespace zivi {
namespace {

using test::testkind_befehl;
using namespace std::chrono_literals;

TEST(KindprozessWindows, ExitstatusWieGemeldet) {
  // Windows exit codes are 32-bit values; a loader failure such as STATUS_DLL_NOT_FOUND comes
  // back as the same bits.
  struct Fall {
    const char* aktion;
    int status;
  };
  const Fall faelle[] = {{"exit=0", 0}, {"exit=3", 3}, {"exit=3221225781", static_cast<int>(0xC0000135u)}};
  for (const auto& f : faelle) {
    auto kind = Kindprozess::starten(testkind_befehl({f.aktion}));
    EXPECT_EQ(kind->warten(), f.status) << f.aktion;
    EXPECT_FALSE(kind->laeuft());
    EXPECT_EQ(kind->warten(), f.status) << "asked twice";
  }
}

TEST(KindprozessWindows, StartfehlerNenntProgrammUndGrund) {
  test::TempOrdner t;
  for (const std::string& programm : {std::string("C:\\gibt\\es\\nicht\\ffmpeg.exe"), t.pfad().string()}) {
    try {
      Kindprozess::starten({programm, "-version"});
      ADD_FAILURE() << programm << " started";
    } catch (const StartFehler& e) {
      const std::string text = e.what();
      EXPECT_THAT(text, ::testing::HasSubstr(programm));
      EXPECT_GT(text.size(), programm.size() + 20) << "no reason given: " << text;
    }
  }
  EXPECT_THROW(Kindprozess::starten({}), StartFehler);
}

TEST(KindprozessWindows, EingabeKommtVomNullgeraet) {
  // This process's own standard input is made an open pipe: a child that inherited it would
  // find it open, not at its end.
  HANDLE lesen = nullptr, schreiben = nullptr;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  ASSERT_TRUE(CreatePipe(&lesen, &schreiben, &sa, 0));
  HANDLE alt = GetStdHandle(STD_INPUT_HANDLE);
  SetStdHandle(STD_INPUT_HANDLE, lesen);
  Erfassung e = ausfuehren_und_erfassen(testkind_befehl({"eingabe"}), echte_uhr(), 60s);
  SetStdHandle(STD_INPUT_HANDLE, alt);
  CloseHandle(lesen);
  CloseHandle(schreiben);
  EXPECT_EQ(e.ausgabe, "leer\n");
  EXPECT_EQ(e.exitstatus, 0);
}

TEST(KindprozessWindows, ErbtNurDieDreiStandardkanaele) {
  // An inheritable handle of this process (a library's, or the write end of some other pipe)
  // must not reach the child: FFmpeg would hold it for the whole run. Here it is the write end
  // of a pipe: once this process has closed its own, the pipe is broken unless the child holds
  // a copy.
  HANDLE lesen = nullptr, schreiben = nullptr;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  ASSERT_TRUE(CreatePipe(&lesen, &schreiben, &sa, 0));
  test::Meldung meldung;
  auto kind = Kindprozess::starten(testkind_befehl({meldung.aktion(), "haengen"}));
  ASSERT_TRUE(meldung.abwarten());
  CloseHandle(schreiben);
  DWORD verfuegbar = 0;
  EXPECT_FALSE(PeekNamedPipe(lesen, nullptr, 0, nullptr, &verfuegbar, nullptr)) << "the child holds the pipe";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
  CloseHandle(lesen);
  EXPECT_TRUE(kind->beenden());
  EXPECT_EQ(kind->warten(), test::BEENDET_STATUS);
}

TEST(KindprozessWindows, BeendenErreichtAuchEinenHelferDerDenJobVerlassenWill) {
  // A helper that asks to break away from the job is refused (the job allows no breakaway)
  // and is started inside it: terminating the child ends it too. The helper holds the first
  // report; the second tells that it has been started.
  test::Meldung meldung, gestartet;
  auto kind = Kindprozess::starten(
      testkind_befehl({meldung.aktion(), "halter=fremd", gestartet.aktion(), "haengen"}));
  ASSERT_TRUE(gestartet.abwarten());
  EXPECT_TRUE(kind->beenden());
  EXPECT_EQ(kind->warten(), test::BEENDET_STATUS);
  EXPECT_TRUE(meldung.abwarten());
  EXPECT_TRUE(meldung.alle_weg()) << "the helper outlived the child";
}

TEST(KindprozessWindows, FreigabeDesObjektsBeendetDenJob) {
  // The last reference goes while the child and its helper still run: both end (the object
  // terminates the job; closing the job would end it as well).
  test::Meldung meldung, gestartet;
  auto kind = Kindprozess::starten(
      testkind_befehl({meldung.aktion(), "halter=aus,err", gestartet.aktion(), "haengen"}));
  ASSERT_TRUE(gestartet.abwarten());
  ASSERT_TRUE(meldung.abwarten());
  kind.reset();
  EXPECT_TRUE(meldung.alle_weg()) << "child or helper outlived the object";
}

// Counts the lines of standard output; the test waits for the n-th.
struct Zeilenzaehler {
  std::mutex mutex;
  int anzahl = 0;
  std::array<Ereignis, 8> erreicht;  // [n] is set once n + 1 lines have come

  Kindprozess::Zeilenziel ziel() {
    return [this](std::string&&) {
      std::lock_guard lock(mutex);
      if (anzahl < static_cast<int>(erreicht.size())) erreicht[static_cast<std::size_t>(anzahl)].setzen();
      ++anzahl;
    };
  }
  // Whether line n (from 1) has come within `frist`.
  bool zeile(int n, Uhr::Dauer frist) {
    return echte_uhr().warten(erreicht[static_cast<std::size_t>(n - 1)], frist);
  }
};

void anlegen(const std::filesystem::path& p) { std::ofstream(p) << "x"; }

// How long a suspended process is watched for progress. The child answers a request within a
// few milliseconds when it runs, so a child that was not suspended shows within this time; a
// suspended one stays quiet however long it is watched.
constexpr auto STILL = 1s;

TEST(KindprozessWindows, AnhaltenHaeltJedenProzessDesJobsFortsetzenLaesstIhnWeiterlaufen) {
  // The grandchild answers the requests in folder a (the thermal guard must stop FFmpeg's
  // helpers too); then the child itself answers those in folder b. Each answer is one line.
  test::TempOrdner t;
  std::filesystem::create_directories(t / "a");
  std::filesystem::create_directories(t / "b");
  Zeilenzaehler zeilen;
  auto kind = Kindprozess::starten(
      testkind_befehl({"enkel=schritte=" + (t / "a").string(), "schritte=" + (t / "b").string()}),
      zeilen.ziel());
  const int pid = kind->pid();

  anlegen(t / "a" / "1");
  ASSERT_TRUE(zeilen.zeile(1, 30s)) << "the grandchild did not answer";  // a hang guard
  ASSERT_TRUE(kind->anhalten());
  anlegen(t / "a" / "2");
  EXPECT_FALSE(zeilen.zeile(2, STILL)) << "the grandchild went on while the job was suspended";
  ASSERT_TRUE(kind->fortsetzen());
  EXPECT_TRUE(zeilen.zeile(2, 30s)) << "the grandchild did not go on after the resume";
  anlegen(t / "a" / "ende");

  // The bare id reaches the child itself.
  anlegen(t / "b" / "1");
  ASSERT_TRUE(zeilen.zeile(3, 30s)) << "the child did not answer";
  ASSERT_TRUE(prozess_anhalten(pid));
  anlegen(t / "b" / "2");
  EXPECT_FALSE(zeilen.zeile(4, STILL)) << "the child went on while suspended by its id";
  ASSERT_TRUE(prozess_fortsetzen(pid));
  EXPECT_TRUE(zeilen.zeile(4, 30s)) << "the child did not go on after the resume by its id";

  // A suspended child can be terminated; an ended one is not suspended.
  EXPECT_TRUE(kind->anhalten());
  EXPECT_TRUE(kind->beenden());
  EXPECT_EQ(kind->warten(), test::BEENDET_STATUS);
  EXPECT_FALSE(kind->anhalten()) << "an ended child is not suspended";
  EXPECT_FALSE(kind->fortsetzen());
}

TEST(KindprozessWindows, AnhaltenPerIdOhneSolchenProzessGibtFalsch) {
  // 0 is the idle process, which cannot be opened; the others name no process.
  for (int pid : {0, -1, -4242, INT_MAX}) {
    EXPECT_FALSE(prozess_anhalten(pid)) << pid;
    EXPECT_FALSE(prozess_fortsetzen(pid)) << pid;
  }
}

}  // namespace
}  // namespace zivi
