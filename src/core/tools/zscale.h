// Whether the FFmpeg at hand has the zscale filter (needed for the HDR modes). Asked once per
// application run; the answer is cached, also when it is false because the test failed.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

#include "basis/uhr.h"

namespace zivi {

inline constexpr std::chrono::seconds FILTERLISTE_ZEITLIMIT{15};

// The application's cache: absent until the first test, then true or false for good.
using ZscaleCache = std::optional<bool>;

// True when FFmpeg's filter list names zscale: the name with one blank before and one after.
bool filterliste_hat_zscale(std::string_view filterliste);

// Returns the cached answer, or runs `ffmpeg -hide_banner -filters` (15 s on `uhr`, then the
// child is ended) and caches whether the list names zscale. No FFmpeg, a start failure or a
// time-out give false, cached as well. User-interface thread.
bool zscale_verfuegbar(ZscaleCache& _zscale_cache, const std::optional<std::filesystem::path>& ffmpeg,
                       Uhr& uhr);

}  // namespace zivi
