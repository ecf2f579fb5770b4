// Process-wide values of the program.
#pragma once

#include <string_view>

namespace zivi {

inline constexpr std::string_view PRODUKT = "Ondravik ZivivIrirezud";
inline constexpr std::string_view VERSION = "5.0";

// Whether the provisioning unit (download, verification and installation of Real-ESRGAN) is
// part of this build.
inline constexpr bool REALESRGAN_SETUP_OK = true;

}  // namespace zivi
