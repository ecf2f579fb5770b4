// The source probe: FFprobe on the chosen video, its JSON read into a QuellInfo, the info line
// under the file label, and the open-video command's core.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "basis/oberflaeche.h"
#include "basis/quell_info.h"
#include "basis/uhr.h"

namespace zivi {

inline constexpr std::chrono::seconds FFPROBE_ZEITLIMIT{30};
// The longest duration a source can have, in seconds: what FFmpeg's time stamps in whole
// microseconds (64 bits) can count. A longer one fails the probe.
inline constexpr double QUELL_DAUER_MAX = 9223372036854.0;

// The FFprobe command for `pfad`: every stream's entries (the picture's, the tracks' tags and
// flags), the chapters and the container duration, as JSON.
std::vector<std::string> ffprobe_befehl(const std::filesystem::path& ffprobe,
                                        const std::filesystem::path& pfad);

// Reads FFprobe's JSON output: the first stream of type "video" gives the picture, the audio
// and subtitle streams, the attachments and the chapters give the tracks (whose tags and flags
// never fail the probe). The empty record when it is not JSON, has no video stream, lacks
// "width" or "height" or holds one that is not a whole number within an int, or holds a rate or
// duration that is not a finite number, is below zero, or (a duration) exceeds QUELL_DAUER_MAX.
QuellInfo quell_info_aus_json(std::string_view json);

// Probes `pfad` with `ffprobe` (30 s on `uhr`, then the child is ended). Never raises: every
// failure, a missing FFprobe included, gives the empty record. The exit status is not looked at.
QuellInfo video_info_lesen(const std::optional<std::filesystem::path>& ffprobe,
                           const std::filesystem::path& pfad, Uhr& uhr);

// How long one trial mux of mp4_ton_erfragen may take.
inline constexpr std::chrono::seconds MP4_PROBE_ZEITLIMIT{15};

// The trial mux of the source's audio track `nr` (from 0) into `datei`, an MP4 file: the track
// copied as it is, a moment of it. FFmpeg refuses a codec that it cannot (or only
// experimentally) write into MP4.
std::vector<std::string> mp4_probe_befehl(const std::filesystem::path& ffmpeg,
                                          const std::filesystem::path& pfad, std::size_t nr,
                                          const std::filesystem::path& datei);

// `info` with each audio track's `mp4_kopierbar` as the FFmpeg at hand answers it: one trial
// mux (mp4_probe_befehl into a temporary file, at most MP4_PROBE_ZEITLIMIT on `uhr`) per codec
// of the source's audio. A track whose trial ran out of time, or could not start, stays unasked;
// without FFmpeg, or for an empty record, `info` comes back as it was. Never raises.
QuellInfo mp4_ton_erfragen(const std::optional<std::filesystem::path>& ffmpeg,
                           const std::filesystem::path& pfad, QuellInfo info, Uhr& uhr);

// The frame rate as the info line writes it: "25.0", "29.97"; "0" for a zero denominator.
std::string fps_text(const QuellDaten& daten);

// The info line for a record, in the current language: `quelle_info` (with the interlaced
// note) for a complete record, `info_lesefehler` for an empty one.
std::string quell_info_zeile(const QuellInfo& info);

// The file types of the open dialog: `ft_videos` with the video patterns, then `ft_alle`.
std::vector<Dateityp> video_dateitypen();

// What the open-video command has chosen.
struct VideoWahl {
  std::filesystem::path eingabe_datei;  // as the dialog returned it (absolute from the command line)
  std::string datei_name;               // the file's name without its folders, for the label
  QuellInfo quell_info;
  std::string info_zeile;
};

// The open-video command without its widgets: asks for a file with the open dialog (user-
// interface thread) and probes it. Nothing when the dialog ended without a file; the caller
// then changes nothing. Otherwise the caller stores the path and the record, shows the name
// and the info line, and refreshes the hint line.
std::optional<VideoWahl> video_waehlen(Oberflaeche& ui, const std::optional<std::filesystem::path>& ffprobe,
                                       Uhr& uhr);

// The same for a path given on the program's command line, without the dialog: `pfad` made
// absolute and probed. A path that names no file is refused with an error dialog (user-interface
// thread) and gives nothing.
std::optional<VideoWahl> video_vorgegeben(Oberflaeche& ui, const std::filesystem::path& pfad,
                                          const std::optional<std::filesystem::path>& ffprobe, Uhr& uhr);

}  // namespace zivi
