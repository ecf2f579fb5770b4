// The raw catalogue tables. Kept apart from the lookup so that the data files stay plain lists.
#pragma once

#include <vector>

#include "shell/texte.h"

namespace zivi::katalog {

// Texts that read the same on every platform, in catalogue order.
const std::vector<TextEintrag>& gemeinsam(Sprache sprache);

// Texts whose advice depends on the platform (package manager, file names). Defined once per
// platform; they take precedence over entries of the same key in `gemeinsam`.
const std::vector<TextEintrag>& plattform(Sprache sprache);

}  // namespace zivi::katalog
