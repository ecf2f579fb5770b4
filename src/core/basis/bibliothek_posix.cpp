#include <dlfcn.h>

#include "basis/bibliothek.h"

namespace zivi::plattform {

std::string bibliothek_datei(std::string_view basis) { return "lib" + std::string(basis) + ".so"; }

void* bibliothek_laden(const std::filesystem::path& datei, std::string& fehler) {
  // Never closed: its code may still run on a thread when the program ends.
  void* griff = ::dlopen(datei.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!griff) {
    const char* grund = ::dlerror();
    fehler = grund ? grund : "dlopen";
  }
  return griff;
}

void* bibliothek_symbol(void* bibliothek, const char* name) { return ::dlsym(bibliothek, name); }

}  // namespace zivi::plattform
