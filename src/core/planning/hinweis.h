// The hint line under the settings: what the current selections will produce for the chosen
// video, the Real-ESRGAN provisioning state and warnings. Computes and formats only.
#pragma once

#include <optional>
#include <string>

#include "basis/quell_info.h"
#include "planning/auswahl.h"
#include "planning/spuren.h"
#include "tools/encoder_pruefung.h"

namespace zivi {

// What the hint line reads of the Real-ESRGAN provisioning (a copy taken on the
// user-interface thread).
struct RealesrganStand {
  std::string realesrgan;                   // path of the executable, empty when missing
  bool realesrgan_download_laeuft = false;  // a download is running
  std::string realesrgan_dl_status;         // last status text of the provisioning, or empty
  bool REALESRGAN_SETUP_OK = false;         // the provisioning unit is available
};

struct Hinweis {
  std::string text;                 // the whole label text, lines separated by "\n"
  bool ki_modelle_nutzbar = false;  // the AI model list can be operated (AI method selected)
};

// The one line about the provisioning state, in the current language (a stored status text
// keeps the language it was made in).
std::string _realesrgan_hinweis(const RealesrganStand& stand);

// The whole hint in the current language, rebuilt from scratch. With the answer of the encoder
// test (`faehigkeiten`; nothing while it is not in) the line says when the chosen codec will be
// encoded in software, and the H.264 warning stands only for NVENC. `chunk_n` is the AI chunk
// length the job will use when it is not the planned one (the command line's --chunk-frames).
// `behaelter` is the output's container (the window's save dialog proposes MP4): a line names
// the subtitles it would leave out.
Hinweis hinweis_berechnen(const Auswahl& auswahl, const QuellInfo& quelle, const RealesrganStand& stand,
                          const std::optional<EncoderFaehigkeiten>& faehigkeiten = std::nullopt,
                          std::optional<int> chunk_n = std::nullopt, Behaelter behaelter = Behaelter::mp4);

}  // namespace zivi
