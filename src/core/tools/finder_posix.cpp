/*
 * The Unix side of tool finding: FFmpeg has no extra places, nvidia-smi is looked for only in
 * /usr/bin, and candidates and folders are judged by access().
 */
#include <unistd.h>

#include "basis/plattform.h"
#include "tools/finder.h"

namespace zivi::plattform {

namespace fs = std::filesystem;

std::optional<fs::path> ffmpeg_weitere_orte(std::string_view) { return std::nullopt; }

std::vector<fs::path> nvidia_smi_orte() { return {"/usr/bin/nvidia-smi"}; }

std::optional<fs::path> im_ordner_ausfuehrbar(const fs::path& ordner, std::string_view name) {
  fs::path kandidat = ordner / std::string(name);
  // Checking for a regular file first keeps a folder of the same name from counting, since folders
  // also pass X_OK.
  if (ist_datei(kandidat) && ::access(kandidat.c_str(), X_OK) == 0) return kandidat;
  return std::nullopt;
}

bool beschreibbar(const fs::path& ordner) { return ::access(ordner.c_str(), W_OK) == 0; }

}  // namespace zivi::plattform
