// The text catalogue: every text the user sees, in German and English, and the lookup T.
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zivi {

// ---- Current language -------------------------------------------------------------------

enum class Sprache : std::uint8_t { de = 0, en = 1 };

// The current language of the user interface. One atomic word: read by T on any thread,
// written only by set_sprache.
Sprache SPRACHE();
std::string_view sprach_code(Sprache s);  // "de" or "en"

// "en" exactly gives English, every other code German.
void set_sprache(std::string_view code);

// ---- Named values for placeholders --------------------------------------------------------

// One value handed to T: text, a whole number or a floating-point number. An error passed
// as a value is written as its message text.
class Wert {
 public:
  using Inhalt = std::variant<std::string, std::int64_t, double>;

  Wert(std::string s) : inhalt_(std::move(s)) {}
  Wert(std::string_view s) : inhalt_(std::string(s)) {}
  Wert(const char* s) : inhalt_(std::string(s)) {}
  Wert(const std::exception& e) : inhalt_(std::string(e.what())) {}
  Wert(double d) : inhalt_(d) {}
  Wert(float d) : inhalt_(static_cast<double>(d)) {}
  Wert(int i) : inhalt_(static_cast<std::int64_t>(i)) {}
  Wert(long i) : inhalt_(static_cast<std::int64_t>(i)) {}
  Wert(long long i) : inhalt_(static_cast<std::int64_t>(i)) {}
  Wert(unsigned i) : inhalt_(static_cast<std::int64_t>(i)) {}
  Wert(unsigned long i) : inhalt_(static_cast<std::int64_t>(i)) {}
  Wert(unsigned long long i) : inhalt_(static_cast<std::int64_t>(i)) {}

  const Inhalt& inhalt() const { return inhalt_; }

 private:
  Inhalt inhalt_;
};

using Benannt = std::pair<std::string_view, Wert>;

// ---- Lookup ---------------------------------------------------------------------------------

// The text of `schluessel` in the current language (falling back to German, then to the key
// itself), with every placeholder replaced by its named value when values are given.
std::string T(std::string_view schluessel, std::initializer_list<Benannt> werte = {});

// The same for an explicit language; T reads SPRACHE once and calls this.
std::string T_in(Sprache sprache, std::string_view schluessel, std::initializer_list<Benannt> werte = {});

// Fills the placeholders of `text`: {name}, {name:02d}, {name:.1f}, {name:.0f}. Values are
// inserted unchanged; numbers are written with a point, whatever the process locale says.
std::string formatieren(std::string_view text, std::initializer_list<Benannt> werte);

// A value in its plain form, as {name} writes it.
std::string als_text(const Wert& w);

// ---- Catalogue data -----------------------------------------------------------------------

struct TextEintrag {
  std::string_view schluessel;
  std::string_view text;
};

// The two tables: the texts common to all platforms in catalogue order, followed by the texts
// whose advice depends on the platform, in this platform's variant.
const std::vector<TextEintrag>& TEXTE(Sprache sprache);

// The entry of one table, or nullptr when that table has no such key.
const std::string_view* text_suchen(Sprache sprache, std::string_view schluessel);

// ---- Labels of the seven choice lists ------------------------------------------------------

// The list names, in the order of the rows of the settings grid.
inline constexpr std::string_view LISTEN_NAMEN[] = {"methoden",  "ki_modelle", "aufloesungen",   "encoder",
                                                    "qualitaet", "farbmodi",   "vorverarbeitung"};

// The row labels of one list in one language; the German list is the canonical list.
// An unknown list name gives an empty list.
const std::vector<std::string>& LABELS(std::string_view liste, Sprache sprache);

// The canonical key of a selected row: row `index` of `kanonisch`, where an index below 0
// (nothing selected, or a shown text that is not in the list) counts as row 0.
const std::string& _canon(int index, const std::vector<std::string>& kanonisch);

}  // namespace zivi
