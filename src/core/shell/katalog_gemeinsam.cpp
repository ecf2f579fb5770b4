// The catalogue texts that read the same on every platform, German and English.
#include "shell/katalog_daten.h"

namespace zivi::katalog {

namespace {

const std::vector<TextEintrag> DE = {
    // Main window
    {"sprach_knopf", "EN"},
    {"rahmen_datei", " 1. Video auswaehlen "},
    {"video_oeffnen", "Video oeffnen..."},
    {"keine_datei", "Keine Datei ausgewaehlt"},
    {"rahmen_opt", " 2. Einstellungen "},
    {"lbl_methode", "Methode:"},
    {"lbl_ki_modell", "KI-Modell:"},
    {"lbl_aufloesung", "Ziel-Aufloesung:"},
    {"lbl_encoder", "Encoder (GPU):"},
    {"lbl_qualitaet", "Qualitaet:"},
    {"lbl_farbe", "Farbe / HDR:"},
    {"lbl_vorverarbeitung", "Vorverarbeitung:"},
    {"chk_nachschaerfen", "Nachschaerfen (adaptiv, gegen KI-Weichzeichnung)"},
    {"chk_audio", "Audio unveraendert uebernehmen"},
    {"chk_temp", "Temperaturschutz: pausieren ab"},
    {"temp_fortsetzen", "\u00b0C, fortsetzen unter"},
    {"grad", "\u00b0C"},
    {"rahmen_los", " 3. Hochskalieren "},
    {"knopf_start", "Upscaling starten..."},
    {"knopf_vorschau", "Vorschau (1 Bild)"},
    {"knopf_abbrechen", "Abbrechen"},
    {"bereit", "Bereit."},
};

const std::vector<TextEintrag> EN = {
    // Main window
    {"sprach_knopf", "DE"},
    {"rahmen_datei", " 1. Select video "},
    {"video_oeffnen", "Open video..."},
    {"keine_datei", "No file selected"},
    {"rahmen_opt", " 2. Settings "},
    {"lbl_methode", "Method:"},
    {"lbl_ki_modell", "AI model:"},
    {"lbl_aufloesung", "Target resolution:"},
    {"lbl_encoder", "Encoder (GPU):"},
    {"lbl_qualitaet", "Quality:"},
    {"lbl_farbe", "Color / HDR:"},
    {"lbl_vorverarbeitung", "Preprocessing:"},
    {"chk_nachschaerfen", "Sharpen (adaptive, against AI softening)"},
    {"chk_audio", "Keep audio unchanged"},
    {"chk_temp", "Temperature guard: pause at"},
    {"temp_fortsetzen", "\u00b0C, resume below"},
    {"grad", "\u00b0C"},
    {"rahmen_los", " 3. Upscale "},
    {"knopf_start", "Start upscaling..."},
    {"knopf_vorschau", "Preview (1 frame)"},
    {"knopf_abbrechen", "Cancel"},
    {"bereit", "Ready."},
};

}  // namespace

const std::vector<TextEintrag>& gemeinsam(Sprache sprache) { return sprache == Sprache::en ? EN : DE; }

}  // namespace zivi::katalog
