// The loader's view on Windows: STATUS_DLL_NOT_FOUND, the OpenMP runtime beside the
// executable, the Vulkan loader in System32, the Visual C++ runtime in the DLL search.
#include <windows.h>

#include <system_error>

#include "basis/plattform.h"
#include "jobs/realesrgan_lauf_plattform.h"

namespace zivi::realesrgan_plattform {

std::uint32_t lader_fehler_status() { return 0xC0000135u; }

std::vector<Ursache> diagnose_ursachen(const std::filesystem::path& realesrgan) {
  std::vector<Ursache> ursachen;
  std::error_code fehler;
  if (!std::filesystem::is_regular_file(realesrgan.parent_path() / "vcomp140.dll", fehler))
    ursachen.push_back({"diag_vcomp", ""});
  wchar_t system_root[MAX_PATH] = {};
  const DWORD laenge = GetEnvironmentVariableW(L"SystemRoot", system_root, MAX_PATH);
  const std::filesystem::path system32 =
      std::filesystem::path(laenge > 0 && laenge < MAX_PATH ? system_root : L"C:\\Windows") / "System32";
  if (!std::filesystem::is_regular_file(system32 / "vulkan-1.dll", fehler))
    ursachen.push_back({"diag_vulkan", ""});
  // A runtime library that loads stays loaded: the tool will need it again.
  for (const wchar_t* laufzeit : {L"vcruntime140.dll", L"vcruntime140_1.dll", L"msvcp140.dll"}) {
    if (LoadLibraryW(laufzeit) == nullptr) {
      ursachen.push_back({"diag_vcruntime", pfad_text(std::filesystem::path(laufzeit))});
      break;
    }
  }
  return ursachen;
}

}  // namespace zivi::realesrgan_plattform
