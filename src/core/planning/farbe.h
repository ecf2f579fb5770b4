// Colour mode of a job, the FFmpeg material that follows from it, and the preprocessing
// filters that run on the source before the scaler or the AI.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "basis/quell_info.h"
#include "planning/auswahl.h"

namespace zivi {

// The effective colour mode; its text form ("sdr8", ...) is what the logs show.
enum class Farbmodus : std::uint8_t { sdr8, sdr10, hdr10, hdr_erhalt };

std::string_view farbmodus_text(Farbmodus modus);

// The colour building blocks of one mode.
struct FarbBausteine {
  std::string vf_zusatz;               // filter-chain suffix beginning with ",", or empty
  std::vector<std::string> farb_args;  // encoder arguments, in order
  std::vector<std::string> bsf;        // bitstream-filter arguments: empty or two entries

  bool operator==(const FarbBausteine&) const = default;
};

// The colour mode the job will produce. Automatic gives 10-bit SDR for an SDR (or empty)
// record; for an HDR source it keeps the HDR on the classic method and makes HDR10 on the AI
// method, whose frames are tone-mapped to SDR first.
Farbmodus farbmodus_effektiv(const Auswahl& auswahl, const QuellInfo& quelle);

// Suffix, encoder arguments and bitstream filter for `modus` with the FFmpeg encoder
// `encoder` (an NVENC encoder, or the software encoder that stands in for it). `quelle` is "rgb" when the
// filter chain receives RGB frames (AI path), "yuv" otherwise (classic path). The record supplies the
// transfer that "hdr_erhalt" keeps.
FarbBausteine farb_bausteine(std::string_view encoder, Farbmodus modus, const QuellInfo& quell_info,
                             std::string_view quelle = "yuv");

// The preprocessing filters in the order in which they run: the deinterlacer first, then
// deblocking with denoising. Each entry without a leading comma; callers join them with ",".
std::vector<std::string> vorverarbeitung_filter(const Auswahl& auswahl, const QuellInfo& quelle);

}  // namespace zivi
