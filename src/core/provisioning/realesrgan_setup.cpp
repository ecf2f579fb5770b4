// Verification of the release archive, its extraction and the installation as a whole.
#include "provisioning/realesrgan_setup.h"

#include <openssl/evp.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <system_error>

#include "basis/plattform.h"
#include "basis/text_werte.h"
#include "provisioning/realesrgan_plattform.h"

namespace zivi::realesrgan_setup {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t ZIP_BLOCK = 1048576;

void pruefe_abbruch(const Rahmen& rahmen) {
  if (rahmen.abbruch && rahmen.abbruch->gesetzt()) throw RealesrganAbgebrochen();
}

struct ZipSchliessen {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipDateiSchliessen {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using Zip = std::unique_ptr<zip_t, ZipSchliessen>;
using ZipDatei = std::unique_ptr<zip_file_t, ZipDateiSchliessen>;

Zip zip_oeffnen(const fs::path& pfad) {
  int code = 0;
  zip_t* z = zip_open(pfad_text(pfad).c_str(), ZIP_RDONLY, &code);
  if (!z) {
    zip_error_t fehler;
    zip_error_init_with_code(&fehler, code);
    std::string text = zip_error_strerror(&fehler);
    zip_error_fini(&fehler);
    throw RealesrganSetupError("Kein gueltiges ZIP-Archiv: " + text);
  }
  return Zip(z);
}

std::string beschaedigt(const std::string& name) { return "Archiv beschaedigt (Datei: " + name + ")."; }

// Opens member `i` for reading; a member that cannot be opened is named in the error.
ZipDatei eintrag_oeffnen(zip_t* z, zip_uint64_t i, const std::string& name) {
  zip_file_t* f = zip_fopen_index(z, i, 0);
  if (f) return ZipDatei(f);
  const int code = zip_error_code_zip(zip_get_error(z));
  if (code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_ENCRNOTSUPP ||
      code == ZIP_ER_COMPNOTSUPP)
    throw RealesrganSetupError("Archiv-Eintrag nicht lesbar (Datei: " + name +
                               "): " + zip_error_strerror(zip_get_error(z)));
  throw RealesrganSetupError(beschaedigt(name));
}

std::string eintrag_name(zip_t* z, zip_uint64_t i) {
  const char* n = zip_get_name(z, i, ZIP_FL_ENC_GUESS);
  return n ? n : "";
}

// A link stored with Unix attributes: its data is a path, which the extraction never follows.
bool ist_link(zip_t* z, zip_uint64_t i) {
  zip_uint8_t system = 0;
  zip_uint32_t attribute = 0;
  if (zip_file_get_external_attributes(z, i, 0, &system, &attribute) != 0) return false;
  return system == ZIP_OPSYS_UNIX && ((attribute >> 16) & 0170000) == 0120000;
}

// Splits a member name at "/" (and at "\", which Windows archivers sometimes write).
std::vector<std::string> teile(std::string_view name) {
  std::vector<std::string> ergebnis;
  std::string teil;
  for (char c : name) {
    if (c == '/' || c == '\\') {
      ergebnis.push_back(teil);
      teil.clear();
    } else {
      teil += c;
    }
  }
  ergebnis.push_back(teil);
  return ergebnis;
}

bool mit_laufwerk(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

[[noreturn]] void unsicher(const std::string& gespeichert) {
  throw RealesrganSetupError("Unsicherer Pfad im Archiv abgelehnt: " + gespeichert);
}

std::vector<std::string> fehlende_dateien(const fs::path& ziel) {
  std::vector<std::string> fehlen;
  std::error_code ec;
  for (const auto& datei : required_files())
    if (!fs::is_regular_file(ziel / datei, ec)) fehlen.push_back(pfad_text(datei));
  return fehlen;
}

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
  std::snprintf(text, sizeof text, "%04d%02d%02d_%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

void _verify_sha256(const fs::path& zip_path, const Rahmen& rahmen) {
  std::ifstream datei(zip_path, std::ios::binary);
  if (!datei) throw RealesrganSetupError("Archiv kann nicht gelesen werden: " + pfad_text(zip_path));
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
    throw RealesrganSetupError("SHA-256 nicht verfuegbar.");
  std::vector<char> block(HASH_BLOCK);
  while (datei) {
    pruefe_abbruch(rahmen);
    datei.read(block.data(), static_cast<std::streamsize>(block.size()));
    const auto n = datei.gcount();
    if (n > 0) EVP_DigestUpdate(ctx.get(), block.data(), static_cast<std::size_t>(n));
  }
  if (datei.bad()) throw RealesrganSetupError("Archiv kann nicht gelesen werden: " + pfad_text(zip_path));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int laenge = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &laenge);
  std::string hex;
  char ziffern[3];
  for (unsigned int i = 0; i < laenge; ++i) {
    std::snprintf(ziffern, sizeof ziffern, "%02x", digest[i]);
    hex += ziffern;
  }
  const std::string& erwartet = rahmen.einstellungen.release_sha256;
  if (hex != klein(erwartet))
    throw RealesrganSetupError(
        "Die heruntergeladene Datei ist nicht das erwartete Real-ESRGAN-Release (Pruefsumme stimmt nicht). "
        "Aus Sicherheitsgruenden wird sie nicht verwendet.\nErwartet: " +
        erwartet + "\nErhalten: " + hex);
}

void _verify_zip(const fs::path& zip_path, const Rahmen& rahmen) {
  Zip zip = zip_oeffnen(zip_path);
  const zip_int64_t anzahl = zip_get_num_entries(zip.get(), 0);
  std::vector<char> block(ZIP_BLOCK);
  for (zip_int64_t i = 0; i < anzahl; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const std::string name = eintrag_name(zip.get(), index);
    ZipDatei datei = eintrag_oeffnen(zip.get(), index, name);
    // libzip compares the CRC when a read reaches the member's end, so every member is read
    // to its end.
    while (true) {
      pruefe_abbruch(rahmen);
      const zip_int64_t n = zip_fread(datei.get(), block.data(), block.size());
      if (n < 0) throw RealesrganSetupError(beschaedigt(name));
      if (n == 0) break;
    }
  }
}

void _safe_extract(const fs::path& zip_path, const fs::path& target_dir, const Rahmen& rahmen) {
  std::error_code ec;
  fs::create_directories(target_dir, ec);
  if (ec)
    throw RealesrganSetupError("Ordner kann nicht angelegt werden: " + pfad_text(target_dir) + " (" +
                               ec.message() + ")");
  fs::path ziel = fs::absolute(target_dir, ec).lexically_normal();
  if (!ziel.has_filename()) ziel = ziel.parent_path();

  Zip zip = zip_oeffnen(zip_path);
  const zip_int64_t anzahl = zip_get_num_entries(zip.get(), 0);
  std::vector<std::string> namen;
  for (zip_int64_t i = 0; i < anzahl; ++i)
    namen.push_back(eintrag_name(zip.get(), static_cast<zip_uint64_t>(i)));

  // One top folder that holds every member is dropped.
  std::set<std::string> wurzeln;
  for (const auto& n : namen) {
    std::string_view s = n;
    while (!s.empty() && s.front() == '/') s.remove_prefix(1);
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    if (!s.empty()) wurzeln.insert(std::string(s.substr(0, s.find('/'))));
  }
  std::string praefix;
  if (wurzeln.size() == 1) {
    const std::string kandidat = *wurzeln.begin() + "/";
    if (std::all_of(namen.begin(), namen.end(),
                    [&](const std::string& n) { return n.rfind(kandidat, 0) == 0; }))
      praefix = kandidat;
  }

  std::vector<char> block(ZIP_BLOCK);
  for (zip_int64_t i = 0; i < anzahl; ++i) {
    pruefe_abbruch(rahmen);
    const auto index = static_cast<zip_uint64_t>(i);
    const std::string& gespeichert = namen[static_cast<std::size_t>(i)];
    const std::string rel = gespeichert.substr(praefix.size());
    if (rel.empty()) continue;
    const std::vector<std::string> stuecke = teile(rel);
    std::string letzter;
    for (const auto& t : stuecke)
      if (!t.empty()) letzter = t;
    if (std::find(std::begin(SKIP_FILES), std::end(SKIP_FILES), letzter) != std::end(SKIP_FILES)) continue;

    // Absolute names, drive letters, names the file system would read differently, links.
    if (rel.front() == '/' || rel.front() == '\\' || mit_laufwerk(rel)) unsicher(gespeichert);
    for (const auto& t : stuecke)
      if (plattform::name_teil_unsicher(t)) unsicher(gespeichert);
    if (ist_link(zip.get(), index)) unsicher(gespeichert);

    fs::path relativ;
    for (const auto& t : stuecke)
      if (!t.empty()) relativ /= fs::u8path(t);
    const fs::path dest = (ziel / relativ).lexically_normal();
    if (!plattform::liegt_in(ziel, dest)) unsicher(gespeichert);
    // Nothing on the way may be a link that leads elsewhere.
    fs::path weg = ziel;
    for (const auto& teil : dest.lexically_relative(ziel)) {
      weg /= teil;
      if (fs::is_symlink(fs::symlink_status(weg, ec))) unsicher(gespeichert);
    }

    const bool ordner = gespeichert.back() == '/' || gespeichert.back() == '\\';
    const fs::path ordner_pfad = ordner ? dest : dest.parent_path();
    fs::create_directories(ordner_pfad, ec);
    if (ec)
      throw RealesrganSetupError("Ordner kann nicht angelegt werden: " + pfad_text(ordner_pfad) + " (" +
                                 ec.message() + ")");
    if (ordner) continue;

    ZipDatei eintrag = eintrag_oeffnen(zip.get(), index, gespeichert);
    std::ofstream aus(dest, std::ios::binary | std::ios::trunc);
    if (!aus) throw RealesrganSetupError("Datei kann nicht angelegt werden: " + pfad_text(dest));
    while (true) {
      pruefe_abbruch(rahmen);
      const zip_int64_t n = zip_fread(eintrag.get(), block.data(), block.size());
      if (n < 0) throw RealesrganSetupError(beschaedigt(gespeichert));
      if (n == 0) break;
      aus.write(block.data(), static_cast<std::streamsize>(n));
      if (!aus)
        throw RealesrganSetupError("Schreiben fehlgeschlagen (Datentraeger voll?): " + pfad_text(dest));
    }
    aus.close();
    if (!aus) throw RealesrganSetupError("Schreiben fehlgeschlagen (Datentraeger voll?): " + pfad_text(dest));
  }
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
  ArchivLoeschen archiv{_download_with_retries(rahmen.einstellungen.release_url, report, rahmen)};
  report(-1, "Pruefe Archiv-Integritaet ...");
  _verify_sha256(archiv.pfad, rahmen);
  _verify_zip(archiv.pfad, rahmen);

  std::error_code ec;
  fs::create_directories(basis, ec);
  if (ec)
    throw RealesrganSetupError("Ordner kann nicht angelegt werden: " + pfad_text(basis) + " (" +
                               ec.message() + ")");
  const fs::path ziel = basis / std::string(SUBDIR_NAME);
  if (fs::exists(fs::symlink_status(ziel, ec))) {
    // What stands there was not accepted as complete: it is moved aside whole, never deleted.
    std::string name = std::string(BACKUP_PRAEFIX) + zeitstempel(std::time(nullptr));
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
