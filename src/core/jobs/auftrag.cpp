/*
 * Builds the settings snapshot and the temporary output name for a job, and runs the job's life on
 * two threads. starten resets the shared flags and slots, then starts a worker that holds a shared
 * reference to the job. abbrechen and _kinder_beenden end the children in every slot. The worker
 * ends with _abschliessen or _abschliessen_ohne_ausgabe: these stop the guard, decide the outcome,
 * post the dialogs, then _ende hands the buttons back. faden_mutex_ guards the thread handle, and
 * arbeiter_laeuft_ decides whether a new job may start.
 */
#include "jobs/auftrag.h"

#include <algorithm>
#include <system_error>

#include "basis/plattform.h"
#include "basis/texte.h"
#include "planning/groesse.h"
#include "planning/werte.h"

namespace zivi {

namespace fs = std::filesystem;

AuftragsEinstellungen einstellungen_nehmen(const Auswahl& auswahl, const QuellInfo& quell_info,
                                           const fs::path& eingabe_datei, bool audio_kopieren,
                                           std::string_view encoder) {
  AuftragsEinstellungen e;
  e.eingabe_datei = eingabe_datei;
  e.quell_info = quell_info;
  e.cq = qualitaet_wert(auswahl.qualitaet);
  e.modus = farbmodus_effektiv(auswahl, quell_info);
  e.ki_methode = ist_ki_methode(auswahl);
  // An empty `encoder` falls back to the value of the encoder chosen in `auswahl`. Colour building
  // blocks use source kind "rgb" for the AI method and "yuv" otherwise.
  if (encoder.empty()) encoder = encoder_wert(auswahl.encoder);
  e.farben = farb_bausteine(encoder, e.modus, quell_info, e.ki_methode ? "rgb" : "yuv");
  e.vor_filter = vorverarbeitung_filter(auswahl, quell_info);
  e.nachschaerfen = auswahl.nachschaerfen;
  e.audio_kopieren = audio_kopieren;
  e.modell = std::string(ki_modell_wert(auswahl.ki_modell).modell);
  e.faktor = ki_faktor(auswahl, quell_info);
  e.chunk_n = ki_chunk_frames(auswahl, quell_info);
  e.ueberlappen = auswahl.ueberlappen;
  e.kachel = auswahl.ki_kachel;
  e.faeden = auswahl.ki_faeden;
  // The count is kept within 1..KI_PRO_GPU_MAX, which `prozess` plus the KI_PRO_GPU_MAX - 1 slots
  // of prozess_ki can hold. For example, 0 becomes 1.
  e.pro_gpu = std::clamp(auswahl.ki_pro_gpu, 1, KI_PRO_GPU_MAX);
  return e;
}

// A target without an extension gives ".clip.zivi-tmp". A bare file name has an empty parent, so
// the result is a bare name too.
fs::path temp_ausgabe(const fs::path& ziel) {
  fs::path name = ".";
  name += ziel.stem();
  name += ".zivi-tmp";
  name += ziel.extension();
  return ziel.parent_path() / name;
}

Auftrag::Auftrag(std::shared_ptr<Oberflaeche> ui, Knoepfe knoepfe, Uhr& uhr, std::string fehler_text)
    : ui_(std::move(ui)), knoepfe_(std::move(knoepfe)), uhr_(uhr), fehler_text_(std::move(fehler_text)) {}

Auftrag::~Auftrag() {
  std::lock_guard lock(faden_mutex_);
  if (!faden_.joinable()) return;
  // The last owner may be the worker itself, after its finish routine: it cannot join itself.
  if (faden_.get_id() == std::this_thread::get_id())
    faden_.detach();
  else
    faden_.join();
}

bool Auftrag::starten(const std::function<void()>& waechter_starten, std::function<void(Auftrag&)> arbeit) {
  // Checked before anything is reset, so a refused start leaves the running job's flags and slots
  // alone.
  if (arbeiter_laeuft_.load()) return false;
  {
    // The previous worker has passed its finish routine; it is at most a few steps from its end.
    std::lock_guard lock(faden_mutex_);
    if (faden_.joinable()) faden_.join();
  }
  abbrechen_gewuenscht.store(false);
  // Clears each slot's cancelled mark from the last job; otherwise a child of the new job would be
  // terminated as soon as it is placed.
  for (ProzessSlot* slot : alle_slots()) slot->freigeben();
  arbeiter_fertig_.zuruecksetzen();
  eingesetzt_.store(false);
  ausgang_.store(Ausgang::offen);
  arbeiter_laeuft_.store(true);

  if (knoepfe_.start_freigeben) knoepfe_.start_freigeben(false);
  if (knoepfe_.stop_freigeben) knoepfe_.stop_freigeben(true);
  // Posted before the worker starts: it takes effect before any line of the new job.
  ui_->protokoll_leeren();
  if (waechter_starten) waechter_starten();

  std::lock_guard lock(faden_mutex_);
  // The captured shared reference keeps the job alive until the worker returns. The object must
  // therefore be owned by a shared_ptr. The flag and event are set even when `arbeit` skipped the
  // finish routine, so beenden still sees the worker end.
  faden_ = std::thread([selbst = shared_from_this(), arbeit = std::move(arbeit)] {
    arbeit(*selbst);
    selbst->arbeiter_laeuft_.store(false);
    selbst->arbeiter_fertig_.setzen();
  });
  return true;
}

void Auftrag::abbrechen() {
  abbrechen_gewuenscht.store(true);
  _kinder_beenden();
}

std::vector<ProzessSlot*> Auftrag::alle_slots() {
  std::vector<ProzessSlot*> slots = {&prozess, &prozess_extraktion};
  for (ProzessSlot* slot : bewachte_nebenslots()) slots.push_back(slot);
  return slots;
}

std::vector<ProzessSlot*> Auftrag::bewachte_nebenslots() {
  std::vector<ProzessSlot*> slots = {&prozess_kodierung};
  for (ProzessSlot& slot : prozess_ki) slots.push_back(&slot);
  return slots;
}

// slot->abbrechen marks the slot and hands back its child, which may be null or already ended.
void Auftrag::_kinder_beenden() {
  for (ProzessSlot* slot : alle_slots()) {
    std::shared_ptr<Kindprozess> kind = slot->abbrechen();
    if (!kind || !kind->laeuft()) continue;
    // A suspended child is resumed first, so that it can end.
    if (kind->angehalten()) kind->fortsetzen();
    kind->beenden();
  }
}

// The wait goes through uhr_, so a TestUhr can pass the deadline at once. On a timeout the thread
// is neither joined nor detached here.
bool Auftrag::beenden(Uhr::Dauer frist) {
  if (arbeiter_laeuft_.load()) {
    abbrechen();
    if (!uhr_.warten(arbeiter_fertig_, frist)) return false;
  }
  std::lock_guard lock(faden_mutex_);
  // arbeiter_laeuft_ may already be false while the worker still runs its last steps; the join
  // waits for those.
  if (faden_.joinable()) faden_.join();
  return true;
}

bool Auftrag::_ausgabe_einsetzen(const AuftragsZiel& ziel) {
  // Once the output is in place, later calls return true even if a cancel has arrived since.
  if (eingesetzt_.load()) return true;
  if (abbrechen_gewuenscht.load()) return false;
  std::error_code ec;
  fs::rename(ziel.schreib_datei(), ziel.ziel, ec);
  if (ec) {
    ui_->protokoll_schreiben(T("log_einsetzen_fehler", {{"temp", pfad_text(ziel.schreib_datei())},
                                                        {"ziel", pfad_text(ziel.ziel)},
                                                        {"fehler", ec.message()}}));
    return false;
  }
  eingesetzt_.store(true);
  return true;
}

void Auftrag::_abschliessen(const AuftragsZiel& ziel, bool erfolg, const std::string& warnung) {
  waechter_stopp.setzen();
  Oberflaeche& ui = *ui_;
  const std::string ziel_text = pfad_text(ziel.ziel);
  const int b = ziel.breite;
  const int h = ziel.hoehe;

  // This repeats the rename only when the worker has not done it, since _ausgabe_einsetzen returns
  // at once when eingesetzt_ is set.
  if (erfolg) erfolg = _ausgabe_einsetzen(ziel);
  if (!eingesetzt_.load()) {
    // A file that cannot be deleted stays; the output's own name was never touched.
    std::error_code ec;
    fs::remove(ziel.schreib_datei(), ec);
  }

  Ausgang ausgang = Ausgang::fehler;
  // A cancel that comes after the output was put in place does not count: that job is judged on
  // its file, like any other.
  if (abbrechen_gewuenscht.load() && !eingesetzt_.load()) {
    ausgang = Ausgang::abgebrochen;
    ui.status_setzen(T("st_abgebrochen"));
  } else {
    std::error_code ec;
    const auto bytes = erfolg ? fs::file_size(ziel.ziel, ec) : 0;
    // A run that reports success without an output file that can be measured has failed.
    if (erfolg && !ec) {
      ausgang = Ausgang::erfolg;
      // For example, 52428800 bytes give 50.0 MB.
      const double mb = static_cast<double>(bytes) / 1024.0 / 1024.0;
      ui.fortschritt_setzen(100.0);
      ui.status_setzen(
          T("st_fertig", {{"b", b}, {"h", h}, {"mb", mb}, {"name", pfad_text(ziel.ziel.filename())}}));
      // The dialog is posted to the user-interface thread. It captures ui_ and copies of the
      // texts, not the worker's locals.
      ui._ui([ui = ui_, ziel_text, b, h, mb, warnung] {
        std::string text = T("dlg_fertig_text", {{"ziel", ziel_text}, {"b", b}, {"h", h}, {"mb", mb}});
        if (!warnung.empty()) text += T("dlg_pruefung_warnung", {{"abweichungen", warnung}});
        ui->info_dialog(T("dlg_fertig_titel"), text);
      });
    } else {
      ui.status_setzen(T("st_fehler"));
      ui._ui([ui = ui_, text = fehler_text_] { ui->fehler_dialog(T("fehler_titel"), T(text)); });
    }
  }

  _ende(ausgang);
}

void Auftrag::_abschliessen_ohne_ausgabe(bool erfolg, const std::string& status) {
  waechter_stopp.setzen();
  // A cancel overrides both success and failure.
  Ausgang ausgang = erfolg ? Ausgang::erfolg : Ausgang::fehler;
  if (abbrechen_gewuenscht.load()) {
    ausgang = Ausgang::abgebrochen;
    ui_->status_setzen(T("st_abgebrochen"));
  } else if (erfolg) {
    ui_->fortschritt_setzen(100.0);
    ui_->status_setzen(status);
  } else {
    ui_->status_setzen(T("st_fehler"));
    ui_->_ui([ui = ui_, text = fehler_text_] { ui->fehler_dialog(T("fehler_titel"), T(text)); });
  }
  _ende(ausgang);
}

void Auftrag::_ende(Ausgang ausgang) {
  // From here a new job may start: the button changes are the last thing this job posts.
  ausgang_.store(ausgang);
  arbeiter_laeuft_.store(false);
  ui_->_ui([k = knoepfe_] {
    if (k.start_freigeben) k.start_freigeben(true);
  });
  ui_->_ui([k = knoepfe_] {
    if (k.stop_freigeben) k.stop_freigeben(false);
  });
}

}  // namespace zivi
