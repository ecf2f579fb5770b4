// Prints the classic job's command for a machine without NVENC and CUDA, as the start builds it:
// Full HD, the software encoder of the codec, the default quality (CQ 17) and colour mode (10-bit
// SDR for an SDR source), sound kept, no filters. For scripts/bench-software.sh, which times it.
//   bench_software CODEC FFMPEG SOURCE TARGET      CODEC: hevc, av1 or h264
#include <cstdio>
#include <string>
#include <vector>

#include "jobs/klassisch.h"
#include "planning/encoder_wahl.h"
#include "planning/groesse.h"
#include "planning/werte.h"

int main(int argc, char** argv) {
  using namespace zivi;
  const std::vector<std::string> a(argv + 1, argv + argc);
  const std::vector<std::string> codecs = {"hevc", "av1", "h264"};
  std::size_t zeile = codecs.size();
  for (std::size_t i = 0; i < codecs.size(); ++i)
    if (!a.empty() && a[0] == codecs[i]) zeile = i;
  if (a.size() != 4 || zeile == codecs.size()) {
    std::fprintf(stderr, "usage: bench_software hevc|av1|h264 FFMPEG SOURCE TARGET\n");
    return 2;
  }
  QuellDaten d;
  d.breite = 640;
  d.hoehe = 360;
  d.fps = 25;
  const QuellInfo info(d);
  Auswahl auswahl;
  auswahl.aufloesung = AUFLOESUNGEN[0].de;
  auswahl.encoder = ENCODER[zeile].de;
  const auto [breite, hoehe] = ziel_groesse(auswahl, info);
  const EncoderFaehigkeiten ohne_karte{};
  const std::string encoder = encoder_waehlen(encoder_wert(auswahl.encoder), ohne_karte);
  const AuftragsZiel z{a[3], breite, hoehe, encoder};
  AuftragsEinstellungen e = einstellungen_nehmen(auswahl, info, a[2], true, encoder);
  e.cuda = ohne_karte.cuda;
  for (const auto& arg : _befehl_bauen(a[1], e, z, e.cuda)) std::printf("%s\n", arg.c_str());
  return 0;
}
