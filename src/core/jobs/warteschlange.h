// The window's queue as a record: its entries (each video with its own settings, its output
// and its state) and the file that keeps it across a restart, a crash or a power cut.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "planning/auswahl.h"

namespace zivi {

// Where an entry stands. `laeuft` is never read back from the file as it is: an entry that was
// running when the program ended waits again (see warteschlange_laden).
enum class EintragsZustand : std::uint8_t {
  wartet,
  laeuft,
  fertig,
  fehlgeschlagen,
  abgebrochen,
  uebersprungen
};

struct SchlangenEintrag {
  std::filesystem::path eingabe;
  std::filesystem::path ziel;
  Auswahl auswahl;
  bool audio_kopieren = true;
  EintragsZustand zustand = EintragsZustand::wartet;
  int prozent = 0;             // how far a running entry is, 0 to 100
  std::uintmax_t groesse = 0;  // the output's size in bytes, once done
  std::string grund;           // why it failed: the first line of the reason
  bool unterbrochen = false;   // it was running when the program ended (not in the file)
};

// Whether two entries are the same in everything the file keeps and the marks above.
bool operator==(const SchlangenEintrag& a, const SchlangenEintrag& b);

// The version of the file's layout this program writes and reads.
inline constexpr int WARTESCHLANGE_FORMAT = 1;
// More entries than any queue holds: a file with more is damaged.
inline constexpr std::size_t WARTESCHLANGE_MAX = 10000;

// The file's text (JSON).
std::string warteschlange_als_text(const std::vector<SchlangenEintrag>& eintraege);

// What a text gave: the entries it could read, and a message (in the current language) for
// each thing it could not. `ganz_verworfen`: the text as a whole could not be taken (not a
// queue, or one from a newer version), so the file should be kept aside rather than replaced.
struct SchlangenLesung {
  std::vector<SchlangenEintrag> eintraege;
  std::vector<std::string> meldungen;
  bool ganz_verworfen = false;
};

// Reads a text of warteschlange_als_text. An entry with a value this program does not know
// (a setting outside its lists, a state, an empty path) is left out and named; a running one
// comes back waiting and `unterbrochen`. Touches no file.
SchlangenLesung warteschlange_aus_text(std::string_view text);

// The queue file of this user: "warteschlange.json" in the program's folder in the per-user
// data folder; nothing when that folder is unknown.
std::optional<std::filesystem::path> warteschlange_datei();

// Reads `datei` (none there: an empty queue, no message). Entries whose video is gone are left
// out and named. A file that cannot be taken as a whole is renamed aside (to the same name with
// ".unlesbar" appended), so that the next save does not destroy it, and the message says so.
SchlangenLesung warteschlange_laden(const std::filesystem::path& datei);

// Writes the queue to `datei`: to a temporary name beside it, flushed, then renamed over it, so
// that the file always holds a whole queue. Creates the folder. The reason (in the current
// language) when it could not be written.
std::optional<std::string> warteschlange_speichern(const std::filesystem::path& datei,
                                                   const std::vector<SchlangenEintrag>& eintraege);

}  // namespace zivi
