// The check of a job's output after a successful run: the written file is probed and compared
// with what the job should have made (frame count, audio against video duration, size, codec,
// bit depth and colour tags, the tracks by type and the chapters). Shared by the classic and the
// AI worker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "basis/uhr.h"
#include "jobs/auftrag.h"

namespace zivi {

// What the probe of a video file says; the fields FFprobe leaves out stay empty or 0.
struct AusgabeDaten {
  std::string codec, pix_fmt, primaries, transfer;
  int breite = 0, hoehe = 0;
  std::int64_t bilder = -1;           // video frames (packets), -1 when unknown
  double fps = 0.0;                   // average frame rate
  std::optional<double> bild_dauer;   // seconds of the first video stream
  std::optional<double> ton_dauer;    // seconds of the first audio stream; nothing without audio
  std::optional<double> datei_dauer;  // the container's duration
  std::int64_t angegeben = -1;        // video frames the container states, -1 when it states none
  double bild_start = 0.0;            // where the picture begins after the container's start
  std::optional<double> bild_spanne;  // how long the picture runs from there
  // Tracks beside the picture, by type, and the chapters.
  std::size_t tonspuren = 0, untertitel = 0, anhaenge = 0, kapitel = 0;
};

// Tolerances: more than one frame, more than 100 ms of audio against video.
inline constexpr double BILDER_TOLERANZ = 1.0;
inline constexpr double TON_TOLERANZ_S = 0.1;

// The FFprobe command for the check: every stream's entries with counted packets, the chapters
// and the container duration, as JSON. `zaehlen` false leaves out the counting (the source side).
std::vector<std::string> pruef_probe_befehl(const std::filesystem::path& ffprobe,
                                            const std::filesystem::path& datei, bool zaehlen);
// Reads that JSON; nothing when it is not JSON or holds no video stream.
std::optional<AusgabeDaten> pruef_daten_aus_json(std::string_view json);

// The frames the output should hold, and whether that is an exact count (else an estimate,
// which may miss by BILDER_TOLERANZ).
struct SollBilder {
  double n = 0;
  bool genau = false;
};

// The frames the source should give: the duration of its video stream (the container's when
// the stream has none) times its frame rate; nothing when either is unknown.
std::optional<double> soll_bilder(const AusgabeDaten& quelle);

// The frames the output of a job with the settings `e` should hold, from the source's probe
// `quelle` (else the job's record). A classic job keeps every frame: the source's count, as
// counted or as its container states it. An AI job holds the frames of its constant rate (the
// record's rate fraction): from the tick of the picture's first frame to the tick of its end.
// Where neither is known, the estimate of soll_bilder; nothing when that is unknown too.
std::optional<SollBilder> soll_bilder_fuer(const std::optional<AusgabeDaten>& quelle,
                                           const AuftragsEinstellungen& e);

// The comparison alone: every deviation, in the current language; empty when all is well.
// `quelle` is the source's probe, if any (else the job's record gives duration and rate).
std::vector<std::string> ausgabe_vergleichen(const AusgabeDaten& aus,
                                             const std::optional<AusgabeDaten>& quelle,
                                             const AuftragsEinstellungen& e, const AuftragsZiel& ziel);

struct AusgabeBefund {
  bool geprueft = false;                  // the output was probed
  std::vector<std::string> abweichungen;  // what does not match (the current language)
  std::string protokoll;                  // the log text of the check

  // The deviations joined for the success dialog; empty when there are none.
  std::string warnung() const;
};

// The check of the file `ziel.ziel` that a job with the settings `e` has written. Probes the
// output and the source with `ffprobe` (each at most FFPROBE_ZEITLIMIT on `uhr`). Without FFprobe
// the check is skipped and says so in its log text; an output that cannot be probed is a
// deviation. The log text ends with the subtitles the output left out, if any. Never raises. Worker thread;
// the caller writes `protokoll` to the log and hands `warnung()` to the finish routine.
AusgabeBefund ausgabe_pruefen(const std::optional<std::filesystem::path>& ffprobe,
                              const AuftragsEinstellungen& e, const AuftragsZiel& ziel, Uhr& uhr);

}  // namespace zivi
