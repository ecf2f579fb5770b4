// Stand-in for nvidia-smi. Answers "--query-gpu=temperature.gpu --format=csv,noheader,nounits"
// with the next reading of a script:
//   ZIVI_STANDIN_TEMPERATUREN=FILE   one reading per line, one per call, in order; the last one
//                                    repeats. The position is kept in FILE.pos. A reading is the
//                                    temperatures of the cards separated by ";" (one output line
//                                    each), or "[N/A]", or "leer" (no output), or "haengen" (no
//                                    answer at all), or "fehler" (the driver failure, exit 9),
//                                    or "spaet" (the answer comes late: see below).
//   without it                       the reading ZIVI_STANDIN_TEMPERATUR, else "45".
//   ZIVI_STANDIN_ANTWORT=FILE        for "spaet": after its report through ZIVI_STANDIN_MELDEN,
//                                    the reading is the first line of FILE (a named pipe:
//                                    whenever the test writes it).
// Any other arguments: a short complaint and exit 2. ZIVI_STANDIN_PROTOKOLL and
// ZIVI_STANDIN_MELDEN as for FFmpeg.
#include <fstream>
#include <string>
#include <vector>

#include "standin_hilfe.h"

namespace {

using namespace zivi::standin;

std::string naechste_messung(const std::string& skript) {
  std::vector<std::string> zeilen;
  std::ifstream ein(skript);
  for (std::string z; std::getline(ein, z);)
    if (!z.empty()) zeilen.push_back(z);
  if (zeilen.empty()) return "leer";
  const std::string pos_datei = skript + ".pos";
  std::size_t pos = 0;
  std::ifstream(pos_datei) >> pos;
  std::ofstream(pos_datei) << pos + 1;
  return zeilen[std::min(pos, zeilen.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  aufruf_protokollieren("nvidia-smi", argc, argv);
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args != std::vector<std::string>{"--query-gpu=temperature.gpu", "--format=csv,noheader,nounits"}) {
    schreiben(2, "stand-in nvidia-smi: only --query-gpu=temperature.gpu --format=csv,noheader,nounits\n");
    return 2;
  }
  std::string messung;
  if (auto skript = umgebung("ZIVI_STANDIN_TEMPERATUREN"))
    messung = naechste_messung(*skript);
  else
    messung = umgebung("ZIVI_STANDIN_TEMPERATUR").value_or("45");

  if (messung == "haengen") ewig_warten();
  if (messung == "spaet") {
    auto antwort = umgebung("ZIVI_STANDIN_ANTWORT");
    if (!antwort) ewig_warten();
    melden();
    std::ifstream ein(*antwort);
    std::getline(ein, messung);
  }
  if (messung == "leer") return 0;
  if (messung == "fehler") {
    schreiben(
        1,
        "NVIDIA-SMI has failed because it couldn't communicate with the NVIDIA driver. Make sure that the "
        "latest NVIDIA driver is installed and running.\n\n");
    return 9;
  }
  std::string aus;
  for (char c : messung) aus += c == ';' ? '\n' : c;
  schreiben(1, aus + "\n");
  return 0;
}
