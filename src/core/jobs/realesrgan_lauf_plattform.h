// What the diagnosis of a Real-ESRGAN start checks differs per platform
// (realesrgan_lauf_posix.cpp and realesrgan_lauf_win.cpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zivi::realesrgan_plattform {

// The exit status of a start that failed in the loader.
std::uint32_t lader_fehler_status();

// One cause found: the catalogue key of its line and, for "diag_vcruntime", the library's name.
struct Ursache {
  std::string schluessel;
  std::string datei;
};

// The causes found, in the order of the checks; empty when none was found.
std::vector<Ursache> diagnose_ursachen(const std::filesystem::path& realesrgan);

}  // namespace zivi::realesrgan_plattform
