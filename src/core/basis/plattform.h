// Everything that differs between Windows and Unix, behind one small interface.
// Implemented in plattform_posix.cpp and plattform_win.cpp; the build takes one of them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zivi {

// A path as UTF-8 text, for argument lists, labels and reports, on every platform.
inline std::string pfad_text(const std::filesystem::path& pfad) {
  const std::u8string u8 = pfad.u8string();
  return std::string(u8.begin(), u8.end());
}

}  // namespace zivi

namespace zivi::plattform {

// Process-wide settings made once at start: on Unix a write to a pipe whose reader has gone
// gives an error instead of ending the program (children get the default back).
void prozess_vorbereiten();

// The user-interface language of the system: "de" for German, "en" for every other language,
// "de" when it cannot be queried.
std::string os_sprache();

// The program's executable as an absolute path, symbolic links left unresolved. `argv0` is
// the first command-line argument where the platform needs it (Unix); may be null.
std::filesystem::path programm_datei(const char* argv0);

// The file name of an executable: "ffmpeg" gives "ffmpeg.exe" on Windows, "ffmpeg" elsewhere.
std::string exe_name(std::string_view basis);

// The line end of text files written for the user: "\r\n" on Windows, "\n" elsewhere.
std::string_view zeilenende();

// The file-dialog pattern that matches every file: "*.*" on Windows, where it also matches
// names without a dot; "*" elsewhere, where "*.*" asks for a dot.
std::string_view alle_dateien_muster();

// Whether a window can be shown at all (on Unix: an X11 or Wayland display is named).
bool fenstersystem_erreichbar();

// The per-user data folder for programs that cannot write beside their executable:
// $XDG_DATA_HOME or ~/.local/share on Unix, %LOCALAPPDATA% on Windows; nothing if unknown.
std::optional<std::filesystem::path> benutzer_datenordner();

// How file names compare: letter case ignored (Windows) or exact (Unix).
enum class NamensRegel { gross_klein_egal, exakt };
NamensRegel namens_regel();

// Reads an environment variable; nothing when it is not set.
std::optional<std::string> umgebung(const char* name);

}  // namespace zivi::plattform
