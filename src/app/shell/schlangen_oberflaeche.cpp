/*
 * Passes every call on to the inner interface except where a queue needs it quiet. The first line
 * of each log text is kept, one log clear can be skipped, and the end dialogs are diverted by
 * umleiten. During a start check the save dialog answers itself with the preset target.
 */
#include "shell/schlangen_oberflaeche.h"

#include <utility>

namespace zivi::app {

namespace {
std::string erste_zeile(const std::string& text) {
  // Leading newlines and spaces are skipped, and the line ends at the next newline or at the end
  // of the text, so "\n  Fehler\nmehr" gives "Fehler".
  const auto anfang = text.find_first_not_of("\n ");
  if (anfang == std::string::npos) return {};
  return text.substr(anfang, text.find('\n', anfang) - anfang);
}
}  // namespace

std::string SchlangenOberflaeche::letzte_zeile_nehmen() {
  std::lock_guard lock(mutex_);
  return std::exchange(letzte_zeile_, std::string());
}

void SchlangenOberflaeche::protokoll_schreiben(const std::string& text) {
  if (const std::string zeile = erste_zeile(text); !zeile.empty()) {
    std::lock_guard lock(mutex_);
    letzte_zeile_ = zeile;
  }
  innen_->protokoll_schreiben(text);
}

void SchlangenOberflaeche::protokoll_leeren() {
  // The flag is reset when it is tested, so each leeren_auslassen skips exactly one clear.
  if (std::exchange(leeren_auslassen_, false)) return;
  innen_->protokoll_leeren();
}

bool SchlangenOberflaeche::umleiten(const std::string& text) {
  // A start check takes precedence over quiet mode: the first line becomes the reason, and nothing
  // is logged or shown.
  if (vorab_ziel_) {
    vorab_grund_ = erste_zeile(text);
    return true;
  }
  if (!still_) return false;
  innen_->protokoll_schreiben(text + "\n");
  return true;
}

void SchlangenOberflaeche::info_dialog(const std::string& titel, const std::string& text) {
  if (!umleiten(text)) innen_->info_dialog(titel, text);
}
void SchlangenOberflaeche::warnung_dialog(const std::string& titel, const std::string& text) {
  if (!umleiten(text)) innen_->warnung_dialog(titel, text);
}
void SchlangenOberflaeche::fehler_dialog(const std::string& titel, const std::string& text) {
  if (!umleiten(text)) innen_->fehler_dialog(titel, text);
}

std::optional<std::filesystem::path> SchlangenOberflaeche::speichern_dialog(
    const std::string& titel, const std::vector<Dateityp>& typen, const std::filesystem::path& vorschlag,
    const std::string& standard_endung) {
  if (vorab_ziel_) return vorab_ziel_;
  return innen_->speichern_dialog(titel, typen, vorschlag, standard_endung);
}

}  // namespace zivi::app
