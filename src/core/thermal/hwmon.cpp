/*
 * Lists the numbered card folders under a sysfs root and reads the hottest temperature sensor of
 * one card. `drm_karten` collects and sorts the folders and `drm_karte` picks one by index.
 * `hwmon_lesen` walks every hwmon folder of that card and parses each temp input file using
 * `nummer_in` and `datei_text`.
 */
#include "thermal/hwmon.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <system_error>

#include "basis/leerraum.h"

namespace zivi {

namespace fs = std::filesystem;

namespace {

// The number after `vorne` in a name such as "card12" or "temp3_input"; nothing if the name
// does not have that form (`hinten` must follow the digits exactly).
std::optional<int> nummer_in(std::string_view name, std::string_view vorne, std::string_view hinten) {
  // "card" alone fails the length test. "card1-HDMI-A-1" passes it, but the end check below
  // rejects it, because from_chars stops at the "-".
  if (!name.starts_with(vorne) || !name.ends_with(hinten) || name.size() <= vorne.size() + hinten.size())
    return std::nullopt;
  const std::string_view ziffern = name.substr(vorne.size(), name.size() - vorne.size() - hinten.size());
  int n = 0;
  auto [ende, fehler] = std::from_chars(ziffern.data(), ziffern.data() + ziffern.size(), n);
  if (fehler != std::errc() || ende != ziffern.data() + ziffern.size()) return std::nullopt;
  return n;
}

std::optional<std::string> datei_text(const fs::path& pfad) {
  std::ifstream datei(pfad, std::ios::binary);
  if (!datei) return std::nullopt;
  std::string text;
  char puffer[256];
  // A sysfs file is short; anything longer is not a reading.
  datei.read(puffer, sizeof puffer);
  // At most 256 bytes are kept, and gcount gives how many were read. Reaching the end of file
  // sooner sets only failbit, not badbit, so a short file is still returned.
  text.assign(puffer, static_cast<std::size_t>(datei.gcount()));
  if (datei.bad()) return std::nullopt;
  return text;
}

std::vector<fs::directory_entry> eintraege(const fs::path& ordner) {
  std::vector<fs::directory_entry> liste;
  std::error_code ec;
  // A missing or unreadable folder gives an empty list; an error during iteration keeps the
  // entries read so far.
  for (fs::directory_iterator it(ordner, ec), ende; !ec && it != ende; it.increment(ec)) liste.push_back(*it);
  return liste;
}

}  // namespace

std::vector<fs::path> drm_karten(const fs::path& wurzel) {
  std::vector<std::pair<int, fs::path>> karten;
  for (const auto& e : eintraege(wurzel / "class" / "drm"))
    if (auto n = nummer_in(e.path().filename().string(), "card", "")) karten.emplace_back(*n, e.path());
  // The pairs sort by number first, so "card10" comes after "card2" rather than before it as in
  // text order.
  std::sort(karten.begin(), karten.end());
  std::vector<fs::path> pfade;
  for (auto& [n, p] : karten) pfade.push_back(std::move(p));
  return pfade;
}

std::optional<fs::path> drm_karte(const fs::path& wurzel, int karte) {
  const auto karten = drm_karten(wurzel);
  // Any negative index, such as -1, selects the first card.
  const auto nr = static_cast<std::size_t>(std::max(karte, 0));
  if (nr >= karten.size()) return std::nullopt;
  return karten[nr];
}

std::optional<HwmonMessung> hwmon_lesen(const fs::path& karte) {
  std::optional<HwmonMessung> heissester;
  for (const auto& hwmon : eintraege(karte / "device" / "hwmon")) {
    for (const auto& e : eintraege(hwmon.path())) {
      const std::string name = e.path().filename().string();
      const auto nr = nummer_in(name, "temp", "_input");
      if (!nr) continue;
      const auto text = datei_text(e.path());
      if (!text) continue;
      const std::string_view wert = beschnitten(*text);
      long milli = 0;
      auto [ende, fehler] = std::from_chars(wert.data(), wert.data() + wert.size(), milli);
      if (wert.empty() || fehler != std::errc() || ende != wert.data() + wert.size()) continue;
      // Below absolute zero or hotter than any card survives: a broken sensor.
      if (milli < -273000 || milli > 250000) continue;
      // Rounds toward minus infinity: 45999 gives 45 and -1500 gives -2.
      const int grad = static_cast<int>(milli >= 0 ? milli / 1000 : -((-milli + 999) / 1000));
      // On equal degrees the sensor met first stays, and a label file is read only for a new
      // maximum.
      if (heissester && heissester->grad >= grad) continue;
      std::string sensor = "temp" + std::to_string(*nr);
      if (const auto label = datei_text(hwmon.path() / (sensor + "_label"))) {
        const std::string_view l = beschnitten(*label);
        if (!l.empty()) sensor = std::string(l);
      }
      heissester = HwmonMessung{grad, std::move(sensor)};
    }
  }
  return heissester;
}

}  // namespace zivi
