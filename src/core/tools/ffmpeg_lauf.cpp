#include "tools/ffmpeg_lauf.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <memory>
#include <utility>

#include "basis/leerraum.h"

namespace zivi {

namespace {

constexpr std::string_view ZEIT_SCHLUESSEL = "out_time_us=";

}  // namespace

std::optional<double> fortschritt_wert(std::string_view zeile, double dauer, Bereich bereich) {
  if (!(dauer > 0)) return std::nullopt;
  std::string_view z = beschnitten(zeile);
  if (z.substr(0, ZEIT_SCHLUESSEL.size()) != ZEIT_SCHLUESSEL) return std::nullopt;
  z.remove_prefix(ZEIT_SCHLUESSEL.size());
  std::size_t ziffern = 0;
  while (ziffern < z.size() && z[ziffern] >= '0' && z[ziffern] <= '9') ++ziffern;
  if (ziffern == 0) return std::nullopt;
  double mikro = 0;
  // More digits than a double holds are still a time beyond the duration: the cap applies.
  if (std::from_chars(z.data(), z.data() + ziffern, mikro).ec == std::errc::result_out_of_range)
    mikro = std::numeric_limits<double>::infinity();
  double anteil = std::min(mikro / 1'000'000.0 / dauer, FORTSCHRITT_DECKEL);
  return bereich.von + anteil * (bereich.bis - bereich.von);
}

std::string befehl_zeile(const std::vector<std::string>& befehl) {
  std::string text = "Befehl: ";
  for (std::size_t i = 0; i < befehl.size(); ++i) {
    if (i > 0) text += ' ';
    text += befehl[i];
  }
  text += "\n\n";
  return text;
}

void FehlerEnde::anhaengen(std::string zeile) {
  std::lock_guard lock(mutex_);
  zeilen_.push_back(std::move(zeile));
  if (zeilen_.size() > FEHLER_ZEILEN) zeilen_.pop_front();
}

std::string FehlerEnde::text() const {
  std::lock_guard lock(mutex_);
  std::string text;
  for (const auto& zeile : zeilen_) text += zeile;
  return text;
}

bool _ffmpeg_ausfuehren(Oberflaeche& ui, ProzessSlot& prozess, double quell_dauer, Uhr& uhr,
                        const std::vector<std::string>& befehl, Bereich bereich,
                        std::optional<double> dauer_s, const plattform::DateiSperre* sperre,
                        Bewachung bewachung) {
  const double dauer = (dauer_s && *dauer_s != 0) ? *dauer_s : quell_dauer;
  ui.protokoll_schreiben(befehl_zeile(befehl));

  // Both pipes are read by the child's companion: progress lines to the bar, error lines to
  // the list.
  FehlerEnde fehler;
  std::shared_ptr<Kindprozess> kind = Kindprozess::starten(
      befehl,
      [&](std::string&& zeile) {
        if (auto wert = fortschritt_wert(zeile, dauer, bereich)) ui.fortschritt_setzen(*wert);
      },
      [&fehler](std::string&& zeile) { fehler.anhaengen(std::move(zeile)); }, sperre);
  prozess.setzen(kind, bewachung);

  const int status = kind->warten();
  // A helper the child left behind may still hold a pipe: after the grace, go on with what came.
  kind->leitungen_abwarten(uhr, FEHLERLESER_FRIST);
  const std::string ende = fehler.text();
  if (status != 0 && !ende.empty()) ui.protokoll_schreiben(ende);
  return status == 0;
}

}  // namespace zivi
