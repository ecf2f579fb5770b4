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

// A number of a frame-rate fraction, read the same way in every locale; 0 for bad text.
double zahl_lesen(std::string_view text) {
  double wert = 0;
  const char* ende = text.data() + text.size();
  if (std::from_chars(text.data(), ende, wert).ec != std::errc()) return 0;
  return wert;
}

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

std::string segment_liste(const std::vector<fs::path>& segmente) {
  std::string text;
  for (const auto& segment : segmente) {
    std::string pfad = pfad_text(segment);
    std::replace(pfad.begin(), pfad.end(), '\\', '/');
    std::string maskiert;
    for (char c : pfad) {
      if (c == '\'')
        maskiert += "'\\''";
      else
        maskiert += c;
    }
    text += "file '" + maskiert + "'\r\n";
  }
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
  const auto strich = fps_bruch_.find('/');
  zaehler_ = zahl_lesen(std::string_view(fps_bruch_).substr(0, strich));
  const std::string nenner_text = strich == std::string::npos ? "" : fps_bruch_.substr(strich + 1);
  nenner_ = nenner_text.empty() ? 1.0 : zahl_lesen(nenner_text);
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
                                     "-safe",
                                     "0",
                                     "-i",
                                     pfad_text(liste()),
                                     "-i",
                                     werkzeug_pfad(e_.eingabe_datei),
                                     "-map",
                                     "0:v",
                                     "-map",
                                     "1:a?",
                                     "-c:v",
                                     "copy"};
  const auto schluss =
      ausgabe_argumente(ziel_.encoder, e_.audio_kopieren, werkzeug_pfad(ziel_.schreib_datei()));
  befehl.insert(befehl.end(), schluss.begin(), schluss.end());
  return befehl;
}

void _ki_arbeiten(Auftrag& auftrag, const fs::path& ffmpeg, const fs::path& realesrgan,
                  const AuftragsEinstellungen& e, const AuftragsZiel& ziel,
                  const std::optional<fs::path>& ffprobe, KiReste reste) {
  Oberflaeche& ui = auftrag.ui();
  Uhr& uhr = auftrag.uhr();
  auto abbruch = [&] { return auftrag.abbrechen_gewuenscht.load(); };

  for (const auto& zeile : reste.meldungen) ui.protokoll_schreiben(zeile);
  std::optional<KiRest> rest = std::move(reste.passend);
  if (rest && !ffprobe && !rest->manifest.fertig.empty()) rest.reset();
  fs::path temp;
  std::shared_ptr<plattform::DateiSperre> sperre;
  if (rest) {
    temp = rest->ordner;
    sperre = rest->sperre;
  } else {
    temp = ki_temp_ordner(ziel.ziel);
    std::error_code ec;
    const fs::path basis = temp;
    for (int k = 2; fs::exists(temp, ec) && k < 1000; ++k) {
      temp = basis;
      temp += "_" + std::to_string(k);
    }
  }
  const fs::path roh = temp / "roh";
  const fs::path ki = temp / "ki";
  const fs::path seg_ordner = temp / "segmente";
  const fs::path ausgabe_ordner = temp.parent_path();
  const bool quelle_da = e.quell_info.vollstaendig();
  const double quell_dauer = quelle_da ? e.quell_info->dauer : 0.0;
  // Less free space than one upscaled frame needs counts as a full disk.
  double frame_bytes = 1024.0 * 1024.0;
  if (quelle_da)
    frame_bytes = std::max(frame_bytes, static_cast<double>(e.quell_info->breite) * e.quell_info->hoehe *
                                            KI_BYTES_PRO_PIXEL * e.faktor * e.faktor);

  // After a failed step: the disk's part in it, when it has one.
  auto platte_pruefen = [&](const fs::path& ordner) {
    if (abbruch()) return;
    if (auto text = ordner_diagnose(ordner, ausgabe_ordner, frame_bytes)) ui.protokoll_schreiben(*text);
  };

  bool erfolg = false;
  std::string warnung;  // what the output check found
  try {
    fs::create_directories(roh);
    fs::create_directories(ki);
    fs::create_directories(seg_ordner);

    // The job's record: whoever holds the lock works here; the manifest tells a later start
    // what this folder holds.
    // The job's record: whoever holds the lock works here (and the job's tools with it); the
    // manifest tells a later start what this folder holds. A record that cannot be written
    // costs only the chance to continue: the job goes on without one.
    KiManifest manifest;
    bool vermerken_an = true;
    auto vermerken = [&] {
      if (!vermerken_an) return;
      try {
        ki_manifest_schreiben(temp, manifest);
      } catch (const std::exception& fehler) {
        vermerken_an = false;
        ui.protokoll_schreiben(T("log_vermerk_fehler", {{"fehler", fehler}}));
      }
    };
    std::vector<fs::path> segmente;
    long long start_frame = 0;
    bool alle_haeppchen = false;  // a continued job whose last chunk is done already
    if (rest) {
      if (sperre) sperre->an_kinder_weitergeben();
      manifest = rest->manifest;
      ui.status_setzen(T("st_fortsetzung_pruefen"));
      const std::size_t gut = ki_segmente_pruefen(ffprobe.value_or(fs::path()), *rest, uhr, &auftrag.prozess);
      manifest.fertig.resize(gut);
      for (std::size_t i = 0; i < gut; ++i) segmente.push_back(ki_segment_datei(temp, i + 1));
      start_frame = manifest.bilder();
      alle_haeppchen = gut > 0 && manifest.fertig.back() < manifest.chunk_n;
      if (!abbruch()) {
        vermerken();
        ui.protokoll_schreiben(
            T(alle_haeppchen ? "log_fortsetzung_fuegen" : "log_fortsetzung", {{"ordner", pfad_text(temp)},
                                                                              {"n", gut},
                                                                              {"bilder", start_frame},
                                                                              {"nr", gut + 1},
                                                                              {"bild", start_frame + 1}}));
      }
    } else {
      sperre = plattform::DateiSperre::nehmen(temp / KI_SPERRE_NAME);
      if (sperre) sperre->an_kinder_weitergeben();
      manifest = ki_manifest_fuer(e, ziel);
      vermerken();
    }

    const std::string& modell = e.modell;
    const int faktor = e.faktor;
    const long long chunk_n = std::max(1LL, manifest.chunk_n);
    const KiBefehle befehle(ffmpeg, e, ziel, temp, chunk_n);
    const double fps_wert = befehle.fps();
    // Cut towards zero, at least 1; a duration or rate that is not a usable number counts as 1.
    const double geschaetzt = quell_dauer * fps_wert;
    long long gesamt_geschaetzt = 1;
    if (geschaetzt >= static_cast<double>(FRAMES_HOECHSTENS))
      gesamt_geschaetzt = FRAMES_HOECHSTENS;
    else if (geschaetzt >= 1)
      gesamt_geschaetzt = static_cast<long long>(geschaetzt);

    if (!e.vor_filter.empty())
      ui.protokoll_schreiben(T("log_vorverarbeitung", {{"filter", verbunden(e.vor_filter, ",")}}));
    if (quelle_da && e.quell_info->hdr) ui.protokoll_schreiben(T("log_hdr_tonemap"));
    ui.protokoll_schreiben(
        T("log_farbmodus",
          {{"modus", farbmodus_text(e.modus)}, {"chunk_n", chunk_n}, {"gesamt", gesamt_geschaetzt}}));

    const double gesamt_d = static_cast<double>(gesamt_geschaetzt);

    // The chunk loop; false when a step failed or a cancel came (straight to the cleanup).
    auto haeppchen = [&]() -> bool {
      while (!alle_haeppchen && !abbruch()) {
        const std::size_t nr = segmente.size() + 1;
        const double von = std::min(static_cast<double>(start_frame) / gesamt_d, 1.0) * 95.0;
        const double bis = std::min(static_cast<double>(start_frame + chunk_n) / gesamt_d, 1.0) * 95.0;
        const double w = bis - von;
        _pngs_loeschen(roh);
        _pngs_loeschen(ki);

        ui.status_setzen(T("st_haeppchen_extrahiere", {{"nr", nr}}));
        const std::vector<std::string> extraktion = befehle.extraktion(start_frame);
        const bool extrahiert =
            _ffmpeg_ausfuehren(ui, auftrag.prozess, quell_dauer, uhr, extraktion, {von, von + 0.1 * w},
                               static_cast<double>(chunk_n) / fps_wert);
        if (!extrahiert) platte_pruefen(roh);
        if (!extrahiert || abbruch()) return false;
        const int n_roh = pngs_zaehlen(roh);
        if (n_roh == 0) return true;

        ui.status_setzen(T("st_haeppchen_ki", {{"nr", nr}, {"faktor", faktor}, {"modell", modell}}));
        const bool hochskaliert = _realesrgan_ausfuehren(
            ui, auftrag.prozess, uhr, realesrgan, roh, ki, modell, faktor, n_roh,
            {von + 0.1 * w, von + 0.85 * w}, als_int(start_frame), als_int(gesamt_geschaetzt));
        if (!hochskaliert) platte_pruefen(ki);
        if (!hochskaliert || abbruch()) return false;

        ui.status_setzen(T("st_haeppchen_enkodiere", {{"nr", nr}}));
        const fs::path segment = ki_segment_datei(temp, nr);
        const std::vector<std::string> kodierung = befehle.kodierung(nr);
        const bool kodiert = _ffmpeg_ausfuehren(ui, auftrag.prozess, quell_dauer, uhr, kodierung,
                                                {von + 0.85 * w, bis}, static_cast<double>(n_roh) / fps_wert);
        if (!kodiert) platte_pruefen(seg_ordner);
        if (!kodiert || abbruch()) return false;

        segmente.push_back(segment);
        start_frame += n_roh;
        // Recorded only once the segment is on the disk: a power cut cannot leave a record of
        // a segment whose data never got there.
        if (vermerken_an && !plattform::auf_platte_sichern(segment)) vermerken_an = false;
        manifest.fertig.push_back(n_roh);
        vermerken();
        if (n_roh < chunk_n) return true;
      }
      return true;
    };

    if (haeppchen() && !abbruch()) {
      if (segmente.empty()) {
        ui.protokoll_schreiben(T("log_keine_bilder"));
      } else {
        if (static_cast<double>(start_frame) < 0.97 * gesamt_d)
          ui.protokoll_schreiben(
              T("log_zu_kurz", {{"fertig", start_frame},
                                {"gesamt", gesamt_geschaetzt},
                                {"pct", static_cast<double>(start_frame) / gesamt_d * 100.0}}));
        ui.status_setzen(T("st_zusammenfuegen", {{"n", segmente.size()}}));
        const fs::path liste = befehle.liste();
        {
          std::ofstream datei(liste, std::ios::binary | std::ios::trunc);
          datei << segment_liste(segmente);
          datei.flush();
          if (!datei) {
            const std::error_code grund(errno ? errno : EIO, std::generic_category());
            throw fs::filesystem_error("cannot write the concat list", liste, grund);
          }
        }
        const std::vector<std::string> fuegen = befehle.fuegen();
        erfolg = _ffmpeg_ausfuehren(ui, auftrag.prozess, quell_dauer, uhr, fuegen, {95.0, 100.0});
        if (!erfolg) platte_pruefen(ausgabe_ordner);
        if (erfolg) erfolg = auftrag._ausgabe_einsetzen(ziel);
        if (erfolg && ffprobe && !auftrag.abbrechen_gewuenscht.load()) {
          const AusgabeBefund befund = ausgabe_pruefen(ffprobe, e, ziel, uhr);
          ui.protokoll_schreiben(befund.protokoll);
          warnung = befund.warnung();
        }
      }
    }
  } catch (const std::exception& fehler) {
    ui.protokoll_schreiben(T("log_unerwartet", {{"fehler", fehler}}));
    erfolg = false;
    try {
      platte_pruefen(ausgabe_ordner);
    } catch (...) {
    }
  } catch (...) {
    ui.protokoll_schreiben(T("log_unerwartet", {{"fehler", "?"}}));
    erfolg = false;
  }

  ui.status_setzen(T("st_aufraeumen"));
  // The record goes while the lock is held, so that no other start takes the folder over as
  // it is removed; the lock file goes with the folder (Windows deletes no open file's folder).
  std::error_code ec;
  fs::remove(temp / KI_MANIFEST_NAME, ec);
  if (sperre) sperre->freigeben();
  fs::remove_all(temp, ec);
  auftrag._abschliessen(ziel, erfolg, warnung);
}

}  // namespace zivi
