// Fetching, checking and installing Real-ESRGAN (realesrgan-ncnn-vulkan with its models).
//
// This unit is the program's security boundary: it downloads an executable from the internet,
// unpacks it and hands back its path for running. It knows nothing of the application: it takes
// folders, a progress callback and a frame of settings, and either returns a path or fails with
// RealesrganSetupError, whose message is German only. Everything runs on the caller's thread.
//
// Progress contract: report(pct, msg) with pct 0..100, or -1 for a step of unknown length, and a
// German text. Reports are rationed (at most one per whole percent or per whole MB while
// loading). ensure_realesrgan swallows every exception a callback throws.
//
// Cancel contract: when Rahmen::abbruch is set, the running call ends within a second (the
// download's waits and pauses end at once, the archive tests and the extraction stop at the
// next block) with RealesrganAbgebrochen, after deleting its temporary archive and the install
// folder it had begun to unpack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "basis/uhr.h"

namespace zivi::realesrgan_setup {

// The release that is fetched: per platform (Windows build on Windows, Ubuntu build elsewhere).
extern const std::string_view STANDARD_RELEASE_URL;
extern const std::string_view STANDARD_RELEASE_SHA256;
// "realesrgan-ncnn-vulkan.exe" on Windows, "realesrgan-ncnn-vulkan" elsewhere.
extern const std::string_view EXE_NAME;

// Environment variables that override the settings (tests, mirrors, company proxies).
inline constexpr const char* UMGEBUNG_URL = "ZIVI_REALESRGAN_URL";
inline constexpr const char* UMGEBUNG_SHA256 = "ZIVI_REALESRGAN_SHA256";
inline constexpr const char* UMGEBUNG_CA_DATEI = "ZIVI_REALESRGAN_CA_DATEI";

inline constexpr std::string_view SKIP_FILES[] = {"onepiece_demo.mp4", "input.jpg", "input2.jpg"};
inline constexpr std::string_view SUBDIR_NAME = "realesrgan";
inline constexpr std::string_view BACKUP_PRAEFIX = "realesrgan_backup_";
inline constexpr std::string_view USER_AGENT = "ZivivIrirezud-Setup/1.0";
inline constexpr int DOWNLOAD_TIMEOUT_S = 30;
inline constexpr int DOWNLOAD_RETRIES = 3;
inline constexpr std::size_t CHUNK_SIZE = 262144;
inline constexpr std::uintmax_t MIN_ZIP_SIZE = 10485760;
inline constexpr std::size_t HASH_BLOCK = 1048576;
// The program's folder name inside the per-user data folder (the finder looks there too).
inline constexpr std::string_view DATEN_ORDNER_NAME = "ZivivIrirezud";

// The three files, relative to the install folder, that make an installation complete:
// EXE_NAME, models/realesrgan-x4plus.bin, models/realesrgan-x4plus.param.
std::vector<std::filesystem::path> required_files();

// The unit's one error type; its message is German.
class RealesrganSetupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The call was stopped through Rahmen::abbruch. Nothing to show the user.
class RealesrganAbgebrochen : public RealesrganSetupError {
 public:
  RealesrganAbgebrochen() : RealesrganSetupError("Abgebrochen.") {}
};

using Report = std::function<void(int pct, const std::string& msg)>;

// Where the release comes from and what it must be.
struct Einstellungen {
  std::string release_url;
  std::string release_sha256;  // 64 hexadecimal digits, any letter case
  // An extra trusted CA certificate file (PEM), trusted in addition to the system's roots.
  std::optional<std::filesystem::path> ca_datei;

  // The platform's defaults, each overridden by its environment variable when that is set
  // and not empty.
  static Einstellungen aus_umgebung();
};

// The per-user data folder joined with DATEN_ORDNER_NAME; nothing when the platform has none.
std::optional<std::filesystem::path> standard_ausweich_ordner();

// What one call runs with. The defaults serve the application; tests replace them.
struct Rahmen {
  Einstellungen einstellungen = Einstellungen::aus_umgebung();
  // Every wait and every time-out is measured on this clock.
  Uhr* uhr = &echte_uhr();
  // Set (from any thread) to stop the call; may be null.
  const Ereignis* abbruch = nullptr;
  // Where the download's temporary files go; empty: the system's temporary folder.
  std::filesystem::path temp_ordner;
  // Where to install when base_dir cannot be written (an installed package).
  std::optional<std::filesystem::path> ausweich_ordner = standard_ausweich_ordner();
  // One German log line (with its line end), for what the progress line does not carry.
  std::function<void(const std::string&)> protokoll;
};

// The executable under base_dir/SUBDIR_NAME when all of required_files() are regular files
// there; nothing otherwise. No side effects.
std::optional<std::filesystem::path> find_realesrgan(const std::filesystem::path& base_dir);

// Makes sure a complete installation exists and returns the path of its executable. Looks in
// base_dir, then in rahmen.ausweich_ordner; installs into base_dir, or into the fallback when
// base_dir cannot be written. Every failure is a RealesrganSetupError (RealesrganAbgebrochen on
// cancel); the downloaded archive is deleted on every path; an earlier incomplete install
// folder is moved to realesrgan_backup_YYYYMMDD_HHMMSS, never deleted.
std::filesystem::path ensure_realesrgan(const std::filesystem::path& base_dir, const Report& progress_cb,
                                        const Rahmen& rahmen = {});

// ---- The steps, public for tests and tools -------------------------------------------------

// Three attempts, each into a fresh temporary file "realesrgan_*.zip" that the caller owns on
// success; the failed attempt's file is deleted. Pauses of 2 s and 4 s between attempts.
std::filesystem::path _download_with_retries(const std::string& url, const Report& report,
                                             const Rahmen& rahmen);

// One GET of url into the existing file dest_path. Throws RealesrganSetupError.
void _download(const std::string& url, const std::filesystem::path& dest_path, const Report& report,
               const Rahmen& rahmen);

// The file's SHA-256 against rahmen.einstellungen.release_sha256 (letter case ignored).
void _verify_sha256(const std::filesystem::path& zip_path, const Rahmen& rahmen = {});

// Reads every member in full; the first whose data fails its CRC is named.
void _verify_zip(const std::filesystem::path& zip_path, const Rahmen& rahmen = {});

// Unpacks the archive into target_dir: a single top folder is dropped, SKIP_FILES are left out,
// members that would land outside target_dir (or are links) are refused.
void _safe_extract(const std::filesystem::path& zip_path, const std::filesystem::path& target_dir,
                   const Rahmen& rahmen = {});

// The backup folder's time stamp for a moment in local time: YYYYMMDD_HHMMSS.
std::string zeitstempel(std::time_t zeit);

}  // namespace zivi::realesrgan_setup
