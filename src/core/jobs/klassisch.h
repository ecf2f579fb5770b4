// The classic pipeline: the whole video in one FFmpeg run with Lanczos scaling and NVENC,
// on the GPU from decoding to encoding when no CPU filter is needed, with one CPU-decoding
// retry when that run fails.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "jobs/auftrag.h"

namespace zivi {

// A GPU job needs no CPU filter: no preprocessing, no sharpening, and not the zscale
// conversion of "hdr10". Every other job is a CPU-filter job.
bool ist_gpu_auftrag(const AuftragsEinstellungen& e);

// One FFmpeg argument list, the FFmpeg path first, the user's paths absolute, writing the
// target's temporary name. `gpu_dekodierung` asks for the card: for a GPU job the scaler that
// `skalierer_waehlen` gives (CUDA decoding and scaling with an NVENC encoder where `e.cuda`;
// else libplacebo on Vulkan where `e.vulkan`); false, or a job with a CPU-only filter, scales on
// the CPU.
std::vector<std::string> _befehl_bauen(const std::filesystem::path& ffmpeg, const AuftragsEinstellungen& e,
                                       const AuftragsZiel& ziel, bool gpu_dekodierung);

// The classic worker, on the job's worker thread: one run, for a GPU job one CPU-decoding
// retry after a failure that was not a cancel, then the finish routine, on every path. CUDA
// decoding is asked only when the machine has it (`e.cuda`) and the encoder is NVENC; without
// CUDA, libplacebo scales where `e.vulkan` says a Vulkan device works, and a failure of that run
// is retried on the CPU. The log names a non-NVENC encoder and why it runs. FFmpeg
// writes the output under its temporary name; after a successful run it replaces the output, is
// checked there with `ffprobe` (skipped without it), and what does not match is logged and
// named in the success dialog.
void _arbeiten(Auftrag& auftrag, const std::filesystem::path& ffmpeg, const AuftragsEinstellungen& e,
               const AuftragsZiel& ziel, const std::optional<std::filesystem::path>& ffprobe = std::nullopt);

}  // namespace zivi
