// The reader of a job's manifest over raw bytes, as a damaged or foreign file could hold them:
// what it accepts holds only values within the program's limits and reads back unchanged from
// its own text (but for an older version's finished segments, which the current one keeps in
// record files). And the writer over the same bytes taken as a source and an output name (a file
// name need not be UTF-8): it never raises, and its text reads back to the very same bytes.
#include <cstdint>
#include <string>

#include "fuzz_hilfe.h"
#include "jobs/ki_rest.h"
#include "planning/groesse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
  using namespace zivi;
  const std::string_view eingabe(reinterpret_cast<const char*>(daten), groesse);

  KiManifest namen;
  namen.quelle = std::string(eingabe.substr(0, eingabe.size() / 2));
  namen.ausgabe = std::string(eingabe.substr(eingabe.size() / 2));
  namen.einstellungen = namen.ausgabe;
  namen.chunk_n = 24;
  namen.haeppchen = 3;
  namen.auftrag = namen.quelle;
  const auto zurueck = ki_manifest_aus_text(ki_manifest_als_text(namen));
  fuzz::pruefen(zurueck && *zurueck == namen, "names round trip", ki_manifest_als_text(namen));

  std::string grund;
  const auto m = ki_manifest_aus_text(eingabe, &grund);
  fuzz::pruefen(m.has_value() == grund.empty(), "a reason exactly for a refusal", grund);
  if (!m || m->format != KI_MANIFEST_FORMAT) return 0;
  fuzz::pruefen(m->chunk_n >= 1 && m->chunk_n <= KI_CHUNK_MAX, "chunk length", std::to_string(m->chunk_n));
  for (long long n : m->fertig) fuzz::pruefen(n >= 1 && n <= m->chunk_n, "segment frames", std::to_string(n));
  fuzz::pruefen(!m->vollstaendig || !m->fertig.empty(), "complete without a segment");
  fuzz::pruefen(m->haeppchen >= 0 && m->haeppchen <= KI_HAEPPCHEN_MAX, "planned chunks",
                std::to_string(m->haeppchen));
  // The text holds what is fixed at the plan; an older version's finished segments go to records.
  KiManifest fest = *m;
  fest.fertig.clear();
  fest.vollstaendig = false;
  const auto wieder = ki_manifest_aus_text(ki_manifest_als_text(*m));
  fuzz::pruefen(wieder && *wieder == fest, "round trip", ki_manifest_als_text(*m));
  return 0;
}
