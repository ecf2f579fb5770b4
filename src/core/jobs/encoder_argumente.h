// The video encoder's part of a job's FFmpeg commands, shared by the classic command and the
// AI pipeline's segments.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "basis/uhr.h"
#include "jobs/auftrag.h"

namespace zivi {

// From "-c:v" to the end of the rate control: the encoder and its quality `cq` (the value of
// the quality list). For NVENC the constant-quality settings; for the software encoders that
// stand in where NVENC does not work (libx265, libsvtav1, libx264) their preset and the CRF that
// `software_crf` maps `cq` to; for the other hardware families their constant-quality mode
// (`familien_qualitaet`).
std::vector<std::string> encoder_argumente(const std::string& encoder, int cq);

// Whether `encoder` writes HEVC; such an output gets the "hvc1" tag.
bool ist_hevc(const std::string& encoder);

// The end of a command that writes the job's output (the classic run, the AI join) under its
// temporary name: the "hvc1" tag for HEVC, the streams with the source's tracks (`spuren_argumente`;
// the source is input `quelle_nr`, the video the first input's), the progress arguments, the file.
std::vector<std::string> ausgabe_argumente(const AuftragsEinstellungen& e, const AuftragsZiel& ziel,
                                           int quelle_nr);

// The settings for the command that writes an MP4 output with the audio kept: the source's
// audio tracks asked of `ffmpeg` whether MP4 takes them as they are (mp4_ton_erfragen), so that
// the others become AAC. Any other job's settings come back unchanged. Worker thread.
AuftragsEinstellungen mit_mp4_ton(const std::filesystem::path& ffmpeg, AuftragsEinstellungen e,
                                  const AuftragsZiel& ziel, Uhr& uhr);

// The CRF of a software encoder for the quality value `cq`. The rows of the quality list:
//
//   cq (NVENC)   libx265   libx264   libsvtav1
//      14          16        16         20
//      17          19        18         24
//      20          22        20         28
//      24          25        23         33
//      28          28        26         38
//
// The software encoders reach a given look at a somewhat higher number than NVENC's constant
// quality, the more so at high quality; SVT-AV1 counts on a scale of 0 to 63. A value between
// rows takes the next row of lower quality, a value beyond the last row that row; any other
// encoder gets `cq` back.
int software_crf(std::string_view encoder, int cq);

// The software encoders' presets, chosen for speed at a good quality: libx265 "faster",
// libx264 "medium", libsvtav1 8.
std::string_view software_preset(std::string_view encoder);

}  // namespace zivi
