// The rules that every run of several videos keeps, the command line's batch and the window's
// queue alike: where each job writes, which sets of jobs would write over each other's work,
// and in which order the videos of a folder come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "basis/plattform.h"
#include "basis/quell_info.h"
#include "planning/auswahl.h"

namespace zivi {

// Where the job for `eingabe` writes, given the name the window proposes (`vorschlag`, see
// ziel_vorschlag): `ausgabe` itself when it names a file, that name inside it when it is an
// existing folder, that name beside the input without it.
std::filesystem::path stapel_ziel(const std::filesystem::path& eingabe,
                                  const std::optional<std::filesystem::path>& ausgabe,
                                  const std::filesystem::path& vorschlag);

// The same with the proposed name made from the settings and the probe's answer (the output
// height of `auswahl` for `info`).
std::filesystem::path stapel_ziel(const std::filesystem::path& eingabe,
                                  const std::optional<std::filesystem::path>& ausgabe, const Auswahl& auswahl,
                                  const QuellInfo& info);

// Two jobs of one run that would write over each other's work.
struct ZielKonflikt {
  enum class Art : std::uint8_t {
    doppelt,      // jobs `frueher` and `spaeter` write the same file
    ist_eingabe,  // the output of job `spaeter` is the input of job `frueher` (any other job)
  };
  Art art;
  std::size_t frueher;
  std::size_t spaeter;
};

// The first conflict among the jobs with these inputs and outputs (index for index), looked
// for in order: two jobs with one output, then an output that is another job's input (a job's
// own input as its output is the start checks' refusal). Nothing when every job writes a file
// of its own that no other job reads.
std::optional<ZielKonflikt> ziel_konflikt(const std::vector<std::filesystem::path>& eingaben,
                                          const std::vector<std::filesystem::path>& ziele,
                                          plattform::NamensRegel regel);

// Whether `datei`'s extension is one of the open dialog's video extensions (VIDEO_FORMATE), in
// any letter case.
bool hat_video_endung(const std::filesystem::path& datei);

// The files of `ordner` (not its sub-folders) with a video extension, in the order of their
// names; none when the folder cannot be read.
std::vector<std::filesystem::path> videos_im_ordner(const std::filesystem::path& ordner);

}  // namespace zivi
