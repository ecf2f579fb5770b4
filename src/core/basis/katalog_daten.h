// The raw catalogue tables. Kept apart from the lookup so that the data files stay plain lists.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "basis/texte.h"

namespace zivi::katalog {

// Texts that read the same on every platform, in catalogue order.
const std::vector<TextEintrag>& gemeinsam(Sprache sprache);

// Texts whose advice depends on the platform (package manager, file names): the variant of the
// platform the program runs on, one of the two below. Defined once per platform; they take
// precedence over entries of the same key in `gemeinsam`.
const std::vector<TextEintrag>& plattform(Sprache sprache);

// Both variants of those texts, same keys and placeholders, whatever the platform.
const std::vector<TextEintrag>& windows_texte(Sprache sprache);
const std::vector<TextEintrag>& linux_texte(Sprache sprache);

// One language's table as the lookup uses it: the entries in order, with an index by key.
struct Tabelle {
  std::vector<TextEintrag> eintraege;
  std::unordered_map<std::string_view, std::size_t> index;

  // The text of `schluessel`, or nullptr when the table has no such key.
  const std::string_view* suchen(std::string_view schluessel) const;
};

// Joins lists into one table, in their order; an entry of a later list replaces the entry of
// the same key from an earlier one in place.
Tabelle tabelle_bauen(std::initializer_list<const std::vector<TextEintrag>*> quellen);

// The lookup rule: the entry of `eigene`, else the entry of `deutsch`, else the key itself.
std::string_view text_mit_rueckfall(const Tabelle& eigene, const Tabelle& deutsch,
                                    std::string_view schluessel);

}  // namespace zivi::katalog
