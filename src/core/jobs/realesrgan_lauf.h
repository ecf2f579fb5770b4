// Real-ESRGAN over a folder of frames (or one image): its argument list, the run with counted
// progress, and the diagnosis of a start that died because a library it needs is missing.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "basis/oberflaeche.h"
#include "basis/uhr.h"
#include "tools/ffmpeg_lauf.h"
#include "tools/prozess_slot.h"

namespace zivi {

// How often the runner counts the finished images while the tool runs.
inline constexpr std::chrono::seconds KI_ZAEHL_TAKT{2};

// The exit status of a tool whose start failed in the loader, before its own code ran:
// 0xC0000135 (a DLL not found) on Windows, 127 on Unix.
std::uint32_t lader_fehler_status();

// The argument list, the executable first: "-i" quelle, "-o" ziel, "-n" modell, "-s" faktor,
// "-f" "png", "-g" and the GPU's number, "-t" and the tile size when it is not 0 (the tool's own
// choice), "-j" and `faeden` when that is not empty, then "-m" with the full path of the "models"
// folder beside the executable when that folder exists.
std::vector<std::string> _realesrgan_befehl(const std::filesystem::path& realesrgan,
                                            const std::filesystem::path& quelle,
                                            const std::filesystem::path& ziel, const std::string& modell,
                                            int faktor, int gpu = 0, int kachel = 0,
                                            const std::string& faeden = {});

// Whether the error output of a failed run says that the card ran out of memory: ncnn's
// "vkAllocateMemory failed", "vkCreateBuffer failed" and "vkQueueSubmit failed" (a submit that
// fails after an allocation the driver could not back), Vulkan's VK_ERROR_OUT_OF_DEVICE_MEMORY or
// VK_ERROR_OUT_OF_HOST_MEMORY, or "out of memory" in any letter case.
bool realesrgan_speicher_voll(const std::string& fehler_ausgabe);

// The tile size to try after a run at `kachel` ran out of memory: half of it (0, the tool's own
// choice, counts as 200, the largest it picks by itself), at least KI_KACHEL_MIN; 0 when `kachel`
// is that smallest size already.
int ki_kachel_kleiner(int kachel);

// Real-ESRGAN's settings of a run beyond the model: the tile size and the threads, see
// _realesrgan_befehl. After a failed run, `speicher_voll` tells whether it ran out of memory.
struct RealesrganWahl {
  int kachel = 0;
  std::string faeden;
  bool* speicher_voll = nullptr;
};

// The diagnosis text for a start that died in the loader: the heading, one line for each
// cause found (or the line that asks the user to run the tool by hand), one final line end.
// Starts no child.
std::string _realesrgan_diagnose(const std::filesystem::path& realesrgan);

// The entries of `ordner` whose names match "*.png"; 0 for a folder that cannot be read.
int pngs_zaehlen(const std::filesystem::path& ordner);

// Runs the tool over the folder `quelle` into the existing folder `ziel` and waits for it,
// with the child in `prozess`. The bar moves within `bereich` as PNG files appear in `ziel`;
// the status counts `bilder_offset` + the files so far of `bilder_gesamt` (of `gesamt` when
// that is 0). True when the tool ended with status 0 and `ziel` holds at least `gesamt` PNG
// files. Throws StartFehler when the tool cannot be started (nothing placed in the slot). With a
// `sperre`, the tool holds that lock too until it ends (see Kindprozess::starten). It runs on
// the GPU numbered `gpu`.
bool _realesrgan_ausfuehren(Oberflaeche& ui, ProzessSlot& prozess, Uhr& uhr,
                            const std::filesystem::path& realesrgan, const std::filesystem::path& quelle,
                            const std::filesystem::path& ziel, const std::string& modell, int faktor,
                            int gesamt, Bereich bereich = {10.0, 85.0}, int bilder_offset = 0,
                            int bilder_gesamt = 0, const plattform::DateiSperre* sperre = nullptr,
                            int gpu = 0, const RealesrganWahl& wahl = {});

}  // namespace zivi
