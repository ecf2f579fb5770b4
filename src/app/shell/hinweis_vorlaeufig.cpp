/*
 * Computes the provisional hint: whether the AI model list is usable, and, when no source is
 * loaded, the AI method is chosen and no realesrgan path is known, a line about obtaining it.
 */
#include "shell/hinweis_vorlaeufig.h"

#include "planning/optionen.h"
#include "shell/texte.h"

namespace zivi::app {

namespace {
std::string realesrgan_zeile(const HinweisStand& stand) {
  // A running download shows its status text, or a standard text until the first status arrives.
  if (stand.realesrgan_download_laeuft)
    return stand.realesrgan_dl_status.empty() ? T("resrgan_wird_geladen") : stand.realesrgan_dl_status;
  if (!stand.realesrgan_dl_status.empty()) return stand.realesrgan_dl_status;
  return T(stand.setup_ok ? "resrgan_fehlt_auto" : "resrgan_fehlt_ordner");
}
}  // namespace

HinweisErgebnis hinweis_vorlaeufig(const Auswahl& auswahl, const QuellInfo& quelle,
                                   const HinweisStand& stand) {
  HinweisErgebnis e;
  e.ki_modelle_nutzbar = auswahl.methode == METHODEN[METHODE_KI].de;
  if (quelle.leer() && e.ki_modelle_nutzbar && !stand.realesrgan) e.text = realesrgan_zeile(stand);
  return e;
}

}  // namespace zivi::app
