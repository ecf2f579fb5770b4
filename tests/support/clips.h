// Short test clips made with the machine's real FFmpeg.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zivi::test {

struct ClipArt {
  int breite = 160;
  int hoehe = 120;
  int fps = 25;
  double dauer = 1.0;       // seconds
  bool interlaced = false;  // top field first
  std::string transfer;     // colour transfer tag, e.g. "smpte2084", "arib-std-b67"; "" for none
  bool audio = false;       // a sine tone beside the picture
  bool nur_audio = false;   // no picture at all

  // Chained settings: ClipArt().mit_dauer(2).mit_audio().
  ClipArt& mit_fps(int f) { return fps = f, *this; }
  ClipArt& mit_dauer(double d) { return dauer = d, *this; }
  ClipArt& mit_interlaced() { return interlaced = true, *this; }
  ClipArt& mit_transfer(std::string t) { return transfer = std::move(t), *this; }
  ClipArt& mit_audio() { return audio = true, *this; }
  ClipArt& mit_nur_audio() { return nur_audio = true, *this; }
};

// The real tool of that name on the search path, skipping the stand-in folder; nothing when
// the machine has none.
std::optional<std::filesystem::path> echtes_werkzeug(std::string_view name);

// Writes a clip to `ziel` (the container follows the extension). Throws std::runtime_error
// with FFmpeg's error output when it fails.
void clip_machen(const std::filesystem::path& ziel, const ClipArt& art = {});

// Writes a clip with tracks beside its picture to `ziel` (".mkv" or ".mp4"): 64 x 36 at 25 fps,
// one second, titled "Der Film", two chapters; two audio tracks (German "Deutsch", English
// "English", the second the default), two text subtitles, neither the default (German, English
// "English forced" forced; SubRip in Matroska, mov_text in MP4, where the titles are the handler
// names),
// in Matroska a font attachment. `bild_untertitel` adds two picture subtitles to a Matroska clip:
// PGS (French) and DVD (Italian, "Kommentar"). Throws std::runtime_error as clip_machen does.
void spuren_clip_machen(const std::filesystem::path& ziel, bool bild_untertitel = false);

}  // namespace zivi::test
