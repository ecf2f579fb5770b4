// The self-test: which of the two main outside tools the program finds, as a short fixed
// German report on standard output and in "selbsttest.txt" in the program folder (or, where the
// program folder cannot be written, in the per-user data folder).
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

namespace zivi {

inline constexpr std::string_view SELBSTTEST_TITEL = "Selbsttest";
inline constexpr std::string_view SELBSTTEST_DATEI = "selbsttest.txt";

// The four lines joined by "\n", without a line break after the last.
std::string selbsttest_bericht(const std::filesystem::path& programm_ordner,
                               const std::optional<std::filesystem::path>& ffmpeg,
                               const std::optional<std::filesystem::path>& realesrgan);

// The folder of the executable with symbolic links resolved (the report's folder); the
// unresolved folder when the links cannot be followed.
std::filesystem::path aufgeloester_programm_ordner(const std::filesystem::path& programm_datei);

struct SelbsttestErgebnis {
  std::string bericht;
  int status = 1;  // 0 when both tools were found
  // Where the report file went when not into the program folder (a program installed where its
  // user cannot write): the sentence that names the per-user data folder, or says that the file
  // could be written nowhere. Empty when it went beside the program.
  std::string ablage_hinweis;
};

// Searches FFmpeg and Real-ESRGAN (below SKRIPT_ORDNER) and writes the report file with the
// platform's line end: into `programm_ordner`, or, when that fails, into the program's folder
// inside the per-user data folder (created when missing). Writes the report followed by a line
// break to `ausgabe` (when given), then the note on where the file went, if any.
SelbsttestErgebnis selbsttest(const std::filesystem::path& programm_ordner, std::ostream* ausgabe);

}  // namespace zivi
