// The hint line's first steps (the AI model list's state, the empty source record and the
// provisioning line), until the planning's full computation is part of the build.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "planning/auswahl.h"
#include "tools/quell_info.h"

namespace zivi::app {

struct HinweisStand {
  std::optional<std::filesystem::path> realesrgan;
  bool realesrgan_download_laeuft = false;
  std::string realesrgan_dl_status;
  bool setup_ok = false;
};

struct HinweisErgebnis {
  std::string text;
  bool ki_modelle_nutzbar = false;
};

HinweisErgebnis hinweis_vorlaeufig(const Auswahl& auswahl, const QuellInfo& quelle,
                                   const HinweisStand& stand);

}  // namespace zivi::app
