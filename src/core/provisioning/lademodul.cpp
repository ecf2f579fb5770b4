// The download module's side of the boundary: its one exported function and the steps, each
// with every exception turned into an Ergebnis.
#include "provisioning/lademodul.h"

#include <exception>
#include <utility>

namespace zivi::realesrgan_setup::lademodul {

namespace fs = std::filesystem;

namespace {

template <typename Schritt>
Ergebnis ausfuehren(Schritt&& schritt) {
  try {
    std::forward<Schritt>(schritt)();
    return {};
  } catch (const RealesrganAbgebrochen& e) {
    return {Ergebnis::Art::abgebrochen, e.what()};
  } catch (const RealesrganSetupError& e) {
    return {Ergebnis::Art::fehler, e.what()};
  } catch (const std::exception& e) {
    return {Ergebnis::Art::sonstiger, e.what()};
  } catch (...) {
    return {Ergebnis::Art::sonstiger, "Unbekannter Fehler"};
  }
}

const Tabelle TABELLE{
    VERSION,
    [](const std::string& url, const Report& report, const Rahmen& rahmen, fs::path& archiv) {
      return ausfuehren([&] { archiv = _download_with_retries(url, report, rahmen); });
    },
    [](const std::string& url, const fs::path& dest_path, const Report& report, const Rahmen& rahmen) {
      return ausfuehren([&] { _download(url, dest_path, report, rahmen); });
    },
    [](const fs::path& zip_path, const Rahmen& rahmen) {
      return ausfuehren([&] { _verify_sha256(zip_path, rahmen); });
    },
    [](const fs::path& zip_path, const Rahmen& rahmen) {
      return ausfuehren([&] { _verify_zip(zip_path, rahmen); });
    },
    [](const fs::path& zip_path, const fs::path& target_dir, const Rahmen& rahmen) {
      return ausfuehren([&] { _safe_extract(zip_path, target_dir, rahmen); });
    },
};

}  // namespace

}  // namespace zivi::realesrgan_setup::lademodul

// Exported by the module's link map (lademodul.map); everything else stays inside the module.
extern "C" const zivi::realesrgan_setup::lademodul::Tabelle* zivi_lademodul() {
  return &zivi::realesrgan_setup::lademodul::TABELLE;
}
