// Selects the platform texts of this platform.
#include "basis/katalog_daten.h"

namespace zivi::katalog {

const std::vector<TextEintrag>& plattform(Sprache sprache) { return windows_texte(sprache); }

}  // namespace zivi::katalog
