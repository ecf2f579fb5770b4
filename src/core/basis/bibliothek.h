// Shared libraries loaded at run time (bibliothek_posix.cpp and bibliothek_win.cpp): parts of
// the program that only some runs need, kept out of every start.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zivi::plattform {

// The file name of a shared library: "zivi_laden" gives "libzivi_laden.so" on Unix and
// "zivi_laden.dll" on Windows.
std::string bibliothek_datei(std::string_view basis);

// Loads the library file `datei` (its own dependencies resolved by the system) and keeps it
// for the rest of the process. Its handle, or null with the system's reason in `fehler`.
void* bibliothek_laden(const std::filesystem::path& datei, std::string& fehler);

// The address of the exported symbol `name` in a loaded library; null when it has none.
void* bibliothek_symbol(void* bibliothek, const char* name);

}  // namespace zivi::plattform
