// Process-wide values of the program.
#pragma once

#include <string_view>

namespace zivi {

inline constexpr std::string_view PRODUKT = "Ondravik ZivivIrirezud";
inline constexpr std::string_view VERSION = "5.0";

}  // namespace zivi
