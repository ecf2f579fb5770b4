/*
 * Reads numbers and fractions out of user and tool text with std::from_chars, so the process
 * locale never matters. It also lowercases ASCII and makes name parts for temporary files.
 * zahl_teil trims the text and strips a leading '+' for both number readers, and bruch_lesen reads
 * each side of the slash through dezimalzahl_lesen.
 */
#include "basis/text_werte.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <random>

#include "basis/leerraum.h"

namespace zivi {

std::string klein(std::string_view text) {
  std::string ergebnis(text);
  std::transform(ergebnis.begin(), ergebnis.end(), ergebnis.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return ergebnis;
}

namespace {

// `text` trimmed and without one leading '+' (from_chars takes only the minus); nothing for a
// '+' followed by a sign.
std::optional<std::string_view> zahl_teil(std::string_view text) {
  text = beschnitten(text);
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // Without this, "+-5" would read as -5 once the '+' is gone, and "++5" would be rejected only
    // by chance.
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) return std::nullopt;
  }
  return text;
}

template <typename Zahl>
std::optional<Zahl> ganz_lesen(std::string_view text) {
  const auto teil = zahl_teil(text);
  if (!teil) return std::nullopt;
  Zahl wert{};
  const char* ende = teil->data() + teil->size();
  auto [weiter, fehler] = std::from_chars(teil->data(), ende, wert);
  // Trailing text fails the parse: for "12abc", from_chars stops at 'a', so weiter is not ende.
  if (fehler != std::errc() || weiter != ende) return std::nullopt;
  return wert;
}

}  // namespace

std::optional<double> dezimalzahl_lesen(std::string_view text) {
  const auto teil = zahl_teil(text);
  if (!teil) return std::nullopt;
  double wert = 0;
  const char* ende = teil->data() + teil->size();
  auto [weiter, fehler] = std::from_chars(teil->data(), ende, wert);
  if (fehler != std::errc() || weiter != ende || !std::isfinite(wert)) return std::nullopt;
  return wert;
}

std::optional<int> ganzzahl_lesen(std::string_view text) { return ganz_lesen<int>(text); }

std::optional<Bruch> bruch_lesen(std::string_view text) {
  const auto strich = text.find('/');
  Bruch bruch;
  // For "30/", strich + 1 equals the size, so the denominator stays 1 and "30" becomes the
  // numerator; "30000/1001" gives 30000 and 1001.
  if (strich != std::string_view::npos && strich + 1 < text.size()) {
    const auto nenner = dezimalzahl_lesen(text.substr(strich + 1));
    if (!nenner) return std::nullopt;
    // This returns before the numerator is read, so "abc/0" also gives {0, 0}.
    if (*nenner == 0) return Bruch{0, 0};
    bruch.nenner = *nenner;
  }
  // With no slash, strich is npos and substr takes the whole text.
  const auto zaehler = dezimalzahl_lesen(text.substr(0, strich));
  if (!zaehler) return std::nullopt;
  bruch.zaehler = *zaehler;
  return bruch;
}

std::string einmaliger_namensteil() {
  static std::atomic<unsigned> zaehler{0};
  std::random_device zufall;
  char name[16];
  std::snprintf(name, sizeof name, "%08x%04x", static_cast<unsigned>(zufall()),
                zaehler.fetch_add(1) & 0xffffu);
  return name;
}

}  // namespace zivi
