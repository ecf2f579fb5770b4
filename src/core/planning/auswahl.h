// The selections of the settings panel as canonical keys (the German labels), plus the
// sharpen box: what the planning reads, live on the user-interface thread or from a snapshot.
#pragma once

#include <string>

#include "basis/optionen.h"

namespace zivi {

// The most Real-ESRGAN runs on one card at once, and the smallest and largest tile size.
inline constexpr int KI_PRO_GPU_MAX = 8;
inline constexpr int KI_KACHEL_MIN = 32;
inline constexpr int KI_KACHEL_MAX = 4096;

struct Auswahl {
  std::string methode{METHODEN[METHODE_STANDARD].de};
  std::string ki_modell{KI_MODELLE[KI_MODELL_STANDARD].de};
  std::string aufloesung{AUFLOESUNGEN[AUFLOESUNG_STANDARD].de};
  std::string encoder{ENCODER[ENCODER_STANDARD].de};
  std::string qualitaet{QUALITAET[QUALITAET_STANDARD].de};
  std::string farbmodus{FARBMODI[FARBMODUS_STANDARD].de};
  std::string vorverarbeitung{VORVERARBEITUNG[VORVERARBEITUNG_STANDARD].de};
  bool nachschaerfen = false;
  // The AI path works on three chunks at once (extracting the next, upscaling one, encoding the
  // last), so that Real-ESRGAN never waits for FFmpeg; off, one step after the other.
  bool ueberlappen = true;
  // Real-ESRGAN's own settings (advanced): its tile size (-t; 0 lets the tool choose by the
  // card's memory), its threads (-j load:proc:save; empty: the tool's default, 1:2:2), and how
  // many of its runs share one card, each on a chunk of its own.
  int ki_kachel = 0;
  std::string ki_faeden;
  int ki_pro_gpu = 1;
};

}  // namespace zivi
