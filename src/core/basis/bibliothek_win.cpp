#include <windows.h>

#include "basis/bibliothek.h"

namespace zivi::plattform {

std::string bibliothek_datei(std::string_view basis) { return std::string(basis) + ".dll"; }

void* bibliothek_laden(const std::filesystem::path& datei, std::string& fehler) {
  // The library's own dependencies are searched in its folder first, then the system's.
  HMODULE griff = ::LoadLibraryExW(datei.c_str(), nullptr,
                                   LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (!griff) fehler = "LoadLibrary: Fehler " + std::to_string(::GetLastError());
  return reinterpret_cast<void*>(griff);
}

void* bibliothek_symbol(void* bibliothek, const char* name) {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(bibliothek), name));
}

}  // namespace zivi::plattform
