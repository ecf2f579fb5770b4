// The installation as a whole. Its steps that need the network and archive libraries come from
// the download module (realesrgan_modul.cpp).
#include "provisioning/realesrgan_setup.h"

#include <cstdio>
#include <system_error>

#include "basis/plattform.h"
#include "basis/text_werte.h"
#include "provisioning/realesrgan_plattform.h"

namespace zivi::realesrgan_setup {

namespace fs = std::filesystem;

namespace {

// Errors go into `ec` rather than being thrown, so a missing or unreadable install folder simply
// reports every file as missing.
std::vector<std::string> fehlende_dateien(const fs::path& ziel) {
  std::vector<std::string> fehlen;
  std::error_code ec;
  for (const auto& datei : required_files())
    if (!fs::is_regular_file(ziel / datei, ec)) fehlen.push_back(pfad_text(datei));
  return fehlen;
}

// The folder is probed by exclusively creating a uniquely named file and deleting it again.
// Exclusive creation cannot overwrite anything that already exists. Any failure, whatever its
// reason, counts as not writable.
bool beschreibbar(const fs::path& ordner) {
  std::string grund;
  fs::path probe = ordner / (".zivi_schreibprobe_" + einmaliger_namensteil());
  if (!plattform::exklusiv_anlegen(probe, grund)) return false;
  std::error_code ec;
  fs::remove(probe, ec);
  return true;
}

// Deletes the downloaded archive when the installation ends, however it ends.
struct ArchivLoeschen {
  fs::path pfad;
  // Removal errors are ignored so the destructor never throws. If the download throws, this object
  // is never built, and nothing is removed.
  ~ArchivLoeschen() {
    std::error_code ec;
    fs::remove(pfad, ec);
  }
};

}  // namespace

std::vector<fs::path> required_files() {
  return {fs::path(std::string(EXE_NAME)), fs::path("models") / "realesrgan-x4plus.bin",
          fs::path("models") / "realesrgan-x4plus.param"};
}

Einstellungen Einstellungen::aus_umgebung() {
  // The platform defaults come first, and each one is replaced only by an environment value that
  // is present and not empty.
  Einstellungen e{std::string(STANDARD_RELEASE_URL), std::string(STANDARD_RELEASE_SHA256), std::nullopt};
  if (auto u = zivi::plattform::umgebung(UMGEBUNG_URL); u && !u->empty()) e.release_url = *u;
  if (auto s = zivi::plattform::umgebung(UMGEBUNG_SHA256); s && !s->empty()) e.release_sha256 = *s;
  if (auto c = zivi::plattform::umgebung(UMGEBUNG_CA_DATEI); c && !c->empty()) e.ca_datei = fs::u8path(*c);
  return e;
}

std::optional<fs::path> standard_ausweich_ordner() {
  if (auto daten = zivi::plattform::benutzer_datenordner()) return *daten / std::string(DATEN_ORDNER_NAME);
  return std::nullopt;
}

std::string zeitstempel(std::time_t zeit) {
  const std::tm tm = plattform::lokale_zeit(zeit);
  char text[32];
  // tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1. The fixed zero-padded
  // widths make the backup names sort by time.
  std::snprintf(text, sizeof text, "%04d%02d%02d_%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

std::optional<fs::path> find_realesrgan(const fs::path& base_dir) {
  const fs::path ziel = base_dir / std::string(SUBDIR_NAME);
  if (!fehlende_dateien(ziel).empty()) return std::nullopt;
  return ziel / std::string(EXE_NAME);
}

namespace {

fs::path installieren(const fs::path& base_dir, const Report& report, const Rahmen& rahmen) {
  if (auto exe = find_realesrgan(base_dir)) {
    report(100, "Real-ESRGAN vorhanden.");
    return *exe;
  }
  fs::path basis = base_dir;
  // The fallback is only looked at when it is set and differs from base_dir. Without it,
  // installation goes into base_dir even if that cannot be written, and fails later when the
  // folder or files are made.
  if (rahmen.ausweich_ordner && *rahmen.ausweich_ordner != base_dir) {
    if (auto exe = find_realesrgan(*rahmen.ausweich_ordner)) {
      report(100, "Real-ESRGAN vorhanden.");
      return *exe;
    }
    if (!beschreibbar(base_dir)) {
      basis = *rahmen.ausweich_ordner;
      if (rahmen.protokoll)
        rahmen.protokoll(
            "Programmordner nicht beschreibbar (" + pfad_text(base_dir) +
            ") - Real-ESRGAN wird installiert in: " + pfad_text(basis / std::string(SUBDIR_NAME)) + "\n");
    }
  }

  report(0, "Real-ESRGAN nicht gefunden - Download wird gestartet ...");
  // The archive is wrapped as soon as it exists, so every later throw, including a cancel, deletes
  // it.
  ArchivLoeschen archiv{_download_with_retries(rahmen.einstellungen.release_url, report, rahmen)};
  report(-1, "Pruefe Archiv-Integritaet ...");
  // The checksum is checked first and then every member's CRC, before anything on disk is created
  // or moved.
  _verify_sha256(archiv.pfad, rahmen);
  _verify_zip(archiv.pfad, rahmen);

  std::error_code ec;
  fs::create_directories(basis, ec);
  if (ec)
    throw RealesrganSetupError("Ordner kann nicht angelegt werden: " + pfad_text(basis) + " (" +
                               ec.message() + ")");
  const fs::path ziel = basis / std::string(SUBDIR_NAME);
  // symlink_status makes a symlink standing at `ziel` count as present and be moved itself, not
  // its target.
  if (fs::exists(fs::symlink_status(ziel, ec))) {
    // What stands there was not accepted as complete: it is moved aside whole, never deleted.
    std::string name = std::string(BACKUP_PRAEFIX) + zeitstempel(std::time(nullptr));
    // On a name clash the suffixes _2, _3 and so on are tried in turn, and the time stamp is read
    // again each round.
    for (int n = 2; fs::exists(fs::symlink_status(basis / name, ec)); ++n)
      name = std::string(BACKUP_PRAEFIX) + zeitstempel(std::time(nullptr)) + "_" + std::to_string(n);
    report(-1, "Vorhandener Ordner wird gesichert: " + name);
    fs::rename(ziel, basis / name, ec);
    if (ec)
      throw RealesrganSetupError("Vorhandener Ordner kann nicht gesichert werden: " + pfad_text(ziel) + " (" +
                                 ec.message() + ")");
  }
  report(-1, "Entpacke Real-ESRGAN ...");
  try {
    // Only a cancel removes the half-unpacked folder. Any other extraction error propagates and
    // leaves it in place.
    _safe_extract(archiv.pfad, ziel, rahmen);
  } catch (const RealesrganAbgebrochen&) {
    // Whatever stood there has been moved aside, so the folder holds only what this call
    // unpacked: a stopped extraction leaves nothing half done behind.
    fs::remove_all(ziel, ec);
    throw;
  }

  const auto fehlen = fehlende_dateien(ziel);
  if (!fehlen.empty()) {
    std::string liste;
    for (const auto& f : fehlen) liste += (liste.empty() ? "" : ", ") + f;
    throw RealesrganSetupError("Entpacken unvollstaendig, es fehlen: " + liste);
  }
  const fs::path exe = ziel / std::string(EXE_NAME);
  std::string grund;
  if (!plattform::ausfuehrbar_machen(exe, grund))
    throw RealesrganSetupError("Ausfuehrungsrecht kann nicht gesetzt werden: " + pfad_text(exe) + " (" +
                               grund + ")");
  report(100, "Real-ESRGAN erfolgreich eingerichtet.");
  return exe;
}

}  // namespace

fs::path ensure_realesrgan(const fs::path& base_dir, const Report& progress_cb, const Rahmen& rahmen) {
  // This wrapper makes a missing callback a no-op and stops a throwing display from ending the
  // installation.
  const Report report = [&progress_cb](int pct, const std::string& msg) {
    if (!progress_cb) return;
    try {
      progress_cb(pct, msg);
    } catch (...) {
      // The display's trouble is not the installation's.
    }
  };
  try {
    return installieren(base_dir, report, rahmen);
  } catch (const RealesrganSetupError&) {
    throw;
  } catch (const std::exception& e) {
    // Whatever else goes wrong (memory, the file system) still ends as the unit's error, so that
    // the caller always learns of the end.
    throw RealesrganSetupError(std::string("Einrichtung fehlgeschlagen: ") + e.what());
  }
}

}  // namespace zivi::realesrgan_setup
