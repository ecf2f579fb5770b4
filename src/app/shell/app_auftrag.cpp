// Start and Cancel, and what becomes of a running job when the window closes.
#include "basis/texte.h"
#include "jobs/ki.h"
#include "jobs/ki_rest.h"
#include "jobs/klassisch.h"
#include "shell/app.h"
#include "shell/qt_text.h"

namespace zivi {

void ZivivIrirezudApp::starten() {
  // A late second call (after a download, say) while a job runs starts nothing.
  if (auftrag_->laeuft()) return;
  if (schlange_.size() >= 2) return _schlange_starten();
  StartEingaben e;
  e.eingabe_datei = eingabe_datei;
  e.quell_info = quell_info;
  e.auswahl = auswahl();
  e.audio_kopieren = chk_audio->isChecked();
  e.temp_schutz = chk_temp->isChecked();
  e.temp_grenze = temp_grenze_feld->cleanText().toStdString();
  e.temp_weiter = temp_weiter_feld->cleanText().toStdString();
  // Which encoder runs depends on the encoder test: its answer, waited for when not in yet
  // (not needed to refuse a start without a video).
  if (eingabe_datei) e.faehigkeiten = encoder_pruefung_.abwarten(uhr);
  // The AI method's gate: after a download that it started, this command runs again from the top.
  auto bereit = start_vorbereiten(
      *oberflaeche_, e, [this] { return zscale_verfuegbar(); }, plattform::namens_regel(),
      [this] { return _realesrgan_bereit_oder_laden([this] { starten(); }); });
  if (!bereit) return;
  bereit->einstellungen.gpu = gewaehlte_karte();

  const std::filesystem::path programm = ffmpeg.value_or(std::filesystem::path("ffmpeg"));
  std::function<void(Auftrag&)> arbeit;
  if (bereit->einstellungen.ki_methode) {
    // A job for the same video, output and settings that a killed run left behind: the user
    // decides whether it continues.
    KiReste reste = ki_reste_fuer_start(
        bereit->einstellungen, bereit->ziel, ffprobe.has_value(),
        [this](const KiRest& rest) {
          return oberflaeche_->ja_nein_dialog(T("fortsetzen_titel"),
                                              T("fortsetzen_text", {{"ordner", pfad_text(rest.ordner)},
                                                                    {"n", rest.manifest.fertig.size()},
                                                                    {"bilder", rest.manifest.bilder()}}));
        },
        "rest_grund_nein");
    arbeit = [programm, probe = ffprobe, ki = realesrgan.value_or(std::filesystem::path()), b = *bereit,
              reste = std::move(reste)](Auftrag& auftrag) mutable {
      _ki_arbeiten(auftrag, programm, ki, b.einstellungen, b.ziel, probe, std::move(reste));
    };
  } else {
    arbeit = [programm, probe = ffprobe, b = *bereit](Auftrag& auftrag) {
      _arbeiten(auftrag, programm, b.einstellungen, b.ziel, probe);
    };
  }
  // The one video's entry runs with it: kept as running, so that a restart offers it again.
  if (schlange_.size() == 1 && schlange_[0].eintrag.eingabe == bereit->einstellungen.eingabe_datei) {
    schlange_[0].eintrag.ziel = bereit->ziel.ziel;
    schlange_[0].eintrag.zustand = EintragsZustand::laeuft;
    _schlange_sichern();
  }
  auftrag_->starten([this, werte = bereit->temperatur] { waechter_starten(werte); }, std::move(arbeit));
}

void ZivivIrirezudApp::abbrechen() { auftrag_->abbrechen(); }

bool ZivivIrirezudApp::beenden() {
  // All are stopped at once and then awaited: the job's end and the provisioning's overlap.
  _realesrgan_abbrechen();
  const bool auftrag_zu_ende = auftrag_->beenden(AUFTRAG_ENDE_FRIST);
  const bool vorschau_zu_ende = _vorschau_beenden();
  return _realesrgan_abwarten() && auftrag_zu_ende && vorschau_zu_ende;
}

}  // namespace zivi
