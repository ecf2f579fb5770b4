// The reader of the saved queue over raw bytes, as a damaged or foreign file could hold them:
// it never raises, a text it refuses as a whole yields no entry, every entry it accepts holds
// only values of the program's lists and states (none running), and what it accepted reads back
// unchanged from its own text.
#include <cstdint>
#include <string>

#include "basis/texte.h"
#include "fuzz_hilfe.h"
#include "jobs/warteschlange.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
  using namespace zivi;
  const std::string_view eingabe(reinterpret_cast<const char*>(daten), groesse);
  const SchlangenLesung lesung = warteschlange_aus_text(eingabe);
  fuzz::pruefen(!lesung.ganz_verworfen || lesung.eintraege.empty(), "entries of a refused text");
  fuzz::pruefen(!lesung.ganz_verworfen || lesung.meldungen.size() == 1, "one message for a refused text");
  fuzz::pruefen(lesung.eintraege.size() <= WARTESCHLANGE_MAX, "entry count");
  for (const auto& e : lesung.eintraege) {
    fuzz::pruefen(!e.eingabe.empty() && !e.ziel.empty(), "empty path");
    fuzz::pruefen(e.zustand != EintragsZustand::laeuft, "running after a restart");
    fuzz::pruefen(e.prozent == 0, "progress after a restart");
  }
  const auto wieder = warteschlange_aus_text(warteschlange_als_text(lesung.eintraege));
  fuzz::pruefen(wieder.meldungen.empty(), "own text refused", warteschlange_als_text(lesung.eintraege));
  auto ohne_marke = lesung.eintraege;
  for (auto& e : ohne_marke) e.unterbrochen = false;
  auto wieder_ohne = wieder.eintraege;
  for (auto& e : wieder_ohne) e.unterbrochen = false;
  fuzz::pruefen(wieder_ohne == ohne_marke, "round trip", warteschlange_als_text(lesung.eintraege));
  return 0;
}
