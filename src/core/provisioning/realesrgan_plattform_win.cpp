/*
 * Windows versions of the platform hooks, together with the Windows release address, checksum and
 * executable name. Containment and name checks follow the file system's own rules: letter case is
 * ignored, trailing dots and spaces are stripped, and reserved characters and device names are
 * refused. Errors are reported as the system's message for GetLastError.
 */
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cwctype>
#include <system_error>

#include "provisioning/realesrgan_plattform.h"
#include "provisioning/realesrgan_setup.h"

namespace zivi::realesrgan_setup {

const std::string_view STANDARD_RELEASE_URL =
    "https://github.com/xinntao/Real-ESRGAN/releases/download/v0.2.5.0/"
    "realesrgan-ncnn-vulkan-20220424-windows.zip";
const std::string_view STANDARD_RELEASE_SHA256 =
    "abc02804e17982a3be33675e4d471e91ea374e65b70167abc09e31acb412802d";
const std::string_view EXE_NAME = "realesrgan-ncnn-vulkan.exe";

}  // namespace zivi::realesrgan_setup

namespace zivi::realesrgan_setup::plattform {

namespace fs = std::filesystem;

bool exklusiv_anlegen(const fs::path& pfad, std::string& fehler) {
  // CREATE_NEW fails when anything already exists under the name. Share mode 0 keeps the brief
  // handle exclusive.
  HANDLE h = CreateFileW(pfad.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    fehler = std::system_category().message(static_cast<int>(GetLastError()));
    return false;
  }
  CloseHandle(h);
  return true;
}

// Windows has no run bit, so this always succeeds.
bool ausfuehrbar_machen(const fs::path&, std::string&) { return true; }

bool liegt_in(const fs::path& ordner, const fs::path& pfad) {
  // NTFS compares names without regard to letter case: so does the containment test.
  auto klein = [](std::wstring s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return s;
  };
  const std::wstring o = klein(ordner.native());
  const std::wstring p = klein(pfad.native());
  if (p == o) return true;
  // Both separators count after the prefix, because a normalised path may carry either one.
  return p.size() > o.size() && p.compare(0, o.size(), o) == 0 &&
         (p[o.size()] == L'\\' || p[o.size()] == L'/');
}

bool name_teil_unsicher(std::string_view teil) {
  if (teil.empty() || teil == "." || teil == "..") return false;
  // Windows drops a trailing dot or space, so "a." would name "a" and ".. " would climb like "..".
  // The bare "." and ".." are left to the caller's own handling.
  if (teil.back() == '.' || teil.back() == ' ') return true;
  for (unsigned char c : teil)
    if (c < 32 || std::string_view("<>:\"|?*").find(static_cast<char>(c)) != std::string_view::npos)
      return true;
  // A device name is matched on the part before the first dot, in upper case: "nul.txt" gives
  // "NUL" and "Com1.log" gives "COM1", and both are refused.
  std::string stamm(teil.substr(0, teil.find('.')));
  std::transform(stamm.begin(), stamm.end(), stamm.begin(), [](unsigned char c) { return std::toupper(c); });
  for (std::string_view geraet : {"CON", "PRN", "AUX", "NUL"})
    if (stamm == geraet) return true;
  // COM and LPT followed by exactly one digit 0 to 9 are device names, so "COM10" passes this
  // test.
  if (stamm.size() == 4 && (stamm.rfind("COM", 0) == 0 || stamm.rfind("LPT", 0) == 0) && stamm[3] >= '0' &&
      stamm[3] <= '9')
    return true;
  return false;
}

std::tm lokale_zeit(std::time_t zeit) {
  std::tm tm{};
  localtime_s(&tm, &zeit);
  return tm;
}

}  // namespace zivi::realesrgan_setup::plattform
