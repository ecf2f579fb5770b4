// The output check's reader of FFprobe's answer over raw bytes, as a damaged file or a broken
// tool could make it: every number it keeps lies within its sane range, and the comparison's
// texts (in both languages, the same answer as output and as source) hold plain numbers only.
#include <cctype>
#include <cmath>
#include <cstdint>
#include <string>

#include "basis/texte.h"
#include "fuzz_hilfe.h"
#include "jobs/ausgabe_pruefung.h"

namespace {

using namespace zivi;
using fuzz::pruefen;

// A text whose numbers are plain: no "nan" or "inf" word, no 64-bit extreme.
bool schlicht(const std::string& text) {
  std::string wort;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : ' ';
    if (std::isalpha(static_cast<unsigned char>(c))) {
      wort += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      continue;
    }
    if (wort == "nan" || wort == "inf" || wort == "infinity") return false;
    wort.clear();
  }
  return text.find("9223372036854775") == std::string::npos;
}

void dauer_pruefen(const std::optional<double>& d, const char* was) {
  if (d) pruefen(std::isfinite(*d) && *d >= 0 && *d <= 1e9, was, std::to_string(*d));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
  const auto d = pruef_daten_aus_json(std::string_view(reinterpret_cast<const char*>(daten), groesse));
  if (!d) return 0;
  pruefen(d->breite >= 0 && d->breite <= 65536 && d->hoehe >= 0 && d->hoehe <= 65536, "size",
          std::to_string(d->breite) + "x" + std::to_string(d->hoehe));
  pruefen(d->bilder >= -1 && d->bilder <= (1LL << 50), "frames", std::to_string(d->bilder));
  pruefen(std::isfinite(d->fps) && d->fps >= 0, "rate", std::to_string(d->fps));
  dauer_pruefen(d->bild_dauer, "video duration");
  dauer_pruefen(d->ton_dauer, "audio duration");
  dauer_pruefen(d->datei_dauer, "file duration");
  if (const auto soll = soll_bilder(*d)) pruefen(std::isfinite(*soll) && *soll >= 0, "frames due");

  // The texts of the answer (codec, colour tags) are shown as they are; with plain ones in
  // their place every number of a deviation must be a plain number.
  AusgabeDaten schlichte = *d;
  schlichte.codec = "c";
  schlichte.pix_fmt = "p";
  schlichte.primaries = "q";
  schlichte.transfer = "t";
  AuftragsEinstellungen e;
  AuftragsZiel ziel{"aus.mp4", 1920, 1080, "hevc_nvenc"};
  for (const char* sprache : {"de", "en"}) {
    set_sprache(sprache);
    for (const auto& abweichung : ausgabe_vergleichen(schlichte, schlichte, e, ziel))
      pruefen(schlicht(abweichung), "deviation", abweichung);
  }
  set_sprache("de");
  return 0;
}
