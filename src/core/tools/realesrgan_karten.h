// The graphics cards Real-ESRGAN can use, as it numbers them for its "-g".
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "basis/uhr.h"

namespace zivi {

struct GrafikKarte {
  int nummer = 0;    // Real-ESRGAN's "-g"
  std::string name;  // as the Vulkan driver names the device
  bool operator==(const GrafikKarte&) const = default;
};

// How long the question may take: the tool lists its devices as it starts.
inline constexpr std::chrono::seconds KARTEN_FRIST{20};

// The cards in what Real-ESRGAN writes as it starts: ncnn's line per device
// "[N NAME]  queueC=...", each card once, by number. Other lines are passed over.
std::vector<GrafikKarte> karten_lesen(std::string_view ausgabe);

// Asks the Real-ESRGAN at `exe` for its cards: a run with a card number no machine has, which
// the tool refuses right after listing its devices, before it reads or writes an image. Empty
// when it lists none, cannot start, or has not ended within KARTEN_FRIST on `uhr`.
std::vector<GrafikKarte> realesrgan_karten(const std::filesystem::path& exe, Uhr& uhr);

// "N: NAME", as the window and the command line's list show a card.
std::string karten_text(const GrafikKarte& karte);

}  // namespace zivi
