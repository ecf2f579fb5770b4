#include <windows.h>

#include <string>

#include "basis/plattform.h"
#include "tools/finder.h"

namespace zivi::plattform {

namespace fs = std::filesystem;

namespace {

// Environment and paths are read as UTF-16: the narrow variants lose every character outside
// the system code page, and the user's name (with its umlauts) sits in most of these paths.
std::wstring umgebung_breit(const wchar_t* name) {
  DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return {};
  std::wstring wert(n, L'\0');
  DWORD m = GetEnvironmentVariableW(name, wert.data(), n);
  if (m >= n) return {};  // changed in between
  wert.resize(m);
  return wert;
}

// The non-empty entries of a list separated by ";".
std::vector<std::wstring> teilen(const std::wstring& liste) {
  std::vector<std::wstring> teile;
  std::size_t start = 0;
  while (start <= liste.size()) {
    std::size_t ende = liste.find(L';', start);
    std::wstring teil = liste.substr(start, ende == std::wstring::npos ? std::wstring::npos : ende - start);
    if (!teil.empty()) teile.push_back(std::move(teil));
    if (ende == std::wstring::npos) break;
    start = ende + 1;
  }
  return teile;
}

// Expands %NAME% references; an unset variable stays as written.
fs::path ausdehnen(const wchar_t* text) {
  DWORD n = ExpandEnvironmentStringsW(text, nullptr, 0);
  if (n == 0) return fs::path(text);
  std::wstring puffer(n, L'\0');
  DWORD m = ExpandEnvironmentStringsW(text, puffer.data(), n);
  if (m == 0 || m > n) return fs::path(text);
  puffer.resize(m - 1);  // the count includes the terminating zero
  return fs::path(puffer);
}

}  // namespace

std::optional<fs::path> ffmpeg_weitere_orte(std::string_view programm) {
  fs::path paketordner = ausdehnen(L"%LOCALAPPDATA%\\Microsoft\\WinGet\\Packages");
  std::error_code ec;
  if (!fs::is_directory(paketordner, ec)) return std::nullopt;
  return ordner_durchsuchen(paketordner, std::string(programm) + ".exe");
}

std::vector<fs::path> nvidia_smi_orte() {
  return {ausdehnen(L"%SystemRoot%\\System32\\nvidia-smi.exe"),
          ausdehnen(L"%ProgramFiles%\\NVIDIA Corporation\\NVSMI\\nvidia-smi.exe")};
}

std::vector<fs::path> suchpfad_ordner() {
  std::vector<fs::path> ordner;
  for (auto& eintrag : teilen(umgebung_breit(L"PATH"))) ordner.emplace_back(std::move(eintrag));
  return ordner;
}

std::optional<fs::path> im_ordner_ausfuehrbar(const fs::path& ordner, std::string_view name) {
  // Only the name with one of the executable extensions: a file of the bare name (a shell
  // script beside the .exe, as some package managers install) cannot be started.
  std::wstring endungen = umgebung_breit(L"PATHEXT");
  if (endungen.empty()) endungen = L".COM;.EXE;.BAT;.CMD";
  const std::wstring basis = fs::path(std::string(name)).wstring();  // the tool names are ASCII
  for (const auto& endung : teilen(endungen)) {
    fs::path kandidat = ordner / (basis + endung);
    if (ist_datei(kandidat)) return kandidat;
  }
  return std::nullopt;
}

char suchpfad_trenner() { return ';'; }

bool beschreibbar(const fs::path& ordner) {
  // Try it: ACLs make every cheaper test unreliable.
  fs::path probe = ordner / ".schreibtest.tmp";
  HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

}  // namespace zivi::plattform
