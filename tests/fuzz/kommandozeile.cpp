// The command line's reader over raw arguments (the input split at its zero bytes), as a user
// or a script could write them: it never fails on its own, a refusal says why, and an accepted
// call holds only canonical keys and values within the limits the options promise.
#include <cstdint>
#include <string>
#include <vector>

#include "basis/optionen.h"
#include "basis/texte.h"
#include "fuzz_hilfe.h"
#include "planning/groesse.h"
#include "shell/kommandozeile.h"

namespace {

using namespace zivi;
using fuzz::pruefen;

template <typename Tabelle>
void kanonisch(const Tabelle& tabelle, const std::string& wert, const char* was) {
  for (const auto& zeile : tabelle)
    if (zeile.de == wert) return;
  pruefen(false, was, wert);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
  const std::string eingabe(reinterpret_cast<const char*>(daten), groesse);
  std::vector<std::string> argumente;
  for (std::size_t anfang = 0; anfang <= eingabe.size() && argumente.size() < 64;) {
    const auto ende = std::min(eingabe.find('\0', anfang), eingabe.size());
    argumente.push_back(eingabe.substr(anfang, ende - anfang));
    anfang = ende + 1;
  }
  const KliLesung l = kli_lesen(argumente, [] { return std::string("de"); });
  set_sprache("de");
  const KliAufruf& a = l.aufruf;
  pruefen(a.sprache == "de" || a.sprache == "en", "language", a.sprache);
  if (!l.fehler.empty() || a.hilfe) return 0;
  pruefen(!a.eingaben.empty(), "an accepted call without input");
  if (a.chunk_frames)
    pruefen(*a.chunk_frames >= 1 && *a.chunk_frames <= KI_CHUNK_MAX, "chunk length",
            std::to_string(*a.chunk_frames));
  pruefen(a.temp_grenze >= 0 && a.temp_grenze <= 150 && a.temp_weiter >= 0 && a.temp_weiter <= 150,
          "temperature");
  kanonisch(METHODEN, a.auswahl.methode, "method");
  kanonisch(KI_MODELLE, a.auswahl.ki_modell, "model");
  kanonisch(AUFLOESUNGEN, a.auswahl.aufloesung, "resolution");
  kanonisch(ENCODER, a.auswahl.encoder, "encoder");
  kanonisch(QUALITAET, a.auswahl.qualitaet, "quality");
  kanonisch(FARBMODI, a.auswahl.farbmodus, "colour");
  kanonisch(VORVERARBEITUNG, a.auswahl.vorverarbeitung, "preprocessing");
  return 0;
}
