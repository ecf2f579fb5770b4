// What the probe learnt of the selected video: complete, or empty.
#pragma once

#include <optional>
#include <string>

namespace zivi {

struct QuellDaten {
  int breite = 0;             // pixels
  int hoehe = 0;              // pixels
  std::string codec = "?";    // "codec_name", unchanged
  double fps = 0.0;           // rounded to two decimals; 0 for a zero denominator
  bool fps_ganzzahl = false;  // the whole number 0 of a zero denominator (written "0", not "0.0")
  std::string fps_bruch = "30/1";
  double dauer = 0.0;    // seconds
  std::string transfer;  // lower case, "" when absent
  bool hdr = false;      // PQ or HLG
  bool interlaced = false;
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
