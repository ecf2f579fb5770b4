// Output size, AI scale factor, chunk length and temporary disk need of a job, from the
// selections and the source record. Pure computations: no process, no file.
#pragma once

#include <optional>
#include <utility>

#include "basis/quell_info.h"
#include "planning/auswahl.h"

namespace zivi {

// Temporary disk budget of one AI chunk, in units of 2^30 bytes.
inline constexpr int KI_TEMP_BUDGET_GB = 12;
inline constexpr int KI_CHUNK_MIN = 24;
inline constexpr int KI_CHUNK_MAX = 2000;
// Estimated size of one pixel of a PNG frame on disk.
inline constexpr double KI_BYTES_PRO_PIXEL = 1.6;
inline constexpr double BYTES_PRO_GB = 1073741824.0;  // 2^30

// The scale factor at which Real-ESRGAN runs: the smallest factor of the chosen model that
// reaches the needed magnification, or the model's largest factor.
int ki_faktor(const Auswahl& auswahl, const QuellInfo& quelle);

// Output width and height: the source fitted inside the target, keeping its aspect ratio
// (smaller than the source when the source is larger), for the AI method no more than the
// model's factor; both even and within 5120 x 2880. An empty record gives the target size.
std::pair<int, int> ziel_groesse(const Auswahl& auswahl, const QuellInfo& quelle);

// Estimated disk bytes of one AI frame: the extracted source frame plus its upscaled copy.
// 0.0 for an empty record.
double _ki_bytes_pro_frame(const Auswahl& auswahl, const QuellInfo& quelle);

// How many chunks' frames (extracted plus upscaled) the AI path holds on the disk at once: with
// the overlap the extracted frames of the next chunk, both kinds of each chunk at Real-ESRGAN (one
// per run on the card) and the upscaled frames of the chunk being encoded, as much as one chunk
// more than the runs on the card; else one.
int ki_haeppchen_im_umlauf(const Auswahl& auswahl);

// Frames per AI chunk so that the chunks on the disk at once (ki_haeppchen_im_umlauf) fit the
// budget; 24 to 2000, 24 for an empty record.
int ki_chunk_frames(const Auswahl& auswahl, const QuellInfo& quelle);

// The frames of the source at its frame-rate fraction `fps_bruch`, as the AI path's constant
// rate gives them: from the tick of the picture's first frame to the tick of its end, when the
// file tells how long the picture runs; else its duration times the rate (not cut). 0.0 for an
// empty record.
double quell_bilder(const QuellInfo& quelle);

// Temporary disk need of the AI path in units of 2^30 bytes (the chunks on the disk at once, no
// more frames than the source has: a video that fits in one chunk counts that one); 0.0 for an
// empty record. With `chunk_n`, for chunks of that many frames in place of the
// planned length.
double speicher_schaetzung_gb(const Auswahl& auswahl, const QuellInfo& quelle,
                              std::optional<int> chunk_n = std::nullopt);

}  // namespace zivi
