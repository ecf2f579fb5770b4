#include <windows.h>

#include <string>

#include "basis/plattform.h"
#include "tools/finder.h"

namespace zivi::plattform {

namespace fs = std::filesystem;

namespace {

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

std::optional<fs::path> im_ordner_ausfuehrbar(const fs::path& ordner, std::string_view name) {
  // Only the name with one of the executable extensions: a file of the bare name (a shell
  // script beside the .exe, as some package managers install) cannot be started.
  std::string endungen = umgebung("PATHEXT").value_or("");
  if (endungen.empty()) endungen = ".COM;.EXE;.BAT;.CMD";
  for (const auto& endung : liste_teilen<char>(endungen, ';')) {
    if (endung.empty()) continue;
    fs::path kandidat = ordner / (std::string(name) + endung);  // the tool names are ASCII
    if (ist_datei(kandidat)) return kandidat;
  }
  return std::nullopt;
}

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
