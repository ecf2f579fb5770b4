// Children for tests: the test child program and what the kernel says about a child's state.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zivi::test {

// The path of the test child program (see tests/standins/testkind).
std::string testkind();

// The exit status of a child that Kindprozess::beenden ended: 128 + SIGKILL on Unix, the
// status 1 that the job is terminated with on Windows.
extern const int BEENDET_STATUS;

// A command of the platform's shell that writes "ANTWORT" and a line end to standard output,
// leaves a helper behind that holds standard output for 100 s, and ends with status 0.
std::vector<std::string> shell_mit_halter();

// The test child with the given actions as its arguments.
std::vector<std::string> testkind_befehl(std::vector<std::string> aktionen);

// Waits until the child `pid` of this process has been stopped by a signal, or has been
// continued after a stop. Both block in the kernel (no polling) and leave the child's state
// to be waited for again. False when the wait failed (not a child of this process).
bool warten_bis_angehalten(int pid);
bool warten_bis_fortgesetzt(int pid);

// What the kernel reports of process `pid` (Linux, /proc): its state letter ('R', 'S', 'T' for
// stopped, 'Z' for ended and not yet reaped, ...) and the processor time that all its threads
// have used, in clock ticks. Nothing when there is no such process.
struct ProzessZustand {
  char zustand = '?';
  long long cpu_ticks = 0;
};
std::optional<ProzessZustand> prozess_zustand(int pid);

// How many processes of process group `gruppe` have not ended (zombies do not count).
int lebende_in_gruppe(int gruppe);

// The processes whose parent is `pid` and that have not ended (Linux, /proc).
std::vector<int> kinder_von(int pid);
// Whether process `pid` has a file whose path holds `teil` mapped into its memory, a loaded
// library for one (Linux, /proc).
bool bildet_ab(int pid, const std::string& teil);

// A named pipe at `pfad` (created), and its next line: blocks until a writer has opened it and
// written a line (or closed it: then the empty text).
bool fifo_anlegen(const std::string& pfad);
std::string fifo_zeile(const std::string& pfad);
// Writes `zeile` and a line end to the named pipe `pfad`: blocks until a reader has opened it.
void fifo_schreiben(const std::string& pfad, const std::string& zeile);

// A descriptor of this process without the close-on-exec flag, as some libraries leave theirs
// (the standard streams' files among them): a child inherits it unless its start closes it.
// Numbered 200 or above, out of the way of what a child opens itself; closed with the object.
class ErbbaresHandle {
 public:
  ErbbaresHandle();
  ~ErbbaresHandle();
  ErbbaresHandle(const ErbbaresHandle&) = delete;
  ErbbaresHandle& operator=(const ErbbaresHandle&) = delete;
  int nummer() const { return nummer_; }

 private:
  int nummer_ = -1;
};

// Waits until nothing holds the lock of `datei` (see plattform::DateiSperre) and leaves it free:
// a killed program's children end only after it, and one still starting may hold its
// descriptors for a moment. The wait blocks in the kernel; `schutz` is a hang guard.
bool sperre_frei_abwarten(const std::filesystem::path& datei,
                          std::chrono::seconds schutz = std::chrono::seconds(30));

// A named pipe through which a test child reports (the test child's action melden=PFAD; on
// Windows a pipe of the pipe file system, whose table index fd_ holds): the
// test waits for the report, and for the end of every process that holds the pipe (the child
// and the helpers it started after the report). The waits block in the kernel; their limits
// are hang guards, not timings.
class Meldung {
 public:
  Meldung();
  ~Meldung();
  Meldung(const Meldung&) = delete;
  Meldung& operator=(const Meldung&) = delete;

  // The test child's action.
  const std::string& pfad() const { return pfad_; }
  std::string aktion() const { return "melden=" + pfad_; }
  // True once the report has come (false when the guard ran out, or every writer went without
  // reporting). Asked again, it answers at once.
  bool abwarten(std::chrono::seconds schutz = std::chrono::seconds(30));
  // True once every process that held the pipe has gone. Ask only after the report.
  bool alle_weg(std::chrono::seconds schutz = std::chrono::seconds(30));

 private:
  std::string ordner_, pfad_;
  int fd_ = -1;
  bool gemeldet_ = false;
};

}  // namespace zivi::test
