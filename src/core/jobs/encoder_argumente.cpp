/*
 * Builds the video-encoder part of a job's FFmpeg commands. encoder_argumente tries a hardware
 * family's quality mode first, then a software encoder's preset with a CRF mapped through the
 * table, and otherwise falls back to the NVENC constant-quality settings. ausgabe_argumente
 * appends the output's tag, track mapping, progress output and file. mit_mp4_ton fills in the
 * source's MP4 audio answers before such a command is built.
 */
#include "jobs/encoder_argumente.h"

#include <array>

#include "basis/plattform.h"
#include "planning/encoder_familien.h"
#include "planning/encoder_wahl.h"
#include "planning/spuren.h"
#include "tools/quell_probe.h"

namespace zivi {

namespace {

struct CrfZeile {
  int cq, x265, x264, svtav1;
};
constexpr std::array<CrfZeile, 5> CRF_TABELLE = {{
    {14, 16, 16, 20},
    {17, 19, 18, 24},
    {20, 22, 20, 28},
    {24, 25, 23, 33},
    {28, 28, 26, 38},
}};

}  // namespace

// The search starts from the last row, so a `cq` beyond every row keeps it. For example, `cq` 18
// stops at the row for 20 and gives libx265 22, while `cq` 30 finds no row and gives libx265 28.
int software_crf(std::string_view encoder, int cq) {
  const CrfZeile* zeile = &CRF_TABELLE.back();
  for (const auto& z : CRF_TABELLE)
    if (z.cq >= cq) {
      zeile = &z;
      break;
    }
  if (encoder == "libx265") return zeile->x265;
  if (encoder == "libx264") return zeile->x264;
  if (encoder == "libsvtav1") return zeile->svtav1;
  return cq;
}

std::string_view software_preset(std::string_view encoder) {
  if (encoder == "libx265") return "faster";
  if (encoder == "libx264") return "medium";
  if (encoder == "libsvtav1") return "8";
  return "";
}

std::vector<std::string> encoder_argumente(const std::string& encoder, int cq) {
  if (auto familie = familien_qualitaet(encoder, cq); !familie.empty()) return familie;
  if (!ist_nvenc(encoder) && !software_preset(encoder).empty()) {
    std::vector<std::string> args = {"-c:v",    encoder,
                                     "-preset", std::string(software_preset(encoder)),
                                     "-crf",    std::to_string(software_crf(encoder, cq))};
    // x265 writes its settings and statistics to the error output; only its errors belong there.
    if (encoder == "libx265") args.insert(args.end(), {"-x265-params", "log-level=error"});
    return args;
  }
  // Every encoder matched above has returned by now, so any other name gets these NVENC-style
  // arguments.
  return {"-c:v",         encoder,   "-preset",       "p7",  "-tune",        "hq",
          "-multipass",   "fullres", "-rc",           "vbr", "-cq",          std::to_string(cq),
          "-b:v",         "0",       "-spatial-aq",   "1",   "-temporal-aq", "1",
          "-aq-strength", "12",      "-rc-lookahead", "32"};
}

bool ist_hevc(const std::string& encoder) { return ist_hevc_encoder(encoder); }

std::vector<std::string> ausgabe_argumente(const AuftragsEinstellungen& e, const AuftragsZiel& ziel,
                                           int quelle_nr) {
  std::vector<std::string> args;
  if (ist_hevc(ziel.encoder)) args.insert(args.end(), {"-tag:v", "hvc1"});
  const auto spuren = spuren_argumente(e.quell_info, behaelter_von(ziel.ziel), quelle_nr, e.audio_kopieren);
  args.insert(args.end(), spuren.begin(), spuren.end());
  // Progress goes to standard output as key=value lines, and the file written is the target's
  // temporary name.
  args.insert(args.end(), {"-progress", "pipe:1", "-nostats", werkzeug_pfad(ziel.schreib_datei())});
  return args;
}

AuftragsEinstellungen mit_mp4_ton(const std::filesystem::path& ffmpeg, AuftragsEinstellungen e,
                                  const AuftragsZiel& ziel, Uhr& uhr) {
  // `e` is a copy, so only the returned settings carry the added audio answers.
  if (e.audio_kopieren && behaelter_von(ziel.ziel) == Behaelter::mp4)
    e.quell_info = mp4_ton_erfragen(ffmpeg, e.eingabe_datei, std::move(e.quell_info), uhr);
  return e;
}

}  // namespace zivi
