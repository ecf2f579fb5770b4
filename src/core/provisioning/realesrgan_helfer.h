// The installation in a helper process: ensure_realesrgan run by a child of the program (the
// program itself, started with HELFER_SCHALTER), so that the download's libraries (libcurl,
// OpenSSL, libzip) are never loaded into the caller's process. The window provisions this way;
// its process stays as small as its start.
//
// The child writes one line per event to its standard output: "B <pct> <text>" a progress
// report, "P <text>" a log line, and last "E ok <path>", "E fehler <text>" or "E abgebrochen"
// (texts with backslash, line feed and carriage return escaped as \\, \n and \r). The caller
// sees the same reports, log lines, result and errors as from ensure_realesrgan, all on its own
// thread.
//
// A cancel reaches the child through a file in a private folder that the caller makes for the
// call (the child looks for it every HELFER_ABBRUCH_TAKT); the child then ends as
// ensure_realesrgan ends on cancel, its archive and a half unpacked folder deleted. The archive
// is downloaded into that private folder, which goes with the call however it ends. A caller
// that goes without a cancel (killed, crashed) cancels too: the child is given the caller's
// process id and cancels once it has been handed to another parent.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "provisioning/realesrgan_setup.h"

namespace zivi::realesrgan_setup {

inline constexpr std::string_view HELFER_SCHALTER = "--realesrgan-helfer";
inline constexpr std::chrono::milliseconds HELFER_ABBRUCH_TAKT{100};
// How long a cancelled child may take to end before it is terminated (its archive still goes
// with the private folder; a folder it had begun to unpack would stay).
inline constexpr std::chrono::seconds HELFER_ABBRUCH_FRIST{3};

// ensure_realesrgan(base_dir, report, rahmen), run by `programm` started with HELFER_SCHALTER.
// From rahmen the child gets the settings, the temporary folder (the private folder is made in
// it) and the fallback folder; the waits here are timed on rahmen.uhr. A child that cannot be
// started, or ends without a result, fails with RealesrganSetupError.
std::filesystem::path ensure_realesrgan_im_helfer(const std::filesystem::path& programm,
                                                  const std::filesystem::path& base_dir, const Report& report,
                                                  const Rahmen& rahmen);

// The child's side: when `argumente` (the program's arguments, without its name) begin with
// HELFER_SCHALTER, runs the installation they describe, writing its lines to standard output,
// and gives the exit status (0 installed, 1 failed, 2 cancelled, 3 wrong arguments). Nothing
// otherwise: the program starts as usual.
std::optional<int> helfer_ausfuehren(const std::vector<std::string>& argumente);

}  // namespace zivi::realesrgan_setup
