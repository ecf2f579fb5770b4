/*
 * Finds an encoder's row in KODIERER (family, codec, 10-bit support) and builds each family's
 * FFmpeg arguments from it: device options, the tail of the filter chain, quality options and
 * 10-bit options. It also picks a replacement when the NVENC encoder is not usable, builds the
 * probe commands whose results become the bits of EncoderFaehigkeiten, and builds the Vulkan
 * libplacebo scaling chain. Each probe carries its KODIERER row index as its bit, which
 * encoder_wahl later reads back from `familien`.
 */
#include "planning/encoder_familien.h"

#include "basis/plattform.h"
#include "basis/texte.h"

namespace zivi {

namespace fs = std::filesystem;

namespace {

// The qp of the CQP and ICQ modes for each row of the quality list (README): HEVC and H.264 on a
// scale of 0 to 51, AV1 on its scale of 0 to 255.
struct QpZeile {
  // `cq` is the row's key; `qp` serves HEVC and H.264, `av1` serves AV1.
  int cq, qp, av1;
};
constexpr std::array<QpZeile, 5> QP_TABELLE = {{
    {14, 18, 72},
    {17, 21, 88},
    {20, 24, 104},
    {24, 27, 124},
    {28, 30, 144},
}};

// Returns the first row whose `cq` is at least the one asked for; cq 18 gives row 20 (qp 24, av1
// 104), cq 10 gives row 14, and anything above 28 gives the last row.
const QpZeile& qp_zeile(int cq) {
  for (const auto& z : QP_TABELLE)
    if (z.cq >= cq) return z;
  return QP_TABELLE.back();
}

}  // namespace

// An exact-name search; nullptr for an unknown name, which callers treat as having no family.
const KodiererZeile* kodierer_zeile(std::string_view encoder) {
  for (const auto& z : KODIERER)
    if (z.name == encoder) return &z;
  return nullptr;
}

std::string_view familien_name(Familie familie) {
  switch (familie) {
    case Familie::nvenc:
      return "NVENC";
    case Familie::amf:
      return "AMF";
    case Familie::qsv:
      return "Quick Sync";
    case Familie::vaapi:
      return "VAAPI";
    case Familie::software:
      break;
  }
  return "Software";
}

bool ist_hardware_encoder(std::string_view encoder) {
  const KodiererZeile* z = kodierer_zeile(encoder);
  return z && z->familie != Familie::software;
}

// Tries in order: the NVENC encoder if usable; then the first hardware row of the same codec, in
// KODIERER order and not NVENC, whose bit is set; then that codec's software row. An unknown name
// is kept and reported as software.
EncoderWahl encoder_wahl(std::string_view nvenc, const EncoderFaehigkeiten& f) {
  if (f.nvenc(nvenc)) return {std::string(nvenc), EncoderWahl::Grund::nvenc};
  const KodiererZeile* gewaehlt = kodierer_zeile(nvenc);
  if (!gewaehlt) return {std::string(nvenc), EncoderWahl::Grund::software};
  for (std::size_t i = 0; i < KODIERER.size(); ++i) {
    const KodiererZeile& z = KODIERER[i];
    if (z.codec != gewaehlt->codec || z.familie == Familie::nvenc || z.familie == Familie::software) continue;
    if (i < 32 && (f.familien >> i) & 1U) return {std::string(z.name), EncoderWahl::Grund::familie};
  }
  for (const auto& z : KODIERER)
    if (z.codec == gewaehlt->codec && z.familie == Familie::software)
      return {std::string(z.name), EncoderWahl::Grund::software};
  return {std::string(nvenc), EncoderWahl::Grund::software};
}

std::string encoder_protokoll(std::string_view encoder) {
  const KodiererZeile* z = kodierer_zeile(encoder);
  const std::string name(encoder);
  // NVENC logs nothing; an unknown name gets the software message.
  if (z && z->familie == Familie::nvenc) return "";
  if (z && z->familie != Familie::software)
    return T("log_encoder_familie", {{"encoder", name}, {"familie", std::string(familien_name(z->familie))}});
  return T("log_encoder_software", {{"encoder", name}});
}

std::vector<ZusatzTest> familien_tests(const fs::path& ffmpeg, int karte) {
  std::vector<ZusatzTest> tests;
  // One probe per hardware row other than NVENC: it encodes one black 256x256 frame to FFmpeg's
  // null output.
  for (std::size_t i = 0; i < KODIERER.size(); ++i) {
    const KodiererZeile& z = KODIERER[i];
    if (z.familie == Familie::nvenc || z.familie == Familie::software) continue;
    std::vector<std::string> befehl = {pfad_text(ffmpeg), "-hide_banner", "-v", "error"};
    const auto geraet = geraet_argumente(z.name, karte);
    befehl.insert(befehl.end(), geraet.begin(), geraet.end());
    befehl.insert(befehl.end(), {"-f", "lavfi", "-i", "color=c=black:s=256x256:r=25:d=0.04", "-frames:v", "1",
                                 "-vf", filter_ende(z.name, ",format=yuv420p").substr(1), "-c:v",
                                 std::string(z.name), "-f", "null", "-"});
    tests.push_back({std::string(z.name), std::move(befehl), static_cast<unsigned>(i), {}});
  }
  tests.push_back(vulkan_test(ffmpeg, karte));
  return tests;
}

// CUDA only with an NVENC encoder; Vulkan for any encoder except VAAPI, unknown names included;
// otherwise the CPU.
Skalierer skalierer_waehlen(bool cuda, bool vulkan, std::string_view encoder) {
  const KodiererZeile* z = kodierer_zeile(encoder);
  if (cuda && z && z->familie == Familie::nvenc) return Skalierer::cuda;
  if (vulkan && !(z && z->familie == Familie::vaapi)) return Skalierer::vulkan;
  return Skalierer::cpu;
}

std::vector<std::string> vulkan_geraet_argumente(int karte) {
  // A negative card gives no index, leaving the device to FFmpeg; the device is named "zivi".
  return {"-init_hw_device", karte >= 0 ? "vulkan=zivi:" + std::to_string(karte) : "vulkan=zivi",
          "-filter_hw_device", "zivi"};
}

std::string libplacebo_kette(int breite, int hoehe, std::string_view format, bool sdr_aus_hdr,
                             FehlendeFarbangaben ohne_angaben) {
  std::string kette = "hwupload,libplacebo=w=" + std::to_string(breite) + ":h=" + std::to_string(hoehe) +
                      ":upscaler=ewa_lanczos:downscaler=ewa_lanczos:format=" + std::string(format);
  if (sdr_aus_hdr)
    kette += ":colorspace=bt709:color_primaries=bt709:color_trc=bt709:range=tv:tonemapping=hable";
  kette += ",hwdownload,format=" + std::string(format);
  // When tone mapping or when no tag is missing, the chain is used as it is.
  if (sdr_aus_hdr || !ohne_angaben.irgendeine()) return kette;
  // setparams on the missing tags only: the others stay as the source has them.
  auto angaben = [&](std::string_view wert) {
    std::string s;
    auto dazu = [&](bool fehlt, std::string_view name) {
      if (fehlt) s += (s.empty() ? "" : ":") + std::string(name) + "=" + std::string(wert);
    };
    dazu(ohne_angaben.matrix, "colorspace");
    dazu(ohne_angaben.primaer, "color_primaries");
    dazu(ohne_angaben.transfer, "color_trc");
    return "setparams=" + s;
  };
  // Missing tags are set to bt709 before scaling and back to unknown after it. With only the
  // matrix missing this gives "setparams=colorspace=bt709,<chain>,setparams=colorspace=unknown".
  return angaben("bt709") + "," + kette + "," + angaben("unknown");
}

ZusatzTest vulkan_test(const fs::path& ffmpeg, int karte) {
  // Verbose: FFmpeg names the device it took ("Device 0 selected: NAME (software) (0x0)").
  std::vector<std::string> befehl = {pfad_text(ffmpeg), "-hide_banner", "-v", "verbose"};
  const auto geraet = vulkan_geraet_argumente(karte);
  befehl.insert(befehl.end(), geraet.begin(), geraet.end());
  befehl.insert(befehl.end(), {"-f", "lavfi", "-i", "color=c=black:s=64x64:r=25:d=0.04", "-frames:v", "1",
                               "-vf", libplacebo_kette(128, 128, "yuv420p", false), "-f", "null", "-"});
  // A device that runs on the processor (Mesa's lavapipe) would scale slower than the CPU path.
  return {"", std::move(befehl), BIT_VULKAN, [](std::string_view fehler) {
            // Passes only when the output names a selected device and that line lacks
            // "(software)".
            const auto pos = fehler.find(" selected: ");
            if (pos == std::string_view::npos) return false;
            // From " selected: " to the next newline, or to the end when there is none.
            const std::string_view zeile = fehler.substr(pos, fehler.find('\n', pos) - pos);
            return zeile.find("(software)") == std::string_view::npos;
          }};
}

EncoderFaehigkeiten karten_faehigkeiten_pruefen(const std::optional<fs::path>& ffmpeg, Uhr& uhr, int karte) {
  // Without FFmpeg no extra probes are passed.
  return encoder_faehigkeiten_pruefen(ffmpeg, uhr,
                                      ffmpeg ? familien_tests(*ffmpeg, karte) : std::vector<ZusatzTest>{});
}

std::vector<std::string> geraet_argumente(std::string_view encoder, int karte) {
  const KodiererZeile* z = kodierer_zeile(encoder);
  if (!z) return {};
  // VAAPI always gets a device option, Quick Sync only for a card index of 0 or more, and the
  // other families none.
  if (z->familie == Familie::vaapi) return {"-vaapi_device", plattform::hw_geraet(karte)};
  if (z->familie == Familie::qsv && karte >= 0) return {"-qsv_device", plattform::hw_geraet(karte)};
  return {};
}

std::string filter_ende(std::string_view encoder, std::string vf_zusatz) {
  const KodiererZeile* z = kodierer_zeile(encoder);
  // Only VAAPI is changed: ",format=yuv420p" at the end becomes ",format=nv12"; an end of nv12 or
  // p010le is kept; any other end gets ",format=nv12" appended; ",hwupload" always follows.
  if (!z || z->familie != Familie::vaapi) return vf_zusatz;
  // The card's surfaces hold NV12 (8 bits) or P010 (10 bits); planar 8-bit YUV becomes NV12.
  constexpr std::string_view ACHT_BIT = ",format=yuv420p";
  if (vf_zusatz.ends_with(ACHT_BIT))
    vf_zusatz.replace(vf_zusatz.size() - ACHT_BIT.size(), ACHT_BIT.size(), ",format=nv12");
  if (!vf_zusatz.ends_with(",format=nv12") && !vf_zusatz.ends_with(",format=p010le"))
    vf_zusatz += ",format=nv12";
  return vf_zusatz + ",hwupload";
}

std::vector<std::string> familien_qualitaet(std::string_view encoder, int cq) {
  const KodiererZeile* z = kodierer_zeile(encoder);
  if (!z) return {};
  const QpZeile& q = qp_zeile(cq);
  // AV1 takes its own scale; for example an AV1 row at cq 20 gets qp 104.
  const std::string qp = std::to_string(z->codec == Codec::av1 ? q.av1 : q.qp);
  switch (z->familie) {
    case Familie::vaapi:
      return {"-c:v", std::string(encoder), "-rc_mode", "CQP", "-qp", qp};
    case Familie::qsv:
      return {"-c:v", std::string(encoder), "-preset", "slower", "-global_quality", qp};
    case Familie::amf: {
      std::vector<std::string> args = {
          "-c:v", std::string(encoder), "-quality", "quality", "-rc", "cqp", "-qp_i", qp, "-qp_p", qp};
      // Only H.264 gets a B-frame qp.
      if (z->codec == Codec::h264) args.insert(args.end(), {"-qp_b", qp});
      return args;
    }
    case Familie::nvenc:
    case Familie::software:
      break;
  }
  return {};
}

std::vector<std::string> familien_zehn_bit(std::string_view encoder) {
  const KodiererZeile* z = kodierer_zeile(encoder);
  if (!z || z->familie == Familie::nvenc || z->familie == Familie::software || !z->zehn_bit) return {};
  // Only Quick Sync and AMF rows that support 10 bits get p010le here; VAAPI rows get nothing from
  // this function.
  if (z->familie == Familie::qsv || z->familie == Familie::amf) return {"-pix_fmt", "p010le"};
  return {};
}

}  // namespace zivi
