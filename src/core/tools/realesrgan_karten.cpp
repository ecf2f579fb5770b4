/*
 * Lists the graphics cards a Real-ESRGAN executable can use by starting it with a card number no
 * machine has, then reading the device lines ncnn prints before it refuses. realesrgan_karten
 * builds that command and runs it within KARTEN_FRIST. It passes stderr, then stdout, to
 * karten_lesen, which keeps each card number once, sorted. karten_text formats one card for
 * display.
 */
#include "tools/realesrgan_karten.h"

#include <algorithm>
#include <charconv>

#include "basis/plattform.h"
#include "tools/erfassung.h"
#include "tools/kindprozess.h"

namespace zivi {

namespace fs = std::filesystem;

namespace {
// Above any card count ncnn will report.
constexpr std::string_view KEINE_KARTE = "9999";
// The device name is everything between the blank after the number and this text.
constexpr std::string_view GERAET_ENDE = "]  queueC=";
}  // namespace

std::vector<GrafikKarte> karten_lesen(std::string_view ausgabe) {
  std::vector<GrafikKarte> karten;
  while (!ausgabe.empty()) {
    const std::size_t ende = ausgabe.find('\n');
    std::string_view zeile = ausgabe.substr(0, ende);
    // For the last line without "\n", npos consumes the rest, so the loop ends.
    ausgabe.remove_prefix(ende == std::string_view::npos ? ausgabe.size() : ende + 1);
    if (zeile.size() < 2 || zeile.front() != '[') continue;
    zeile.remove_prefix(1);
    int nummer = -1;
    const auto [rest, fehler] = std::from_chars(zeile.data(), zeile.data() + zeile.size(), nummer);
    // Skips lines with no digits, a negative number, nothing after the digits, or no blank right
    // after them: "[0]" and "[x GPU]  queueC=1" both fail here.
    if (fehler != std::errc{} || nummer < 0 || rest == zeile.data() + zeile.size() || *rest != ' ') continue;
    zeile.remove_prefix(static_cast<std::size_t>(rest - zeile.data()) + 1);
    const std::size_t name_ende = zeile.find(GERAET_ENDE);
    // A line "[0 ]  queueC=..." gives name_ende 0, an empty name, and is skipped.
    if (name_ende == std::string_view::npos || name_ende == 0) continue;
    const std::string_view name = zeile.substr(0, name_ende);
    // When a number repeats, the first line wins; stderr is read before stdout.
    if (std::none_of(karten.begin(), karten.end(), [&](const GrafikKarte& k) { return k.nummer == nummer; }))
      karten.push_back({nummer, std::string(name)});
  }
  std::sort(karten.begin(), karten.end(), [](const auto& a, const auto& b) { return a.nummer < b.nummer; });
  return karten;
}

std::vector<GrafikKarte> realesrgan_karten(const fs::path& exe, Uhr& uhr) {
  // The image names are never opened: the card number is refused first. Still, they lie in a
  // folder that does not exist.
  const fs::path ort =
      exe.parent_path() / ("zivi-karten-" + std::to_string(plattform::prozess_id()) + "-fehlt");
  const std::vector<std::string> befehl = {
      pfad_text(exe),          "-i", pfad_text(ort / "ein.png"), "-o", pfad_text(ort / "aus.png"), "-g",
      std::string(KEINE_KARTE)};
  try {
    const Erfassung e = ausfuehren_und_erfassen(befehl, uhr, KARTEN_FRIST);
    if (e.zeit_abgelaufen) return {};
    // The "\n" keeps stderr's last line and stdout's first line apart. Example: "[0 GPU A]
    // queueC=0[1]" gives {0, "GPU A"}.
    return karten_lesen(e.fehler + "\n" + e.ausgabe);
  } catch (const StartFehler&) {
    return {};
  }
}

std::string karten_text(const GrafikKarte& karte) { return std::to_string(karte.nummer) + ": " + karte.name; }

}  // namespace zivi
