// The Preview button: the settings of one preview, its worker, and the comparison windows.
#include <QImageReader>

#include "basis/texte.h"
#include "planning/groesse.h"
#include "planning/werte.h"
#include "shell/app.h"
#include "shell/qt_text.h"
#include "shell/vergleichsfenster.h"

namespace zivi {

void ZivivIrirezudApp::vorschau_starten() {
  if (vorschau_->laeuft()) return;
  if (!eingabe_datei) {
    oberflaeche_->warnung_dialog(T("kein_video_titel"), T("kein_video_text"));
    return;
  }
  const Auswahl wahl = auswahl();
  // After a download set off here, the preview runs again, unless by then one computes or a
  // job runs (the user has moved on).
  if (ist_ki_methode(wahl) && !_realesrgan_bereit_oder_laden([this] {
        if (vorschau_->laeuft() || auftrag_->laeuft()) return;
        vorschau_starten();
      }))
    return;

  vorschau_knopf->setEnabled(false);
  status_setzen(T("st_vorschau_rechnet"));
  VorschauEinstellungen v;
  v.einstellungen = einstellungen_nehmen(wahl, quell_info, *eingabe_datei, chk_audio->isChecked());
  std::tie(v.breite, v.hoehe) = ziel_groesse(wahl, quell_info);
  v.ffmpeg = ffmpeg.value_or(std::filesystem::path("ffmpeg"));
  if (realesrgan) v.realesrgan = *realesrgan;
  // Both closures run on this thread through the posting, which the destructor closes first.
  vorschau_->starten(
      std::move(v),
      [this](const VorschauErgebnis& e) {
        return _vorschau_fenster(e.pfad_links, e.pfad_rechts, T("vs_titel_bicubic"), e.titel_rechts,
                                 e.hinweis, e.temp_ordner);
      },
      [this] { vorschau_knopf->setEnabled(true); });
}

std::optional<std::string> ZivivIrirezudApp::_vorschau_fenster(const std::filesystem::path& pfad_links,
                                                               const std::filesystem::path& pfad_rechts,
                                                               const std::string& titel_links,
                                                               const std::string& titel_rechts,
                                                               const std::string& hinweis,
                                                               const std::filesystem::path& temp_ordner) {
  QImage bilder[2];
  const std::filesystem::path* pfade[2] = {&pfad_links, &pfad_rechts};
  for (int i = 0; i < 2; ++i) {
    QImageReader leser(app::pfad_text(*pfade[i]), "png");
    if (!leser.read(&bilder[i])) return pfad_text(*pfade[i]) + ": " + app::s(leser.errorString());
  }
  auto* fenster = new app::VergleichsFenster(root, std::move(bilder[0]), std::move(bilder[1]), titel_links,
                                             titel_rechts, hinweis, temp_ordner);
  fenster->show();
  return std::nullopt;
}

bool ZivivIrirezudApp::_vorschau_beenden() {
  // Their folders go with them.
  for (auto* fenster : root->findChildren<app::VergleichsFenster*>(Qt::FindDirectChildrenOnly))
    delete fenster;
  return vorschau_->beenden(AUFTRAG_ENDE_FRIST);
}

}  // namespace zivi
