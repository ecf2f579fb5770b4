// What the probe learnt of the selected video: complete, or empty.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zivi {

// One stream of the source as a job carries it along: an audio or subtitle track, or the tags
// and flags of the video stream.
struct QuellSpur {
  std::string codec = "?";            // "codec_name", unchanged
  std::string sprache;                // the language tag ("ger"); "" when absent
  std::string titel;                  // the title tag, else a track name of the file's own; "" when none
  std::vector<std::string> merkmale;  // the flags that are set ("default", "forced", ...), FFmpeg's names
  int kanaele = 0;                    // audio channels; 0 when unknown
  // An audio track: whether the FFmpeg at hand writes its codec into MP4 as it is (asked with
  // a trial mux); nothing when it was not asked.
  std::optional<bool> mp4_kopierbar;

  bool hat(std::string_view merkmal) const {
    for (const auto& m : merkmale)
      if (m == merkmal) return true;
    return false;
  }
};

// The source's streams beside its picture, in the order of the file.
struct QuellSpuren {
  // The probe listed the streams. A record that does not tell gives a job that keeps the video
  // and every audio track as FFmpeg carries them by itself.
  bool bekannt = false;
  QuellSpur video;  // the first video stream's tags and flags
  std::vector<QuellSpur> ton;
  std::vector<QuellSpur> untertitel;
  int anhaenge = 0;  // Matroska attachments (the fonts of styled subtitles, say)
  int kapitel = 0;
};

struct QuellDaten {
  int breite = 0;             // pixels
  int hoehe = 0;              // pixels
  std::string codec = "?";    // "codec_name", unchanged
  double fps = 0.0;           // rounded to two decimals; 0 for a zero denominator
  bool fps_ganzzahl = false;  // the whole number 0 of a zero denominator (written "0", not "0.0")
  std::string fps_bruch = "30/1";
  double dauer = 0.0;    // seconds
  std::string transfer;  // lower case, "" when absent
  // The matrix ("color_space") and the primaries, lower case; "" when absent or "unknown".
  std::string matrix, primaer;
  bool hdr = false;  // PQ or HLG
  bool interlaced = false;
  QuellSpuren spuren;  // what the probe found beside the picture
  // The picture's own timing: where its first frame lies after the container's start (seconds),
  // how long it runs from there (nothing when the file does not say), and the frames the
  // container states it holds (-1 when it states none).
  double bild_start = 0.0;
  std::optional<double> bild_dauer;
  long long bilder = -1;
};

// The record: empty (no video probed, no FFprobe, or a failed probe) or complete. A record
// whose width or height is 0 is treated as empty by every user, so nothing divides by zero.
class QuellInfo {
 public:
  QuellInfo() = default;
  explicit QuellInfo(QuellDaten daten) : daten_(std::move(daten)) {}

  // True when the record is complete and usable (width and height above 0).
  bool vollstaendig() const { return daten_ && daten_->breite > 0 && daten_->hoehe > 0; }
  bool leer() const { return !vollstaendig(); }
  // The fields; only for a complete record.
  const QuellDaten& daten() const { return *daten_; }
  const QuellDaten* operator->() const { return &*daten_; }

 private:
  std::optional<QuellDaten> daten_;
};

}  // namespace zivi
