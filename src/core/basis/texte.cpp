#include "basis/texte.h"

#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <unordered_map>

#include "basis/katalog_daten.h"
#include "basis/optionen.h"

namespace zivi {

namespace {

std::atomic<Sprache> g_sprache{Sprache::de};
static_assert(std::atomic<Sprache>::is_always_lock_free);

const katalog::Tabelle& tabelle(Sprache s) {
  // Built once, before any thread can see them half-made (function-local statics), and never
  // destroyed: a worker that outlives main may still look a text up while the process ends.
  static const katalog::Tabelle& de = *new katalog::Tabelle(
      katalog::tabelle_bauen({&katalog::gemeinsam(Sprache::de), &katalog::plattform(Sprache::de)}));
  static const katalog::Tabelle& en = *new katalog::Tabelle(
      katalog::tabelle_bauen({&katalog::gemeinsam(Sprache::en), &katalog::plattform(Sprache::en)}));
  return s == Sprache::en ? en : de;
}

std::string ganzzahl_text(std::int64_t v) {
  char puffer[32];
  auto [ende, fehler] = std::to_chars(puffer, puffer + sizeof puffer, v);
  (void)fehler;
  return std::string(puffer, ende);
}

// Shortest text that reads back as the same double, in plain decimal form (no exponent, at
// any magnitude) with at least one digit after the point.
std::string gleitzahl_text(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char puffer[400];  // the largest double has 309 digits before the point, the smallest 324 after it
  auto [ende, fehler] = std::to_chars(puffer, puffer + sizeof puffer, v, std::chars_format::fixed);
  (void)fehler;
  std::string s(puffer, ende);
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

std::string festkomma_text(double v, int stellen) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char puffer[400];
  auto [ende, fehler] = std::to_chars(puffer, puffer + sizeof puffer, v, std::chars_format::fixed, stellen);
  (void)fehler;
  return std::string(puffer, ende);
}

std::optional<double> als_zahl(const Wert& w) {
  if (auto* d = std::get_if<double>(&w.inhalt())) return *d;
  if (auto* i = std::get_if<std::int64_t>(&w.inhalt())) return static_cast<double>(*i);
  return std::nullopt;
}

// The largest width of {name:0Nd} and the most digits of {name:.Nf}; a format beyond it is left
// as written rather than filled with a text of any length.
constexpr int FORMAT_GRENZE = 60;

// One placeholder's replacement, or nullopt when the format is not one we know.
std::optional<std::string> ersetzen(const Wert& w, std::string_view format) {
  if (format.empty()) return als_text(w);
  if (std::holds_alternative<std::string>(w.inhalt())) return std::get<std::string>(w.inhalt());
  // {name:0Nd}: a whole number padded with zeros to at least N digits.
  if (format.size() >= 2 && format.back() == 'd') {
    bool nullen = format.front() == '0';
    std::string_view breite_text = format.substr(nullen ? 1 : 0, format.size() - (nullen ? 2 : 1));
    int breite = 0;
    if (!breite_text.empty()) {
      auto [p, ec] = std::from_chars(breite_text.data(), breite_text.data() + breite_text.size(), breite);
      if (ec != std::errc() || p != breite_text.data() + breite_text.size() || breite > FORMAT_GRENZE)
        return std::nullopt;
    }
    std::int64_t zahl = 0;
    if (auto* i = std::get_if<std::int64_t>(&w.inhalt())) {
      zahl = *i;
    } else {
      // A floating-point value is cut to a whole number; one that has none stays unformatted.
      double d = std::trunc(std::get<double>(w.inhalt()));
      if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return std::nullopt;
      zahl = static_cast<std::int64_t>(d);
    }
    // The magnitude in unsigned arithmetic: the most negative number has no positive twin.
    std::uint64_t betrag = zahl < 0 ? 0 - static_cast<std::uint64_t>(zahl) : static_cast<std::uint64_t>(zahl);
    char puffer[32];
    std::string ziffern(puffer, std::to_chars(puffer, puffer + sizeof puffer, betrag).ptr);
    std::string vorzeichen = zahl < 0 ? "-" : "";
    int fehlt = breite - static_cast<int>(ziffern.size() + vorzeichen.size());
    if (fehlt <= 0) return vorzeichen + ziffern;
    if (nullen) return vorzeichen + std::string(static_cast<std::size_t>(fehlt), '0') + ziffern;
    return std::string(static_cast<std::size_t>(fehlt), ' ') + vorzeichen + ziffern;
  }
  // {name:.Nf}: fixed point with N digits, rounded on the exact value, halves to even.
  if (format.size() >= 3 && format.front() == '.' && format.back() == 'f') {
    std::string_view n_text = format.substr(1, format.size() - 2);
    int stellen = 0;
    auto [p, ec] = std::from_chars(n_text.data(), n_text.data() + n_text.size(), stellen);
    if (ec != std::errc() || p != n_text.data() + n_text.size() || stellen > FORMAT_GRENZE)
      return std::nullopt;
    return festkomma_text(*als_zahl(w), stellen);
  }
  return std::nullopt;
}

bool name_zeichen(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

namespace katalog {

const std::string_view* Tabelle::suchen(std::string_view schluessel) const {
  auto it = index.find(schluessel);
  return it == index.end() ? nullptr : &eintraege[it->second].text;
}

Tabelle tabelle_bauen(std::initializer_list<const std::vector<TextEintrag>*> quellen) {
  Tabelle t;
  for (const auto* quelle : quellen) {
    for (const auto& e : *quelle) {
      auto [it, neu] = t.index.emplace(e.schluessel, t.eintraege.size());
      if (neu)
        t.eintraege.push_back(e);
      else
        t.eintraege[it->second] = e;
    }
  }
  return t;
}

std::string_view text_mit_rueckfall(const Tabelle& eigene, const Tabelle& deutsch,
                                    std::string_view schluessel) {
  if (const auto* text = eigene.suchen(schluessel)) return *text;
  if (const auto* text = deutsch.suchen(schluessel)) return *text;
  return schluessel;
}

}  // namespace katalog

Sprache SPRACHE() { return g_sprache.load(std::memory_order_relaxed); }

std::string_view sprach_code(Sprache s) { return s == Sprache::en ? "en" : "de"; }

void set_sprache(std::string_view code) {
  g_sprache.store(code == "en" ? Sprache::en : Sprache::de, std::memory_order_relaxed);
}

std::string als_text(const Wert& w) {
  return std::visit(
      [](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::string>)
          return v;
        else if constexpr (std::is_same_v<V, std::int64_t>)
          return ganzzahl_text(v);
        else
          return gleitzahl_text(v);
      },
      w.inhalt());
}

std::string formatieren(std::string_view text, std::initializer_list<Benannt> werte) {
  std::string aus;
  aus.reserve(text.size() + 32);
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c != '{') {
      aus += c;
      ++i;
      continue;
    }
    std::size_t zu = text.find('}', i + 1);
    if (zu == std::string_view::npos) {
      aus.append(text.substr(i));
      break;
    }
    std::string_view inneres = text.substr(i + 1, zu - i - 1);
    std::size_t doppelpunkt = inneres.find(':');
    std::string_view name = inneres.substr(0, doppelpunkt);
    std::string_view format =
        doppelpunkt == std::string_view::npos ? std::string_view{} : inneres.substr(doppelpunkt + 1);
    bool gueltig = !name.empty();
    for (char n : name) gueltig = gueltig && name_zeichen(n);
    const Wert* wert = nullptr;
    if (gueltig)
      for (const auto& [n, w] : werte)
        if (n == name) wert = &w;
    std::optional<std::string> ersatz;
    if (wert) ersatz = ersetzen(*wert, format);
    if (ersatz)
      aus += *ersatz;
    else
      aus.append(text.substr(i, zu - i + 1));  // unknown name or format: left as written
    i = zu + 1;
  }
  return aus;
}

const std::vector<TextEintrag>& TEXTE(Sprache sprache) { return tabelle(sprache).eintraege; }

const std::string_view* text_suchen(Sprache sprache, std::string_view schluessel) {
  return tabelle(sprache).suchen(schluessel);
}

std::string T_in(Sprache sprache, std::string_view schluessel, std::initializer_list<Benannt> werte) {
  std::string_view text = katalog::text_mit_rueckfall(tabelle(sprache), tabelle(Sprache::de), schluessel);
  if (werte.size() == 0) return std::string(text);
  return formatieren(text, werte);
}

std::string T(std::string_view schluessel, std::initializer_list<Benannt> werte) {
  return T_in(SPRACHE(), schluessel, werte);
}

const std::vector<std::string>& LABELS(std::string_view liste, Sprache sprache) {
  // Never destroyed, like the catalogue.
  using Tabellen = std::unordered_map<std::string_view, std::array<std::vector<std::string>, 2>>;
  static const Tabellen& tabellen = *[] {
    auto* m_zeiger = new Tabellen;
    Tabellen& m = *m_zeiger;
    auto hinzu = [&](std::string_view name, const auto& zeilen) {
      auto& paar = m[name];
      for (const auto& z : zeilen) {
        paar[0].emplace_back(z.de);
        paar[1].emplace_back(z.en);
      }
    };
    hinzu("methoden", METHODEN);
    hinzu("ki_modelle", KI_MODELLE);
    hinzu("aufloesungen", AUFLOESUNGEN);
    hinzu("encoder", ENCODER);
    hinzu("qualitaet", QUALITAET);
    hinzu("farbmodi", FARBMODI);
    hinzu("vorverarbeitung", VORVERARBEITUNG);
    return m_zeiger;
  }();
  static const std::vector<std::string>& leer = *new std::vector<std::string>;
  auto it = tabellen.find(liste);
  if (it == tabellen.end()) return leer;
  return it->second[sprache == Sprache::en ? 1 : 0];
}

const std::string& _canon(int index, const std::vector<std::string>& kanonisch) {
  static const std::string leer;
  if (kanonisch.empty()) return leer;
  if (index < 0 || static_cast<std::size_t>(index) >= kanonisch.size()) index = 0;
  return kanonisch[static_cast<std::size_t>(index)];
}

}  // namespace zivi
