// The catalogue's formatting with arbitrary values: a text of the input's own and every text
// of the catalogue, filled with values of every kind, in both languages.
//
// Input: a byte with the catalogue key, then eight values (a kind byte, then eight bytes of a
// whole or floating-point number, or a length byte and that many bytes of text), then the text.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "basis/texte.h"
#include "fuzz_hilfe.h"

namespace {

using namespace zivi;
using fuzz::pruefen;

Wert wert_lesen(fuzz::Leser& leser) {
  switch (leser.byte() % 3) {
    case 0:
      return Wert(leser.roh<std::int64_t>());
    case 1:
      return Wert(leser.roh<double>());
    default:
      return Wert(leser.text(leser.byte()));
  }
}

// The plain form of a number reads back as the same number, with a point and no exponent.
void zahl_pruefen(const Wert& wert) {
  const std::string text = als_text(wert);
  if (const auto* d = std::get_if<double>(&wert.inhalt())) {
    if (!std::isfinite(*d)) return;
    pruefen(text.find('.') != std::string::npos && text.find_first_of("eE") == std::string::npos,
            "plain form", text);
    double zurueck = 0;
    auto [ende, fehler] = std::from_chars(text.data(), text.data() + text.size(), zurueck);
    pruefen(fehler == std::errc() && ende == text.data() + text.size() && zurueck == *d, "no round trip",
            text);
  } else if (const auto* i = std::get_if<std::int64_t>(&wert.inhalt())) {
    std::int64_t zurueck = 0;
    auto [ende, fehler] = std::from_chars(text.data(), text.data() + text.size(), zurueck);
    pruefen(fehler == std::errc() && ende == text.data() + text.size() && zurueck == *i, "no round trip",
            text);
  }
}

// The names cover the catalogue's placeholder forms: {b}, {s:02d}, {gb:.1f}, {pct:.0f}.
std::string fuellen(std::string_view text, const std::vector<Wert>& w) {
  return formatieren(text, {{"a", w[0]},
                            {"b", w[1]},
                            {"h", w[2]},
                            {"s", w[3]},
                            {"gb", w[4]},
                            {"pct", w[5]},
                            {"fps", w[6]},
                            {"fehler", w[7]}});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
  fuzz::Leser leser(daten, groesse);
  const std::uint8_t schluessel_nr = leser.byte();
  std::vector<Wert> w;
  for (int i = 0; i < 8; ++i) w.push_back(wert_lesen(leser));
  const std::string text(leser.rest());

  const std::string eigen = fuellen(text, w);
  if (text.find('{') == std::string::npos) pruefen(eigen == text, "text without placeholder changed");
  if (text == "{a}" && std::holds_alternative<std::string>(w[0].inhalt()))
    pruefen(eigen == std::get<std::string>(w[0].inhalt()), "text value not inserted unchanged");
  for (const auto& wert : w) zahl_pruefen(wert);

  const auto& texte = TEXTE(Sprache::de);
  const std::string_view schluessel = texte[schluessel_nr % texte.size()].schluessel;
  for (Sprache s : {Sprache::de, Sprache::en}) (void)fuellen(T_in(s, schluessel), w);
  return 0;
}
