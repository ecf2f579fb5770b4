// Real-ESRGAN provisioning in the window: the readiness gate of the AI commands.
#include "basis/texte.h"
#include "shell/app.h"

namespace zivi {

void ZivivIrirezudApp::_realesrgan_download_starten(std::function<void()> /*danach*/) {}

bool ZivivIrirezudApp::_realesrgan_bereit_oder_laden(std::function<void()> /*danach*/) {
  if (realesrgan) return true;
  oberflaeche_->fehler_dialog(T("resrgan_fehlt_titel"), T("resrgan_fehlt_text"));
  return false;
}

}  // namespace zivi
