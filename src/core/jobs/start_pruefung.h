// The start command's checks, over plain values: which refusal applies, the proposed output
// name, the same-file test, and the whole sequence up to the save dialog. The window reads its
// widgets into StartEingaben on the user-interface thread and hands them here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "basis/oberflaeche.h"
#include "basis/plattform.h"
#include "basis/quell_info.h"
#include "basis/text_werte.h"
#include "jobs/auftrag.h"
#include "planning/auswahl.h"
#include "tools/encoder_pruefung.h"

namespace zivi {

// Why a start is refused; each has its own dialog.
enum class Ablehnung : std::uint8_t {
  kein_video,             // no video chosen
  encoder_4096,           // H.264 above 4096 pixels
  encoder_10bit,          // H.264 with 10 bits or HDR
  familie_4096,           // H.264 of VAAPI, Quick Sync or AMF above 4096 pixels
  familie_10bit,          // H.264 of VAAPI, Quick Sync or AMF with 10 bits or HDR
  hdr10_hevc,             // HDR10 with AV1
  zscale_fehlt,           // the colour conversion needs zscale and FFmpeg lacks it
  temperatur_keine_zahl,  // a temperature field holds no whole number
  gleiche_datei,          // the output path names the source
};

// The window's state as the start command reads it.
struct StartEingaben {
  std::optional<std::filesystem::path> eingabe_datei;
  QuellInfo quell_info;
  Auswahl auswahl;
  bool audio_kopieren = true;
  bool temp_schutz = true;
  std::string temp_grenze = "83";  // the two temperature fields as typed
  std::string temp_weiter = "70";
  // What the machine's FFmpeg can use (the encoder test); decides the encoder that runs.
  EncoderFaehigkeiten faehigkeiten = ALLES_DA;
};

// The temperature settings of one job, as the fields gave them.
struct TemperaturWerte {
  bool schutz_aktiv = true;
  int grenze = 83;
  int weiter = 70;
};

// The checks before the save dialog, in order: no video, H.264 NVENC above 4096 pixels, H.264
// NVENC with more than 8-bit SDR, HDR10 with AV1 (NVENC or software), zscale needed and missing, then the
// temperature fields. `zscale_verfuegbar` is asked only when the colour conversion needs zscale (its first
// answer may take a while).
std::optional<Ablehnung> start_ablehnung(const StartEingaben& eingaben,
                                         const std::function<bool()>& zscale_verfuegbar);

// The dialog of a refusal (user-interface thread).
void ablehnung_zeigen(Oberflaeche& ui, Ablehnung ablehnung);

// The name the save dialog proposes: the source's name without folders and without its last
// extension, "_upscaled_", the output height, "p.mp4".
std::filesystem::path ziel_vorschlag(const std::filesystem::path& eingabe_datei, int hoehe);

// Whether `ziel` names the source: both made absolute and normalised, then compared with the
// platform's rule for letter case; under the exact rule also when both names reach one file.
bool gleiche_datei(const std::filesystem::path& ziel, const std::filesystem::path& eingabe_datei,
                   plattform::NamensRegel regel);

// What a start that passed every check hands to the job.
struct StartBereit {
  AuftragsZiel ziel;
  AuftragsEinstellungen einstellungen;
  TemperaturWerte temperatur;
};

// Above this estimate of temporary disk need (in units of 2^30 bytes) the AI start asks first.
inline constexpr double SPEICHER_FRAGE_AB_GB = 5.0;

// The start command up to the job (user-interface thread): the checks with their dialogs; for
// the AI method the readiness gate `ki_bereit` (false ends here: the gate has told the user or
// started a download; an empty gate counts as ready) and the question about the disk need above
// 5 GB; the save dialog, the same-file check, then the job's target and settings. Nothing when
// a check refused (its dialog has been shown), the gate said no, the user declined, or the save
// dialog gave no path. Changes nothing.
std::optional<StartBereit> start_vorbereiten(Oberflaeche& ui, const StartEingaben& eingaben,
                                             const std::function<bool()>& zscale_verfuegbar,
                                             plattform::NamensRegel regel = plattform::namens_regel(),
                                             const std::function<bool()>& ki_bereit = {});

}  // namespace zivi
