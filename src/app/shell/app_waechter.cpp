#include "shell/app.h"

namespace zivi {

void ZivivIrirezudApp::waechter_starten(const TemperaturWerte& werte) {
  // The values were read when Start was pressed: changes during the job take effect with the
  // next one.
  Auftrag& a = *auftrag_;
  waechter.starten({a.prozess, a.waechter_stopp, a.bewachte_nebenslots()}, *oberflaeche_, uhr,
                   temperatur_quelle(nvidia_smi, gewaehlte_karte()),
                   waechter_werte(werte.schutz_aktiv, werte.grenze, werte.weiter));
}

}  // namespace zivi
