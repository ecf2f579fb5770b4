// The download module: the steps of the provisioning that need libcurl, OpenSSL and libzip
// (the download, the archive checks, the extraction) live in a shared library of their own,
// loaded the first time one of them runs, so that no start of the programs loads those
// libraries. realesrgan_modul.cpp finds and loads it and gives the steps of realesrgan_setup.h
// their usual shape; lademodul.cpp is the module's side.
//
// The module is looked for beside the running program, then in ../lib/<MODUL_ORDNER>/ relative
// to the program's folder (an installation under /usr: /usr/bin/zivi-cli finds
// /usr/lib/zivivirirezud/libzivi_laden.so).
//
// No exception crosses the boundary: each step answers with an Ergebnis, and the caller throws
// the unit's error again on its side.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "provisioning/realesrgan_setup.h"

namespace zivi::realesrgan_setup::lademodul {

inline constexpr std::string_view MODUL_NAME = "zivi_laden";
inline constexpr std::string_view MODUL_ORDNER = "zivivirirezud";
// The one exported symbol: a function without arguments that gives the module's Tabelle.
inline constexpr const char* EINSTIEG = "zivi_lademodul";
// Raised whenever the Tabelle changes shape; a module of another version is refused.
inline constexpr int VERSION = 1;

struct Ergebnis {
  enum class Art { ok, fehler, abgebrochen, sonstiger };
  Art art = Art::ok;
  std::string meldung;  // the exception's text for every Art but ok
};

struct Tabelle {
  int version;
  Ergebnis (*download_with_retries)(const std::string& url, const Report& report, const Rahmen& rahmen,
                                    std::filesystem::path& archiv);
  Ergebnis (*download)(const std::string& url, const std::filesystem::path& dest_path, const Report& report,
                       const Rahmen& rahmen);
  Ergebnis (*verify_sha256)(const std::filesystem::path& zip_path, const Rahmen& rahmen);
  Ergebnis (*verify_zip)(const std::filesystem::path& zip_path, const Rahmen& rahmen);
  Ergebnis (*safe_extract)(const std::filesystem::path& zip_path, const std::filesystem::path& target_dir,
                           const Rahmen& rahmen);
};

using Einstieg = const Tabelle* (*)();

// Where the module is looked for, in order, for a program in `programm_ordner`.
std::vector<std::filesystem::path> modul_orte(const std::filesystem::path& programm_ordner);

}  // namespace zivi::realesrgan_setup::lademodul
