// The raw catalogue tables. Kept apart from the lookup so that the data files stay plain lists.
#pragma once

#include <vector>

#include "shell/texte.h"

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

}  // namespace zivi::katalog
