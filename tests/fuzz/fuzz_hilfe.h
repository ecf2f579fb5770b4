// Helpers of the fuzz targets: a check that stops the run with a message, and a reader that
// takes values from the front of the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace zivi::fuzz {

// A broken promise of the code under test: stops at once, so the fuzzer keeps the input.
inline void pruefen(bool gilt, const char* was, std::string_view zusatz = {}) {
  if (gilt) return;
  const std::string text(zusatz);
  std::fprintf(stderr, "fuzz: %s: %s\n", was, text.c_str());
  std::abort();
}

// Takes values from the front of the input; what is missing reads as zero bytes.
class Leser {
 public:
  Leser(const std::uint8_t* daten, std::size_t groesse) : daten_(daten), rest_(groesse) {}

  std::uint8_t byte() {
    if (rest_ == 0) return 0;
    --rest_;
    return *daten_++;
  }
  template <typename T>
  T roh() {
    unsigned char puffer[sizeof(T)] = {};
    for (auto& b : puffer) b = byte();
    T wert;
    std::memcpy(&wert, puffer, sizeof(T));
    return wert;
  }
  std::string text(std::size_t laenge) {
    laenge = laenge < rest_ ? laenge : rest_;
    std::string t(reinterpret_cast<const char*>(daten_), laenge);
    daten_ += laenge;
    rest_ -= laenge;
    return t;
  }
  // Everything that is left.
  std::string_view rest() const { return {reinterpret_cast<const char*>(daten_), rest_}; }

 private:
  const std::uint8_t* daten_;
  std::size_t rest_;
};

}  // namespace zivi::fuzz
