#include "tools/erfassung.h"

#include <memory>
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
  if (slot) slot->setzen(kind);
  Erfassung e;
  if (kind->warten(uhr, zeitlimit)) {
    kind->leitungen_abwarten(uhr, NACHLAUF_FRIST);
  } else {
    e.zeit_abgelaufen = true;
    kind->beenden();
    kind->leitungen_schliessen();
  }
  e.exitstatus = kind->warten();
  e.ausgabe = std::move(ausgabe);
  e.fehler = std::move(fehler);
  return e;
}

}  // namespace zivi
