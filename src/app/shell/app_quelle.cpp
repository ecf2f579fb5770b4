// The open-video command: the chosen files and their probe (shown by the queue, app_schlange.cpp).
#include "basis/texte.h"
#include "shell/app.h"
#include "shell/qt_text.h"
#include "tools/quell_probe.h"

namespace zivi {

void ZivivIrirezudApp::video_waehlen() {
  // Several files make a queue; one is opened as it always was.
  const auto pfade = dialoge().mehrere_oeffnen(T("dlg_video_waehlen"), video_dateitypen());
  if (pfade.size() >= 2) return videos_hinzufuegen(pfade);
  if (pfade.empty() || pfade.front().empty()) return;
  if (auto wahl = zivi::video_vorgegeben(*oberflaeche_, pfade.front(), ffprobe, uhr))
    _video_zeigen(std::move(*wahl));
}

void ZivivIrirezudApp::video_oeffnen(const std::filesystem::path& pfad) {
  if (auto wahl = zivi::video_vorgegeben(*oberflaeche_, pfad, ffprobe, uhr)) _video_zeigen(std::move(*wahl));
}

QuellInfo ZivivIrirezudApp::video_info_lesen(const std::filesystem::path& pfad) {
  return zivi::video_info_lesen(ffprobe, pfad, uhr);
}

}  // namespace zivi
