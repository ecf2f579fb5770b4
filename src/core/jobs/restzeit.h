// The time a running job still needs, from the progress it reports: the rate since the current
// run began, the estimated end smoothed so that the figure does not jump with a burst or a
// stall of the progress. Times come from an Uhr.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "basis/uhr.h"

namespace zivi {

class RestzeitSchaetzer {
 public:
  // Nothing is shown before this much progress (percentage points since the run began) ...
  static constexpr double MIN_FORTSCHRITT = 3.0;
  // ... and before this much time has passed since then.
  static constexpr std::chrono::seconds MIN_ZEIT{2};
  // Share of a new estimate of the end in the shown one.
  static constexpr double GLAETTUNG = 0.2;

  explicit RestzeitSchaetzer(Uhr& uhr) : uhr_(uhr) {}

  // Forgets everything: a new job.
  void zuruecksetzen();
  // A progress report in percent (0 to 100). A report clearly below the last one begins a new
  // run (the progress bar starts again, as on the CPU-decoding retry).
  void melden(double prozent);
  // The time still needed, rounded to whole seconds; nothing before enough is done, and
  // nothing once 100 is reached.
  std::optional<std::chrono::seconds> rest() const;

 private:
  Uhr& uhr_;
  std::optional<Uhr::Zeitpunkt> anfang_;
  double anfang_prozent_ = 0.0;
  double letzter_ = 0.0;
  std::optional<Uhr::Zeitpunkt> ende_;  // the smoothed estimate of the end
};

// The figure beside the status line, in the current language: `restzeit` with the time as
// "m:ss" (or "h:mm:ss" from one hour).
std::string restzeit_text(std::chrono::seconds rest);

}  // namespace zivi
