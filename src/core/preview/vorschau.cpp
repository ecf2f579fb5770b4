/*
 * Computes the comparison preview on a worker thread and hands its two crops to the user-interface
 * thread. _vorschau_arbeiten makes the temporary folder, _vorschau_rechnen fills it through short
 * FFmpeg runs (_still_ffmpeg) and, for the AI method, one Real-ESRGAN run, and the result is
 * posted to the window, with OrdnerWache removing the folder unless the window takes it. Vorschau
 * holds the single worker thread: starten refuses while arbeiter_laeuft_ is set and joins the
 * previous thread under faden_mutex_, and beenden terminates the child in the slot, waits on
 * arbeiter_fertig_ and joins.
 */
#include "preview/vorschau.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <system_error>

#include "basis/optionen.h"
#include "basis/plattform.h"
#include "basis/text_werte.h"
#include "basis/texte.h"
#include "jobs/realesrgan_lauf.h"
#include "tools/erfassung.h"

namespace zivi {

namespace fs = std::filesystem;

namespace {

// A new folder "upscale_vorschau_*" in the system's folder for temporary files.
fs::path ordner_anlegen() {
  const fs::path basis = fs::temp_directory_path();  // throws with the system's reason
  std::error_code ec;
  // create_directory answers false without an error when the name is taken, so another name is
  // tried; any real error throws at once.
  for (int versuch = 0; versuch < 100; ++versuch) {
    fs::path ordner = basis / (std::string(VORSCHAU_ORDNER_PRAEFIX) + einmaliger_namensteil());
    if (fs::create_directory(ordner, ec)) return ordner;
    if (ec) throw fs::filesystem_error("create_directory", ordner, ec);
  }
  throw std::runtime_error("no free name for a temporary folder in " + pfad_text(basis));
}

std::string zeitlimit_text(const std::string& programm, std::chrono::seconds limit) {
  return "'" + programm + "' timed out after " + std::to_string(limit.count()) + " seconds";
}

std::string ohne_leerraum_aussen(const std::string& text) {
  const char* leer = " \t\r\n\f\v";
  const auto anfang = text.find_first_not_of(leer);
  if (anfang == std::string::npos) return {};
  // The length runs from the first to the last non-blank character inclusive: "  ab \n" gives
  // anfang 2, last 3, length 2, so "ab".
  return text.substr(anfang, text.find_last_not_of(leer) - anfang + 1);
}

// The folder of a computed preview until its window has taken it: a window that is never built
// (its closure dropped because the main window has gone) leaves no folder behind.
struct OrdnerWache {
  explicit OrdnerWache(fs::path o) : ordner(std::move(o)) {}
  OrdnerWache(const OrdnerWache&) = delete;
  OrdnerWache& operator=(const OrdnerWache&) = delete;
  fs::path ordner;
  bool uebergeben = false;
  // The posted closure holds the guard through a shared_ptr, so this runs when that closure has
  // run or been dropped.
  ~OrdnerWache() {
    if (uebergeben) return;
    std::error_code ec;
    fs::remove_all(ordner, ec);
  }
};

}  // namespace

// Counts characters by their lead bytes: "aé" (61 C3 A9) with zeichen 1 steps over A9, counts C3
// at pos 1 and returns "é"; zeichen 0 gives "".
std::string _text_ende(const std::string& text, std::size_t zeichen) {
  std::size_t pos = text.size();
  std::size_t gezaehlt = 0;
  // Walk back over whole UTF-8 sequences: a continuation byte (10xxxxxx) never starts one.
  while (pos > 0 && gezaehlt < zeichen) {
    --pos;
    if ((static_cast<unsigned char>(text[pos]) & 0xC0u) != 0x80u) ++gezaehlt;
  }
  return text.substr(pos);
}

std::string _mittelzeit(const QuellInfo& quelle) {
  // An incomplete record counts as 2 s, so the still is taken at "1.000"; a 5 s clip gives
  // "2.500".
  const double dauer = quelle.vollstaendig() ? quelle->dauer : 2.0;
  // Half the duration, also for a clip shorter than a second: a later time lies past its last
  // frame, where FFmpeg writes no still and still ends well.
  const double mitte = dauer > 0 ? dauer / 2.0 : 0.0;
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", mitte);
  return text;
}

std::string _vorschau_hinweis(int breite, int hoehe, Farbmodus modus) {
  std::string hinweis = T("vs_hinweis", {{"b", breite}, {"h", hoehe}});
  if (modus == Farbmodus::hdr10 || modus == Farbmodus::hdr_erhalt) hinweis += T("vs_hdr_hinweis");
  return hinweis;
}

bool _still_ffmpeg(Oberflaeche& ui, ProzessSlot& slot, Uhr& uhr, const fs::path& ffmpeg,
                   const std::vector<std::string>& argumente, const fs::path& bild) {
  std::vector<std::string> befehl = {pfad_text(ffmpeg), "-y", "-hide_banner", "-v", "error"};
  befehl.insert(befehl.end(), argumente.begin(), argumente.end());
  befehl.push_back(pfad_text(bild));
  const Erfassung e = ausfuehren_und_erfassen(befehl, uhr, STILL_ZEITLIMIT, &slot);
  // The time-out is checked first; a terminated child's status says nothing of FFmpeg's own
  // result.
  if (e.zeit_abgelaufen) throw Zeitueberschreitung(zeitlimit_text(befehl[0], STILL_ZEITLIMIT));
  if (e.exitstatus != 0) ui.protokoll_schreiben(_text_ende(e.fehler) + "\n");
  // FFmpeg ends well without writing anything when it finds no frame (a time past the end).
  std::error_code ec;
  // The error_code form makes a failed check count as no image instead of throwing.
  return e.exitstatus == 0 && fs::is_regular_file(bild, ec);
}

VorschauErgebnis _vorschau_rechnen(Oberflaeche& ui, ProzessSlot& slot, Uhr& uhr,
                                   const VorschauEinstellungen& v, const fs::path& ordner) {
  const AuftragsEinstellungen& e = v.einstellungen;
  const std::string mitte = _mittelzeit(e.quell_info);
  // HDR sources are tone-mapped to SDR, others only converted to rgb24; the same base filter also
  // ends the pre-filter chain.
  const std::string basis_filter =
      e.quell_info.vollstaendig() && e.quell_info->hdr ? std::string(ZSCALE_HDR_ZU_SDR) : "format=rgb24";
  const std::string eingabe = werkzeug_pfad(e.eingabe_datei);
  const fs::path roh = ordner / "roh.png";

  // The raw still has no pre-filters; it is always the source of the left, bicubic crop.
  if (!_still_ffmpeg(ui, slot, uhr, v.ffmpeg,
                     {"-ss", mitte, "-i", eingabe, "-frames:v", "1", "-vf", basis_filter}, roh))
    throw std::runtime_error(T("vs_still_fehler"));

  fs::path pipeline = roh;
  // The pre-filters are joined with commas before the base filter, e.g. {"a","b"} gives
  // "a,b,format=rgb24", and taken as a second still from the video itself.
  if (!e.vor_filter.empty()) {
    std::string kette;
    for (const auto& f : e.vor_filter) kette += f + ",";
    kette += basis_filter;
    const fs::path roh_vor = ordner / "roh_vor.png";
    if (!_still_ffmpeg(ui, slot, uhr, v.ffmpeg, {"-ss", mitte, "-i", eingabe, "-frames:v", "1", "-vf", kette},
                       roh_vor))
      throw std::runtime_error(T("vs_vor_fehler"));
    pipeline = roh_vor;
  }

  fs::path rechts_quelle = pipeline;
  std::string titel_rechts;
  if (e.ki_methode) {
    const fs::path ki = ordner / "ki.png";
    const auto befehl = _realesrgan_befehl(v.realesrgan, pipeline, ki, e.modell, e.faktor);
    const Erfassung lauf = ausfuehren_und_erfassen(befehl, uhr, VORSCHAU_KI_ZEITLIMIT, &slot);
    if (lauf.zeit_abgelaufen) throw Zeitueberschreitung(zeitlimit_text(befehl[0], VORSCHAU_KI_ZEITLIMIT));
    std::error_code ec;
    // Status 0 without the image counts as a failure as well.
    if (lauf.exitstatus != 0 || !fs::exists(ki, ec)) {
      const std::string ausgabe = ohne_leerraum_aussen(lauf.fehler + lauf.ausgabe);
      // Read as unsigned so the code prints without a sign and can be compared with
      // lader_fehler_status().
      const auto code = static_cast<std::uint32_t>(lauf.exitstatus);
      std::string meldung = T("vs_resrgan_fehler",
                              {{"code", std::to_string(code)},
                               {"ausgabe", ausgabe.empty() ? T("vs_keine_ausgabe") : _text_ende(ausgabe)}});
      if (code == lader_fehler_status()) meldung += "\n\n" + _realesrgan_diagnose(v.realesrgan);
      throw std::runtime_error(meldung);
    }
    rechts_quelle = ki;
    titel_rechts = T("vs_titel_ki", {{"faktor", e.faktor}, {"modell", e.modell}});
  } else {
    titel_rechts = T("vs_titel_lanczos");
  }
  if (!e.vor_filter.empty()) titel_rechts += T("vs_plus_vor");

  const std::string groesse = std::to_string(v.breite) + ":" + std::to_string(v.hoehe);
  const fs::path links = ordner / "links.png";
  const fs::path rechts = ordner / "rechts.png";
  // Both crops run before the check, so each failed one logs its error output.
  const bool links_ok = _still_ffmpeg(
      ui, slot, uhr, v.ffmpeg,
      {"-i", pfad_text(roh), "-vf", "scale=" + groesse + ":flags=bicubic," + std::string(VORSCHAU_CROP)},
      links);
  // The optional CAS sharpening sits between the lanczos scale and the crop, on the right side
  // only.
  const std::string schaerfen = e.nachschaerfen ? std::string(CAS_SCHAERFEN) + "," : "";
  const bool rechts_ok =
      _still_ffmpeg(ui, slot, uhr, v.ffmpeg,
                    {"-i", pfad_text(rechts_quelle), "-vf",
                     "scale=" + groesse + ":flags=lanczos," + schaerfen + std::string(VORSCHAU_CROP)},
                    rechts);
  if (!links_ok || !rechts_ok) throw std::runtime_error("Vorschau-Ausschnitte fehlgeschlagen.");

  return {links, rechts, titel_rechts, _vorschau_hinweis(v.breite, v.hoehe, e.modus), ordner};
}

void _vorschau_fehlschlag(Oberflaeche& ui, const fs::path& ordner, const std::string& fehler) {
  std::error_code ec;
  // Empty when ordner_anlegen itself threw.
  if (!ordner.empty()) fs::remove_all(ordner, ec);
  ui.status_setzen(T("st_vorschau_fehler"));
  ui.protokoll_schreiben(T("log_vorschau_fehler", {{"fehler", fehler}}));
}

void _vorschau_arbeiten(std::shared_ptr<Oberflaeche> ui, ProzessSlot& slot, Uhr& uhr,
                        const VorschauEinstellungen& v, VorschauFenster fenster,
                        std::function<void()> zuletzt) {
  fs::path ordner;
  try {
    ordner = ordner_anlegen();
    VorschauErgebnis ergebnis = _vorschau_rechnen(*ui, slot, uhr, v, ordner);
    // The guard exists only once the computation succeeded; before that, a throw leaves the folder
    // to the catch below.
    auto wache = std::make_shared<OrdnerWache>(ordner);
    ui->_ui([ui, wache, ergebnis = std::move(ergebnis), fenster = std::move(fenster)] {
      // A reason from the window takes the failure path, which removes the folder; only a shown
      // window takes ownership of it.
      if (auto fehler = fenster(ergebnis)) {
        _vorschau_fehlschlag(*ui, wache->ordner, *fehler);
      } else {
        wache->uebergeben = true;
        ui->status_setzen(T("st_vorschau_fertig"));
      }
    });
  } catch (const std::exception& fehler) {
    _vorschau_fehlschlag(*ui, ordner, fehler.what());
  } catch (...) {
    _vorschau_fehlschlag(*ui, ordner, "?");
  }
  // Reached on every path, after the window or the failure has been posted.
  zuletzt();
}

Vorschau::Vorschau(std::shared_ptr<Oberflaeche> ui, Uhr& uhr) : ui_(std::move(ui)), uhr_(uhr) {}

Vorschau::~Vorschau() {
  std::lock_guard lock(faden_mutex_);
  // The worker's closure holds a shared_ptr to this object, so the last owner can be that very
  // thread.
  if (!faden_.joinable()) return;
  // The last owner may be the worker itself: it cannot join itself.
  if (faden_.get_id() == std::this_thread::get_id())
    faden_.detach();
  else
    faden_.join();
}

bool Vorschau::starten(VorschauEinstellungen v, VorschauFenster fenster,
                       std::function<void()> knopf_freigeben) {
  // Checked before the lock; a worker that has cleared its flag has only its last steps left.
  if (arbeiter_laeuft_.load()) return false;
  std::lock_guard lock(faden_mutex_);
  // The previous worker has cleared its flag: it is at most a few steps from its end.
  if (faden_.joinable()) faden_.join();
  arbeiter_fertig_.zuruecksetzen();
  arbeiter_laeuft_.store(true);
  // shared_from_this keeps this object alive while the thread runs; it needs a Vorschau owned by a
  // shared_ptr.
  faden_ = std::thread([selbst = shared_from_this(), v = std::move(v), fenster = std::move(fenster),
                        knopf = std::move(knopf_freigeben)]() mutable {
    _vorschau_arbeiten(selbst->ui_, selbst->prozess, selbst->uhr_, v, std::move(fenster), [&] {
      // From here a new preview may start: the button is the last thing this one posts.
      selbst->arbeiter_laeuft_.store(false);
      selbst->ui_->_ui(std::move(knopf));
    });
    // Set last, so beenden's wait ends only when the worker has finished its work.
    selbst->arbeiter_fertig_.setzen();
  });
  return true;
}

bool Vorschau::beenden(Uhr::Dauer frist) {
  // Terminating the current child makes the worker's running step end early.
  if (std::shared_ptr<Kindprozess> kind = prozess.abbrechen()) kind->beenden();
  // Waits only while a worker runs; on the deadline it gives false and leaves the thread unjoined.
  if (arbeiter_laeuft_.load() && !uhr_.warten(arbeiter_fertig_, frist)) return false;
  std::lock_guard lock(faden_mutex_);
  if (faden_.joinable()) faden_.join();
  return true;
}

}  // namespace zivi
