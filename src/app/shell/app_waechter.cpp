#include "shell/app.h"

namespace zivi {

void ZivivIrirezudApp::waechter_starten() {
  // The values are fixed now: changes during the job take effect with the next one.
  waechter.starten(
      {prozess, prozess_angehalten, waechter_stopp}, *oberflaeche_, uhr, nvidia_smi,
      waechter_werte(chk_temp->isChecked(), temp_grenze_feld->value(), temp_weiter_feld->value()));
}

}  // namespace zivi
