// The cards read from what Real-ESRGAN writes as it starts, over raw bytes as any tool of that
// name could write them: each card once, by number, each with a name on one line; the text of
// a list read back gives the same list.
#include <cstdint>
#include <string>

#include "fuzz_hilfe.h"
#include "tools/realesrgan_karten.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
  using namespace zivi;
  const std::string_view eingabe(reinterpret_cast<const char*>(daten), groesse);
  const auto karten = karten_lesen(eingabe);
  std::string wieder;
  for (std::size_t i = 0; i < karten.size(); ++i) {
    const GrafikKarte& k = karten[i];
    fuzz::pruefen(k.nummer >= 0, "a number below 0", k.name);
    fuzz::pruefen(i == 0 || karten[i - 1].nummer < k.nummer, "numbers not strictly rising", k.name);
    fuzz::pruefen(!k.name.empty() && k.name.find('\n') == std::string::npos, "a name empty or over lines",
                  k.name);
    wieder += "[" + std::to_string(k.nummer) + " " + k.name + "]  queueC=0[1]\n";
  }
  fuzz::pruefen(karten_lesen(wieder) == karten, "the list does not read back", wieder);
  return 0;
}
