/*
 * Answers which codec an encoder writes by looking up its row in the encoder table, maps an NVENC
 * name to its codec's software encoder, and reduces encoder_wahl's choice to the encoder name
 * alone.
 */
#include "planning/encoder_wahl.h"

#include "planning/encoder_familien.h"

namespace zivi {

std::string_view software_encoder(std::string_view nvenc) {
  if (nvenc == "hevc_nvenc") return "libx265";
  if (nvenc == "av1_nvenc") return "libsvtav1";
  if (nvenc == "h264_nvenc") return "libx264";
  return nvenc;
}

bool ist_nvenc(std::string_view encoder) {
  return encoder == "hevc_nvenc" || encoder == "av1_nvenc" || encoder == "h264_nvenc";
}

namespace {

// A name the table does not hold finds no row and gives false for every codec.
bool schreibt(std::string_view encoder, Codec codec) {
  const KodiererZeile* z = kodierer_zeile(encoder);
  return z && z->codec == codec;
}

}  // namespace

bool ist_hevc_encoder(std::string_view encoder) { return schreibt(encoder, Codec::hevc); }
bool ist_av1_encoder(std::string_view encoder) { return schreibt(encoder, Codec::av1); }
bool ist_h264_encoder(std::string_view encoder) { return schreibt(encoder, Codec::h264); }

std::string encoder_waehlen(std::string_view nvenc, const EncoderFaehigkeiten& f) {
  return encoder_wahl(nvenc, f).encoder;
}

}  // namespace zivi
