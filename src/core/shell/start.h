// Start-up: the command line, the start language and the program folder.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zivi {

// The three switches, each only as a whole argument, spelled exactly so.
inline constexpr std::string_view SCHALTER_SELBSTTEST = "--selbsttest";
inline constexpr std::string_view SCHALTER_EN = "--en";
inline constexpr std::string_view SCHALTER_DE = "--de";

// What the command line asks for.
struct StartPlan {
  bool selbsttest = false;  // run the self-test and end; no language is chosen
  std::string sprache;      // "de" or "en" for the interactive run; empty with the self-test
  // The videos to open once the window is up: one as the open command opens it, several as
  // a queue; none with the self-test.
  std::vector<std::filesystem::path> videos;
};

// Reads the arguments after the program's own name. "--en" wins over "--de" wherever each
// stands; without either the language is `os_sprache()`, which is asked only then. The first
// argument that does not begin with "-" is a video (a desktop entry passes the files it was
// asked to open), in their order; every other argument is ignored.
StartPlan start_plan(const std::vector<std::string>& argumente,
                     const std::function<std::string()>& os_sprache);

// The program folder: the folder of the executable, absolute, symbolic links left unresolved.
// Set once at start-up, before any other thread runs.
const std::filesystem::path& SKRIPT_ORDNER();
void skript_ordner_setzen(const std::filesystem::path& ordner);

}  // namespace zivi
