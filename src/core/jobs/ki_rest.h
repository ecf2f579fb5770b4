// Continuing an AI job that a killed process or a power cut interrupted. The job's temporary
// folder holds a small manifest: the source (path, size, modification time), the output, a
// snapshot of every setting that shapes the segments, the chunk length and the frames of each
// segment finished so far. A job that starts later for the same source, output and settings
// finds the folder beside its output and continues at the first segment that is missing or
// fails its check. Whoever runs a job holds the lock file in its folder, so a folder that a
// running process works in is never taken over. Folders that do not fit are left alone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "basis/plattform.h"
#include "basis/uhr.h"
#include "jobs/auftrag.h"
#include "tools/prozess_slot.h"

namespace zivi {

// Version 3 holds only what is fixed when the job is planned: the source, the output, the
// settings, the chunk length, the planned chunks and, for a folder prepared on the command line,
// the job's options. Each finished chunk has a record file of its own in KI_VERMERK_ORDNER,
// written once, so that several workers can record chunks at once without rewriting a shared
// file. Version 2 (a text that is not valid UTF-8 as {"hex": "<its bytes in hex>"}, the finished
// segments and whether all chunks are done in the manifest itself) and version 1 (strings only,
// no "vollstaendig") are read as well.
inline constexpr int KI_MANIFEST_FORMAT = 3;
inline constexpr const char* KI_MANIFEST_NAME = "manifest.json";
inline constexpr const char* KI_VERMERK_ORDNER = "fertig";
// The most chunks a plan lists; a longer video goes on past them (see KiManifest::haeppchen).
inline constexpr long long KI_HAEPPCHEN_MAX = 100000;
inline constexpr const char* KI_SPERRE_NAME = "sperre";
// The name of every job's temporary folder begins with this.
inline constexpr const char* KI_TEMP_PRAEFIX = "_upscale_temp_";

struct KiManifest {
  int format = KI_MANIFEST_FORMAT;
  std::string quelle;          // absolute, the file system's bytes (UTF-8 where it is)
  std::uintmax_t groesse = 0;  // of the source, in bytes
  std::int64_t geaendert = 0;  // the source's modification time, in the file clock's ticks
  std::string ausgabe;         // absolute, as `quelle`
  std::string einstellungen;   // the settings snapshot as compact JSON text
  long long chunk_n = 0;       // frames per chunk
  // The planned chunks: chunk `nr` (counted from 1) takes up to chunk_n frames from frame
  // (nr - 1) * chunk_n on. The plan comes from the source's stated length, which can be short of
  // the truth: a chunk past the plan is there when the one before it was recorded full, and the
  // job ends with the first chunk that comes back short (an empty one included).
  long long haeppchen = 0;
  std::string auftrag;            // the command line's job options (JSON list); empty for the window's
  std::vector<long long> fertig;  // the frames of each finished segment, in order from the first
  bool vollstaendig = false;      // every chunk is done; only the join remains

  // The frames of all finished segments.
  long long bilder() const {
    long long summe = 0;
    for (long long n : fertig) summe += n;
    return summe;
  }

  bool operator==(const KiManifest&) const = default;
};

// The manifest a job with these settings writes when it starts (no segment finished yet). The
// source's size and time are read now (0 when it cannot be read).
KiManifest ki_manifest_fuer(const AuftragsEinstellungen& e, const AuftragsZiel& ziel);

// A manifest's file text and back; nothing when the text is not a manifest, or when its values
// lie beyond what this program writes (a chunk length outside 1 to KI_CHUNK_MAX, a segment
// with no frame or more than the chunk length): then `grund` receives the catalogue key of the
// reason. A manifest of another format version reads as one that holds only its version.
// Writing never raises: every text is stored losslessly, whatever its bytes.
std::string ki_manifest_als_text(const KiManifest& manifest);
std::optional<KiManifest> ki_manifest_aus_text(std::string_view text, std::string* grund = nullptr);

// The manifest in `ordner` with its finished segments from the records (those in order from the
// first); nothing when it is missing or not a manifest, or a record is damaged (`grund` as
// above).
std::optional<KiManifest> ki_manifest_lesen(const std::filesystem::path& ordner,
                                            std::string* grund = nullptr);
// Writes the manifest into `ordner`, replacing the old one in one step (a power cut leaves the
// old or the new one), and the records of its finished segments (an empty chunk after the last
// full one when it is complete); the records right after those go (segments that failed their
// check). Raises std::filesystem::filesystem_error when it cannot be written, and then leaves no
// half-written file behind.
void ki_manifest_schreiben(const std::filesystem::path& ordner, const KiManifest& manifest);

// Why a found manifest does not fit the job that `soll` describes: the catalogue key of the
// reason; nothing when it fits (chunk length and finished segments are the found folder's own).
std::optional<std::string> ki_manifest_abweichung(const KiManifest& gefunden, const KiManifest& soll);

// The segment file of chunk `nr` (counted from 1).
std::filesystem::path ki_segment_datei(const std::filesystem::path& temp, std::size_t nr);

// The planned number of chunks for a source of about `bilder` frames: as many as hold them, at
// least 1, at most KI_HAEPPCHEN_MAX. A source that goes on beyond them is not cut: past the plan
// a chunk is there when the one before it came back full.
long long ki_haeppchen_planen(double bilder, long long chunk_n);

// The record of one finished chunk: its frames (0: the source ends before this chunk) and how
// long it took.
struct KiVermerk {
  long long bilder = 0;
  double sekunden = 0;
  bool operator==(const KiVermerk&) const = default;
};
std::filesystem::path ki_vermerk_datei(const std::filesystem::path& ordner, std::size_t nr);
// Records chunk `nr` in `ordner`: the file is written beside its place, flushed and then put in
// place in one step that fails when a record is there already, so that a chunk is never recorded
// twice: false then (unless `ersetzen`, which replaces it). Raises
// std::filesystem::filesystem_error when it cannot be written, leaving nothing behind.
bool ki_vermerk_schreiben(const std::filesystem::path& ordner, std::size_t nr, const KiVermerk& vermerk,
                          bool ersetzen = false);
// Every record in `ordner` by chunk number; nothing when one of them is not a record of a chunk
// of at most `chunk_n` frames (a damaged folder).
std::optional<std::map<std::size_t, KiVermerk>> ki_vermerke_lesen(const std::filesystem::path& ordner,
                                                                  long long chunk_n);
// Where the job ends by these records: the number of the first chunk recorded short, when every
// chunk before it is recorded too; nothing while that is not known.
std::optional<std::size_t> ki_ende(const std::map<std::size_t, KiVermerk>& vermerke, long long chunk_n);

// A folder that fits the job, locked for it.
struct KiRest {
  std::filesystem::path ordner;
  std::shared_ptr<plattform::DateiSperre> sperre;
  KiManifest manifest;
};

// What the search beside the output found.
struct KiReste {
  std::optional<KiRest> passend;
  std::vector<std::string> meldungen;  // log lines: the folders left alone, and why

  // Gives up the fitting folder (the lock is dropped); it stays on disk and is named in the log
  // with the reason whose catalogue key is `grund`.
  void ablehnen(const std::string& grund);
};

// Looks through the temporary folders beside the job's output (real folders only, never a
// symbolic link). A folder that a running process holds is passed over (named when it fits this
// job: a killed run's tool still works there); of the others, the one that fits with the most
// finished frames is taken (locked), every other is named in `meldungen`. Nothing is deleted,
// and no file is created in a folder that does not fit. A fitting folder without a finished
// segment comes with this job's own manifest (its chunk length), as a fresh start there.
KiReste ki_reste_suchen(const AuftragsEinstellungen& e, const AuftragsZiel& ziel);

// The search as a start does it: with a fitting folder, `fortsetzen` decides (the window asks,
// the command line reads --resume); when it says no, the folder is given up with `grund_nein`.
// Without FFprobe the segments cannot be checked, and nothing is continued. A fitting folder
// without a finished segment is kept without asking: the job starts afresh in it.
KiReste ki_reste_fuer_start(const AuftragsEinstellungen& e, const AuftragsZiel& ziel, bool ffprobe_da,
                            const std::function<bool(const KiRest&)>& fortsetzen,
                            const std::string& grund_nein);

// How many of the recorded segments in `rest` are sound, from the first on: the file is there,
// FFprobe reads it, and its frame count is the recorded one, which is the chunk length for every
// segment but the last. Each probe runs in `slot` (a cancel ends it; the thermal guard does not
// hold it, so a hot GPU cannot make it run out of its time) for at most FFPROBE_ZEITLIMIT on
// `uhr`.
std::size_t ki_segmente_pruefen(const std::filesystem::path& ffprobe, const KiRest& rest, Uhr& uhr,
                                ProzessSlot* slot = nullptr);
// Whether one recorded segment is sound (as above): the file is there and FFprobe counts
// `bilder` frames in it.
bool ki_segment_pruefen(const std::filesystem::path& ffprobe, const std::filesystem::path& segment,
                        long long bilder, Uhr& uhr, ProzessSlot* slot = nullptr);

}  // namespace zivi
