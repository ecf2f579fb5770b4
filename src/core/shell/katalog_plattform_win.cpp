// Catalogue texts whose advice depends on the platform.
#include "shell/katalog_daten.h"

namespace zivi::katalog {

namespace {
const std::vector<TextEintrag> DE = {};
const std::vector<TextEintrag> EN = {};
}  // namespace

const std::vector<TextEintrag>& plattform(Sprache sprache) { return sprache == Sprache::en ? EN : DE; }

}  // namespace zivi::katalog
