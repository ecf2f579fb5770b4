// The command-line runner's arguments: every setting of the window as an option with the
// window's canonical values and defaults, the input files, the output, and the modes.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "planning/auswahl.h"

namespace zivi {

// The exit statuses of the command-line runner.
enum class KliStatus : int {
  ok = 0,              // every job succeeded (or the plan was printed, or the help)
  fehlgeschlagen = 1,  // at least one job failed
  aufruf = 2,          // the command line itself is wrong: nothing was run
  abgelehnt = 3,       // at least one input was refused by the start checks; the others ran
  abgebrochen = 130,   // cancelled by Ctrl-C (SIGINT) or SIGTERM
};

struct KliAufruf {
  Auswahl auswahl;  // canonical keys, the window's defaults unless an option says otherwise
  bool audio_kopieren = true;
  bool temp_schutz = true;
  int temp_grenze = 83;
  int temp_weiter = 70;
  std::vector<std::filesystem::path> eingaben;
  std::optional<std::filesystem::path> ausgabe;  // a file (one input) or a folder
  bool plan = false;                             // print what would run, run nothing
  bool hilfe = false;
  bool fortsetzen = false;          // continue an interrupted AI job without asking
  bool kein_download = false;       // refuse the AI method instead of downloading Real-ESRGAN
  bool ueberschreiben = false;      // an existing output file may be replaced
  std::optional<int> chunk_frames;  // the AI method's frames per chunk instead of the planned number
  std::string sprache;              // "de" or "en"
  // An AI job shared by several workers (a job folder, see jobs/ki_ordner.h): prepare it for the
  // one input, work in it, join it, or show how far it is; or run it here with one worker per
  // GPU of `gpus`.
  std::optional<std::filesystem::path> vorbereiten, arbeiten, fuegen, stand;
  std::vector<int> gpus;
  std::optional<int> gpu;      // the GPU for Real-ESRGAN and NVENC
  std::optional<int> verfall;  // seconds after which a claim without a heartbeat is stale
};

// The result of reading the command line: the call, or the message that says what is wrong
// (in the language the command line chose).
struct KliLesung {
  KliAufruf aufruf;
  std::string fehler;
};

// Reads the arguments after the program's name. Options take their value as the next argument
// or after "=" ("--encoder av1", "--encoder=av1"); "--" ends the options. A list setting takes
// its canonical key, its English label, or one of its short names (letter case ignored for
// short names). The language follows the window's rule: "--en" wins over "--de", without either
// `os_sprache()` decides, asked only then.
KliLesung kli_lesen(const std::vector<std::string>& argumente,
                    const std::function<std::string()>& os_sprache);

// The help text in the current language.
std::string kli_hilfe();

// The options of `aufruf` that shape a job (every setting, the output and --overwrite), as
// arguments that kli_lesen reads back into the same settings; a job folder keeps them for its
// workers.
std::vector<std::string> kli_auftrag_argumente(const KliAufruf& aufruf);

}  // namespace zivi
