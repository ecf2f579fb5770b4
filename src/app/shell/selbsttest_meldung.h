// The self-test road of the program: the core's report, then the message box.
#pragma once

#include <filesystem>

#include "shell/dialoge.h"

namespace zivi::app {

// Whether a window can be shown at all: the platform names a display, or Qt draws offscreen.
bool fenster_erreichbar();

// Writes the report to standard output and "selbsttest.txt", then shows it through `dialoge`
// (skipped when null). Returns the exit status, 0 or 1.
int selbsttest_ausfuehren(const std::filesystem::path& programm_datei, Dialoge* dialoge);

}  // namespace zivi::app
