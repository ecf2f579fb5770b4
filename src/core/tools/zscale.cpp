/*
 * Looks for zscale in FFmpeg's filter list at most once and keeps the answer in the caller's
 * ZscaleCache.
 */
#include "tools/zscale.h"

#include "basis/plattform.h"
#include "tools/erfassung.h"
#include "tools/quell_probe.h"

namespace zivi {

bool filterliste_hat_zscale(std::string_view filterliste) {
  return filterliste.find(" zscale ") != std::string_view::npos;
}

bool zscale_verfuegbar(ZscaleCache& _zscale_cache, const std::optional<std::filesystem::path>& ffmpeg,
                       Uhr& uhr) {
  if (_zscale_cache) return *_zscale_cache;
  // False is stored before the run, so a missing FFmpeg, a throw or a time-out leaves false cached
  // and no later call runs FFmpeg again.
  _zscale_cache = false;
  if (!ffmpeg) return false;
  try {
    Erfassung e =
        ausfuehren_und_erfassen({pfad_text(*ffmpeg), "-hide_banner", "-filters"}, uhr, FILTERLISTE_ZEITLIMIT);
    if (!e.zeit_abgelaufen) _zscale_cache = filterliste_hat_zscale(e.ausgabe);
  } catch (const std::exception&) {
  }
  return *_zscale_cache;
}

}  // namespace zivi
