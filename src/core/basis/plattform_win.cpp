#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "basis/plattform.h"

namespace zivi::plattform {

namespace fs = std::filesystem;

std::optional<std::string> umgebung(const char* name) {
  DWORD n = GetEnvironmentVariableA(name, nullptr, 0);
  if (n == 0) return std::nullopt;
  std::string wert(n, '\0');
  DWORD m = GetEnvironmentVariableA(name, wert.data(), n);
  wert.resize(m);
  return wert;
}

void prozess_vorbereiten() {}

std::string os_sprache() {
  // Primary language 0x07 is German, in every regional variant.
  LANGID id = GetUserDefaultUILanguage();
  if (id == 0) return "de";
  return (id & 0xFF) == 0x07 ? "de" : "en";
}

fs::path programm_datei(const char*) {
  std::vector<wchar_t> puffer(MAX_PATH);
  while (true) {
    DWORD n = GetModuleFileNameW(nullptr, puffer.data(), static_cast<DWORD>(puffer.size()));
    if (n == 0) return fs::current_path();
    if (n < puffer.size()) return fs::path(std::wstring(puffer.data(), n));
    puffer.resize(puffer.size() * 2);
  }
}

std::string exe_name(std::string_view basis) { return std::string(basis) + ".exe"; }

std::string_view alle_dateien_muster() { return "*.*"; }

std::string_view zeilenende() { return "\r\n"; }

bool fenstersystem_erreichbar() { return true; }

std::optional<fs::path> benutzer_datenordner() {
  // Read as UTF-16: the folder holds the user's name, which the code page may not cover.
  DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
  if (n <= 1) return std::nullopt;
  std::wstring wert(n, L'\0');
  DWORD m = GetEnvironmentVariableW(L"LOCALAPPDATA", wert.data(), n);
  if (m == 0 || m >= n) return std::nullopt;
  wert.resize(m);
  return fs::path(wert);
}

NamensRegel namens_regel() { return NamensRegel::gross_klein_egal; }

}  // namespace zivi::plattform
