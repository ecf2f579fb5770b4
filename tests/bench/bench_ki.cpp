// Runs one whole AI job through the core, as the window starts it (job state, worker thread,
// runners, finish routine), with a user interface that drops every update but keeps the
// commands. For scripts/bench-ki.sh, which times it against the same children run bare.
//   bench_ki FFMPEG REALESRGAN SOURCE WIDTH HEIGHT SECONDS CHUNK TARGET COMMANDS
//       run the job; exit status 0 on success; COMMANDS gets every child's arguments, one
//       command a line, the arguments separated by tabs
// The settings: Full HD, AI with realesrgan-x4plus, H.264 in 8-bit SDR (which the stand-in
// encodes fastest), CQ 17, sound kept, CHUNK frames per chunk. The source record is given
// (width, height, duration at 25 fps): the probe belongs to opening the video, not to the job.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "basis/texte.h"
#include "jobs/ki.h"
#include "planning/groesse.h"
#include "planning/werte.h"
#include "stille_oberflaeche.h"

namespace {

using namespace zivi;

// Keeps the command lines of the log ("Befehl: " and the arguments joined by blanks).
class Befehlsprotokoll : public bench::StilleOberflaeche {
 public:
  void protokoll_schreiben(const std::string& text) override {
    ++posts;
    if (text.rfind("Befehl: ", 0) != 0) return;
    std::lock_guard lock(mutex_);
    zeilen.push_back(text.substr(8, text.find('\n') - 8));
  }
  std::mutex mutex_;
  std::vector<std::string> zeilen;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() != 9) {
    std::fprintf(stderr,
                 "usage: bench_ki FFMPEG REALESRGAN SOURCE WIDTH HEIGHT SECONDS CHUNK TARGET COMMANDS\n");
    return 2;
  }
  set_sprache("de");  // the log's command lines begin with "Befehl: "
  const std::filesystem::path ffmpeg = a[0], realesrgan = a[1], quelle = a[2], ziel = a[7];
  QuellDaten d;
  d.breite = std::atoi(a[3].c_str());
  d.hoehe = std::atoi(a[4].c_str());
  d.dauer = std::atof(a[5].c_str());
  d.codec = "h264";
  d.fps = 25;
  d.fps_bruch = "25/1";
  const QuellInfo info(d);
  Auswahl auswahl;
  auswahl.methode = METHODEN[1].de;
  auswahl.aufloesung = AUFLOESUNGEN[0].de;
  auswahl.encoder = ENCODER[2].de;
  auswahl.farbmodus = FARBMODI[3].de;
  const auto [breite, hoehe] = ziel_groesse(auswahl, info);
  const AuftragsZiel z{ziel, breite, hoehe, std::string(encoder_wert(auswahl.encoder))};
  AuftragsEinstellungen e = einstellungen_nehmen(auswahl, info, quelle, true);
  e.chunk_n = std::atoi(a[6].c_str());

  auto ui = std::make_shared<Befehlsprotokoll>();
  auto auftrag = std::make_shared<Auftrag>(ui, Auftrag::Knoepfe{});
  bool erfolg = false;
  Ereignis fertig;
  auftrag->starten({}, [&](Auftrag& job) {
    _ki_arbeiten(job, ffmpeg, realesrgan, e, z);
    erfolg = std::filesystem::exists(ziel);
    fertig.setzen();
  });
  while (!fertig.warten_bis(std::chrono::steady_clock::now() + std::chrono::hours(1))) {
  }
  auftrag->beenden(std::chrono::seconds(10));  // the worker has ended: this only joins it

  std::ofstream befehle(a[8]);
  std::lock_guard lock(ui->mutex_);
  for (std::string zeile : ui->zeilen) {
    for (char& c : zeile)
      if (c == ' ') c = '\t';
    befehle << zeile << "\n";
  }
  return erfolg ? 0 : 1;
}
