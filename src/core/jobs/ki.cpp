#include "jobs/ki.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "basis/optionen.h"
#include "basis/plattform.h"
#include "basis/text_werte.h"
#include "basis/texte.h"
#include "jobs/ausgabe_pruefung.h"
#include "jobs/encoder_argumente.h"
#include "jobs/realesrgan_lauf.h"
#include "planning/encoder_familien.h"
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

// The numbered frames in `ordner` as FFmpeg's pattern: a '%' in the folder's path is doubled, so
// that only the frame number is read as one.
std::string bilder_muster(const fs::path& ordner) {
  const std::string name = "frame_%08d.png";
  const std::string voll = pfad_text(ordner / name);
  std::string muster;
  for (char c : voll.substr(0, voll.size() - name.size())) {
    muster += c;
    if (c == '%') muster += '%';
  }
  return muster + name;
}

// Tile sizes in order of their need of memory: 0, the tool's own choice, counts as the largest.
int kachel_rang(int kachel) { return kachel > 0 ? kachel : INT_MAX; }

}  // namespace

int ki_kachel_lesen(const fs::path& ordner) {
  std::ifstream datei(ordner / KI_KACHEL_DATEI);
  int kachel = 0;
  if (!(datei >> kachel) || kachel < KI_KACHEL_MIN || kachel > KI_KACHEL_MAX) return 0;
  return kachel;
}

void ki_kachel_schreiben(const fs::path& ordner, int kachel) {
  const fs::path datei = ordner / KI_KACHEL_DATEI;
  fs::path teil = datei;
  teil += "." + std::to_string(plattform::prozess_id()) + ".teil";
  {
    std::ofstream aus(teil, std::ios::binary | std::ios::trunc);
    aus << kachel << "\n";
    if (!aus.flush()) return;
  }
  // Never over a smaller one that another worker wrote meanwhile.
  if (const int da = ki_kachel_lesen(ordner); da > 0 && da <= kachel) {
    std::error_code ec;
    fs::remove(teil, ec);
    return;
  }
  std::error_code ec;
  fs::rename(teil, datei, ec);
  if (ec) fs::remove(teil, ec);
}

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

bool ki_ueberlappt(const AuftragsEinstellungen& e, long long chunk_n) {
  return e.ueberlappen && std::max(1LL, chunk_n) <= std::max(1, e.chunk_n);
}

fs::path ki_haeppchen_ordner(const fs::path& temp, std::size_t nr) {
  char name[32];
  std::snprintf(name, sizeof name, "%05zu", nr);
  return temp / KI_TEILE_ORDNER / name;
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
  vf_extrakt_ = verbunden(kette, ",");
  if (quelle_da && e.quell_info->hdr) vf_nach_ = "," + std::string(ZSCALE_HDR_ZU_SDR);
  // Where the constant rate's frames lie: frame n of the whole video on tick erster_takt_ + n of
  // the rate's grid (ticks counted from the container's start), the first where the picture's
  // first frame lies. A picture that starts late (Matroska with AAC: 0.023 s) starts on a later
  // tick, not with a copy of its first frame.
  const double rate = zaehler_ / nenner_;
  const double erster = quelle_da ? e.quell_info->bild_start * rate : 0.0;
  if (std::isfinite(erster) && erster > 0 && erster < static_cast<double>(FRAMES_HOECHSTENS))
    erster_takt_ = std::llround(erster);
  if (std::isfinite(rate) && rate > 1) vorlauf_ = std::min(static_cast<long long>(std::ceil(rate)), 1000LL);
}

std::vector<std::string> KiBefehle::extraktion(long long start_frame) const {
  // The input is sought a second before the chunk's first tick, and on a tick, so that the fps
  // filter lays the frames on the grid the whole video has, whatever the timestamps' precision
  // (Matroska's milliseconds); trim starts at the chunk's first tick, and the frames are written
  // as they come (no second resampling that would copy one to fill the time before it).
  const long long takt = erster_takt_ + start_frame;
  const long long vorlauf = std::min(takt, vorlauf_);
  const std::string filter =
      vf_extrakt_ + ",trim=start_pts=" + std::to_string(vorlauf) + ",setpts=PTS-STARTPTS" + vf_nach_;
  return {ff_,
          "-y",
          "-hide_banner",
          "-ss",
          sekunden_text(static_cast<double>(takt - vorlauf) * nenner_ / zaehler_),
          "-i",
          werkzeug_pfad(e_.eingabe_datei),
          "-vf",
          filter,
          "-fps_mode",
          "passthrough",
          "-frames:v",
          std::to_string(chunk_n_),
          bilder_muster(roh()),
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
                                     bilder_muster(ki()),
                                     "-vf",
                                     "scale=" + std::to_string(ziel_.breite) + ":" +
                                         std::to_string(ziel_.hoehe) + ":flags=lanczos" + scharf +
                                         e_.farben.vf_zusatz};
  const auto geraet = geraet_argumente(ziel_.encoder, e_.gpu);
  befehl.insert(befehl.begin() + 3, geraet.begin(), geraet.end());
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
  std::optional<KiBefehle> befehle;      // its commands, in its folder
  std::unique_ptr<KiAnspruch> anspruch;  // a worker's claim on it, held until it is recorded
  const plattform::DateiSperre* sperre = nullptr;
  int bilder = 0;  // extracted
  Uhr::Zeitpunkt beginn{};
};

// The steps of a chunk: extraction, Real-ESRGAN, encode.
enum KiSchritt { KI_EXTRAKTION = 0, KI_HOCHSKALIERUNG = 1, KI_KODIERUNG = 2 };
// Each step's share of a chunk's part of the bar.
constexpr std::array<double, 3> KI_SCHRITT_ANTEIL = {0.10, 0.75, 0.15};

// The bar while the steps of three chunks run at once. Each step reports how far it has got in
// its chunk; the bar is the frames every step has finished, weighted by the step's share, so it
// follows the step that lags and never moves back. Once the steps stop (a failure or a cancel),
// they write nothing more: the job fails once, with the step that failed.
class KiGemeinsameAnzeige {
 public:
  KiGemeinsameAnzeige(Oberflaeche& ui, long long gesamt, long long chunk_n)
      : ui_(ui),
        gesamt_(static_cast<double>(std::max(1LL, gesamt))),
        chunk_n_(static_cast<double>(chunk_n)) {}

  void beginnen(KiSchritt schritt, long long erstes_bild) {
    std::lock_guard lock(mutex_);
    if (!begonnen_) {
      begonnen_ = true;
      for (auto& f : fertig_) f = static_cast<double>(erstes_bild);
    }
    erstes_[schritt] = static_cast<double>(erstes_bild);
    fertig_[schritt] = std::max(fertig_[schritt], erstes_[schritt]);
    if (schritt == KI_HOCHSKALIERUNG) ki_aktiv_ = true;
    zeigen();
  }
  // `anteil`: 0 to 1 of the step's current chunk.
  void melden(KiSchritt schritt, double anteil) {
    std::lock_guard lock(mutex_);
    fertig_[schritt] = std::max(fertig_[schritt], erstes_[schritt] + std::clamp(anteil, 0.0, 1.0) * chunk_n_);
    zeigen();
  }
  void fertig(KiSchritt schritt) {
    std::lock_guard lock(mutex_);
    fertig_[schritt] = std::max(fertig_[schritt], erstes_[schritt] + chunk_n_);
    if (schritt == KI_HOCHSKALIERUNG) ki_aktiv_ = false;
    zeigen();
  }
  // The status line belongs to Real-ESRGAN while it runs, else to the step that reports.
  bool status_frei(KiSchritt schritt) const {
    std::lock_guard lock(mutex_);
    return !still_ && (schritt == KI_HOCHSKALIERUNG || !ki_aktiv_);
  }
  void verstummen() {
    std::lock_guard lock(mutex_);
    still_ = true;
  }
  bool still() const {
    std::lock_guard lock(mutex_);
    return still_;
  }

 private:
  void zeigen() {
    double bilder = 0;
    for (int s = 0; s < 3; ++s) bilder += KI_SCHRITT_ANTEIL[s] * fertig_[s];
    const double wert = std::min(bilder / gesamt_, 1.0) * 95.0;
    if (wert <= gezeigt_) return;
    gezeigt_ = wert;
    ui_.fortschritt_setzen(wert);
  }

  mutable std::mutex mutex_;
  Oberflaeche& ui_;
  const double gesamt_, chunk_n_;
  std::array<double, 3> erstes_{}, fertig_{};
  bool begonnen_ = false, ki_aktiv_ = false, still_ = false;
  double gezeigt_ = 0;
};

// What one of the overlapping steps shows: its log lines, its status while it holds the status
// line, and its progress, which goes to the shared bar.
class KiSchrittOberflaeche final : public Oberflaeche {
 public:
  KiSchrittOberflaeche(Oberflaeche& ui, KiGemeinsameAnzeige& anzeige, KiSchritt schritt)
      : ui_(ui), anzeige_(anzeige), schritt_(schritt) {}

  void _ui(std::function<void()> funktion) override { ui_._ui(std::move(funktion)); }
  void status_setzen(const std::string& text) override {
    if (anzeige_.status_frei(schritt_)) ui_.status_setzen(text);
  }
  void fortschritt_setzen(double wert) override { anzeige_.melden(schritt_, wert); }
  void protokoll_schreiben(const std::string& text) override {
    if (!anzeige_.still()) ui_.protokoll_schreiben(text);
  }
  void protokoll_leeren() override { ui_.protokoll_leeren(); }
  void temperatur_anzeigen(const std::string& text, TempFarbe farbe) override {
    ui_.temperatur_anzeigen(text, farbe);
  }
  void info_dialog(const std::string& titel, const std::string& text) override {
    ui_.info_dialog(titel, text);
  }
  void warnung_dialog(const std::string& titel, const std::string& text) override {
    ui_.warnung_dialog(titel, text);
  }
  void fehler_dialog(const std::string& titel, const std::string& text) override {
    ui_.fehler_dialog(titel, text);
  }
  bool ja_nein_dialog(const std::string& titel, const std::string& text) override {
    return ui_.ja_nein_dialog(titel, text);
  }
  std::optional<fs::path> oeffnen_dialog(const std::string& titel,
                                         const std::vector<Dateityp>& typen) override {
    return ui_.oeffnen_dialog(titel, typen);
  }
  std::optional<fs::path> speichern_dialog(const std::string& titel, const std::vector<Dateityp>& typen,
                                           const fs::path& vorschlag,
                                           const std::string& standard_endung) override {
    return ui_.speichern_dialog(titel, typen, vorschlag, standard_endung);
  }

 private:
  Oberflaeche& ui_;
  KiGemeinsameAnzeige& anzeige_;
  const KiSchritt schritt_;
};

// Where a step runs its tool: the interface it reports to, the slot of its child, whether the
// guard may hold that child, and (overlapping) the shared bar. One after the other, all steps
// share the job's slot and its interface.
struct KiBahn {
  Oberflaeche& ui;
  ProzessSlot& slot;
  Bewachung bewachung = Bewachung::ja;
  KiGemeinsameAnzeige* anzeige = nullptr;
};

// A chunk on its way through the overlapping steps, with its place in the order of extraction.
struct KiFolge {
  std::size_t folge = 0;
  KiHaeppchen haeppchen;
};

// The hand-over of a chunk from the extraction to Real-ESRGAN's runs. The giver waits until a
// taker has taken it, so that no step runs more than one chunk ahead of the next: the frames on
// the disk stay within what the chunk length was chosen for.
class KiUebergabe {
 public:
  // False when the steps stopped meanwhile (the chunk is dropped).
  bool geben(KiFolge h) {
    std::unique_lock lock(mutex_);
    wechsel_.wait(lock, [&] { return !fach_ || halt_; });
    if (halt_) return false;
    fach_.emplace(std::move(h));
    wechsel_.notify_all();
    wechsel_.wait(lock, [&] { return !fach_ || halt_; });
    if (fach_) fach_.reset();
    return !halt_;
  }
  // The next chunk; nothing once the giver has ended or the steps have stopped.
  std::optional<KiFolge> nehmen() {
    std::unique_lock lock(mutex_);
    wechsel_.wait(lock, [&] { return fach_ || ende_ || halt_; });
    if (halt_ || !fach_) return std::nullopt;
    std::optional<KiFolge> h = std::move(fach_);
    fach_.reset();
    wechsel_.notify_all();
    return h;
  }
  void beenden() {
    std::lock_guard lock(mutex_);
    ende_ = true;
    wechsel_.notify_all();
  }
  void anhalten() {
    std::lock_guard lock(mutex_);
    halt_ = true;
    wechsel_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wechsel_;
  std::optional<KiFolge> fach_;
  bool ende_ = false, halt_ = false;
};

// The hand-over from Real-ESRGAN's runs to the encode: the chunks in the order they were
// extracted, whatever order the runs finish them in. A run waits until the encode has taken its
// chunk, so that none gets more than one chunk ahead. From a chunk that failed on (its place,
// see begrenzen), nothing passes any more; the chunks before it still do.
class KiReihe {
 public:
  explicit KiReihe(std::size_t geber) : geber_(std::max<std::size_t>(1, geber)) {}
  std::size_t geber() const { return geber_; }

  // False when the chunk does not pass (it lies at or beyond the limit).
  bool geben(std::size_t folge, KiHaeppchen h) {
    std::unique_lock lock(mutex_);
    wechsel_.wait(lock, [&] { return (naechste_ == folge && !fach_) || folge >= grenze_; });
    if (folge >= grenze_) return false;
    fach_.emplace(std::move(h));
    wechsel_.notify_all();
    wechsel_.wait(lock, [&] { return !fach_ || folge >= grenze_; });
    if (!fach_) return true;
    fach_.reset();
    return false;
  }
  // The next chunk in order, its place in `folge`; nothing once every giver has ended or the
  // next one lies at the limit.
  std::optional<KiHaeppchen> nehmen(std::size_t& folge) {
    std::unique_lock lock(mutex_);
    wechsel_.wait(lock, [&] { return fach_ || naechste_ >= grenze_ || beendet_ >= geber_; });
    if (!fach_ || naechste_ >= grenze_) return std::nullopt;
    std::optional<KiHaeppchen> h = std::move(fach_);
    fach_.reset();
    folge = naechste_++;
    wechsel_.notify_all();
    return h;
  }
  // One giver has ended.
  void beenden() {
    std::lock_guard lock(mutex_);
    ++beendet_;
    wechsel_.notify_all();
  }
  // Nothing from `folge` on passes.
  void begrenzen(std::size_t folge) {
    std::lock_guard lock(mutex_);
    grenze_ = std::min(grenze_, folge);
    wechsel_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wechsel_;
  std::optional<KiHaeppchen> fach_;
  const std::size_t geber_;
  std::size_t naechste_ = 0, beendet_ = 0, grenze_ = SIZE_MAX;
};

// One AI job on its worker thread: its folder, its record and how far it got. The window's job
// runs in three steps: preparing (or continuing) the folder, the chunk loop, the join with its
// check. A worker on a shared folder runs the chunk loop only, a join of one the join only.
class KiFliessband;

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
  // The chunk loop; false when a step failed or a cancel came (straight to the cleanup). With the
  // overlap, three chunks at once, else one after the other.
  bool haeppchen();
  // The join of the finished segments and the output check; true when the output was written.
  bool fuegen_und_pruefen();
  // After a failed step: the disk's part in it, when it has one.
  void platte_pruefen(const fs::path& ordner) { platte_pruefen(ordner, ui_); }
  void platte_pruefen(const fs::path& ordner, Oberflaeche& ui);
  // Removes the folder (the record first, while the lock is held).
  void aufraeumen();
  // After a cancelled join of a shared folder: the folder as the join found it (its list of
  // segments goes), for a later join.
  void fuegen_zuruecknehmen();
  // After a failed join (not a cancel): keeps the folder with its finished segments and record,
  // names it in the log and drops the lock, so that a later start joins them. False (nothing
  // kept) when the job did not get to the join or has no record.
  bool behalten();

  const fs::path& ausgabe_ordner() const { return ausgabe_ordner_; }
  const std::string& warnung() const { return warnung_; }
  std::size_t erledigt() const { return erledigt_; }

 private:
  // How many Real-ESRGAN runs work at once with the overlap: the settings' number per card, as
  // far as the folder's chunk length leaves room for them on the disk.
  std::size_t ki_laeufe() const {
    const int pro_gpu = std::clamp(e_.pro_gpu, 1, KI_PRO_GPU_MAX);
    const long long platz = std::max(1, e_.chunk_n) * (1LL + pro_gpu) / chunk_n_ - 1;
    return static_cast<std::size_t>(std::clamp<long long>(platz, 1, pro_gpu));
  }
  // The tile size for the next run: the job's, or a smaller one that the folder holds (another
  // worker, or an earlier start, ran out of the card's memory).
  int kachel_jetzt();
  // After a run at `kachel` ran out of memory: the next smaller size, for the rest of the job and
  // in the folder; false when `kachel` is the smallest already.
  bool kachel_verkleinern(int kachel, std::size_t nr, Oberflaeche& ui);
  friend class KiFliessband;
  bool abbruch() const { return auftrag_.abbrechen_gewuenscht.load(); }
  // The job's record: a record that cannot be written costs only the chance to continue: the
  // job goes on without one.
  void vermerken();
  // The chunk length's consequences: the commands, the frame estimate, the log lines.
  void planen();
  // The next chunk to do: for the window's job the first without a record that no step holds,
  // for a worker one it has claimed; nothing when none is left (or `halt` says so).
  std::optional<KiHaeppchen> naechstes(const std::function<bool()>& halt);
  // A chunk's part of the bar for a step, from `a` to `b` of its share; overlapping, the step's
  // own share of its chunk (the shared bar places it).
  Bereich band(const KiHaeppchen& h, double a, double b) const;
  Bereich bereich(const KiBahn& bahn, KiSchritt schritt, const KiHaeppchen& h, double a, double b) const;
  // The steps of one chunk, each true when it succeeded.
  bool extrahieren(KiHaeppchen& h, const KiBahn& bahn);
  bool hochskalieren(KiHaeppchen& h, const KiBahn& bahn);
  bool kodieren(KiHaeppchen& h, const KiBahn& bahn);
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
  std::size_t erledigt_ = 0;                   // chunks this worker recorded
  // Overlapping: `vermerkt_` and the chunks taken but not yet recorded, shared by the steps.
  std::mutex stand_mutex_;
  std::condition_variable stand_wechsel_;
  std::set<std::size_t> unterwegs_;
  bool ueberlappen_ = false;
  std::vector<fs::path> segmente_;
  long long start_frame_ = 0;
  bool alle_haeppchen_ = false;  // a continued job whose last chunk is done already
  bool beim_fuegen_ = false;     // every chunk is done; the join has begun
  long long chunk_n_ = 1;
  std::optional<KiBefehle> befehle_;
  double fps_wert_ = 0;
  long long gesamt_geschaetzt_ = 1;
  std::string warnung_;  // what the output check found
  std::atomic<int> kachel_{0};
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

void KiLauf::platte_pruefen(const fs::path& ordner, Oberflaeche& ui) {
  if (abbruch()) return;
  if (auto text = ordner_diagnose(ordner, ausgabe_ordner_, frame_bytes_)) ui.protokoll_schreiben(*text);
}

void KiLauf::ordner_vorbereiten() {
  fs::create_directories(temp_ / "roh");
  fs::create_directories(temp_ / "ki");
  fs::create_directories(temp_ / "segmente");

  // The job's record: whoever holds the lock works here (and the job's tools with it); the
  // manifest tells a later start what this folder holds.
  if (rest_) {
    // The chunks that were on their way when the job ended are done again.
    std::error_code ec;
    fs::remove_all(temp_ / KI_TEILE_ORDNER, ec);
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
    // recorded after a missing one, each checked as those before it: a record whose segment is
    // missing or unsound goes, and its chunk is done again.
    if (vermerken_an_) vermerkt_ = ki_vermerke_lesen(temp_, manifest_.chunk_n).value_or(vermerkt_);
    for (auto it = vermerkt_.upper_bound(gut); it != vermerkt_.end() && !abbruch();) {
      if (it->second.bilder == 0 ||
          ki_segment_pruefen(ffprobe_.value_or(fs::path()), ki_segment_datei(temp_, it->first),
                             it->second.bilder, uhr_, &auftrag_.prozess)) {
        ++it;
        continue;
      }
      ui_.protokoll_schreiben(T("log_segment_unbrauchbar", {{"nr", it->first}}));
      fs::remove(ki_vermerk_datei(temp_, it->first), ec);
      fs::remove(ki_segment_datei(temp_, it->first), ec);
      it = vermerkt_.erase(it);
    }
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
  kachel_ = e_.kachel;
  ueberlappen_ = ki_ueberlappt(e_, chunk_n_);
  befehle_.emplace(ffmpeg_, e_, ziel_, temp_, chunk_n_);
  fps_wert_ = befehle_->fps();
  // Cut towards zero, at least 1; a duration or rate that is not a usable number counts as 1.
  const double geschaetzt = quell_bilder(e_.quell_info);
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
  if (const auto zeile = encoder_protokoll(ziel_.encoder); !zeile.empty()) ui_.protokoll_schreiben(zeile);
}

std::optional<KiHaeppchen> KiLauf::naechstes(const std::function<bool()>& halt) {
  KiHaeppchen h;
  if (suche_) {
    h.anspruch = suche_->nehmen(halt);
    if (!h.anspruch) return std::nullopt;
    h.nr = h.anspruch->nr();
    h.arbeit = h.anspruch->arbeit();
    h.sperre = h.anspruch->sperre();
  } else {
    std::vector<std::size_t> offen;
    {
      std::lock_guard lock(stand_mutex_);
      for (std::size_t nr : ki_stand_aus(vermerkt_, manifest_).fehlend())
        if (!unterwegs_.count(nr)) offen.push_back(nr);
    }
    if (offen.empty()) return std::nullopt;
    h.nr = offen.front();
    h.arbeit = temp_;
    h.sperre = sperre_.get();
    if (ueberlappen_) {
      // Each chunk on its way has a folder of its own.
      h.arbeit = ki_haeppchen_ordner(temp_, h.nr);
      std::error_code ec;
      fs::remove_all(h.arbeit, ec);
      for (const char* teil : {"roh", "ki", "segmente"}) fs::create_directories(h.arbeit / teil);
    }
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

Bereich KiLauf::bereich(const KiBahn& bahn, KiSchritt schritt, const KiHaeppchen& h, double a,
                        double b) const {
  if (!bahn.anzeige) return band(h, a, b);
  bahn.anzeige->beginnen(schritt, h.erstes_bild);
  return {0.0, 1.0};
}

bool KiLauf::extrahieren(KiHaeppchen& h, const KiBahn& bahn) {
  const KiBefehle& befehle = *h.befehle;
  _pngs_loeschen(befehle.roh());
  _pngs_loeschen(befehle.ki());
  h.beginn = uhr_.jetzt();
  bahn.ui.status_setzen(T("st_haeppchen_extrahiere", {{"nr", h.nr}}));
  const Bereich b = bereich(bahn, KI_EXTRAKTION, h, 0.0, 0.1);
  const bool extrahiert =
      _ffmpeg_ausfuehren(bahn.ui, bahn.slot, quell_dauer_, uhr_, befehle.extraktion(h.erstes_bild), b,
                         static_cast<double>(chunk_n_) / fps_wert_, h.sperre, bahn.bewachung);
  if (!extrahiert) platte_pruefen(befehle.roh(), bahn.ui);
  if (!extrahiert || abbruch()) return false;
  h.bilder = pngs_zaehlen(befehle.roh());
  if (bahn.anzeige) bahn.anzeige->fertig(KI_EXTRAKTION);
  return true;
}

int KiLauf::kachel_jetzt() {
  const int ordner = ki_kachel_lesen(temp_);
  int jetzt = kachel_.load();
  while (ordner > 0 && kachel_rang(ordner) < kachel_rang(jetzt) &&
         !kachel_.compare_exchange_weak(jetzt, ordner)) {
  }
  return kachel_.load();
}

bool KiLauf::kachel_verkleinern(int kachel, std::size_t nr, Oberflaeche& ui) {
  const int kleiner = ki_kachel_kleiner(kachel);
  if (kleiner == 0) return false;
  // Another run may have made it smaller meanwhile: then that one said so.
  int jetzt = kachel;
  if (kachel_.compare_exchange_strong(jetzt, kleiner)) {
    ui.protokoll_schreiben(T("log_kachel_kleiner", {{"nr", nr}, {"kachel", kleiner}}));
    ki_kachel_schreiben(temp_, kleiner);
  }
  return true;
}

bool KiLauf::hochskalieren(KiHaeppchen& h, const KiBahn& bahn) {
  const KiBefehle& befehle = *h.befehle;
  bahn.ui.status_setzen(T("st_haeppchen_ki", {{"nr", h.nr}, {"faktor", e_.faktor}, {"modell", e_.modell}}));
  const Bereich b = bereich(bahn, KI_HOCHSKALIERUNG, h, 0.1, 0.85);
  bool hochskaliert = false;
  for (;;) {
    // A run that ran out of the card's memory goes again with half the tile size.
    const int kachel = kachel_jetzt();
    bool speicher_voll = false;
    hochskaliert =
        _realesrgan_ausfuehren(bahn.ui, bahn.slot, uhr_, realesrgan_, befehle.roh(), befehle.ki(), e_.modell,
                               e_.faktor, h.bilder, b, als_int(h.erstes_bild), als_int(gesamt_geschaetzt_),
                               h.sperre, std::max(0, e_.gpu), {kachel, e_.faeden, &speicher_voll});
    if (hochskaliert || !speicher_voll || abbruch() || bahn.slot.abgebrochen() ||
        !kachel_verkleinern(kachel, h.nr, bahn.ui))
      break;
    _pngs_loeschen(befehle.ki());
  }
  if (!hochskaliert) platte_pruefen(befehle.ki(), bahn.ui);
  if (!hochskaliert || abbruch()) return false;
  if (bahn.anzeige) bahn.anzeige->fertig(KI_HOCHSKALIERUNG);
  return true;
}

bool KiLauf::kodieren(KiHaeppchen& h, const KiBahn& bahn) {
  const KiBefehle& befehle = *h.befehle;
  bahn.ui.status_setzen(T("st_haeppchen_enkodiere", {{"nr", h.nr}}));
  const fs::path segment = ki_segment_datei(h.arbeit, h.nr);
  const Bereich b = bereich(bahn, KI_KODIERUNG, h, 0.85, 1.0);
  const bool kodiert =
      _ffmpeg_ausfuehren(bahn.ui, bahn.slot, quell_dauer_, uhr_, befehle.kodierung(h.nr), b,
                         static_cast<double>(h.bilder) / fps_wert_, h.sperre, bahn.bewachung);
  if (!kodiert) platte_pruefen(segment.parent_path(), bahn.ui);
  if (!kodiert || abbruch()) return false;
  _pngs_loeschen(befehle.roh());
  _pngs_loeschen(befehle.ki());
  if (bahn.anzeige) bahn.anzeige->fertig(KI_KODIERUNG);
  return true;
}

bool KiLauf::eintragen(KiHaeppchen& h) {
  const fs::path segment = ki_segment_datei(temp_, h.nr);
  const double sekunden = std::chrono::duration<double>(uhr_.jetzt() - h.beginn).count();
  KiAnspruch* const anspruch = h.anspruch.get();
  if (anspruch) {
    // A worker's chunk counts only once it is recorded: the segment goes to its place and to the
    // disk, then the record. A claim that others broke meanwhile (this worker seemed dead)
    // leaves the chunk to them.
    if (!anspruch->noch_meiner() || vermerkt_.count(h.nr) || fs::exists(ki_vermerk_datei(temp_, h.nr))) {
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
  // A chunk worked in a folder of its own: its segment joins the others.
  if (h.arbeit != temp_ && h.bilder > 0) fs::rename(ki_segment_datei(h.arbeit, h.nr), segment);
  // Recorded only once the segment is on the disk: a power cut cannot leave a record of a
  // segment whose data never got there.
  if (h.bilder > 0 && vermerken_an_ && !plattform::auf_platte_sichern(segment)) vermerken_an_ = false;
  {
    std::lock_guard lock(stand_mutex_);
    vermerkt_[h.nr] = {h.bilder, sekunden};
  }
  if (vermerken_an_) {
    try {
      ki_vermerk_schreiben(temp_, h.nr, {h.bilder, sekunden}, true);
    } catch (const std::exception& fehler) {
      vermerken_an_ = false;
      ui_.protokoll_schreiben(T("log_vermerk_fehler", {{"fehler", fehler}}));
    }
  }
  ++erledigt_;
  if (h.arbeit != temp_) {
    std::error_code ec;
    fs::remove_all(h.arbeit, ec);
  }
  return true;
}

// The overlapping chunk loop. The calling thread extracts chunk N+1 while Real-ESRGAN upscales
// chunk N (with several runs per card, N and the chunks before it, each run on a chunk of its
// own) and FFmpeg encodes the segment of the oldest. Chunks pass from step to step in the order
// they were extracted (their place in it, `folge`); a step hands its chunk on only when the next
// step takes it, so the disk holds at most the extracted frames of one chunk, both kinds of each
// chunk at Real-ESRGAN and the upscaled frames of the one being encoded. The segments and their
// records come in order, as one after the other.
//
// A step that fails on a chunk stops every chunk after it (their children end) and starts none;
// the chunks before it go on through their steps and are recorded, as one after the other would
// have kept them. Then the job fails once: the logs go quiet with the first failure.
class KiFliessband {
 public:
  explicit KiFliessband(KiLauf& lauf)
      : lauf_(lauf),
        anzeige_(lauf.ui_, lauf.gesamt_geschaetzt_, lauf.chunk_n_),
        ui_ext_(lauf.ui_, anzeige_, KI_EXTRAKTION),
        ui_ki_(lauf.ui_, anzeige_, KI_HOCHSKALIERUNG),
        ui_kod_(lauf.ui_, anzeige_, KI_KODIERUNG),
        zur_kodierung_(lauf.ki_laeufe()) {
    for (std::size_t i = 0; i < zur_kodierung_.geber(); ++i)
      spuren_.push_back(
          std::make_unique<Spur>(i == 0 ? lauf.auftrag_.prozess : lauf.auftrag_.prozess_ki[i - 1]));
  }

  bool laufen() {
    std::vector<std::thread> ki_faeden;
    for (std::size_t i = 0; i < spuren_.size(); ++i) ki_faeden.emplace_back([this, i] { hochskalieren(i); });
    std::thread kodier_faden([this] { kodieren(); });
    extrahieren();
    zur_ki_.beenden();
    if (lauf_.abbruch()) scheitern(0, nullptr);
    for (auto& faden : ki_faeden) faden.join();
    kodier_faden.join();
    {
      std::lock_guard lock(lauf_.stand_mutex_);
      lauf_.unterwegs_.clear();
    }
    if (ausnahme_) std::rethrow_exception(ausnahme_);
    return !gescheitert_.load() && !lauf_.abbruch();
  }

 private:
  static constexpr std::size_t KEINE = SIZE_MAX;

  // Where a step runs its children, and the place of the chunk it works on now.
  struct Spur {
    explicit Spur(ProzessSlot& s) : slot(s) {}
    ProzessSlot& slot;
    std::atomic<std::size_t> folge{KEINE};
  };

  bool halt() const { return lauf_.abbruch() || gescheitert_.load(); }

  // The step on `spur` begins the chunk at `folge`; false when it lies beyond a failed one. The
  // place is set before the limit is read, and the limit before the places are (scheitern): one of
  // the two sees the other, so no child of a chunk beyond the limit runs on.
  bool betreten(Spur& spur, std::size_t folge) {
    spur.folge.store(folge);
    return folge < grenze_.load();
  }

  // The chunk at `folge` failed (or everything stops, at 0): nothing from it on goes further, the
  // children of the chunks after it end, the chunks before it go on.
  void scheitern(std::size_t folge, std::exception_ptr fehler) {
    {
      std::lock_guard lock(ausnahme_mutex_);
      if (fehler && !ausnahme_) ausnahme_ = fehler;
    }
    std::size_t alt = grenze_.load();
    while (folge < alt && !grenze_.compare_exchange_weak(alt, folge)) {
    }
    if (!gescheitert_.exchange(true)) anzeige_.verstummen();
    zur_ki_.anhalten();
    zur_kodierung_.begrenzen(folge);
    {
      std::lock_guard lock(lauf_.stand_mutex_);
      lauf_.stand_wechsel_.notify_all();
    }
    for (Spur* spur : alle_spuren())
      if (const std::size_t f = spur->folge.load(); f != KEINE && f > folge) beenden(spur->slot);
  }

  static void beenden(ProzessSlot& slot) {
    std::shared_ptr<Kindprozess> kind = slot.abbrechen();
    if (!kind || !kind->laeuft()) return;
    if (kind->angehalten()) kind->fortsetzen();
    kind->beenden();
  }

  std::vector<Spur*> alle_spuren() {
    std::vector<Spur*> alle = {&ext_spur_, &kod_spur_};
    for (auto& spur : spuren_) alle.push_back(spur.get());
    return alle;
  }

  // The first step, on the calling thread: the next chunk, its frames, on to Real-ESRGAN.
  void extrahieren() {
    const KiBahn bahn{ui_ext_, lauf_.auftrag_.prozess_extraktion, Bewachung::nein, &anzeige_};
    std::size_t folge = 0;
    try {
      while (!halt()) {
        std::optional<KiHaeppchen> h = naechstes_abwarten();
        if (!h) break;
        if (!betreten(ext_spur_, folge) || !lauf_.extrahieren(*h, bahn)) {
          scheitern(folge, nullptr);
          break;
        }
        // A short chunk is the end of the source: its record comes first, so that the next
        // search knows it.
        const bool ende = h->bilder < lauf_.chunk_n_;
        if (!zur_ki_.geben({folge++, std::move(*h)})) break;
        if (ende) {
          std::unique_lock lock(lauf_.stand_mutex_);
          lauf_.stand_wechsel_.wait(lock, [&] { return lauf_.unterwegs_.empty() || halt(); });
        }
      }
    } catch (...) {
      scheitern(folge, std::current_exception());
    }
  }

  // The next chunk to extract, taken as on its way; nothing when none is left. With nothing to
  // take while chunks are on their way, the end of the source may lie beyond them, or claims of
  // this worker hold the rest: asked again once one is recorded.
  std::optional<KiHaeppchen> naechstes_abwarten() {
    while (!halt()) {
      // The chunks on their way as the search begins: one recorded meanwhile may show that the
      // source goes on beyond them.
      std::size_t vorher = 0;
      {
        std::lock_guard lock(lauf_.stand_mutex_);
        vorher = lauf_.unterwegs_.size();
      }
      std::optional<KiHaeppchen> h = lauf_.naechstes([this] { return halt(); });
      std::unique_lock lock(lauf_.stand_mutex_);
      if (h) {
        lauf_.unterwegs_.insert(h->nr);
        return h;
      }
      if (vorher == 0) return std::nullopt;
      lauf_.stand_wechsel_.wait(lock, [&] { return lauf_.unterwegs_.size() < vorher || halt(); });
    }
    return std::nullopt;
  }

  // Real-ESRGAN's run number `i`: chunk after chunk, each handed on to the encode in its order.
  void hochskalieren(std::size_t i) {
    Spur& spur = *spuren_[i];
    const KiBahn bahn{ui_ki_, spur.slot, Bewachung::ja, &anzeige_};
    std::size_t folge = KEINE;
    try {
      while (std::optional<KiFolge> f = zur_ki_.nehmen()) {
        folge = f->folge;
        KiHaeppchen& h = f->haeppchen;
        if (!betreten(spur, folge)) break;
        if (h.bilder > 0) {
          if (!lauf_.hochskalieren(h, bahn)) {
            scheitern(folge, nullptr);
            break;
          }
          _pngs_loeschen(h.befehle->roh());
        }
        if (!zur_kodierung_.geben(folge, std::move(h))) break;
      }
    } catch (...) {
      scheitern(folge == KEINE ? 0 : folge, std::current_exception());
    }
    zur_kodierung_.beenden();
  }

  // The last step: the chunks' encodes and records, in their order.
  void kodieren() {
    // An NVENC encode works on the card and is held with Real-ESRGAN; a software encode is not.
    const KiBahn bahn{ui_kod_, lauf_.auftrag_.prozess_kodierung,
                      ist_hardware_encoder(lauf_.ziel_.encoder) ? Bewachung::ja : Bewachung::nein, &anzeige_};
    std::size_t folge = KEINE;
    try {
      while (std::optional<KiHaeppchen> h = zur_kodierung_.nehmen(folge)) {
        if (!betreten(kod_spur_, folge) || (h->bilder > 0 && !lauf_.kodieren(*h, bahn)) ||
            !lauf_.eintragen(*h)) {
          scheitern(folge, nullptr);
          return;
        }
        std::lock_guard lock(lauf_.stand_mutex_);
        lauf_.unterwegs_.erase(h->nr);
        lauf_.stand_wechsel_.notify_all();
      }
    } catch (...) {
      scheitern(folge == KEINE ? 0 : folge, std::current_exception());
    }
  }

  KiLauf& lauf_;
  KiGemeinsameAnzeige anzeige_;
  KiSchrittOberflaeche ui_ext_, ui_ki_, ui_kod_;
  KiUebergabe zur_ki_;
  KiReihe zur_kodierung_;
  Spur ext_spur_{lauf_.auftrag_.prozess_extraktion}, kod_spur_{lauf_.auftrag_.prozess_kodierung};
  std::vector<std::unique_ptr<Spur>> spuren_;  // one per Real-ESRGAN run
  std::atomic<std::size_t> grenze_{KEINE};     // the first chunk that failed
  std::atomic<bool> gescheitert_{false};
  std::mutex ausnahme_mutex_;
  std::exception_ptr ausnahme_;
};

bool KiLauf::haeppchen() {
  if (ueberlappen_) return KiFliessband(*this).laufen();
  const KiBahn bahn{ui_, auftrag_.prozess};
  while (!abbruch()) {
    std::optional<KiHaeppchen> h = naechstes([this] { return abbruch(); });
    if (!h) return true;
    const bool gut = extrahieren(*h, bahn) &&
                     (h->bilder == 0 || (hochskalieren(*h, bahn) && kodieren(*h, bahn))) && eintragen(*h);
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
  const std::vector<std::string> fuegen =
      KiBefehle(ffmpeg_, mit_mp4_ton(ffmpeg_, e_, ziel_, uhr_), ziel_, temp_, chunk_n_).fuegen();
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

void KiLauf::fuegen_zuruecknehmen() {
  std::error_code ec;
  if (befehle_) fs::remove(befehle_->liste(), ec);
  if (sperre_) sperre_->freigeben();
}

bool KiLauf::behalten() {
  if (abbruch() || !vermerken_an_ || temp_.empty()) return false;
  // A chunk failed: the segments recorded before it stay for a later start to go on from.
  std::size_t fertig = 0;
  for (const auto& [nr, vermerk] : vermerkt_)
    if (vermerk.bilder > 0) ++fertig;
  if (!beim_fuegen_ && fertig == 0) return false;
  std::error_code ec;
  _pngs_loeschen(temp_ / "roh");
  _pngs_loeschen(temp_ / "ki");
  fs::remove_all(temp_ / KI_TEILE_ORDNER, ec);
  if (befehle_) fs::remove(befehle_->liste(), ec);
  if (beim_fuegen_)
    ui_.protokoll_schreiben(
        T("log_ordner_behalten", {{"n", segmente_.size()}, {"ordner", pfad_text(temp_)}}));
  else
    ui_.protokoll_schreiben(
        T("log_ordner_behalten_haeppchen", {{"n", fertig}, {"ordner", pfad_text(temp_)}}));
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
  // A cancelled join is one that did not happen: the folder the workers filled stays whole.
  if (!erfolg && auftrag.abbrechen_gewuenscht.load())
    lauf.fuegen_zuruecknehmen();
  else if (erfolg || !lauf.behalten())
    lauf.aufraeumen();
  auftrag._abschliessen(ziel, erfolg, lauf.warnung());
}

}  // namespace zivi
