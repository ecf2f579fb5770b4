// The reader of a job's manifest over raw bytes, as a damaged or foreign file could hold them:
// what it accepts holds only sound values and reads back unchanged from its own text.
#include <cstdint>
#include <string>

#include "fuzz_hilfe.h"
#include "jobs/ki_rest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
  using namespace zivi;
  const auto m = ki_manifest_aus_text(std::string_view(reinterpret_cast<const char*>(daten), groesse));
  if (!m || m->format != KI_MANIFEST_FORMAT) return 0;
  fuzz::pruefen(m->chunk_n >= 1, "chunk length", std::to_string(m->chunk_n));
  for (long long n : m->fertig) fuzz::pruefen(n >= 1 && n <= m->chunk_n, "segment frames", std::to_string(n));
  const auto wieder = ki_manifest_aus_text(ki_manifest_als_text(*m));
  fuzz::pruefen(wieder && *wieder == *m, "round trip", ki_manifest_als_text(*m));
  return 0;
}
