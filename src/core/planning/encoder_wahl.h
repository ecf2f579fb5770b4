// Which encoder a job really uses: the NVENC encoder of the chosen codec where it works on
// this machine, else the same codec on the card's own family, else the software encoder.
#pragma once

#include <string>
#include <string_view>

#include "tools/encoder_pruefung.h"

namespace zivi {

// The software encoder of the codec of `nvenc`: libx265 for HEVC, libsvtav1 for AV1, libx264 for
// H.264; any other name is given back unchanged.
std::string_view software_encoder(std::string_view nvenc);

// True for the three NVENC encoders.
bool ist_nvenc(std::string_view encoder);

// True for an encoder of the table (planning/encoder_familien.h) that writes HEVC.
bool ist_hevc_encoder(std::string_view encoder);
// True for an encoder of the table that writes AV1 / H.264.
bool ist_av1_encoder(std::string_view encoder);
bool ist_h264_encoder(std::string_view encoder);

// The encoder a job with the chosen NVENC encoder `nvenc` runs on a machine with `f`
// (`encoder_wahl`'s encoder).
std::string encoder_waehlen(std::string_view nvenc, const EncoderFaehigkeiten& f);

}  // namespace zivi
