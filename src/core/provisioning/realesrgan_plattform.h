// What the installation does differently per platform (realesrgan_plattform_posix.cpp and
// realesrgan_plattform_win.cpp).
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace zivi::realesrgan_setup::plattform {

// Creates `pfad` as a new empty file; fails when anything exists under that name. On failure
// false, with the system's reason in `fehler`.
bool exklusiv_anlegen(const std::filesystem::path& pfad, std::string& fehler);

// Sets the run bit of an unpacked executable where the platform has one. On failure false,
// with the reason in `fehler`.
bool ausfuehrbar_machen(const std::filesystem::path& pfad, std::string& fehler);

// Whether the lexically normalised `pfad` is `ordner` itself or lies below it, compared the way
// the platform's file system compares names (letter case ignored on Windows).
bool liegt_in(const std::filesystem::path& ordner, const std::filesystem::path& pfad);

// A name component that the platform's file system would not take as written (on Windows
// trailing dots or spaces, which it strips, so ".. " climbs like "..", a colon that names a
// stream, reserved characters and device names).
bool name_teil_unsicher(std::string_view teil);

// Local calendar time of `zeit`.
std::tm lokale_zeit(std::time_t zeit);

}  // namespace zivi::realesrgan_setup::plattform
