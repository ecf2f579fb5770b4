// Runs one FFmpeg command through the job runner, as a job's worker does, with a user interface
// that takes the updates and drops them. For scripts/bench-runner.sh, which times it against
// the same command run bare.
//   bench_laeufer [--dauer SECONDS] -- PROGRAM ARGUMENTS...
// Exit status 0 when the runner reported success.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "basis/oberflaeche.h"
#include "stille_oberflaeche.h"
#include "tools/ffmpeg_lauf.h"

namespace {

using namespace zivi;

using bench::StilleOberflaeche;

}  // namespace

int main(int argc, char** argv) {
  double dauer = 0;
  int i = 1;
  for (; i < argc && std::string(argv[i]) != "--"; ++i)
    if (std::string(argv[i]) == "--dauer" && i + 1 < argc) dauer = std::atof(argv[++i]);
  std::vector<std::string> befehl(argv + (i < argc ? i + 1 : argc), argv + argc);
  if (befehl.empty()) {
    std::fprintf(stderr, "usage: bench_laeufer [--dauer SECONDS] -- PROGRAM ARGUMENTS...\n");
    return 2;
  }
  StilleOberflaeche ui;
  ProzessSlot slot;
  try {
    return _ffmpeg_ausfuehren(ui, slot, dauer, echte_uhr(), befehl) ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 127;
  }
}
