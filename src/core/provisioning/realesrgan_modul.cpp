// The steps of the download module in the shape of realesrgan_setup.h: the module is loaded
// the first time one of them runs (lademodul.h). Inside the module the same names are its own
// implementations (realesrgan_download.cpp, realesrgan_archiv.cpp), which it does not export.
#include <mutex>

#include "basis/bibliothek.h"
#include "basis/plattform.h"
#include "provisioning/lademodul.h"

namespace zivi::realesrgan_setup {

namespace fs = std::filesystem;

namespace lademodul {

std::vector<fs::path> modul_orte(const fs::path& programm_ordner) {
  const std::string datei = plattform::bibliothek_datei(MODUL_NAME);
  return {programm_ordner / datei,
          (programm_ordner / ".." / "lib" / std::string(MODUL_ORDNER) / datei).lexically_normal()};
}

}  // namespace lademodul

namespace {

using lademodul::Ergebnis;
using lademodul::Tabelle;

// The module's table, loaded once per process; a failed load is tried again by the next call.
const Tabelle& modul() {
  static std::mutex mutex;
  static const Tabelle* tabelle = nullptr;
  std::lock_guard<std::mutex> sperre(mutex);
  if (tabelle) return *tabelle;
  const fs::path ordner = plattform::programm_datei(nullptr).parent_path();
  std::string gruende;
  for (const fs::path& ort : lademodul::modul_orte(ordner)) {
    std::error_code ec;
    if (!fs::exists(ort, ec)) continue;
    std::string grund;
    void* griff = plattform::bibliothek_laden(ort, grund);
    auto einstieg =
        griff
            ? reinterpret_cast<lademodul::Einstieg>(plattform::bibliothek_symbol(griff, lademodul::EINSTIEG))
            : nullptr;
    const Tabelle* t = einstieg ? einstieg() : nullptr;
    if (t && t->version == lademodul::VERSION) {
      tabelle = t;
      return *tabelle;
    }
    gruende += "\n" + pfad_text(ort) + ": " + (griff ? "falsche Version" : grund);
  }
  throw RealesrganSetupError("Download-Modul " + plattform::bibliothek_datei(lademodul::MODUL_NAME) +
                             " nicht gefunden oder nicht ladbar (neben dem Programm oder in ../lib/" +
                             std::string(lademodul::MODUL_ORDNER) + "/)." + gruende);
}

void weitergeben(const Ergebnis& ergebnis) {
  switch (ergebnis.art) {
    case Ergebnis::Art::ok:
      return;
    case Ergebnis::Art::abgebrochen:
      throw RealesrganAbgebrochen();
    case Ergebnis::Art::fehler:
      throw RealesrganSetupError(ergebnis.meldung);
    case Ergebnis::Art::sonstiger:
      throw std::runtime_error(ergebnis.meldung);
  }
}

}  // namespace

fs::path _download_with_retries(const std::string& url, const Report& report, const Rahmen& rahmen) {
  fs::path archiv;
  weitergeben(modul().download_with_retries(url, report, rahmen, archiv));
  return archiv;
}

void _download(const std::string& url, const fs::path& dest_path, const Report& report,
               const Rahmen& rahmen) {
  weitergeben(modul().download(url, dest_path, report, rahmen));
}

void _verify_sha256(const fs::path& zip_path, const Rahmen& rahmen) {
  weitergeben(modul().verify_sha256(zip_path, rahmen));
}

void _verify_zip(const fs::path& zip_path, const Rahmen& rahmen) {
  weitergeben(modul().verify_zip(zip_path, rahmen));
}

void _safe_extract(const fs::path& zip_path, const fs::path& target_dir, const Rahmen& rahmen) {
  weitergeben(modul().safe_extract(zip_path, target_dir, rahmen));
}

}  // namespace zivi::realesrgan_setup
