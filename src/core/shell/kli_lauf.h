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

// An argument as a POSIX shell reads it back: unchanged when it holds only safe characters,
// otherwise in single quotes with every quote written as '\''.
std::string shell_zitat(const std::string& argument);

}  // namespace zivi
