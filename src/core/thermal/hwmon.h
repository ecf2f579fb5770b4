// The temperature of an AMD or Intel card from the kernel's hwmon entries: under
// <root>/class/drm/card<N>/device/hwmon/hwmon*/ each sensor has temp<i>_input (millidegrees
// Celsius) and may have temp<i>_label (its name: edge, junction, mem, ...).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zivi {

struct HwmonMessung {
  int grad = 0;
  std::string sensor;  // the label, or "temp<i>" without one
  bool operator==(const HwmonMessung&) const = default;
};

// The folders "card<N>" (not the connectors "card<N>-HDMI-A-1") under <wurzel>/class/drm, by N.
std::vector<std::filesystem::path> drm_karten(const std::filesystem::path& wurzel);

// The card that card number `karte` (-1: the first) names; nothing when there is none.
std::optional<std::filesystem::path> drm_karte(const std::filesystem::path& wurzel, int karte);

// The hottest sensor of the card folder `karte` in whole degrees (rounded down), or nothing when
// no sensor gives a reading. A file that vanished, is empty or holds anything but a whole number
// counts as no reading of that sensor.
std::optional<HwmonMessung> hwmon_lesen(const std::filesystem::path& karte);

}  // namespace zivi
