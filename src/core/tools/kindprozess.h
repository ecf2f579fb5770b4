// Child processes: the one way the system starts anything.
//
// A child is started from an argument list, never through a shell. Its standard input reads
// from the null device; its standard output and standard error each go to a pipe of their own,
// which a companion of the child (one thread per child) reads as the output comes, so that a
// full pipe never blocks the child. Every child starts in a group of its own (a job object on
// Windows), so that suspending and terminating reach the whole child, helpers it started
// included.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "basis/uhr.h"
#include "tools/zeilen.h"

namespace zivi {

namespace plattform {
class DateiSperre;
}

// How long a terminated child may take to end before it is left behind: a tool stuck in the
// kernel (a wedged driver's nvidia-smi) does not end even when killed, and nothing may wait for
// it without limit.
inline constexpr std::chrono::seconds BEENDEN_FRIST{2};

// The creation flag of every child on Windows: no console window. Other platforms ignore it.
// (<windows.h> defines both names below as macros: Windows files include this header first.)
inline constexpr unsigned long CREATE_NO_WINDOW = 0x08000000;
// The access right that suspending and resuming a process by its id asks for (Windows).
inline constexpr unsigned long PROCESS_SUSPEND_RESUME = 0x0800;

// A child that could not be started (missing program, bad path, no permission). what() names
// the program and the system's reason.
class StartFehler : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Kindprozess {
 public:
  // Takes the lines of one pipe (see ZeilenZerleger in tools/zeilen.h: decoded, each ending
  // with "\n" but a last one without an end). Called on the child's companion thread, one line
  // at a time and in order; must not throw, must not wait for this child and must not hold the
  // last reference to it.
  using Zeilenziel = std::function<void(std::string&& zeile)>;

  // Starts `befehl` (the program first; a bare name is looked up on the search path). The lines
  // of standard output go to `ausgabe`, those of standard error to `fehler`; a pipe without a
  // target is read and its output dropped. With a `sperre` (the lock of the folder the child
  // works in), the child holds that lock too until it ends (on Unix as its descriptor 3; see
  // DateiSperre::an_kind_weitergeben); no other child gets it. The child ends with this
  // process, however that ends (on Unix through a parent-death signal, on Windows through the
  // job that holds the children). Throws StartFehler when the program cannot be started.
  static std::shared_ptr<Kindprozess> starten(const std::vector<std::string>& befehl, Zeilenziel ausgabe = {},
                                              Zeilenziel fehler = {},
                                              const plattform::DateiSperre* sperre = nullptr);

  // Ends a child that still runs (the whole child, forcibly), stops reading its pipes and
  // releases it. Waits for its end at most BEENDEN_FRIST (real time); a child that has not
  // ended by then is left to its companion, which reaps it when it ends (Unix), and nothing
  // of it reaches the targets any more.
  ~Kindprozess();
  Kindprozess(const Kindprozess&) = delete;
  Kindprozess& operator=(const Kindprozess&) = delete;

  int pid() const;
  // True while the child has not ended. A suspended child still runs.
  bool laeuft() const;
  // Waits for the end; the exit status: the child's own, or 128 + the signal number when a
  // signal ended it (Unix). Any thread, any number of times. By then, whatever the child wrote
  // before its end has gone to the targets, unless a pipe still has a holder. Without limit
  // while the child works; once it has been terminated (beenden), at most BEENDEN_FRIST more
  // (real time): a child stuck in the kernel is not waited for, and the result is -1.
  int warten();
  // Waits at most `hoechstens` on `uhr` (and returns as soon as the child ends); the exit
  // status, or nothing when it still runs. Needs no thread of its own.
  std::optional<int> warten(Uhr& uhr, Uhr::Dauer hoechstens);

  // Set once the child has ended (see warten()).
  const Ereignis& beendet() const { return beendet_; }
  // Set once both pipes are at their end or closed: no line comes after it.
  const Ereignis& leitungen_fertig() const { return leitungen_fertig_; }

  // Waits at most `frist` on `uhr` for both pipes to end. A pipe that is still open then (a
  // helper the child left behind holds it) is closed; what arrived before is kept, and a line
  // without an end is handed out. True when both ended by themselves.
  bool leitungen_abwarten(Uhr& uhr, Uhr::Dauer frist);
  // Closes both pipes now, after handing out what they hold; returns once no line can come any
  // more. Any thread but the companion's.
  void leitungen_schliessen();

  // Suspend, resume and terminate the whole child: its process group (its job on Windows) and
  // the child itself, also when it has moved into another group. True when the request reached
  // it; suspend and resume give false for a child that has ended.
  //
  // These are the safe way to act on a child. The object keeps the child's identity for as
  // long as it lives (on Unix the ended child is not reaped before the object goes, so its
  // process id and group id cannot be handed to another process; on Windows the object holds
  // the process handle and the job), so a request can never reach a stranger that was given a
  // recycled id. prozess_anhalten and prozess_fortsetzen below only have a bare id and cannot
  // rule that out.
  bool anhalten();
  bool fortsetzen();
  bool beenden();
  // Asks the child to end by itself: on Unix the request to end (SIGTERM) to the child alone,
  // so that a program that cancels its work on it ends what it started on the way out; on
  // Windows, where no such request exists between console programs, the same as beenden()
  // (the job ends everything the child started). True when the request reached it.
  bool zum_ende_bitten();
  // Whether the child is held: an anhalten() reached it and no fortsetzen() has since. The
  // state belongs to this child alone: false once it has ended, held or not.
  bool angehalten() const { return angehalten_.load() && laeuft(); }

  struct Plattform;

 private:
  Kindprozess(Zeilenziel ausgabe, Zeilenziel fehler);

  // For the platform's companion: a piece of pipe `kanal` (0 output, 1 error), and its end.
  void stueck(int kanal, std::string_view bytes);
  void kanal_ende(int kanal);

  struct Kanal {
    Zeilenziel ziel;
    ZeilenZerleger zerleger;
  };

  std::unique_ptr<Plattform> p_;
  Kanal kanaele_[2];
  std::atomic<int> status_{-1};
  std::atomic<bool> angehalten_{false};
  Ereignis beendet_;            // set by the companion after status_
  Ereignis ende_oder_beenden_;  // set with beendet_, and by beenden()
  Ereignis leitungen_fertig_;   // set by the companion after the last line
};

// Suspends or resumes the whole process with id `pid` (on Unix its process group, which each
// child of this system leads). True when it was done. Acting on a bare id, they may reach
// another process if `pid` has ended and its id was given again; Kindprozess::anhalten and
// fortsetzen cannot.
bool prozess_anhalten(int pid);
bool prozess_fortsetzen(int pid);

}  // namespace zivi
