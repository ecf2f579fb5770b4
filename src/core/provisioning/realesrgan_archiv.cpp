// The release archive: its SHA-256, the CRC test of every member and the guarded extraction.
// Part of the download module (lademodul.h).
#include <openssl/evp.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <system_error>

#include "basis/plattform.h"
#include "basis/text_werte.h"
#include "provisioning/realesrgan_plattform.h"
#include "provisioning/realesrgan_setup.h"

namespace zivi::realesrgan_setup {

namespace fs = std::filesystem;

namespace {

// Checks a downloaded release archive and unpacks it into a target folder. _verify_sha256 hashes
// the whole file and compares the lowercase hex digest with the configured release_sha256.
// _verify_zip reads every member to its end so that libzip checks each CRC. _safe_extract drops a
// single common top folder, rejects dangerous member names, links and paths through existing
// symlinks, and only then writes each member. All three check the cancel event between blocks and
// throw RealesrganAbgebrochen when it is set, while the unique_ptr wrappers release archive and
// member handles on every exit, thrown or not; ZIP_BLOCK is the 1 MiB read buffer for member data.
constexpr std::size_t ZIP_BLOCK = 1048576;

// Throws only when an event is attached and set; with no event attached it never throws.
void pruefe_abbruch(const Rahmen& rahmen) {
  if (rahmen.abbruch && rahmen.abbruch->gesetzt()) throw RealesrganAbgebrochen();
}

struct ZipSchliessen {
  // zip_discard closes the archive without writing anything back, which suits an archive opened
  // read-only.
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipDateiSchliessen {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using Zip = std::unique_ptr<zip_t, ZipSchliessen>;
using ZipDatei = std::unique_ptr<zip_file_t, ZipDateiSchliessen>;

// On failure the numeric libzip code is turned into its message through a temporary zip_error_t,
// which is released before the throw.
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

// One message for every member whose data cannot be opened or read, a CRC mismatch included.
std::string beschaedigt(const std::string& name) { return "Archiv beschaedigt (Datei: " + name + ")."; }

// Opens member `i` for reading; a member that cannot be opened is named in the error.
ZipDatei eintrag_oeffnen(zip_t* z, zip_uint64_t i, const std::string& name) {
  zip_file_t* f = zip_fopen_index(z, i, 0);
  if (f) return ZipDatei(f);
  // Password, encryption and compression-method errors keep libzip's own text, since the member
  // may be intact but unsupported; every other failure is reported as damage.
  const int code = zip_error_code_zip(zip_get_error(z));
  if (code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_ENCRNOTSUPP ||
      code == ZIP_ER_COMPNOTSUPP)
    throw RealesrganSetupError("Archiv-Eintrag nicht lesbar (Datei: " + name +
                               "): " + zip_error_strerror(zip_get_error(z)));
  throw RealesrganSetupError(beschaedigt(name));
}

std::string eintrag_name(zip_t* z, zip_uint64_t i) {
  // The name encoding is guessed; a member without a name yields the empty string.
  const char* n = zip_get_name(z, i, ZIP_FL_ENC_GUESS);
  return n ? n : "";
}

// A link stored with Unix attributes: its data is a path, which the extraction never follows.
bool ist_link(zip_t* z, zip_uint64_t i) {
  zip_uint8_t system = 0;
  zip_uint32_t attribute = 0;
  // Attributes that cannot be read count as "not a link".
  if (zip_file_get_external_attributes(z, i, 0, &system, &attribute) != 0) return false;
  // The Unix mode sits in the upper 16 bits; its file-type bits (mask 0170000) equal 0120000 for a
  // symbolic link. Example: attribute 0xA1FF0000 shifted gives 0120777, a link.
  return system == ZIP_OPSYS_UNIX && ((attribute >> 16) & 0170000) == 0120000;
}

// Splits a member name at "/" (and at "\", which Windows archivers sometimes write).
std::vector<std::string> teile(std::string_view name) {
  // Empty pieces are kept: "a//b/" gives "a", "", "b", "", so a trailing separator shows up as an
  // empty last piece.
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
  // True for names such as "C:" or "c:tool.exe"; only ASCII letters count as drive letters.
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

[[noreturn]] void unsicher(const std::string& gespeichert) {
  throw RealesrganSetupError("Unsicherer Pfad im Archiv abgelehnt: " + gespeichert);
}

}  // namespace

// Reads the file in HASH_BLOCK pieces and checks for cancel before each read; the final short read
// is still hashed because gcount reports its length.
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
  // The loop ends on end of file as well as on failure; bad() singles out a real read error.
  if (datei.bad()) throw RealesrganSetupError("Archiv kann nicht gelesen werden: " + pfad_text(zip_path));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int laenge = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &laenge);
  std::string hex;
  char ziffern[3];
  // Each digest byte becomes two lowercase hex digits, so SHA-256's 32 bytes give 64 characters.
  for (unsigned int i = 0; i < laenge; ++i) {
    std::snprintf(ziffern, sizeof ziffern, "%02x", digest[i]);
    hex += ziffern;
  }
  const std::string& erwartet = rahmen.einstellungen.release_sha256;
  // Only the expected value is lowercased, since the computed hex already is; an uppercase
  // configured sum therefore matches.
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
  // An archive with no members passes.
  for (zip_int64_t i = 0; i < anzahl; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const std::string name = eintrag_name(zip.get(), index);
    ZipDatei datei = eintrag_oeffnen(zip.get(), index, name);
    // libzip compares the CRC when a read reaches the member's end, so every member is read
    // to its end.
    while (true) {
      pruefe_abbruch(rahmen);
      const zip_int64_t n = zip_fread(datei.get(), block.data(), block.size());
      // A negative result, which also covers a CRC mismatch found at the end, marks this member as
      // damaged.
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
  // One absolute, normalised base for every destination; a trailing separator leaves an empty
  // filename, and parent_path drops it, so "out/" becomes "out".
  fs::path ziel = fs::absolute(target_dir, ec).lexically_normal();
  if (!ziel.has_filename()) ziel = ziel.parent_path();

  Zip zip = zip_oeffnen(zip_path);
  const zip_int64_t anzahl = zip_get_num_entries(zip.get(), 0);
  std::vector<std::string> namen;
  // All names are read first because prefix detection must see every one of them.
  for (zip_int64_t i = 0; i < anzahl; ++i)
    namen.push_back(eintrag_name(zip.get(), static_cast<zip_uint64_t>(i)));

  // One top folder that holds every member is dropped.
  std::set<std::string> wurzeln;
  for (const auto& n : namen) {
    std::string_view s = n;
    while (!s.empty() && s.front() == '/') s.remove_prefix(1);
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    // Leading and trailing slashes are ignored and the part before the first "/" is the member's
    // root: "pkg/a.exe" and "pkg/models/" both give "pkg".
    if (!s.empty()) wurzeln.insert(std::string(s.substr(0, s.find('/'))));
  }
  std::string praefix;
  if (wurzeln.size() == 1) {
    const std::string kandidat = *wurzeln.begin() + "/";
    // The prefix is used only when every stored name literally starts with "root/": for "pkg/" and
    // "pkg/a.exe" it is "pkg/", while a name with a leading "/" keeps it empty.
    if (std::all_of(namen.begin(), namen.end(),
                    [&](const std::string& n) { return n.rfind(kandidat, 0) == 0; }))
      praefix = kandidat;
  }

  std::vector<char> block(ZIP_BLOCK);
  for (zip_int64_t i = 0; i < anzahl; ++i) {
    pruefe_abbruch(rahmen);
    const auto index = static_cast<zip_uint64_t>(i);
    const std::string& gespeichert = namen[static_cast<std::size_t>(i)];
    // Safe to cut because a non-empty prefix begins every name.
    const std::string rel = gespeichert.substr(praefix.size());
    // The top folder's own entry becomes empty and is skipped.
    if (rel.empty()) continue;
    const std::vector<std::string> stuecke = teile(rel);
    std::string letzter;
    // The last non-empty piece is compared with SKIP_FILES wherever it sits: "sub/readme.md/"
    // gives "readme.md".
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
    // The normalised destination must still lie within the target according to
    // plattform::liegt_in.
    if (!plattform::liegt_in(ziel, dest)) unsicher(gespeichert);
    // Nothing on the way may be a link that leads elsewhere.
    fs::path weg = ziel;
    for (const auto& teil : dest.lexically_relative(ziel)) {
      weg /= teil;
      // symlink_status does not follow links; a part that does not exist yet gives a status that
      // is not a symlink and passes.
      if (fs::is_symlink(fs::symlink_status(weg, ec))) unsicher(gespeichert);
    }

    // Folder entries are recognised by a trailing separator on the stored name; a folder creates
    // itself, a file creates its parent.
    const bool ordner = gespeichert.back() == '/' || gespeichert.back() == '\\';
    const fs::path ordner_pfad = ordner ? dest : dest.parent_path();
    fs::create_directories(ordner_pfad, ec);
    if (ec)
      throw RealesrganSetupError("Ordner kann nicht angelegt werden: " + pfad_text(ordner_pfad) + " (" +
                                 ec.message() + ")");
    if (ordner) continue;

    ZipDatei eintrag = eintrag_oeffnen(zip.get(), index, gespeichert);
    // An existing file at the destination is truncated and overwritten.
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
    // Closing flushes the stream; write errors that appear only at the flush are caught here.
    aus.close();
    if (!aus) throw RealesrganSetupError("Schreiben fehlgeschlagen (Datentraeger voll?): " + pfad_text(dest));
  }
}

}  // namespace zivi::realesrgan_setup
