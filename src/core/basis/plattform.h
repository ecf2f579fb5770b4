// Everything that differs between Windows and Unix, behind one small interface.
// Implemented in plattform_posix.cpp and plattform_win.cpp; the build takes one of them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "basis/uhr.h"

namespace zivi {

// A path as UTF-8 text, for argument lists, labels and reports, on every platform.
inline std::string pfad_text(const std::filesystem::path& pfad) {
  const std::u8string u8 = pfad.u8string();
  return std::string(u8.begin(), u8.end());
}

// A user's path as a tool's argument: absolute, so that a name beginning with "-" is never read
// as an option, nor one with a colon as a protocol. The path as it is when it cannot be made
// absolute.
inline std::string werkzeug_pfad(const std::filesystem::path& pfad) {
  std::error_code ec;
  const std::filesystem::path voll = std::filesystem::absolute(pfad, ec);
  return pfad_text(ec ? pfad : voll);
}

// The entries of a list such as a search path, split at every `trenner`, in order. Empty
// entries stay: what they mean is the platform's (see suchpfad_ordner).
template <typename Zeichen>
std::vector<std::basic_string<Zeichen>> liste_teilen(std::basic_string_view<Zeichen> liste, Zeichen trenner) {
  std::vector<std::basic_string<Zeichen>> teile;
  while (true) {
    const auto ende = liste.find(trenner);
    teile.emplace_back(liste.substr(0, ende));
    if (ende == std::basic_string_view<Zeichen>::npos) return teile;
    liste.remove_prefix(ende + 1);
  }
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

// The folders of the executable search path, in order; none when it is not set. On Unix an
// empty entry ("/bin::/usr/bin", a leading or a trailing separator) names the current folder,
// as POSIX has it, and gives it as an absolute path; on Windows empty entries are left out.
std::vector<std::filesystem::path> suchpfad_ordner();
// The separator of the search path's entries: ':' on Unix, ';' on Windows.
char suchpfad_trenner();
// How file names compare: letter case ignored (Windows) or exact (Unix).
enum class NamensRegel { gross_klein_egal, exakt };
NamensRegel namens_regel();

// Whether `datei` (stdout, stderr) is a terminal.
bool ist_terminal(std::FILE* datei);

// Routes Ctrl-C, the request to end and the closing of the terminal (SIGINT, SIGTERM and
// SIGHUP on Unix, the console's control events on Windows) to `abbruch`, which is set for each of them
// instead of ending the process. Call once, before any other thread starts; `abbruch` must live until the
// process ends.
void abbruch_signale_umleiten(Ereignis& abbruch);

// Reads an environment variable; nothing when it is not set.
std::optional<std::string> umgebung(const char* name);

// This process's id.
long prozess_id();

// Whether the process that started this one, whose id was `eltern`, has gone: this process has
// been handed to another parent since. Windows ends a child with its parent through the job the
// parent keeps its children in: there it answers false.
bool eltern_weg(long eltern);

// An exclusive lock on a file. This process holds it until `freigeben` or the end of the
// object; the system drops it when the process ends in whatever way (killed, crashed), so a lock
// that cannot be taken means a running process holds it. A second lock on the same file in the
// same process cannot be taken either. Children do not inherit it unless their start is given it
// (see Kindprozess::starten).
class DateiSperre {
 public:
  enum class Stand { genommen, besetzt, fehler };
  // The lock on `datei` (created when missing if `anlegen`), or nothing (and in `stand`, when
  // given, whether another holds it or the file cannot be opened or is not there). A shared lock
  // (`geteilt`) may be held by several at once and keeps only the exclusive one out.
  static std::unique_ptr<DateiSperre> nehmen(const std::filesystem::path& datei, Stand* stand = nullptr,
                                             bool anlegen = true, bool geteilt = false);
  ~DateiSperre();
  DateiSperre(const DateiSperre&) = delete;
  DateiSperre& operator=(const DateiSperre&) = delete;

  // For the child-process layer, when a child is to hold the lock too until it ends (a tool
  // that goes on running after this process was killed still marks the file as in use): runs
  // `start` with the descriptor that the child gets, kept open while `start` runs; -1 once the
  // lock is released, and always on Windows, where a job's children end with the process.
  void an_kind_weitergeben(const std::function<void(int)>& start) const;
  // Writes `text` into the locked file at byte `stelle`, through the lock's own descriptor (a
  // file renamed meanwhile is written all the same); false when that failed or the lock is
  // released. The descriptor is the lock's: close-on-exec, no further one is opened.
  bool schreiben(long long stelle, std::string_view text) const;
  // Drops the lock (as far as this process holds it) and closes the file, so that its folder
  // can be deleted; later calls do nothing. Children that were given it keep it until they end.
  void freigeben();

 private:
  explicit DateiSperre(std::intptr_t griff) : griff_(griff) {}
  std::intptr_t griff_;
  bool offen_ = true;
  mutable std::mutex mutex_;  // between freigeben and a child's start
};

// Writes what the system still holds of the file or folder `pfad` to the disk, so that a power
// cut cannot lose it; false when that failed.
bool auf_platte_sichern(const std::filesystem::path& pfad);

// Whether the file system that holds `pfad` keeps file locks as the system does for a local disk:
// a lock is held exactly while its process lives. False for network file systems (NFS, SMB,
// cluster and FUSE file systems), whose locks may be lost, not seen by other machines or not
// dropped when a machine is lost; also when it cannot be told.
bool sperren_verlaesslich(const std::filesystem::path& pfad);

// Graphics cards beside NVIDIA's. The device an encoder of card `karte` (Real-ESRGAN's "-g"
// number; -1: the system's first) works on: the card's render node on Unix
// ("/dev/dri/renderD128" for the first), the adapter number on Windows.
std::string hw_geraet(int karte);
// The root of the kernel's device tree where cards report their temperature (hwmon): "/sys", or
// the folder that ZIVI_SYSFS_WURZEL names; nothing on Windows, which has no such tree.
std::optional<std::filesystem::path> sysfs_wurzel();

}  // namespace zivi::plattform
