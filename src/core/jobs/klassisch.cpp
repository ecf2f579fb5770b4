/*
 * Runs a classic (non-AI) upscale: one FFmpeg command decodes, scales and encodes the source, and
 * is run once. The scaler is CUDA, Vulkan (libplacebo) or the CPU filter chain. _arbeiten and
 * _befehl_bauen both decide it through ist_gpu_auftrag and skalierer_waehlen, so the status line
 * and the command agree. A GPU run that fails without a cancel is retried once on the CPU path.
 * Only then is the output put in place and probed, and the job is closed in every case.
 */
#include "jobs/klassisch.h"

#include <exception>

#include "basis/plattform.h"
#include "basis/texte.h"
#include "jobs/ausgabe_pruefung.h"
#include "jobs/encoder_argumente.h"
#include "planning/encoder_familien.h"
#include "planning/encoder_wahl.h"
#include "tools/ffmpeg_lauf.h"

namespace zivi {

namespace {

// An encoder missing from the encoder table is named as the software family.
std::string familie_von(std::string_view encoder) {
  const KodiererZeile* z = kodierer_zeile(encoder);
  return std::string(familien_name(z ? z->familie : Familie::software));
}

// The status line's words for a run that scales on the CPU and encodes with `encoder`.
std::string cpu_pipeline(const std::string& encoder) {
  // NVENC gets the plain CPU-pipeline words, another hardware encoder is shown with its family,
  // and any other encoder counts as software.
  if (ist_nvenc(encoder)) return T("pipeline_cpu");
  if (ist_hardware_encoder(encoder))
    return T("pipeline_familie", {{"encoder", encoder}, {"familie", familie_von(encoder)}});
  return T("pipeline_software", {{"encoder", encoder}});
}

}  // namespace

// Pre-filters and CAS sharpening are applied only in the CPU branch of _befehl_bauen, and HDR10
// mode is kept off the card as well; any of these forces the CPU scaler.
bool ist_gpu_auftrag(const AuftragsEinstellungen& e) {
  return e.vor_filter.empty() && !e.nachschaerfen && e.modus != Farbmodus::hdr10;
}

// Arguments go in a fixed order: device options, the input with its filter, then frame timing,
// encoder, colour options, bitstream filters and finally the output arguments.
std::vector<std::string> _befehl_bauen(const std::filesystem::path& ffmpeg, const AuftragsEinstellungen& e,
                                       const AuftragsZiel& ziel, bool gpu_dekodierung) {
  const std::string b = std::to_string(ziel.breite);
  const std::string h = std::to_string(ziel.hoehe);
  std::vector<std::string> befehl = {pfad_text(ffmpeg), "-y", "-hide_banner"};
  const auto geraet = geraet_argumente(ziel.encoder, e.gpu);
  befehl.insert(befehl.end(), geraet.begin(), geraet.end());

  // With gpu_dekodierung false the CPU scaler is used whatever the settings say; the fallback run
  // relies on this.
  const Skalierer skalierer = gpu_dekodierung && ist_gpu_auftrag(e)
                                  ? skalierer_waehlen(e.cuda, e.vulkan, ziel.encoder)
                                  : Skalierer::cpu;
  if (skalierer == Skalierer::cuda) {
    std::string filter = "scale_cuda=" + b + ":" + h + ":interp_algo=lanczos";
    // The 10-bit modes ask scale_cuda for p010le so the frames stay 10-bit on the card; other
    // modes keep the decoder's format.
    if (e.modus == Farbmodus::sdr10 || e.modus == Farbmodus::hdr_erhalt) filter += ":format=p010le";
    befehl.insert(befehl.end(), {"-hwaccel", "cuda", "-hwaccel_output_format", "cuda", "-i",
                                 werkzeug_pfad(e.eingabe_datei), "-vf", filter});
  } else if (skalierer == Skalierer::vulkan) {
    // The card scales, and tone-maps an HDR source that is to become SDR; the colour suffix
    // follows on the frames in system memory.
    const bool zehn_bit = e.modus == Farbmodus::sdr10 || e.modus == Farbmodus::hdr_erhalt;
    const bool sdr_aus_hdr =
        e.quell_info.vollstaendig() && e.quell_info->hdr && e.modus != Farbmodus::hdr_erhalt;
    // When the source info is incomplete, the defaults of FehlendeFarbangaben are passed to the
    // libplacebo chain.
    FehlendeFarbangaben ohne_angaben;
    if (e.quell_info.vollstaendig())
      ohne_angaben = {e.quell_info->matrix.empty(), e.quell_info->primaer.empty(),
                      e.quell_info->transfer.empty()};
    const auto geraet = vulkan_geraet_argumente(e.gpu);
    befehl.insert(befehl.end(), geraet.begin(), geraet.end());
    befehl.insert(befehl.end(), {"-i", werkzeug_pfad(e.eingabe_datei), "-vf",
                                 libplacebo_kette(ziel.breite, ziel.hoehe, zehn_bit ? "p010le" : "yuv420p",
                                                  sdr_aus_hdr, ohne_angaben) +
                                     e.farben.vf_zusatz});
  } else {
    // The CPU chain is the pre-filters, then the lanczos scale, then CAS, joined by commas, with
    // the colour suffix appended as it is. For example, vor_filter {"yadif"} at 1920x1080 gives
    // "yadif,scale=1920:1080:flags=lanczos" followed by vf_zusatz.
    std::vector<std::string> kette = e.vor_filter;
    kette.push_back("scale=" + b + ":" + h + ":flags=lanczos");
    if (e.nachschaerfen) kette.emplace_back(CAS_SCHAERFEN);
    std::string filter;
    for (const auto& glied : kette) filter += (filter.empty() ? "" : ",") + glied;
    filter += e.farben.vf_zusatz;
    befehl.insert(befehl.end(), {"-i", werkzeug_pfad(e.eingabe_datei), "-vf", filter});
  }

  // Every source frame once, at its own time: without this, FFmpeg resamples an MP4 output to a
  // constant rate (duplicating or dropping frames, and a variable rate would not stay variable).
  befehl.insert(befehl.end(), {"-fps_mode", "passthrough"});
  const auto encoder = encoder_argumente(ziel.encoder, e.cq);
  befehl.insert(befehl.end(), encoder.begin(), encoder.end());
  befehl.insert(befehl.end(), e.farben.farb_args.begin(), e.farben.farb_args.end());
  befehl.insert(befehl.end(), e.farben.bsf.begin(), e.farben.bsf.end());
  const auto schluss = ausgabe_argumente(e, ziel, 0);
  befehl.insert(befehl.end(), schluss.begin(), schluss.end());
  return befehl;
}

void _arbeiten(Auftrag& auftrag, const std::filesystem::path& ffmpeg,
               const AuftragsEinstellungen& einstellungen, const AuftragsZiel& ziel,
               const std::optional<std::filesystem::path>& ffprobe) {
  Oberflaeche& ui = auftrag.ui();
  // Every later step uses this copy from mit_mp4_ton, not the caller's settings.
  const AuftragsEinstellungen e = mit_mp4_ton(ffmpeg, einstellungen, ziel, auftrag.uhr());
  bool erfolg = false;
  std::string warnung;
  try {
    // CUDA frames go straight to NVENC; a software encoder takes its frames from the CPU, and
    // without CUDA the source is decoded there too.
    const Skalierer skalierer =
        ist_gpu_auftrag(e) ? skalierer_waehlen(e.cuda, e.vulkan, ziel.encoder) : Skalierer::cpu;
    const bool vulkan = skalierer == Skalierer::vulkan;
    // CUDA decoding feeds only NVENC, and Vulkan always decodes on the card. gpu marks a run whose
    // scaling really happens on the GPU, so NVENC with a pre-filter decodes with CUDA but scales
    // on the CPU.
    const bool gpu_dekodierung = (e.cuda && ist_nvenc(ziel.encoder)) || vulkan;
    const bool gpu = ist_gpu_auftrag(e) && gpu_dekodierung;
    // A duration of 0 is passed when the source info is incomplete.
    const double dauer = e.quell_info.vollstaendig() ? e.quell_info->dauer : 0.0;
    if (const auto zeile = encoder_protokoll(ziel.encoder); !zeile.empty()) ui.protokoll_schreiben(zeile);
    // The status line is picked in order: Vulkan first, then a non-NVENC hardware encoder, then
    // software, then NVENC scaling on the CPU, and last NVENC by the gpu flag.
    if (vulkan)
      ui.status_setzen(T("st_skaliere", {{"b", ziel.breite},
                                         {"h", ziel.hoehe},
                                         {"pipeline", T("pipeline_vulkan", {{"encoder", ziel.encoder}})}}));
    else if (ist_hardware_encoder(ziel.encoder) && !ist_nvenc(ziel.encoder))
      ui.status_setzen(
          T("st_skaliere", {{"b", ziel.breite},
                            {"h", ziel.hoehe},
                            {"pipeline", T("pipeline_familie", {{"encoder", ziel.encoder},
                                                                {"familie", familie_von(ziel.encoder)}})}}));
    else if (!ist_nvenc(ziel.encoder))
      ui.status_setzen(T("st_skaliere", {{"b", ziel.breite},
                                         {"h", ziel.hoehe},
                                         {"pipeline", T("pipeline_software", {{"encoder", ziel.encoder}})}}));
    else if (ist_gpu_auftrag(e) && !gpu)
      ui.status_setzen(T("st_skaliere_cpu", {{"b", ziel.breite}, {"h", ziel.hoehe}}));
    else
      ui.status_setzen(
          T("st_skaliere",
            {{"b", ziel.breite}, {"h", ziel.hoehe}, {"pipeline", T(gpu ? "pipeline_gpu" : "pipeline_cpu")}}));
    erfolg = _ffmpeg_ausfuehren(ui, auftrag.prozess, dauer, auftrag.uhr(),
                                _befehl_bauen(ffmpeg, e, ziel, gpu_dekodierung));

    // The retry happens only after a failed GPU run that was not cancelled. It builds the command
    // with gpu_dekodierung false, so the second run scales on the CPU; there is no third attempt.
    if (!erfolg && !auftrag.abbrechen_gewuenscht.load() && gpu) {
      ui.protokoll_schreiben(T(vulkan ? "log_vulkan_fallback" : "log_cpu_fallback"));
      if (vulkan)
        ui.status_setzen(
            T("st_skaliere",
              {{"b", ziel.breite}, {"h", ziel.hoehe}, {"pipeline", cpu_pipeline(ziel.encoder)}}));
      else
        ui.status_setzen(T("st_skaliere_cpu", {{"b", ziel.breite}, {"h", ziel.hoehe}}));
      erfolg = _ffmpeg_ausfuehren(ui, auftrag.prozess, dauer, auftrag.uhr(),
                                  _befehl_bauen(ffmpeg, e, ziel, false));
    }
    // The check probes the output under its own name, once it has replaced what was there.
    if (erfolg) erfolg = auftrag._ausgabe_einsetzen(ziel);
    // A cancelled job skips the probe. The warning comes only from the probe.
    if (erfolg && !auftrag.abbrechen_gewuenscht.load()) {
      const AusgabeBefund befund = ausgabe_pruefen(ffprobe, e, ziel, auftrag.uhr());
      ui.protokoll_schreiben(befund.protokoll);
      warnung = befund.warnung();
    }
  } catch (const std::exception& fehler) {
    ui.protokoll_schreiben(T("log_unerwartet", {{"fehler", fehler}}));
    erfolg = false;
  } catch (...) {
    ui.protokoll_schreiben(T("log_unerwartet", {{"fehler", "?"}}));
    erfolg = false;
  }
  // Reached on every path, success, failure, cancel or exception, with the warning left empty
  // unless the probe ran.
  auftrag._abschliessen(ziel, erfolg, warnung);
}

}  // namespace zivi
