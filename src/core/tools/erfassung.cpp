#include "tools/erfassung.h"

#include <memory>
#include <optional>
#include <utility>

#include "tools/kindprozess.h"
#include "tools/prozess_slot.h"

namespace zivi {

Erfassung ausfuehren_und_erfassen(const std::vector<std::string>& befehl, Uhr& uhr, Uhr::Dauer zeitlimit,
                                  ProzessSlot* slot) {
  // The companion appends; this thread reads only once no line can come any more.
  std::string ausgabe, fehler;
  std::shared_ptr<Kindprozess> kind = Kindprozess::starten(
      befehl, [&ausgabe](std::string&& zeile) { ausgabe += zeile; },
      [&fehler](std::string&& zeile) { fehler += zeile; });
  // Not for the thermal guard: a held child would run out of its limit and be killed.
  if (slot) slot->setzen(kind, Bewachung::nein);
  Erfassung e;
  std::optional<int> status = kind->warten(uhr, zeitlimit);
  if (status) {
    kind->leitungen_abwarten(uhr, NACHLAUF_FRIST);
  } else {
    e.zeit_abgelaufen = true;
    kind->beenden();
    // A tool stuck in the kernel does not end even now: after a while it is left behind. On
    // the real clock: a killed child's end is the system's affair, never a time-out to skip.
    status = kind->warten(echte_uhr(), BEENDEN_FRIST);
    e.aufgegeben = !status;
    kind->leitungen_schliessen();
  }
  e.exitstatus = status.value_or(-1);
  e.ausgabe = std::move(ausgabe);
  e.fehler = std::move(fehler);
  return e;
}

}  // namespace zivi
