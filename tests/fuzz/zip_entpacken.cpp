// The extraction of the Real-ESRGAN archive over raw bytes taken as a zip file, as a damaged or
// hostile download could hold them: it fails only with its own error, and whatever it writes
// lies inside the target folder, with no symbolic link among it.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_hilfe.h"
#include "provisioning/realesrgan_setup.h"

namespace {

namespace fs = std::filesystem;
using zivi::fuzz::pruefen;

// A folder of this process for the archive and the target, emptied before every input.
const fs::path& arbeitsordner() {
  static const fs::path ordner = fs::temp_directory_path() / ("zivi_fuzz_zip_" + std::to_string(getpid()));
  return ordner;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
  const fs::path& basis = arbeitsordner();
  std::error_code ec;
  fs::remove_all(basis, ec);
  fs::create_directories(basis);
  const fs::path archiv = basis / "archiv.zip";
  const fs::path ziel = basis / "ziel";
  {
    std::ofstream aus(archiv, std::ios::binary);
    aus.write(reinterpret_cast<const char*>(daten), static_cast<std::streamsize>(groesse));
  }
  try {
    zivi::realesrgan_setup::_safe_extract(archiv, ziel);
  } catch (const zivi::realesrgan_setup::RealesrganSetupError&) {
    // A refusal: what it had written before stays inside the target folder all the same.
  }
  for (const auto& eintrag : fs::directory_iterator(basis))
    pruefen(eintrag.path() == archiv || eintrag.path() == ziel, "written beside the target",
            eintrag.path().string());
  if (fs::exists(ziel))
    for (const auto& eintrag : fs::recursive_directory_iterator(ziel))
      pruefen(!eintrag.is_symlink(), "a link in the target", eintrag.path().string());
  fs::remove_all(basis, ec);
  return 0;
}
