// The platform-independent half of the child-process layer: what the companion hands to the
// line targets, and the waits. The platform half (start, the companion's loop, signals) is in
// kindprozess_posix.cpp and kindprozess_win.cpp.
#include "tools/kindprozess.h"

#include <utility>

namespace zivi {

void Kindprozess::stueck(int kanal, std::string_view bytes) {
  Kanal& k = kanaele_[kanal];
  if (k.ziel) k.zerleger.hinzufuegen(bytes, k.ziel);
}

void Kindprozess::kanal_ende(int kanal) {
  Kanal& k = kanaele_[kanal];
  if (k.ziel)
    if (auto letzte = k.zerleger.abschliessen()) k.ziel(std::move(*letzte));
  k.ziel = nullptr;  // what the target holds goes with the pipe
}

bool Kindprozess::laeuft() const { return !beendet_.gesetzt(); }

int Kindprozess::warten() {
  ende_oder_beenden_.warten();
  if (!beendet_.gesetzt() && !echte_uhr().warten(beendet_, BEENDEN_FRIST)) return -1;
  return status_.load();
}

std::optional<int> Kindprozess::warten(Uhr& uhr, Uhr::Dauer hoechstens) {
  if (!beendet_.gesetzt() && !uhr.warten(beendet_, hoechstens)) return std::nullopt;
  return status_.load();
}

bool Kindprozess::leitungen_abwarten(Uhr& uhr, Uhr::Dauer frist) {
  if (leitungen_fertig_.gesetzt() || uhr.warten(leitungen_fertig_, frist)) return true;
  leitungen_schliessen();
  return false;
}

}  // namespace zivi
