/*
 * Turns the colour-mode choice and the source record into FFmpeg material. farbmodus_effektiv
 * settles the mode. farb_bausteine builds the filter suffix, colour tags, 10-bit profile and HDR10
 * bitstream filter for one encoder. vorverarbeitung_filter lists deinterlacing and deblocking by
 * the preprocessing row. The suffix passes through filter_ende before the 10-bit arguments are
 * added, so VAAPI gets its upload step.
 */
#include "planning/farbe.h"

#include <iterator>

#include "basis/optionen.h"
#include "planning/encoder_familien.h"
#include "planning/encoder_wahl.h"
#include "planning/werte.h"

namespace zivi {

namespace {

// Rows of the colour-mode list.
constexpr std::size_t FARBE_AUTO = 0, FARBE_SDR10 = 1, FARBE_HDR10 = 2, FARBE_SDR8 = 3;
// The deblock-and-denoise strength of each preprocessing row.
constexpr std::string_view VV_STAERKE[] = {"", "", "leicht", "mittel", "stark"};
// Keeps the strength list as long as the preprocessing list, so indexing it by any row of that
// list stays inside it.
static_assert(std::size(VV_STAERKE) == VORVERARBEITUNG.size());

constexpr std::string_view PQ = "smpte2084";

}  // namespace

std::string_view farbmodus_text(Farbmodus modus) {
  switch (modus) {
    case Farbmodus::sdr8:
      return "sdr8";
    case Farbmodus::sdr10:
      return "sdr10";
    case Farbmodus::hdr10:
      return "hdr10";
    case Farbmodus::hdr_erhalt:
      return "hdr_erhalt";
  }
  return "sdr10";
}

Farbmodus farbmodus_effektiv(const Auswahl& auswahl, const QuellInfo& quelle) {
  switch (zeile_zu(FARBMODI, auswahl.farbmodus)) {
    case FARBE_SDR8:
      return Farbmodus::sdr8;
    case FARBE_SDR10:
      return Farbmodus::sdr10;
    case FARBE_HDR10:
      return Farbmodus::hdr10;
    case FARBE_AUTO:
    default:
      break;
  }
  if (quelle.leer() || !quelle->hdr) return Farbmodus::sdr10;
  return ist_ki_methode(auswahl) ? Farbmodus::hdr10 : Farbmodus::hdr_erhalt;
}

FarbBausteine farb_bausteine(std::string_view encoder, Farbmodus modus, const QuellInfo& quell_info,
                             std::string_view quelle) {
  FarbBausteine b;
  auto bsf_hdr10 = [&b] { b.bsf = {"-bsf:v", std::string(BSF_HEVC_HDR10)}; };
  switch (modus) {
    case Farbmodus::sdr8:
      b.vf_zusatz = ",format=yuv420p";
      break;
    case Farbmodus::sdr10:
      b.vf_zusatz = ",format=p010le";
      break;
    case Farbmodus::hdr10:
      b.vf_zusatz = "," + std::string(quelle == "rgb" ? ZSCALE_SDR_ZU_PQ_RGB : ZSCALE_SDR_ZU_PQ_YUV);
      b.farb_args = {"-color_primaries", "bt2020", "-color_trc", std::string(PQ), "-colorspace", "bt2020nc"};
      if (ist_hevc_encoder(encoder)) bsf_hdr10();
      break;
    case Farbmodus::hdr_erhalt: {
      // An empty record or a record without a transfer is treated as PQ, so an HEVC encoder still
      // gets the HDR10 filter; any other stored transfer is kept in the tags but gets no HDR10
      // filter.
      std::string transfer = quell_info.leer() ? std::string() : quell_info->transfer;
      if (transfer.empty()) transfer = PQ;
      b.vf_zusatz = ",format=p010le";
      b.farb_args = {"-color_primaries", "bt2020", "-color_trc", transfer, "-colorspace", "bt2020nc"};
      if (ist_hevc_encoder(encoder) && transfer == PQ) bsf_hdr10();
      break;
    }
  }
  // Runs after the switch so that VAAPI's upload comes after the format filter chosen above, and
  // before sdr8 returns.
  b.vf_zusatz = filter_ende(encoder, b.vf_zusatz);
  if (modus == Farbmodus::sdr8) return b;
  // 10 bits: HEVC in the Main 10 profile, H.264 (libx264 only; NVENC has no 10 bits) in High 10.
  // The software encoders are handed the planar 10-bit format they take, the hardware families
  // theirs; AV1's Main profile covers 10 bits.
  if (ist_hevc_encoder(encoder)) b.farb_args.insert(b.farb_args.end(), {"-profile:v", "main10"});
  if (encoder == "libx264") b.farb_args.insert(b.farb_args.end(), {"-profile:v", "high10"});
  // Software encoders, and names that are neither NVENC nor hardware, get the planar 10-bit format
  // here; Quick Sync and AMF get theirs from familien_zehn_bit below.
  if (!ist_nvenc(encoder) && !ist_hardware_encoder(encoder))
    b.farb_args.insert(b.farb_args.end(), {"-pix_fmt", "yuv420p10le"});
  const auto familie = familien_zehn_bit(encoder);
  b.farb_args.insert(b.farb_args.end(), familie.begin(), familie.end());
  return b;
}

std::vector<std::string> vorverarbeitung_filter(const Auswahl& auswahl, const QuellInfo& quelle) {
  std::size_t zeile = zeile_zu(VORVERARBEITUNG, auswahl.vorverarbeitung);
  std::vector<std::string> filter;
  // Off adds nothing, even for an interlaced source; every other row deinterlaces an interlaced
  // source first, and automatic adds nothing more.
  if (zeile == VV_AUS) return filter;
  if (!quelle.leer() && quelle->interlaced) filter.emplace_back(DEINTERLACE);
  // The row picks the strength, e.g. row 3 gives deblock_denoise("mittel").
  if (zeile != VV_AUTO) filter.emplace_back(deblock_denoise(VV_STAERKE[zeile]));
  return filter;
}

}  // namespace zivi
