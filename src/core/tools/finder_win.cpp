#include <windows.h>

#include "platform/plattform.h"
#include "tools/finder.h"

namespace zivi::plattform {

namespace fs = std::filesystem;

namespace {
// Expands %NAME% references; an unset variable stays as written.
fs::path ausdehnen(const char* text) {
  char puffer[MAX_PATH * 4];
  DWORD n = ExpandEnvironmentStringsA(text, puffer, sizeof puffer);
  if (n == 0 || n > sizeof puffer) return fs::path(text);
  return fs::path(std::string(puffer));
}
}  // namespace

std::optional<fs::path> ffmpeg_weitere_orte(std::string_view programm) {
  fs::path paketordner = ausdehnen("%LOCALAPPDATA%\\Microsoft\\WinGet\\Packages");
  std::error_code ec;
  if (!fs::is_directory(paketordner, ec)) return std::nullopt;
  return ordner_durchsuchen(paketordner, std::string(programm) + ".exe");
}

std::vector<fs::path> nvidia_smi_orte() {
  return {ausdehnen("%SystemRoot%\\System32\\nvidia-smi.exe"),
          ausdehnen("%ProgramFiles%\\NVIDIA Corporation\\NVSMI\\nvidia-smi.exe")};
}

std::optional<fs::path> im_ordner_ausfuehrbar(const fs::path& ordner, std::string_view name) {
  // Only the name with one of the executable extensions: a file of the bare name (a shell
  // script beside the .exe, as some package managers install) cannot be started.
  std::string endungen = umgebung("PATHEXT").value_or("");
  if (endungen.empty()) endungen = ".COM;.EXE;.BAT;.CMD";
  std::size_t start = 0;
  while (start <= endungen.size()) {
    std::size_t ende = endungen.find(';', start);
    std::string endung = endungen.substr(start, ende == std::string::npos ? std::string::npos : ende - start);
    if (!endung.empty()) {
      fs::path kandidat = ordner / (std::string(name) + endung);
      if (ist_datei(kandidat)) return kandidat;
    }
    if (ende == std::string::npos) break;
    start = ende + 1;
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
