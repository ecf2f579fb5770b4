// Child processes: the one way the system starts anything.
//
// A child is started from an argument list, never through a shell. Its standard input reads
// from the null device; its standard output and standard error each go to a pipe of their own.
// Every child starts in a group of its own (a job object on Windows), so that suspending and
// terminating reach the whole child, helpers it started included.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "basis/uhr.h"

namespace zivi {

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

// ---- Text from a child ----------------------------------------------------------------------

// Decodes UTF-8: every byte sequence that is not valid UTF-8 becomes U+FFFD, one for each
// maximal invalid subpart (as the Unicode standard recommends).
std::string utf8_bereinigen(std::string_view bytes);

// Cuts a byte stream into lines. A carriage return, a line feed, or both together end a line,
// also when the two arrive in different pieces. Each line is handed out decoded (see
// utf8_bereinigen) and ends with "\n"; a last line without an end comes out by abschliessen().
class ZeilenZerleger {
 public:
  using Ziel = std::function<void(std::string&&)>;
  void hinzufuegen(std::string_view bytes, const Ziel& zeile);
  // The unfinished last line, if there is one. The zerleger starts afresh afterwards.
  std::optional<std::string> abschliessen();

 private:
  std::string rest_;
  bool cr_zuletzt_ = false;  // the previous piece ended with CR: a leading LF belongs to it
};

// Raw bytes as text: decoded, every line end written as "\n".
std::string text_aus_bytes(std::string_view bytes);

// ---- Pipes ----------------------------------------------------------------------------------

// The parent's end of one output pipe of a child.
class Leitung {
 public:
  Leitung();
  ~Leitung();
  Leitung(const Leitung&) = delete;
  Leitung& operator=(const Leitung&) = delete;

  // Reads up to `n` bytes and returns how many; 0 at end of file, after abbrechen(), or when
  // the pipe fails. One reader at a time.
  std::size_t lesen(char* puffer, std::size_t n);
  // Makes a read that waits, and every later read, return 0. Any thread; for a pipe that a
  // grandchild keeps open after the child has ended.
  void abbrechen();

  struct Zustand;  // the platform's handle

 private:
  friend class Kindprozess;
  std::unique_ptr<Zustand> z_;
};

// Reads one pipe line by line (see ZeilenZerleger).
class Zeilenleser {
 public:
  explicit Zeilenleser(Leitung& leitung) : leitung_(leitung) {}
  // The next line, or nothing at the end of the stream.
  std::optional<std::string> naechste();

 private:
  Leitung& leitung_;
  ZeilenZerleger zerleger_;
  std::vector<std::string> bereit_;
  std::size_t naechste_ = 0;
  bool ende_ = false;
};

// Everything a pipe delivers until its end, as raw bytes.
std::string alles_lesen(Leitung& leitung);

// ---- The child ------------------------------------------------------------------------------

class Kindprozess {
 public:
  // Starts `befehl` (the program first; a bare name is looked up on the search path). Throws
  // StartFehler when the program cannot be started.
  static std::shared_ptr<Kindprozess> starten(const std::vector<std::string>& befehl);

  // Ends a child that still runs (the whole child, forcibly) and releases it.
  ~Kindprozess();
  Kindprozess(const Kindprozess&) = delete;
  Kindprozess& operator=(const Kindprozess&) = delete;

  int pid() const;
  // True while the child has not ended. A suspended child still runs.
  bool laeuft() const;
  // Waits for the end without limit; the exit status: the child's own, or 128 + the signal
  // number when a signal ended it (Unix). Any thread, any number of times.
  int warten();
  // Waits at most `hoechstens` on `uhr`; the exit status, or nothing when it still runs.
  std::optional<int> warten(Uhr& uhr, Uhr::Dauer hoechstens);

  // Suspend, resume and terminate the whole child. True when the request reached it; suspend
  // and resume give false for a child that has ended.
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

  Leitung& ausgabe() { return ausgabe_; }
  Leitung& fehlerausgabe() { return fehler_; }

  struct Plattform;

 private:
  Kindprozess();

  std::unique_ptr<Plattform> p_;
  Leitung ausgabe_;
  Leitung fehler_;
  std::once_flag waechter_einmal_;
  std::thread waechter_;  // started by the first timed wait; sets beendet_
  Ereignis beendet_;
};

// Suspends or resumes the whole process with id `pid` (on Unix its process group, which each
// child of this system leads). True when it was done. Acting on a bare id, they may reach
// another process if `pid` has ended and its id was given again; Kindprozess::anhalten and
// fortsetzen cannot.
bool prozess_anhalten(int pid);
bool prozess_fortsetzen(int pid);

// ---- Quick queries ----------------------------------------------------------------------------

struct Erfassung {
  int exitstatus = -1;
  std::string ausgabe;  // standard output as text (see text_aus_bytes)
  std::string fehler;   // standard error as text
  bool zeit_abgelaufen = false;
};

// Runs `befehl`, captures both outputs as text and waits for the end, at most `zeitlimit` on
// `uhr`. A child still running then is terminated (the whole child) and zeit_abgelaufen set.
// Throws StartFehler when the program cannot be started.
Erfassung ausfuehren_und_erfassen(const std::vector<std::string>& befehl, Uhr& uhr, Uhr::Dauer zeitlimit);

}  // namespace zivi
