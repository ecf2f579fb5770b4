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

fs::path ki_freier_temp_ordner(const fs::path& ziel) {
  const fs::path basis = ki_temp_ordner(ziel);
  fs::path ordner = basis;
  std::error_code ec;
  for (int k = 2; fs::exists(ordner, ec) && k < 1000; ++k) {
    ordner = basis;
    ordner += "_" + std::to_string(k);
  }
  return ordner;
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
  if (e_.gpu >= 0 && ziel_.encoder.ends_with("_nvenc"))
    befehl.insert(befehl.end(), {"-gpu", std::to_string(e_.gpu)});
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

// One chunk as a worker takes it: its number, where it begins, its own folder (roh/, ki/ and
// segmente/; the job's folder itself for the window's job, the only worker there) and the lock
// its tools hold too.
struct KiHaeppchen {
  std::size_t nr = 1;
  long long erstes_bild = 0;
  fs::path arbeit;
  std::optional<KiBefehle> befehle;  // its commands, in its folder
  const plattform::DateiSperre* sperre = nullptr;
  int bilder = 0;  // extracted
  Uhr::Zeitpunkt beginn{};
};

// One AI job on its worker thread: its folder, its record and how far it got. The window's job
// runs in three steps: preparing (or continuing) the folder, the chunk loop, the join with its
// check. A worker on a shared folder runs the chunk loop only, a join of one the join only.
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
  // A shared folder instead: as a worker (taking chunks through claims) or for the join.
  void ordner_uebernehmen(KiOrdnerArbeit arbeit, bool arbeiter);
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
  // Drops the claim of a worker's chunk (after a failure: others take the chunk).
  void anspruch_freigeben() { anspruch_.reset(); }

  const fs::path& ausgabe_ordner() const { return ausgabe_ordner_; }
  const std::string& warnung() const { return warnung_; }
  std::size_t erledigt() const { return erledigt_; }

 private:
  bool abbruch() const { return auftrag_.abbrechen_gewuenscht.load(); }
  // The job's record: a record that cannot be written costs only the chance to continue: the
  // job goes on without one.
  void vermerken();
  // The chunk length's consequences: the commands, the frame estimate, the log lines.
  void planen();
  // The next chunk to do: for the window's job the first without a record, for a worker one
  // it has claimed; nothing when none is left.
  std::optional<KiHaeppchen> naechstes();
  // A chunk's part of the bar, from `a` to `b` of its share.
  Bereich band(const KiHaeppchen& h, double a, double b) const;
  // The steps of one chunk, each true when it succeeded.
  bool extrahieren(KiHaeppchen& h);
  bool hochskalieren(KiHaeppchen& h);
  bool kodieren(KiHaeppchen& h);
  bool eintragen(KiHaeppchen& h);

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
  std::map<std::size_t, KiVermerk> vermerkt_;  // the chunks recorded (the window's job: by itself)
  std::optional<KiAnspruchsSuche> suche_;      // a worker's way to its chunks
  std::unique_ptr<KiAnspruch> anspruch_;       // a worker's current chunk
  std::size_t erledigt_ = 0;                   // chunks this worker recorded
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
    temp_ = ki_freier_temp_ordner(ziel_.ziel);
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
    if (manifest_.haeppchen == 0) manifest_.haeppchen = ki_manifest_fuer(e_, ziel_).haeppchen;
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
    // What the folder holds now: the sound segments, and chunks that workers of a shared folder
    // recorded after a missing one.
    if (vermerken_an_) vermerkt_ = ki_vermerke_lesen(temp_, manifest_.chunk_n).value_or(vermerkt_);
    for (std::size_t i = 0; i < gut; ++i) vermerkt_[i + 1] = {manifest_.fertig[i], 0};
    if (alle_haeppchen_ && manifest_.fertig.back() == manifest_.chunk_n) vermerkt_[gut + 1] = {0, 0};
  } else {
    sperre_ = plattform::DateiSperre::nehmen(temp_ / KI_SPERRE_NAME);
    manifest_ = ki_manifest_fuer(e_, ziel_);
    vermerken();
  }
  planen();
}

void KiLauf::ordner_uebernehmen(KiOrdnerArbeit arbeit, bool arbeiter) {
  temp_ = std::move(arbeit.ordner);
  sperre_ = std::move(arbeit.sperre);
  manifest_ = std::move(arbeit.manifest);
  ausgabe_ordner_ = fs::absolute(ziel_.ziel).parent_path();
  // Written by the join only, so nothing the workers do is rewritten.
  vermerken_an_ = !arbeiter;
  auto vermerke = ki_vermerke_lesen(temp_, manifest_.chunk_n);
  if (!vermerke) throw std::runtime_error("a chunk's record in the job folder is damaged");
  vermerkt_ = std::move(*vermerke);
  if (arbeiter) suche_.emplace(temp_, manifest_, uhr_, arbeit.verfall);
  planen();
}

void KiLauf::planen() {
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

std::optional<KiHaeppchen> KiLauf::naechstes() {
  KiHaeppchen h;
  if (suche_) {
    anspruch_ = suche_->nehmen([this] { return abbruch(); });
    if (!anspruch_) return std::nullopt;
    h.nr = anspruch_->nr();
    h.arbeit = anspruch_->arbeit();
    h.sperre = anspruch_->sperre();
  } else {
    const std::vector<std::size_t> offen = ki_stand_aus(vermerkt_, manifest_).fehlend();
    if (offen.empty()) return std::nullopt;
    h.nr = offen.front();
    h.arbeit = temp_;
    h.sperre = sperre_.get();
  }
  h.erstes_bild = static_cast<long long>(h.nr - 1) * chunk_n_;
  h.befehle.emplace(ffmpeg_, e_, ziel_, h.arbeit, chunk_n_);
  return h;
}

Bereich KiLauf::band(const KiHaeppchen& h, double a, double b) const {
  const double gesamt_d = static_cast<double>(gesamt_geschaetzt_);
  const double von = std::min(static_cast<double>(h.erstes_bild) / gesamt_d, 1.0) * 95.0;
  const double bis = std::min(static_cast<double>(h.erstes_bild + chunk_n_) / gesamt_d, 1.0) * 95.0;
  return {von + a * (bis - von), von + b * (bis - von)};
}

bool KiLauf::extrahieren(KiHaeppchen& h) {
  const KiBefehle& befehle = *h.befehle;
  _pngs_loeschen(befehle.roh());
  _pngs_loeschen(befehle.ki());
  h.beginn = uhr_.jetzt();
  ui_.status_setzen(T("st_haeppchen_extrahiere", {{"nr", h.nr}}));
  const bool extrahiert =
      _ffmpeg_ausfuehren(ui_, auftrag_.prozess, quell_dauer_, uhr_, befehle.extraktion(h.erstes_bild),
                         band(h, 0.0, 0.1), static_cast<double>(chunk_n_) / fps_wert_, h.sperre);
  if (!extrahiert) platte_pruefen(befehle.roh());
  if (!extrahiert || abbruch()) return false;
  h.bilder = pngs_zaehlen(befehle.roh());
  return true;
}

bool KiLauf::hochskalieren(KiHaeppchen& h) {
  const KiBefehle& befehle = *h.befehle;
  ui_.status_setzen(T("st_haeppchen_ki", {{"nr", h.nr}, {"faktor", e_.faktor}, {"modell", e_.modell}}));
  const bool hochskaliert = _realesrgan_ausfuehren(
      ui_, auftrag_.prozess, uhr_, realesrgan_, befehle.roh(), befehle.ki(), e_.modell, e_.faktor, h.bilder,
      band(h, 0.1, 0.85), als_int(h.erstes_bild), als_int(gesamt_geschaetzt_), h.sperre, std::max(0, e_.gpu));
  if (!hochskaliert) platte_pruefen(befehle.ki());
  return hochskaliert && !abbruch();
}

bool KiLauf::kodieren(KiHaeppchen& h) {
  const KiBefehle& befehle = *h.befehle;
  ui_.status_setzen(T("st_haeppchen_enkodiere", {{"nr", h.nr}}));
  const fs::path segment = ki_segment_datei(h.arbeit, h.nr);
  const bool kodiert =
      _ffmpeg_ausfuehren(ui_, auftrag_.prozess, quell_dauer_, uhr_, befehle.kodierung(h.nr),
                         band(h, 0.85, 1.0), static_cast<double>(h.bilder) / fps_wert_, h.sperre);
  if (!kodiert) platte_pruefen(segment.parent_path());
  if (!kodiert || abbruch()) return false;
  _pngs_loeschen(befehle.roh());
  _pngs_loeschen(befehle.ki());
  return true;
}

bool KiLauf::eintragen(KiHaeppchen& h) {
  const fs::path segment = ki_segment_datei(temp_, h.nr);
  const double sekunden = std::chrono::duration<double>(uhr_.jetzt() - h.beginn).count();
  if (anspruch_) {
    // A worker's chunk counts only once it is recorded: the segment goes to its place and to the
    // disk, then the record. A claim that others broke meanwhile (this worker seemed dead)
    // leaves the chunk to them.
    if (!anspruch_->noch_meiner() || vermerkt_.count(h.nr) || fs::exists(ki_vermerk_datei(temp_, h.nr))) {
      ui_.protokoll_schreiben(T("log_haeppchen_vergeben", {{"nr", h.nr}}));
      return true;
    }
    if (h.bilder > 0) {
      fs::rename(ki_segment_datei(h.arbeit, h.nr), segment);
      if (!plattform::auf_platte_sichern(segment))
        throw fs::filesystem_error("cannot write the segment to the disk", segment,
                                   std::error_code(EIO, std::generic_category()));
    }
    if (!ki_vermerk_schreiben(temp_, h.nr, {h.bilder, sekunden}))
      ui_.protokoll_schreiben(T("log_haeppchen_vergeben", {{"nr", h.nr}}));
    else
      ++erledigt_;
    return true;
  }
  // Recorded only once the segment is on the disk: a power cut cannot leave a record of a
  // segment whose data never got there.
  if (h.bilder > 0 && vermerken_an_ && !plattform::auf_platte_sichern(segment)) vermerken_an_ = false;
  vermerkt_[h.nr] = {h.bilder, sekunden};
  if (vermerken_an_) {
    try {
      ki_vermerk_schreiben(temp_, h.nr, {h.bilder, sekunden}, true);
    } catch (const std::exception& fehler) {
      vermerken_an_ = false;
      ui_.protokoll_schreiben(T("log_vermerk_fehler", {{"fehler", fehler}}));
    }
  }
  ++erledigt_;
  return true;
}

bool KiLauf::haeppchen() {
  while (!abbruch()) {
    std::optional<KiHaeppchen> h = naechstes();
    if (!h) return true;
    const bool gut =
        extrahieren(*h) && (h->bilder == 0 || (hochskalieren(*h) && kodieren(*h))) && eintragen(*h);
    anspruch_.reset();
    if (!gut) return false;
  }
  return true;
}

bool KiLauf::fuegen_und_pruefen() {
  // The segments up to the end of the source, each recorded.
  const KiOrdnerStand stand = ki_stand_aus(vermerkt_, manifest_);
  segmente_.clear();
  start_frame_ = 0;
  for (std::size_t nr = 1; stand.ende && nr <= *stand.ende; ++nr) {
    const long long bilder = vermerkt_.at(nr).bilder;
    if (bilder == 0) break;
    segmente_.push_back(ki_segment_datei(temp_, nr));
    start_frame_ += bilder;
  }
  if (segmente_.empty()) {
    ui_.protokoll_schreiben(T("log_keine_bilder"));
    return false;
  }
  // From here a failure keeps the folder: the records say that only the join remains.
  beim_fuegen_ = true;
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

// The log line of an exception that ended a job's steps.
void unerwartet(Oberflaeche& ui, const std::exception* fehler) {
  if (fehler)
    ui.protokoll_schreiben(T("log_unerwartet", {{"fehler", *fehler}}));
  else
    ui.protokoll_schreiben(T("log_unerwartet", {{"fehler", "?"}}));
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
    unerwartet(ui, &fehler);
    erfolg = false;
    try {
      lauf.platte_pruefen(lauf.ausgabe_ordner());
    } catch (...) {
    }
  } catch (...) {
    unerwartet(ui, nullptr);
    erfolg = false;
  }
  if (erfolg || !lauf.behalten()) lauf.aufraeumen();
  auftrag._abschliessen(ziel, erfolg, lauf.warnung());
}

KiManifest ki_ordner_anlegen(const fs::path& ordner, const AuftragsEinstellungen& e, const AuftragsZiel& ziel,
                             const std::string& auftrag) {
  KiManifest m = ki_manifest_fuer(e, ziel);
  m.auftrag = auftrag;
  fs::create_directories(ordner);
  for (const char* teil : {"segmente", KI_VERMERK_ORDNER, KI_ANSPRUCH_ORDNER, KI_TEILE_ORDNER})
    fs::create_directories(ordner / teil);
  if (!plattform::DateiSperre::nehmen(ordner / KI_SPERRE_NAME))
    throw fs::filesystem_error("cannot create the job folder's lock", ordner / KI_SPERRE_NAME,
                               std::error_code(EACCES, std::generic_category()));
  ki_manifest_schreiben(ordner, m);
  return m;
}

void _ki_ordner_arbeiten(Auftrag& auftrag, const fs::path& ffmpeg, const fs::path& realesrgan,
                         const AuftragsEinstellungen& e, const AuftragsZiel& ziel, KiOrdnerArbeit arbeit) {
  Oberflaeche& ui = auftrag.ui();
  const std::optional<fs::path> ohne_probe;
  KiLauf lauf(auftrag, ffmpeg, realesrgan, e, ziel, ohne_probe);
  bool erfolg = false;
  try {
    lauf.ordner_uebernehmen(std::move(arbeit), true);
    erfolg = lauf.haeppchen();
  } catch (const std::exception& fehler) {
    unerwartet(ui, &fehler);
  } catch (...) {
    unerwartet(ui, nullptr);
  }
  lauf.anspruch_freigeben();
  auftrag._abschliessen_ohne_ausgabe(erfolg, T("st_arbeiter_fertig", {{"n", lauf.erledigt()}}));
}

void _ki_ordner_fuegen(Auftrag& auftrag, const fs::path& ffmpeg, const AuftragsEinstellungen& e,
                       const AuftragsZiel& ziel, const std::optional<fs::path>& ffprobe,
                       KiOrdnerArbeit arbeit) {
  Oberflaeche& ui = auftrag.ui();
  const fs::path ohne_ki;
  KiLauf lauf(auftrag, ffmpeg, ohne_ki, e, ziel, ffprobe);
  bool erfolg = false;
  try {
    lauf.ordner_uebernehmen(std::move(arbeit), false);
    erfolg = lauf.fuegen_und_pruefen();
  } catch (const std::exception& fehler) {
    unerwartet(ui, &fehler);
  } catch (...) {
    unerwartet(ui, nullptr);
  }
  if (erfolg || !lauf.behalten()) lauf.aufraeumen();
  auftrag._abschliessen(ziel, erfolg, lauf.warnung());
}

}  // namespace zivi
