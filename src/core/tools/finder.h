// Finding the outside tools: FFmpeg, FFprobe, Real-ESRGAN and nvidia-smi.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "basis/plattform.h"

namespace zivi {

// The folder below the program folder (or the per-user data folder) that holds Real-ESRGAN.
inline constexpr std::string_view REALESRGAN_ORDNER = "realesrgan";
// The program's own folder name inside the per-user data folder.
inline constexpr std::string_view DATEN_ORDNER_NAME = "ZivivIrirezud";

// FFmpeg or FFprobe (`programm` is the bare name): the search path first, then the places
// where the platform's package manager puts it.
std::optional<std::filesystem::path> ffmpeg_finden(std::string_view programm = "ffmpeg");

// realesrgan-ncnn-vulkan: below the program folder, then below the per-user data folder
// where the platform has one, then the search path. Only regular files count.
std::optional<std::filesystem::path> realesrgan_finden(const std::filesystem::path& skript_ordner);

// nvidia-smi: the search path, then the driver's standard places.
std::optional<std::filesystem::path> nvidia_smi_finden();

// The folder into which Real-ESRGAN is installed for this program folder: the program folder
// when it is writable, else the per-user data folder joined with the program's name.
std::filesystem::path realesrgan_installationsbasis(const std::filesystem::path& skript_ordner);

// ---- Building blocks, shared by the platform files ---------------------------------------------

// The platform's lookup of a bare command name on the executable search path.
std::optional<std::filesystem::path> suchpfad_finden(std::string_view name);

// Walks `wurzel` top-down (the folder itself, then its subfolders depth-first, entries in the
// order the file system lists them; unreadable folders are skipped) and returns the first
// non-folder entry named exactly `dateiname`.
std::optional<std::filesystem::path> ordner_durchsuchen(const std::filesystem::path& wurzel,
                                                        std::string_view dateiname);

// True when `p` names an existing regular file (a folder of the same name does not count).
bool ist_datei(const std::filesystem::path& p);

namespace plattform {
// Further places of FFmpeg beyond the search path (the WinGet package folder on Windows).
std::optional<std::filesystem::path> ffmpeg_weitere_orte(std::string_view programm);
// Standard places of nvidia-smi after the search path, in order.
std::vector<std::filesystem::path> nvidia_smi_orte();
// One entry of the search path as a candidate file for `name` (PATHEXT on Windows).
std::optional<std::filesystem::path> im_ordner_ausfuehrbar(const std::filesystem::path& ordner,
                                                           std::string_view name);
// Whether the program may write into `ordner`.
bool beschreibbar(const std::filesystem::path& ordner);
}  // namespace plattform

}  // namespace zivi
