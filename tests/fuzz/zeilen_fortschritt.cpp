// The line splitter over a child's output cut into pieces at arbitrary points, and FFmpeg's
// progress lines read from what it hands out.
//
// Input: a byte with the band of the bar, eight bytes of the expected duration (any double),
// a byte with the number of cuts and one byte per cut, then the output itself.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_hilfe.h"
#include "tools/ffmpeg_lauf.h"
#include "tools/zeilen.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
  using namespace zivi;
  using fuzz::pruefen;
  fuzz::Leser leser(daten, groesse);
  const std::uint8_t band = leser.byte();
  const Bereich bereich{static_cast<double>(band % 11) * 5, 50 + static_cast<double>(band / 11 % 11) * 5};
  const double dauer = leser.roh<double>();
  std::vector<std::size_t> schnitte(leser.byte() % 32);
  for (auto& s : schnitte) s = leser.byte();
  const std::string_view ausgabe = leser.rest();

  // Cut at the given distances (one byte each, so pieces of 0 to 255 bytes), the rest as one.
  std::string zeilen;
  ZeilenZerleger zerleger;
  auto pruefen_und_anhaengen = [&](const std::string& zeile) {
    pruefen(utf8_bereinigen(zeile) == zeile, "line not clean UTF-8", zeile);
    if (auto wert = fortschritt_wert(zeile, dauer, bereich))
      pruefen(std::isfinite(*wert) && *wert >= bereich.von && *wert <= bereich.bis,
              "progress outside its band", zeile);
    zeilen += zeile;
  };
  auto zeile_lesen = [&](std::string&& zeile) {
    pruefen(!zeile.empty() && zeile.back() == '\n', "line end", zeile);
    pruefen_und_anhaengen(zeile);
  };
  std::string_view rest = ausgabe;
  for (std::size_t s : schnitte) {
    s = std::min(s, rest.size());
    zerleger.hinzufuegen(rest.substr(0, s), zeile_lesen);
    rest.remove_prefix(s);
  }
  zerleger.hinzufuegen(rest, zeile_lesen);
  if (auto letzte = zerleger.abschliessen()) pruefen_und_anhaengen(*letzte);
  // However the output was cut, the lines are those of the whole output.
  pruefen(zeilen == text_aus_bytes(ausgabe), "pieces and whole differ");
  return 0;
}
