// Quick queries: run a short-lived tool, take both of its outputs as text.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "basis/uhr.h"

namespace zivi {

class ProzessSlot;

// How long the pipes may stay open after the child has ended (a helper it left behind holds
// them) before the capture closes them and keeps what arrived.
inline constexpr std::chrono::seconds NACHLAUF_FRIST{2};

struct Erfassung {
  int exitstatus = -1;
  std::string ausgabe;  // standard output as text (see text_aus_bytes in tools/zeilen.h)
  std::string fehler;   // standard error as text
  // The child did not end within the limit. What it wrote until then is in ausgabe and fehler
  // all the same: a caller that finds this set must not trust them.
  bool zeit_abgelaufen = false;
  // The child did not end even within BEENDEN_FRIST after it was terminated (stuck in the
  // kernel): it was left behind, and exitstatus is -1. A caller with a log names it there.
  bool aufgegeben = false;
};

// Runs `befehl`, captures both outputs as text and waits for the child's end, at most
// `zeitlimit` on `uhr`. A child still running then is terminated (the whole child) and
// zeit_abgelaufen set; when it has not ended BEENDEN_FRIST (real time) after that, it is left
// behind (aufgegeben). Once the child has ended, its pipes get NACHLAUF_FRIST to end as well.
// Returns as soon as both are done. Throws StartFehler when the program cannot be started.
// With a `slot`, the child is placed in it, where its owner can terminate it (a cancelled slot
// terminates it at once); the thermal guard leaves it alone (Bewachung::nein), so that a pause
// never makes it run out of its limit.
Erfassung ausfuehren_und_erfassen(const std::vector<std::string>& befehl, Uhr& uhr, Uhr::Dauer zeitlimit,
                                  ProzessSlot* slot = nullptr);

}  // namespace zivi
