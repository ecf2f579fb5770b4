// The selections of the settings panel as canonical keys (the German labels), plus the
// sharpen box: what the planning reads, live on the user-interface thread or from a snapshot.
#pragma once

#include <string>

#include "basis/optionen.h"

namespace zivi {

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
};

}  // namespace zivi
