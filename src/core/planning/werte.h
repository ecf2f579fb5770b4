// The values behind the selections: every lookup goes by canonical key, and a key that is not
// in its list counts as row 0 of that list.
#pragma once

#include <cstddef>
#include <string_view>

#include "basis/optionen.h"
#include "planning/auswahl.h"

namespace zivi {

// The row of `schluessel` in a list of rows with canonical keys `de`; 0 for an unknown key.
template <typename Zeilen>
constexpr std::size_t zeile_zu(const Zeilen& zeilen, std::string_view schluessel) {
  for (std::size_t i = 0; i < zeilen.size(); ++i)
    if (zeilen[i].de == schluessel) return i;
  return 0;
}

constexpr const Aufloesung& aufloesung_wert(std::string_view schluessel) {
  return AUFLOESUNGEN[zeile_zu(AUFLOESUNGEN, schluessel)];
}
constexpr const KiModell& ki_modell_wert(std::string_view schluessel) {
  return KI_MODELLE[zeile_zu(KI_MODELLE, schluessel)];
}
// The FFmpeg encoder name ("hevc_nvenc", "av1_nvenc", "h264_nvenc").
constexpr std::string_view encoder_wert(std::string_view schluessel) {
  return ENCODER[zeile_zu(ENCODER, schluessel)].encoder;
}
// The constant-quality number given after "-cq".
constexpr int qualitaet_wert(std::string_view schluessel) {
  return QUALITAET[zeile_zu(QUALITAET, schluessel)].cq;
}

// True exactly when the AI method is selected.
inline bool ist_ki_methode(const Auswahl& auswahl) { return auswahl.methode == METHODEN[METHODE_KI].de; }

}  // namespace zivi
