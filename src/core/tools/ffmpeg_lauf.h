// The runner of every FFmpeg child of a job: logs the command, places the child in the slot,
// maps FFmpeg's progress output into a band of the progress bar and keeps the error tail.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "basis/oberflaeche.h"
#include "basis/uhr.h"
#include "tools/prozess_slot.h"

namespace zivi {

// A band of the progress bar, in percent.
struct Bereich {
  double von = 0.0;
  double bis = 100.0;
};

// The share of a run that its own progress can reach: the bar gets to the top only when the
// caller says the step is done.
inline constexpr double FORTSCHRITT_DECKEL = 0.995;
// Error lines written to the log when a run fails.
inline constexpr std::size_t FEHLER_ZEILEN = 30;
// How long the runner waits for the child's pipes after the child has ended (a helper it left
// behind may hold them); then it goes on with what came.
inline constexpr std::chrono::seconds FEHLERLESER_FRIST{5};

// The error lines of one run of a tool: the child's companion appends, the runner reads. Only the
// tail that the log can get is kept (a damaged source makes FFmpeg complain about every frame).
// Guarded: a runner that gave up waiting for the pipes may read while a helper still writes.
class FehlerEnde {
 public:
  void anhaengen(std::string zeile);
  // The last lines (at most FEHLER_ZEILEN) put together, each with its line end.
  std::string text() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> zeilen_;
};

// The bar value for one line of FFmpeg's "-progress" output, or nothing when the line does not
// move the bar: "out_time_us=" and digits, white space around it allowed, and `dauer` > 0.
std::optional<double> fortschritt_wert(std::string_view zeile, double dauer, Bereich bereich);

// The log text of a command: "Befehl: ", the arguments joined by single blanks, two line ends.
std::string befehl_zeile(const std::vector<std::string>& befehl);

// Runs one FFmpeg command (the program path first) and returns true when it ended with status 0.
// `quell_dauer` is the duration of the job's source record (0 for an empty record); it is the
// measure of progress unless `dauer_s` is given and not 0. The child goes into `prozess`.
// Throws StartFehler when FFmpeg cannot be started; the command is logged by then and the slot
// keeps its previous child. Waits through `uhr` (the pipes' grace of 5 s after the child's end).
// With a `sperre`, FFmpeg holds that folder lock too until it ends (see Kindprozess::starten).
// `bewachung`: whether the thermal guard may hold the child (see ProzessSlot::setzen).
bool _ffmpeg_ausfuehren(Oberflaeche& ui, ProzessSlot& prozess, double quell_dauer, Uhr& uhr,
                        const std::vector<std::string>& befehl, Bereich bereich = {},
                        std::optional<double> dauer_s = std::nullopt,
                        const plattform::DateiSperre* sperre = nullptr, Bewachung bewachung = Bewachung::ja);

}  // namespace zivi
