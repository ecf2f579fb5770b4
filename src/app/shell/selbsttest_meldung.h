// The self-test road of the program: the core's report, then the message box.
#pragma once

#include <filesystem>

#include "shell/dialoge.h"

namespace zivi::app {

// Whether a window can be shown at all: the platform names a display, or Qt draws offscreen.
bool fenster_erreichbar();

// Writes the report to standard output and "selbsttest.txt" (with the note where the file went
// when not beside the program), then, when a window can be shown, shows both in a message box: through
// `dialoge`, or Qt's own box when null. Without a Qt application it makes one for the box (`argv0` is the
// program's first argument, may be null); should the named window system turn out to be unreachable, the
// process ends there, quietly, with the report's status. Returns the exit status, 0 or 1.
int selbsttest_ausfuehren(const std::filesystem::path& programm_datei, const char* argv0,
                          Dialoge* dialoge = nullptr);

}  // namespace zivi::app
