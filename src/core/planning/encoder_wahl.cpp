#include "planning/encoder_wahl.h"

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

bool ist_hevc_encoder(std::string_view encoder) { return encoder == "hevc_nvenc" || encoder == "libx265"; }
bool ist_av1_encoder(std::string_view encoder) { return encoder == "av1_nvenc" || encoder == "libsvtav1"; }
bool ist_h264_encoder(std::string_view encoder) { return encoder == "h264_nvenc" || encoder == "libx264"; }

std::string encoder_waehlen(std::string_view nvenc, const EncoderFaehigkeiten& f) {
  return std::string(f.nvenc(nvenc) ? nvenc : software_encoder(nvenc));
}

}  // namespace zivi
