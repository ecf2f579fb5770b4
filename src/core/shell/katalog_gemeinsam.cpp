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

    // Source probe
    {"info_lesefehler", "Video-Informationen konnten nicht gelesen werden."},
    {"quelle_info", "Quelle: {b} x {h} Pixel  |  Codec: {codec}  |  {fps} fps  |  Laenge: {m}:{s:02d} min"},
    {"interlaced", "interlaced"},
    {"dlg_video_waehlen", "Video auswaehlen"},
    {"ft_videos", "Videos"},
    {"ft_alle", "Alle Dateien"},

    // Hint line under the settings
    {"farbe_sdr8", "8 Bit SDR"},
    {"farbe_sdr10", "10 Bit SDR"},
    {"farbe_hdr10", "HDR10 (PQ)"},
    {"farbe_hdr_erhalt", "HDR erhalten"},
    {"ausgabe_info", "Ausgabe: {b} x {h} Pixel  |  Farbe: {farbe}"},
    {"quelle_ist_hdr", "  |  Quelle ist HDR ({transfer})"},
    {"ki_faktor_info",
     "\nKI-Faktor: x{faktor}  |  Temp-Speicherbedarf: ca. {gb:.1f} GB (haeppchenweise, {n} Bilder je "
     "Haeppchen)"},
    {"hdr_tonemap", "  |  HDR wird fuer die KI tonegemappt, Ausgabe siehe Farbmodus"},
    {"vv_deinterlacing", "Deinterlacing"},
    {"vv_deblock", "Deblock + Entrauschen"},
    {"vv_cas", "Nachschaerfen (CAS)"},
    {"vorverarbeitung_prefix", "\nVorverarbeitung: "},
    {"warn_interlaced",
     "\nAchtung: Quelle ist interlaced - ohne Vorverarbeitung bleiben Kammartefakte stehen!"},
    {"warn_zu_klein", "\nAchtung: Quelle ist bereits gleich gross oder groesser."},
    {"warn_h264_4k", "\nH.264 unterstuetzt maximal 4K! Bitte HEVC oder AV1 waehlen."},
    {"resrgan_wird_geladen", "Real-ESRGAN wird heruntergeladen ..."},
    {"resrgan_fehlt_auto", "Real-ESRGAN fehlt - wird bei Start/Vorschau automatisch geladen."},
    {"resrgan_fehlt_ordner", "Real-ESRGAN nicht gefunden (Ordner 'realesrgan' fehlt)!"},
};

// This is the English table, with the same keys in the same order and the same placeholder names
// as the German one. A key added to one table, or a placeholder renamed in it, has to change in
// the other as well. The placeholders are matched by name, so only their position in the sentence
// may differ, as {faktor} and {gb} do here. sprach_knopf holds the other language's code, just as
// it does in the German table.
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

    // Source probe
    {"info_lesefehler", "Could not read video information."},
    {"quelle_info", "Source: {b} x {h} pixels  |  Codec: {codec}  |  {fps} fps  |  Length: {m}:{s:02d} min"},
    {"interlaced", "interlaced"},
    {"dlg_video_waehlen", "Select video"},
    {"ft_videos", "Videos"},
    {"ft_alle", "All files"},

    // Hint line under the settings
    {"farbe_sdr8", "8-bit SDR"},
    {"farbe_sdr10", "10-bit SDR"},
    {"farbe_hdr10", "HDR10 (PQ)"},
    {"farbe_hdr_erhalt", "HDR preserved"},
    {"ausgabe_info", "Output: {b} x {h} pixels  |  Color: {farbe}"},
    {"quelle_ist_hdr", "  |  Source is HDR ({transfer})"},
    {"ki_faktor_info",
     "\nAI factor: x{faktor}  |  Temp storage: approx. {gb:.1f} GB (in chunks, {n} frames per chunk)"},
    {"hdr_tonemap", "  |  HDR is tone-mapped for the AI; output per color mode"},
    {"vv_deinterlacing", "Deinterlacing"},
    {"vv_deblock", "Deblock + denoise"},
    {"vv_cas", "Sharpen (CAS)"},
    {"vorverarbeitung_prefix", "\nPreprocessing: "},
    {"warn_interlaced", "\nNote: source is interlaced - without preprocessing, comb artifacts remain!"},
    {"warn_zu_klein", "\nNote: source is already the same size or larger."},
    {"warn_h264_4k", "\nH.264 supports 4K at most! Please choose HEVC or AV1."},
    {"resrgan_wird_geladen", "Downloading Real-ESRGAN ..."},
    {"resrgan_fehlt_auto", "Real-ESRGAN missing - downloaded automatically on start/preview."},
    {"resrgan_fehlt_ordner", "Real-ESRGAN not found (folder 'realesrgan' missing)!"},
};

}  // namespace

// Every language other than English gets the German table. The result refers to a table that lives
// for the whole run of the program, so it may be kept.
const std::vector<TextEintrag>& gemeinsam(Sprache sprache) { return sprache == Sprache::en ? EN : DE; }

}  // namespace zivi::katalog
