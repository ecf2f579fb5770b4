/*
 * Turns the command-line arguments into a start plan, and keeps the program folder in one
 * file-local path that the two functions below read and set.
 */
#include "shell/start.h"

#include <algorithm>

namespace zivi {

namespace {
std::filesystem::path g_skript_ordner;

bool enthaelt(const std::vector<std::string>& argumente, std::string_view schalter) {
  return std::any_of(argumente.begin(), argumente.end(), [&](const std::string& a) { return a == schalter; });
}
}  // namespace

StartPlan start_plan(const std::vector<std::string>& argumente,
                     const std::function<std::string()>& os_sprache) {
  StartPlan plan;
  // The self-test switch wins over everything else: the plan keeps an empty language and no
  // videos.
  if (enthaelt(argumente, SCHALTER_SELBSTTEST)) {
    plan.selbsttest = true;
    return plan;
  }
  if (enthaelt(argumente, SCHALTER_EN))
    plan.sprache = "en";
  else if (enthaelt(argumente, SCHALTER_DE))
    plan.sprache = "de";
  else
    plan.sprache = os_sprache() == "en" ? "en" : "de";
  // Every non-empty argument that does not start with "-" is kept, in order, and read as UTF-8 by
  // u8path.
  for (const auto& a : argumente)
    if (!a.empty() && a[0] != '-') plan.videos.push_back(std::filesystem::u8path(a));
  return plan;
}

const std::filesystem::path& SKRIPT_ORDNER() { return g_skript_ordner; }

void skript_ordner_setzen(const std::filesystem::path& ordner) { g_skript_ordner = ordner; }

}  // namespace zivi
