// The video encoder's part of a job's FFmpeg commands, shared by the classic command and the
// AI pipeline's segments.
#pragma once

#include <string>
#include <vector>

namespace zivi {

// From "-c:v" to the end of the rate control: the encoder and its quality `cq`.
std::vector<std::string> encoder_argumente(const std::string& encoder, int cq);

// Whether `encoder` writes HEVC; such an output gets the "hvc1" tag.
bool ist_hevc(const std::string& encoder);

}  // namespace zivi
