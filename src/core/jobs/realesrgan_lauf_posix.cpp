// The loader's view on Unix: exit status 127, and the libraries the tool links besides libc.
#include <dlfcn.h>

#include <system_error>

#include "jobs/realesrgan_lauf_plattform.h"

namespace zivi::realesrgan_plattform {

namespace {

// A library that loads stays loaded, as on Windows: unloading it again runs its finalisers in
// the middle of the program, and what it set up when it was loaded is never handed back anyway.
bool ladbar(const char* name) { return dlopen(name, RTLD_LAZY | RTLD_LOCAL) != nullptr; }

}  // namespace

std::uint32_t lader_fehler_status() { return 127; }

std::vector<Ursache> diagnose_ursachen(const std::filesystem::path& realesrgan) {
  std::vector<Ursache> ursachen;
  if (!ladbar("libgomp.so.1")) ursachen.push_back({"diag_vcomp", ""});
  if (!ladbar("libvulkan.so.1")) ursachen.push_back({"diag_vulkan", ""});
  for (const char* laufzeit : {"libstdc++.so.6", "libgcc_s.so.1"}) {
    if (!ladbar(laufzeit)) {
      ursachen.push_back({"diag_vcruntime", laufzeit});
      break;
    }
  }
  std::error_code fehler;
  if (!std::filesystem::is_directory(realesrgan.parent_path() / "models", fehler))
    ursachen.push_back({"diag_modelle", ""});
  return ursachen;
}

}  // namespace zivi::realesrgan_plattform
