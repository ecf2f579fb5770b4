// Runs one whole classic job through the core, as the window starts it (job state, worker
// thread, runner, finish routine), with a user interface that drops every update. For
// scripts/bench-klassisch.sh, which times it against the bare command that the job logs.
//   bench_klassisch FFMPEG SOURCE WIDTH HEIGHT SECONDS TARGET
//       run the job; exit status 0 on success
//   bench_klassisch --befehl FFMPEG SOURCE WIDTH HEIGHT SECONDS TARGET
//       print the job's command, one argument a line
// The settings: Full HD, H.264 in 8-bit SDR (which the stand-in encodes fastest), CQ 17, sound
// kept, no filters: the GPU branch. The source record is given (width, height, duration): the
// probe belongs to opening the video, not to the job.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "basis/oberflaeche.h"
#include "jobs/klassisch.h"
#include "planning/groesse.h"
#include "planning/werte.h"
#include "stille_oberflaeche.h"

namespace {

using namespace zivi;

using bench::StilleOberflaeche;

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  const bool nur_befehl = !a.empty() && a[0] == "--befehl";
  if (nur_befehl) a.erase(a.begin());
  if (a.size() != 6) {
    std::fprintf(stderr, "usage: bench_klassisch [--befehl] FFMPEG SOURCE WIDTH HEIGHT SECONDS TARGET\n");
    return 2;
  }
  const std::filesystem::path ffmpeg = a[0], quelle = a[1], ziel = a[5];
  QuellDaten d;
  d.breite = std::atoi(a[2].c_str());
  d.hoehe = std::atoi(a[3].c_str());
  d.dauer = std::atof(a[4].c_str());
  d.codec = "h264";
  d.fps = 25;
  const QuellInfo info(d);
  Auswahl auswahl;
  auswahl.aufloesung = AUFLOESUNGEN[0].de;
  auswahl.encoder = ENCODER[2].de;
  auswahl.farbmodus = FARBMODI[3].de;
  const auto [breite, hoehe] = ziel_groesse(auswahl, info);
  const AuftragsZiel z{ziel, breite, hoehe, std::string(encoder_wert(auswahl.encoder))};
  const AuftragsEinstellungen e = einstellungen_nehmen(auswahl, info, quelle, true);
  if (nur_befehl) {
    for (const auto& arg : _befehl_bauen(ffmpeg, e, z, true)) std::printf("%s\n", arg.c_str());
    return 0;
  }

  auto ui = std::make_shared<StilleOberflaeche>();
  auto auftrag = std::make_shared<Auftrag>(ui, Auftrag::Knoepfe{});
  bool erfolg = false;
  Ereignis fertig;
  auftrag->starten({}, [&](Auftrag& job) {
    _arbeiten(job, ffmpeg, e, z);
    erfolg = std::filesystem::exists(ziel);
    fertig.setzen();
  });
  while (!fertig.warten_bis(std::chrono::steady_clock::now() + std::chrono::hours(1))) {
  }
  auftrag->beenden(std::chrono::seconds(10));  // the worker has ended: this only joins it
  return erfolg ? 0 : 1;
}
