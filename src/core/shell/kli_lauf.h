// The command-line runner's work: one job per input, one after the other, through the same
// start checks, settings snapshot, workers and thermal guard as the window; or the plan of
// each job without running it.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "basis/uhr.h"
#include "shell/kommandozeile.h"
#include "shell/terminal.h"

namespace zivi {

// The outside tools the runner found.
struct KliWerkzeuge {
  std::optional<std::filesystem::path> ffmpeg;
  std::optional<std::filesystem::path> ffprobe;
  std::optional<std::filesystem::path> realesrgan;
  std::optional<std::filesystem::path> nvidia_smi;
};

// Prints, for each input, its heading, the info line, the hint line, a refusal if the start
// checks refuse it, the output path and the commands a job would run. Runs nothing but the
// probe (and the zscale test where a check needs it).
KliStatus kli_planen(const KliAufruf& aufruf, const KliWerkzeuge& werkzeuge, TerminalOberflaeche& ui,
                     Uhr& uhr);

// Runs the jobs; `abbruch` (set by Ctrl-C) cancels the running job as the Cancel button does and
// skips the rest. Call on the thread that made `ui`.
KliStatus kli_ausfuehren(const KliAufruf& aufruf, KliWerkzeuge& werkzeuge,
                         const std::shared_ptr<TerminalOberflaeche>& ui, Uhr& uhr, const Ereignis& abbruch);

// A job folder shared by several workers (the modes of KliAufruf): --prepare creates it for the
// one input and runs nothing else; --work takes chunks until none is left it can take; --join
// joins once every chunk is recorded (refusing, with the missing chunks named, before); --status
// prints how far the job is. A worker or a join checks the folder against what this machine
// makes of its job (the settings kept there, the source as it is now) and refuses one that does
// not fit, touching nothing. `programm` (for --gpus): this program, started once per GPU as a
// worker on a folder beside the output, whose progress is shown as one line; the join follows.
KliStatus kli_verteilt(const KliAufruf& aufruf, KliWerkzeuge& werkzeuge,
                       const std::shared_ptr<TerminalOberflaeche>& ui, Uhr& uhr, const Ereignis& abbruch,
                       const std::filesystem::path& programm);

// An argument as a POSIX shell reads it back: unchanged when it holds only safe characters,
// otherwise in single quotes with every quote written as '\''.
std::string shell_zitat(const std::string& argument);

}  // namespace zivi
