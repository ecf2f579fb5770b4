#include "jobs/ki.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "basis/optionen.h"
#include "basis/plattform.h"
#include "basis/text_werte.h"
#include "basis/texte.h"
#include "jobs/ausgabe_pruefung.h"
#include "jobs/encoder_argumente.h"
#include "jobs/realesrgan_lauf.h"
#include "planning/groesse.h"
#include "tools/ffmpeg_lauf.h"

namespace zivi {

namespace fs = std::filesystem;

namespace {

// The largest frame count the pipeline works with: far beyond any real video, and far below
// what a double holds exactly, so that the counts never overflow and stay exact.
constexpr long long FRAMES_HOECHSTENS = 1LL << 50;

// Seconds with six decimals, a point as separator whatever the locale.
std::string sekunden_text(double sekunden) {
  char puffer[64];
  auto [ende, fehler] = std::to_chars(puffer, puffer + sizeof puffer, sekunden, std::chars_format::fixed, 6);
  if (fehler != std::errc()) return "0.000000";
  return std::string(puffer, ende);
}

std::string verbunden(const std::vector<std::string>& teile, const char* trenner) {
  std::string text;
  for (const auto& teil : teile) text += (text.empty() ? "" : trenner) + teil;
  return text;
}

int als_int(long long n) { return static_cast<int>(std::min<long long>(n, INT_MAX)); }

}  // namespace

fs::path ki_temp_ordner(const fs::path& ziel) {
  std::error_code ec;
  fs::path voll = fs::absolute(ziel, ec);
  if (ec) voll = ziel;
  return voll.parent_path() / ("_upscale_temp_" + std::to_string(plattform::prozess_id()));
}

std::string segment_liste(std::size_t anzahl) {
  std::string text;
  for (std::size_t nr = 1; nr <= anzahl; ++nr)
    text += "file '" + ki_segment_datei(fs::path(), nr).generic_string() + "'\r\n";
  return text;
}

void _pngs_loeschen(const fs::path& ordner) {
  std::error_code ec;
  std::vector<fs::path> bilder;
  for (fs::directory_iterator it(ordner, ec), ende; !ec && it != ende; it.increment(ec))
    if (it->path().extension() == ".png") bilder.push_back(it->path());
  for (const auto& bild : bilder) fs::remove(bild, ec);
}

std::optional<std::string> ordner_diagnose(const fs::path& ordner, const fs::path& ausgabe_ordner,
                                           double mindestens) {
  std::error_code ec;
  const fs::space_info platz = fs::space(ordner, ec);
  if (!ec && static_cast<double>(platz.available) < mindestens)
    return T("log_platte_voll", {{"ordner", pfad_text(ausgabe_ordner)},
                                 {"frei", static_cast<double>(platz.available) / 1024.0 / 1024.0}});
  // Whether the folder takes a file at all.
  const fs::path probe = ordner / ("_schreibprobe_" + std::to_string(plattform::prozess_id()));
  {
    std::ofstream datei(probe, std::ios::binary);
    if (datei) datei << 'x';
    datei.flush();
    if (!datei) {
      fs::remove(probe, ec);
      const std::error_code grund(errno ? errno : EACCES, std::generic_category());
      return T("log_ordner_gesperrt", {{"ordner", pfad_text(ordner)}, {"fehler", grund.message()}});
    }
  }
  fs::remove(probe, ec);
  return std::nullopt;
}

KiBefehle::KiBefehle(const fs::path& ffmpeg, const AuftragsEinstellungen& e, const AuftragsZiel& ziel,
                     const fs::path& temp, long long chunk_n)
    : ff_(pfad_text(ffmpeg)), e_(e), ziel_(ziel), temp_(temp), chunk_n_(std::max(1LL, chunk_n)) {
  const bool quelle_da = e.quell_info.vollstaendig();
  fps_bruch_ = quelle_da ? e.quell_info->fps_bruch : std::string("30/1");
  const Bruch bruch = bruch_lesen(fps_bruch_).value_or(Bruch{0, 1});
  zaehler_ = bruch.zaehler;
  nenner_ = bruch.nenner;
  std::vector<std::string> kette = e.vor_filter;
  kette.push_back("fps=" + fps_bruch_);
  if (quelle_da && e.quell_info->hdr) kette.emplace_back(ZSCALE_HDR_ZU_SDR);
  vf_extrakt_ = verbunden(kette, ",");
}

std::vector<std::string> KiBefehle::extraktion(long long start_frame) const {
  return {ff_,
          "-y",
          "-hide_banner",
          "-ss",
          sekunden_text(static_cast<double>(start_frame) * nenner_ / zaehler_),
          "-i",
          werkzeug_pfad(e_.eingabe_datei),
          "-vf",
          vf_extrakt_,
          "-fps_mode",
          "cfr",
          "-frames:v",
          std::to_string(chunk_n_),
          pfad_text(roh() / "frame_%08d.png"),
          "-progress",
          "pipe:1",
          "-nostats"};
}

std::vector<std::string> KiBefehle::kodierung(std::size_t nr) const {
  const std::string scharf = e_.nachschaerfen ? "," + std::string(CAS_SCHAERFEN) : "";
  std::vector<std::string> befehl = {ff_,
                                     "-y",
                                     "-hide_banner",
                                     "-framerate",
                                     fps_bruch_,
                                     "-i",
                                     pfad_text(ki() / "frame_%08d.png"),
                                     "-vf",
                                     "scale=" + std::to_string(ziel_.breite) + ":" +
                                         std::to_string(ziel_.hoehe) + ":flags=lanczos" + scharf +
                                         e_.farben.vf_zusatz};
  const auto enc = encoder_argumente(ziel_.encoder, e_.cq);
  befehl.insert(befehl.end(), enc.begin(), enc.end());
  befehl.insert(befehl.end(), e_.farben.farb_args.begin(), e_.farben.farb_args.end());
  befehl.insert(befehl.end(), e_.farben.bsf.begin(), e_.farben.bsf.end());
  befehl.insert(befehl.end(), {"-progress", "pipe:1", "-nostats", pfad_text(ki_segment_datei(temp_, nr))});
  return befehl;
}

std::vector<std::string> KiBefehle::fuegen() const {
  std::vector<std::string> befehl = {ff_,
                                     "-y",
                                     "-hide_banner",
                                     "-f",
                                     "concat",
                                     "-i",
                                     pfad_text(liste()),
                                     "-i",
                                     werkzeug_pfad(e_.eingabe_datei),
                                     "-c:v",
                                     "copy"};
  // The picture from the segments, everything else from the source.
  const auto schluss = ausgabe_argumente(e_, ziel_, 1);
  befehl.insert(befehl.end(), schluss.begin(), schluss.end());
  return befehl;
}

namespace {

// One AI job on its worker thread: its folder, its record and how far it got. The job runs in
// three steps: preparing (or continuing) the folder, the chunk loop, the join with its check.
class KiLauf {
 public:
  KiLauf(Auftrag& auftrag, const fs::path& ffmpeg, const fs::path& realesrgan, const AuftragsEinstellungen& e,
         const AuftragsZiel& ziel, const std::optional<fs::path>& ffprobe)
      : auftrag_(auftrag),
        ui_(auftrag.ui()),
        uhr_(auftrag.uhr()),
        ffmpeg_(ffmpeg),
        realesrgan_(realesrgan),
        e_(e),
        ziel_(ziel),
        ffprobe_(ffprobe) {
    if (quelle_da_)
      frame_bytes_ = std::max(frame_bytes_, static_cast<double>(e.quell_info->breite) * e.quell_info->hoehe *
                                                KI_BYTES_PRO_PIXEL * e.faktor * e.faktor);
  }

  // Takes the fitting leftover folder of `reste`, or picks a fresh one beside the output.
  void ordner_waehlen(KiReste reste);
  // Creates the folder's parts and its record, or checks a continued folder's segments; then
  // the commands and the frame estimate for the chunks.
  void ordner_vorbereiten();
  // The chunk loop; false when a step failed or a cancel came (straight to the cleanup).
  bool haeppchen();
  // The join of the finished segments and the output check; true when the output was written.
  bool fuegen_und_pruefen();
  // After a failed step: the disk's part in it, when it has one.
  void platte_pruefen(const fs::path& ordner);
  // Removes the folder (the record first, while the lock is held).
  void aufraeumen();
  // After a failed join (not a cancel): keeps the folder with its finished segments and record,
  // names it in the log and drops the lock, so that a later start joins them. False (nothing
  // kept) when the job did not get to the join or has no record.
  bool behalten();

  const fs::path& ausgabe_ordner() const { return ausgabe_ordner_; }
  const std::string& warnung() const { return warnung_; }

 private:
  bool abbruch() const { return auftrag_.abbrechen_gewuenscht.load(); }
  // The job's record: a record that cannot be written costs only the chance to continue: the
  // job goes on without one.
  void vermerken();

  Auftrag& auftrag_;
  Oberflaeche& ui_;
  Uhr& uhr_;
  const fs::path& ffmpeg_;
  const fs::path& realesrgan_;
  const AuftragsEinstellungen& e_;
  const AuftragsZiel& ziel_;
  const std::optional<fs::path>& ffprobe_;
  const bool quelle_da_ = e_.quell_info.vollstaendig();
  const double quell_dauer_ = quelle_da_ ? e_.quell_info->dauer : 0.0;
  // Less free space than one upscaled frame needs counts as a full disk.
  double frame_bytes_ = 1024.0 * 1024.0;

  std::optional<KiRest> rest_;
  fs::path temp_, ausgabe_ordner_;
  std::shared_ptr<plattform::DateiSperre> sperre_;
  KiManifest manifest_;
  bool vermerken_an_ = true;
  std::vector<fs::path> segmente_;
  long long start_frame_ = 0;
  bool alle_haeppchen_ = false;  // a continued job whose last chunk is done already
  bool beim_fuegen_ = false;     // every chunk is done; the join has begun
  long long chunk_n_ = 1;
  std::optional<KiBefehle> befehle_;
  double fps_wert_ = 0;
  long long gesamt_geschaetzt_ = 1;
  std::string warnung_;  // what the output check found
};

void KiLauf::ordner_waehlen(KiReste reste) {
  for (const auto& zeile : reste.meldungen) ui_.protokoll_schreiben(zeile);
  rest_ = std::move(reste.passend);
  if (rest_ && !ffprobe_ && !rest_->manifest.fertig.empty()) rest_.reset();
  if (rest_) {
    temp_ = rest_->ordner;
    sperre_ = rest_->sperre;
  } else {
    temp_ = ki_temp_ordner(ziel_.ziel);
    std::error_code ec;
    const fs::path basis = temp_;
    for (int k = 2; fs::exists(temp_, ec) && k < 1000; ++k) {
      temp_ = basis;
      temp_ += "_" + std::to_string(k);
    }
  }
  ausgabe_ordner_ = temp_.parent_path();
}

void KiLauf::vermerken() {
  if (!vermerken_an_) return;
  try {
    ki_manifest_schreiben(temp_, manifest_);
  } catch (const std::exception& fehler) {
    vermerken_an_ = false;
    ui_.protokoll_schreiben(T("log_vermerk_fehler", {{"fehler", fehler}}));
  }
}

void KiLauf::platte_pruefen(const fs::path& ordner) {
  if (abbruch()) return;
  if (auto text = ordner_diagnose(ordner, ausgabe_ordner_, frame_bytes_)) ui_.protokoll_schreiben(*text);
}

void KiLauf::ordner_vorbereiten() {
  fs::create_directories(temp_ / "roh");
  fs::create_directories(temp_ / "ki");
  fs::create_directories(temp_ / "segmente");

  // The job's record: whoever holds the lock works here (and the job's tools with it); the
  // manifest tells a later start what this folder holds.
  if (rest_) {
    manifest_ = rest_->manifest;
    ui_.status_setzen(T("st_fortsetzung_pruefen"));
    const std::size_t gut =
        ki_segmente_pruefen(ffprobe_.value_or(fs::path()), *rest_, uhr_, &auftrag_.prozess);
    manifest_.vollstaendig = manifest_.vollstaendig && gut == manifest_.fertig.size();
    manifest_.fertig.resize(gut);
    for (std::size_t i = 0; i < gut; ++i) segmente_.push_back(ki_segment_datei(temp_, i + 1));
    start_frame_ = manifest_.bilder();
    alle_haeppchen_ = manifest_.vollstaendig || (gut > 0 && manifest_.fertig.back() < manifest_.chunk_n);
    if (!abbruch()) {
      vermerken();
      ui_.protokoll_schreiben(
          T(alle_haeppchen_ ? "log_fortsetzung_fuegen" : "log_fortsetzung", {{"ordner", pfad_text(temp_)},
                                                                             {"n", gut},
                                                                             {"bilder", start_frame_},
                                                                             {"nr", gut + 1},
                                                                             {"bild", start_frame_ + 1}}));
    }
  } else {
    sperre_ = plattform::DateiSperre::nehmen(temp_ / KI_SPERRE_NAME);
    manifest_ = ki_manifest_fuer(e_, ziel_);
    vermerken();
  }

  chunk_n_ = std::max(1LL, manifest_.chunk_n);
  befehle_.emplace(ffmpeg_, e_, ziel_, temp_, chunk_n_);
  fps_wert_ = befehle_->fps();
  // Cut towards zero, at least 1; a duration or rate that is not a usable number counts as 1.
  const double geschaetzt = quell_dauer_ * fps_wert_;
  if (geschaetzt >= static_cast<double>(FRAMES_HOECHSTENS))
    gesamt_geschaetzt_ = FRAMES_HOECHSTENS;
  else if (geschaetzt >= 1)
    gesamt_geschaetzt_ = static_cast<long long>(geschaetzt);

  if (!e_.vor_filter.empty())
    ui_.protokoll_schreiben(T("log_vorverarbeitung", {{"filter", verbunden(e_.vor_filter, ",")}}));
  if (quelle_da_ && e_.quell_info->hdr) ui_.protokoll_schreiben(T("log_hdr_tonemap"));
  ui_.protokoll_schreiben(
      T("log_farbmodus",
        {{"modus", farbmodus_text(e_.modus)}, {"chunk_n", chunk_n_}, {"gesamt", gesamt_geschaetzt_}}));
}

bool KiLauf::haeppchen() {
  const std::string& modell = e_.modell;
  const int faktor = e_.faktor;
  const KiBefehle& befehle = *befehle_;
  const fs::path roh = befehle.roh();
  const fs::path ki = befehle.ki();
  const double gesamt_d = static_cast<double>(gesamt_geschaetzt_);
  while (!alle_haeppchen_ && !abbruch()) {
    const std::size_t nr = segmente_.size() + 1;
    const double von = std::min(static_cast<double>(start_frame_) / gesamt_d, 1.0) * 95.0;
    const double bis = std::min(static_cast<double>(start_frame_ + chunk_n_) / gesamt_d, 1.0) * 95.0;
    const double w = bis - von;
    _pngs_loeschen(roh);
    _pngs_loeschen(ki);

    ui_.status_setzen(T("st_haeppchen_extrahiere", {{"nr", nr}}));
    const std::vector<std::string> extraktion = befehle.extraktion(start_frame_);
    const bool extrahiert =
        _ffmpeg_ausfuehren(ui_, auftrag_.prozess, quell_dauer_, uhr_, extraktion, {von, von + 0.1 * w},
                           static_cast<double>(chunk_n_) / fps_wert_, sperre_.get());
    if (!extrahiert) platte_pruefen(roh);
    if (!extrahiert || abbruch()) return false;
    const int n_roh = pngs_zaehlen(roh);
    if (n_roh == 0) return true;

    ui_.status_setzen(T("st_haeppchen_ki", {{"nr", nr}, {"faktor", faktor}, {"modell", modell}}));
    const bool hochskaliert = _realesrgan_ausfuehren(
        ui_, auftrag_.prozess, uhr_, realesrgan_, roh, ki, modell, faktor, n_roh,
        {von + 0.1 * w, von + 0.85 * w}, als_int(start_frame_), als_int(gesamt_geschaetzt_), sperre_.get());
    if (!hochskaliert) platte_pruefen(ki);
    if (!hochskaliert || abbruch()) return false;

    ui_.status_setzen(T("st_haeppchen_enkodiere", {{"nr", nr}}));
    const fs::path segment = ki_segment_datei(temp_, nr);
    const std::vector<std::string> kodierung = befehle.kodierung(nr);
    const bool kodiert =
        _ffmpeg_ausfuehren(ui_, auftrag_.prozess, quell_dauer_, uhr_, kodierung, {von + 0.85 * w, bis},
                           static_cast<double>(n_roh) / fps_wert_, sperre_.get());
    if (!kodiert) platte_pruefen(segment.parent_path());
    if (!kodiert || abbruch()) return false;

    segmente_.push_back(segment);
    start_frame_ += n_roh;
    // Recorded only once the segment is on the disk: a power cut cannot leave a record of
    // a segment whose data never got there.
    if (vermerken_an_ && !plattform::auf_platte_sichern(segment)) vermerken_an_ = false;
    manifest_.fertig.push_back(n_roh);
    vermerken();
    if (n_roh < chunk_n_) return true;
  }
  return true;
}

bool KiLauf::fuegen_und_pruefen() {
  if (segmente_.empty()) {
    ui_.protokoll_schreiben(T("log_keine_bilder"));
    return false;
  }
  // From here a failure keeps the folder: the record says that only the join remains.
  beim_fuegen_ = true;
  if (!manifest_.vollstaendig) {
    manifest_.vollstaendig = true;
    vermerken();
  }
  const double gesamt_d = static_cast<double>(gesamt_geschaetzt_);
  if (static_cast<double>(start_frame_) < 0.97 * gesamt_d)
    ui_.protokoll_schreiben(
        T("log_zu_kurz", {{"fertig", start_frame_},
                          {"gesamt", gesamt_geschaetzt_},
                          {"pct", static_cast<double>(start_frame_) / gesamt_d * 100.0}}));
  ui_.status_setzen(T("st_zusammenfuegen", {{"n", segmente_.size()}}));
  const fs::path liste = befehle_->liste();
  {
    std::ofstream datei(liste, std::ios::binary | std::ios::trunc);
    datei << segment_liste(segmente_.size());
    datei.flush();
    if (!datei) {
      const std::error_code grund(errno ? errno : EIO, std::generic_category());
      throw fs::filesystem_error("cannot write the concat list", liste, grund);
    }
  }
  const std::vector<std::string> fuegen = befehle_->fuegen();
  bool erfolg = _ffmpeg_ausfuehren(ui_, auftrag_.prozess, quell_dauer_, uhr_, fuegen, {95.0, 100.0},
                                   std::nullopt, sperre_.get());
  if (!erfolg) platte_pruefen(ausgabe_ordner_);
  if (erfolg) erfolg = auftrag_._ausgabe_einsetzen(ziel_);
  if (erfolg && ffprobe_ && !abbruch()) {
    const AusgabeBefund befund = ausgabe_pruefen(ffprobe_, e_, ziel_, uhr_);
    ui_.protokoll_schreiben(befund.protokoll);
    warnung_ = befund.warnung();
  }
  return erfolg;
}

void KiLauf::aufraeumen() {
  ui_.status_setzen(T("st_aufraeumen"));
  // The record goes while the lock is held, so that no other start takes the folder over as
  // it is removed; the lock file goes with the folder (Windows deletes no open file's folder).
  std::error_code ec;
  fs::remove(temp_ / KI_MANIFEST_NAME, ec);
  if (sperre_) sperre_->freigeben();
  fs::remove_all(temp_, ec);
}

bool KiLauf::behalten() {
  if (abbruch() || !beim_fuegen_ || !vermerken_an_) return false;
  std::error_code ec;
  _pngs_loeschen(temp_ / "roh");
  _pngs_loeschen(temp_ / "ki");
  fs::remove(befehle_->liste(), ec);
  ui_.protokoll_schreiben(T("log_ordner_behalten", {{"n", segmente_.size()}, {"ordner", pfad_text(temp_)}}));
  if (sperre_) sperre_->freigeben();
  return true;
}

}  // namespace

void _ki_arbeiten(Auftrag& auftrag, const fs::path& ffmpeg, const fs::path& realesrgan,
                  const AuftragsEinstellungen& e, const AuftragsZiel& ziel,
                  const std::optional<fs::path>& ffprobe, KiReste reste) {
  Oberflaeche& ui = auftrag.ui();
  KiLauf lauf(auftrag, ffmpeg, realesrgan, e, ziel, ffprobe);
  lauf.ordner_waehlen(std::move(reste));
  bool erfolg = false;
  try {
    lauf.ordner_vorbereiten();
    if (lauf.haeppchen() && !auftrag.abbrechen_gewuenscht.load()) erfolg = lauf.fuegen_und_pruefen();
  } catch (const std::exception& fehler) {
    ui.protokoll_schreiben(T("log_unerwartet", {{"fehler", fehler}}));
    erfolg = false;
    try {
      lauf.platte_pruefen(lauf.ausgabe_ordner());
    } catch (...) {
    }
  } catch (...) {
    ui.protokoll_schreiben(T("log_unerwartet", {{"fehler", "?"}}));
    erfolg = false;
  }
  if (erfolg || !lauf.behalten()) lauf.aufraeumen();
  auftrag._abschliessen(ziel, erfolg, lauf.warnung());
}

}  // namespace zivi
