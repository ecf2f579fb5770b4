#include "tools/finder.h"

#include <system_error>

#include "basis/plattform.h"

namespace zivi {

namespace fs = std::filesystem;

bool ist_datei(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

std::optional<fs::path> suchpfad_finden(std::string_view name) {
  if (name.empty()) return std::nullopt;
  for (const auto& ordner : plattform::suchpfad_ordner())
    if (auto treffer = plattform::im_ordner_ausfuehrbar(ordner, name)) return treffer;
  return std::nullopt;
}

namespace {
std::optional<fs::path> durchsuchen(const fs::path& ordner, std::string_view dateiname, int tiefe) {
  if (tiefe > 64) return std::nullopt;  // absurd depth (or a loop through a junction)
  std::error_code ec;
  fs::directory_iterator it(ordner, ec);
  if (ec) return std::nullopt;
  std::vector<fs::path> unterordner;
  std::optional<fs::path> treffer;
  // Advanced with an error code: a folder that fails while it is listed ends its own listing
  // instead of throwing out of the finder.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& eintrag = *it;
    bool ordner_eintrag = eintrag.is_directory(ec);
    if (ec) continue;
    if (ordner_eintrag) {
      // A link to a folder counts as a folder but is not entered: two links back to a parent
      // would otherwise multiply the walk at every level.
      std::error_code ec_verweis;
      if (!eintrag.is_symlink(ec_verweis)) unterordner.push_back(eintrag.path());
    } else if (!treffer && eintrag.path().filename() == fs::path(std::string(dateiname)))
      treffer = eintrag.path();
  }
  if (treffer) return treffer;
  for (const auto& u : unterordner)
    if (auto t = durchsuchen(u, dateiname, tiefe + 1)) return t;
  return std::nullopt;
}
}  // namespace

std::optional<fs::path> ordner_durchsuchen(const fs::path& wurzel, std::string_view dateiname) {
  return durchsuchen(wurzel, dateiname, 0);
}

std::optional<fs::path> ffmpeg_finden(std::string_view programm) {
  if (auto p = suchpfad_finden(programm)) return p;
  return plattform::ffmpeg_weitere_orte(programm);
}

std::optional<fs::path> realesrgan_finden(const fs::path& skript_ordner) {
  const std::string exe = plattform::exe_name("realesrgan-ncnn-vulkan");
  fs::path im_programm = skript_ordner / REALESRGAN_ORDNER / exe;
  if (ist_datei(im_programm)) return im_programm;
  if (auto daten = plattform::benutzer_datenordner()) {
    fs::path dort = *daten / DATEN_ORDNER_NAME / REALESRGAN_ORDNER / exe;
    if (ist_datei(dort)) return dort;
  }
  if (auto p = suchpfad_finden("realesrgan-ncnn-vulkan"); p && ist_datei(*p)) return p;
  return std::nullopt;
}

std::optional<fs::path> nvidia_smi_finden() {
  if (auto p = suchpfad_finden("nvidia-smi"); p && ist_datei(*p)) return p;
  for (const auto& kandidat : plattform::nvidia_smi_orte())
    if (ist_datei(kandidat)) return kandidat;
  return std::nullopt;
}

fs::path realesrgan_installationsbasis(const fs::path& skript_ordner) {
  if (plattform::beschreibbar(skript_ordner)) return skript_ordner;
  if (auto daten = plattform::benutzer_datenordner()) return *daten / DATEN_ORDNER_NAME;
  return skript_ordner;
}

}  // namespace zivi
