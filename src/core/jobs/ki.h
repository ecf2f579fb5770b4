// The AI pipeline: Real-ESRGAN over the video in chunks. Each chunk's frames are extracted as
// PNG images, upscaled, encoded into a segment and deleted before the next chunk; at the end the
// segments are joined without re-encoding and the source's tracks are added. Everything
// temporary lives in one folder beside the output, removed when the job succeeds or is
// cancelled; when it fails after a segment was recorded, the finished segments stay there with
// their record, for a later start to continue.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "jobs/auftrag.h"
#include "jobs/ki_ordner.h"
#include "jobs/ki_rest.h"

namespace zivi {

// The temporary folder of a job writing `ziel`: "_upscale_temp_" and this process's id, in the
// output's folder (as a full path). A job whose folder is there already (left by an earlier
// process with the same id) takes the first free name with "_2", "_3", ... appended: see
// ki_freier_temp_ordner.
std::filesystem::path ki_temp_ordner(const std::filesystem::path& ziel);
// ki_temp_ordner(ziel), or the first of its names with "_2", "_3", ... that does not exist.
std::filesystem::path ki_freier_temp_ordner(const std::filesystem::path& ziel);

// Whether a job with these settings overlaps its steps in a folder whose chunks are `chunk_n`
// frames long. A folder planned for one chunk on the disk at a time (the overlap was off when it
// was made) goes on one step after the other: its chunks are too long for two at once.
bool ki_ueberlappt(const AuftragsEinstellungen& e, long long chunk_n);
// The folder of its own in which a job with overlapping steps works on chunk `nr` of the job
// folder `temp`; the chunk's segment moves into the job folder once it is recorded.
std::filesystem::path ki_haeppchen_ordner(const std::filesystem::path& temp, std::size_t nr);

// The tile size that the job folder `ordner` holds (a job or worker there ran out of the card's
// memory with a larger one), or 0 when it holds none; and the writing of a smaller one, which
// never replaces a smaller one already there.
inline constexpr const char* KI_KACHEL_DATEI = "kachel";
int ki_kachel_lesen(const std::filesystem::path& ordner);
void ki_kachel_schreiben(const std::filesystem::path& ordner, int kachel);

// The concat list's text for the first `anzahl` segments: one line "file '<path>'" per segment
// with CR LF, each path relative to the job's folder, where the list lies (FFmpeg resolves them
// there), with forward slashes: no part of a name the user chose stands in the list.
std::string segment_liste(std::size_t anzahl);

// Deletes every "*.png" in `ordner`; what cannot be deleted stays, silently.
void _pngs_loeschen(const std::filesystem::path& ordner);

// Why a step that wrote into `ordner` failed, when the reason is the disk: the log text for a
// full disk (naming `ausgabe_ordner`, the folder the user chose) or for a folder that takes no
// file (naming `ordner`); nothing when the folder takes a file and has at least `mindestens`
// bytes free.
std::optional<std::string> ordner_diagnose(const std::filesystem::path& ordner,
                                           const std::filesystem::path& ausgabe_ordner, double mindestens);

// The commands of one AI job whose temporary folder is `temp`, as the worker runs them: the
// extraction of the chunk that begins at a frame, the encoding of a chunk's upscaled frames into
// its segment, the join of the segments listed in the folder's concat list with the source's
// tracks (audio, subtitles, chapters). A worker on a shared folder runs a chunk's extraction and
// encoding with its chunk's own folder as `temp`. NVENC encodes on the settings' GPU when one is
// chosen.
class KiBefehle {
 public:
  KiBefehle(const std::filesystem::path& ffmpeg, const AuftragsEinstellungen& e, const AuftragsZiel& ziel,
            const std::filesystem::path& temp, long long chunk_n);
  std::vector<std::string> extraktion(long long start_frame) const;
  std::vector<std::string> kodierung(std::size_t nr) const;  // chunk `nr`, counted from 1
  std::vector<std::string> fuegen() const;

  std::filesystem::path roh() const { return temp_ / "roh"; }  // the extracted frames
  std::filesystem::path ki() const { return temp_ / "ki"; }    // the upscaled frames
  std::filesystem::path liste() const { return temp_ / "segmente.txt"; }
  // The frame rate as a number (not finite for a rate that is not one).
  double fps() const { return zaehler_ / nenner_; }

 private:
  std::string ff_;
  AuftragsEinstellungen e_;
  AuftragsZiel ziel_;
  std::filesystem::path temp_;
  long long chunk_n_;
  std::string fps_bruch_, vf_extrakt_, vf_nach_;
  double zaehler_ = 0, nenner_ = 1;
  long long erster_takt_ = 0;  // the grid tick of the picture's first frame
  long long vorlauf_ = 1;      // ticks decoded before a chunk's first, about a second
};

// The AI worker, on the job's worker thread. Its last step is the finish routine, on every path,
// after the temporary folder has gone.
// With `ffprobe`, a joined output is checked against the source and the plan (the result in the
// log, a mismatch as a warning in the success dialog).
// The folder holds the job's manifest, rewritten after every segment, and its lock. `reste` is
// what the search beside the output found (see ki_reste_fuer_start): its lines go to the log,
// and with a fitting folder (and `ffprobe`) the job works there and continues after the last
// sound segment, with that folder's chunk length; a folder whose chunks were all done goes
// straight to the join. A failed join keeps the folder and names it in the log.
// The window's job is the one worker of its own folder: it takes the chunks in order, as a
// worker on a shared folder does (below), and joins them.
void _ki_arbeiten(Auftrag& auftrag, const std::filesystem::path& ffmpeg,
                  const std::filesystem::path& realesrgan, const AuftragsEinstellungen& e,
                  const AuftragsZiel& ziel,
                  const std::optional<std::filesystem::path>& ffprobe = std::nullopt, KiReste reste = {});

// A job folder that several workers share (see jobs/ki_ordner.h), opened for this job: its
// manifest (checked to fit the job's settings and source), the folder's lock (shared for a
// worker, exclusive for the join) and the stale interval of claims.
struct KiOrdnerArbeit {
  std::filesystem::path ordner;
  KiManifest manifest;
  std::shared_ptr<plattform::DateiSperre> sperre;
  Uhr::Dauer verfall = KI_VERFALL_STANDARD;
};

// Creates a job folder for the job at `ordner` (which must not exist, or be empty): its
// manifest with the plan and `auftrag` (the job's options), its lock file, no chunk done.
// Raises std::filesystem::filesystem_error when it cannot be made.
KiManifest ki_ordner_anlegen(const std::filesystem::path& ordner, const AuftragsEinstellungen& e,
                             const AuftragsZiel& ziel, const std::string& auftrag);

// A worker on a shared folder: takes chunks that no live worker holds, one after the other,
// until none is left it can take; each is extracted, upscaled and encoded in its own folder and
// recorded. Ends with the finish routine: success when every chunk it took was recorded (the
// status counts them), failure when one failed (its claim released, so others take it).
void _ki_ordner_arbeiten(Auftrag& auftrag, const std::filesystem::path& ffmpeg,
                         const std::filesystem::path& realesrgan, const AuftragsEinstellungen& e,
                         const AuftragsZiel& ziel, KiOrdnerArbeit arbeit);

// The join of a shared folder whose chunks are all recorded (the caller checks): the output,
// its check, the folder removed; a failed join keeps the folder, as the window's does, and a
// cancelled one leaves it as it was (only the unfinished output goes).
void _ki_ordner_fuegen(Auftrag& auftrag, const std::filesystem::path& ffmpeg, const AuftragsEinstellungen& e,
                       const AuftragsZiel& ziel, const std::optional<std::filesystem::path>& ffprobe,
                       KiOrdnerArbeit arbeit);

}  // namespace zivi
