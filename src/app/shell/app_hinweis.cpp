// The hint line under the settings and the changes that refresh it.
#include "basis/produkt.h"
#include "planning/hinweis.h"
#include "shell/app.h"
#include "shell/qt_text.h"

namespace zivi {

void ZivivIrirezudApp::_hinweis_anbinden() {
  for (QComboBox* box :
       {aufloesung_box, encoder_box, methode_box, ki_modell_box, farbmodus_box, vorverarbeitung_box})
    QObject::connect(box, &QComboBox::currentIndexChanged, verbindungen_.get(),
                     [this] { hinweis_aktualisieren(); });
  // Every change of the sharpen and overlap boxes: a click, and also the toggle action of the
  // accessibility interface, which does not count as a click.
  for (QCheckBox* box : {chk_nachschaerfen, chk_ueberlappen})
    QObject::connect(box, &QCheckBox::toggled, verbindungen_.get(), [this] { hinweis_aktualisieren(); });
}

void ZivivIrirezudApp::hinweis_aktualisieren() {
  RealesrganStand stand;
  stand.realesrgan = realesrgan ? realesrgan->string() : std::string();
  stand.realesrgan_download_laeuft = realesrgan_download_laeuft;
  stand.realesrgan_dl_status = realesrgan_dl_status;
  stand.REALESRGAN_SETUP_OK = _realesrgan_setup_ok();
  const Hinweis h = hinweis_berechnen(auswahl(), quell_info, stand, encoder_pruefung_.ergebnis());
  ki_modell_box->setEnabled(h.ki_modelle_nutzbar);
  chk_ueberlappen->setVisible(h.ki_modelle_nutzbar);
  ki_erweitert_knopf->setVisible(h.ki_modelle_nutzbar);
  ziel_hinweis->setText(app::q(h.text));
}

}  // namespace zivi
