/*
 * Formats the progress line and drives a terminal interface that writes status, progress, log and
 * dialog texts to two C streams. Everything that touches the progress line runs under `mutex_`
 * through the `_locked` helpers; `ausgeben_locked` erases the open line, prints the text and
 * redraws the line, so log text never lands inside it. A second lock guards the queue of posted
 * closures: `_ui` fills it from any thread, and `abarbeiten` drains it on the driving thread,
 * waking on the `neu_` event.
 */
#include "shell/terminal.h"

#include <algorithm>
#include <cmath>

namespace zivi {

std::string fortschritt_zeile(double wert, const std::string& status, const std::string& rest,
                              std::size_t max_bytes, int breite) {
  if (!std::isfinite(wert)) wert = 0.0;
  wert = std::clamp(wert, 0.0, 100.0);
  // With wert 50 and breite 24, voll is 12: twelve "#" and twelve "." follow the "[".
  const int voll = static_cast<int>(wert / 100.0 * breite);
  std::string zeile = "[";
  zeile.append(static_cast<std::size_t>(voll), '#');
  zeile.append(static_cast<std::size_t>(breite - voll), '.');
  const int prozent = static_cast<int>(wert);
  std::string zahl = std::to_string(prozent);
  // Pads the whole percent to three characters: 7 gives "  7 %" and 100 gives "100 %".
  zeile += "] " + std::string(3 - std::min<std::size_t>(3, zahl.size()), ' ') + zahl + " %  " + status;
  if (!rest.empty()) zeile += "  " + rest;
  // zeile[max_bytes] exists because the string is longer than that. Stepping back over
  // continuation bytes (10xxxxxx) makes the cut fall just before a multibyte character's first
  // byte.
  if (zeile.size() > max_bytes) {
    std::size_t ende = max_bytes;
    // Back to the start of a UTF-8 character.
    while (ende > 0 && (static_cast<unsigned char>(zeile[ende]) & 0xC0) == 0x80) --ende;
    zeile.resize(ende);
  }
  return zeile;
}

TerminalOberflaeche::TerminalOberflaeche(std::FILE* aus, std::FILE* protokoll, bool terminal, Uhr& uhr,
                                         std::function<bool(const std::string&, const std::string&)> antwort)
    : aus_(aus),
      protokoll_(protokoll),
      terminal_(terminal),
      uhr_(uhr),
      antwort_(std::move(antwort)),
      restzeit_(uhr) {}

void TerminalOberflaeche::_ui(std::function<void()> funktion) {
  std::lock_guard lock(warte_mutex_);
  warteschlange_.push_back(std::move(funktion));
  neu_.setzen();
}

void TerminalOberflaeche::abarbeiten(const std::function<bool()>& fertig, Uhr::Dauer takt) {
  while (true) {
    // Swapping out the whole queue lets the closures run without the lock, so they can post new
    // closures, which run in the next round.
    std::deque<std::function<void()>> runde;
    {
      std::lock_guard lock(warte_mutex_);
      runde.swap(warteschlange_);
      // Reset under the same lock as the take: a closure posted after it sets the flag again.
      neu_.zuruecksetzen();
    }
    for (auto& f : runde) f();
    if (runde.empty()) {
      if (fertig()) {
        std::lock_guard lock(warte_mutex_);
        // A closure posted between the empty round and `fertig()` turning true would otherwise
        // never run, so the queue is checked again under the lock.
        if (warteschlange_.empty()) return;
        continue;
      }
      uhr_.warten(neu_, takt);
    }
  }
}

void TerminalOberflaeche::loeschen_locked() {
  if (terminal_ && zeile_offen_) {
    // A carriage return plus the ANSI erase-to-end-of-line sequence wipes the progress line.
    std::fputs("\r\x1b[K", aus_);
    zeile_offen_ = false;
  }
}

void TerminalOberflaeche::zeichnen_locked() {
  const std::string text = fortschritt_zeile(fortschritt_, status_, rest_);
  if (terminal_) {
    std::fputs("\r", aus_);
    std::fputs(text.c_str(), aus_);
    std::fputs("\x1b[K", aus_);
    zeile_offen_ = true;
  } else {
    std::fputs(text.c_str(), aus_);
    std::fputs("\n", aus_);
  }
  std::fflush(aus_);
}

void TerminalOberflaeche::ausgeben_locked(std::FILE* ziel, const std::string& text) {
  loeschen_locked();
  // `aus_` is flushed before writing to `ziel`, so that text on a shared terminal keeps its order
  // when `ziel` is the log stream.
  std::fflush(aus_);
  std::fputs(text.c_str(), ziel);
  if (!text.empty() && text.back() != '\n') std::fputs("\n", ziel);
  std::fflush(ziel);
  // The line is redrawn only on a terminal and only once there is a status, so plain output does
  // not repeat progress lines.
  if (terminal_ && !status_.empty()) zeichnen_locked();
}

void TerminalOberflaeche::status_setzen(const std::string& text) {
  std::lock_guard lock(mutex_);
  if (text == status_) return;
  status_ = text;
  zeichnen_locked();
}

void TerminalOberflaeche::fortschritt_setzen(double wert) {
  std::lock_guard lock(mutex_);
  fortschritt_ = wert;
  if (terminal_) {
    // Every value goes to the estimator; the remaining time appears once it gives one.
    restzeit_.melden(wert);
    const auto rest = restzeit_.rest();
    rest_ = rest ? restzeit_text(*rest) : std::string();
    zeichnen_locked();
    return;
  }
  // Plain lines: one per tenth reached.
  const int stufe = std::isfinite(wert) ? static_cast<int>(std::clamp(wert, 0.0, 100.0) / 10.0) : 0;
  // stufe is the tenth reached, e.g. 35 gives 3. Because letzte_stufe_ starts at -1, the first
  // call prints even at 0, and later lines print only when the tenth rises.
  if (stufe > letzte_stufe_) {
    letzte_stufe_ = stufe;
    zeichnen_locked();
  }
}

void TerminalOberflaeche::protokoll_schreiben(const std::string& text) {
  std::lock_guard lock(mutex_);
  ausgeben_locked(protokoll_, text);
}

void TerminalOberflaeche::protokoll_leeren() {}

void TerminalOberflaeche::temperatur_anzeigen(const std::string& text, TempFarbe farbe) {
  // Only what matters on a terminal: the guard's pause and the missing tool.
  if (farbe != TempFarbe::rot) return;
  std::lock_guard lock(mutex_);
  ausgeben_locked(aus_, text);
}

void TerminalOberflaeche::zeile_abschliessen() {
  std::lock_guard lock(mutex_);
  if (terminal_ && zeile_offen_) {
    std::fputs("\n", aus_);
    std::fflush(aus_);
    zeile_offen_ = false;
  }
  status_.clear();
  rest_.clear();
  restzeit_.zuruecksetzen();
  fortschritt_ = 0.0;
  // Setting this back to -1 lets the next job's first progress value print a plain line again.
  letzte_stufe_ = -1;
}

void TerminalOberflaeche::zeile(const std::string& text) {
  std::lock_guard lock(mutex_);
  ausgeben_locked(aus_, text);
}

void TerminalOberflaeche::info_dialog(const std::string& titel, const std::string& text) {
  ui_faden_pruefen("info_dialog");
  // Info texts go to `aus_`, while warnings and errors go to the log stream.
  zeile(titel + ": " + text);
}

void TerminalOberflaeche::warnung_dialog(const std::string& titel, const std::string& text) {
  ui_faden_pruefen("warnung_dialog");
  std::lock_guard lock(mutex_);
  ausgeben_locked(protokoll_, titel + ": " + text);
}

void TerminalOberflaeche::fehler_dialog(const std::string& titel, const std::string& text) {
  ui_faden_pruefen("fehler_dialog");
  std::lock_guard lock(mutex_);
  ausgeben_locked(protokoll_, titel + ": " + text);
}

bool TerminalOberflaeche::ja_nein_dialog(const std::string& titel, const std::string& text) {
  ui_faden_pruefen("ja_nein_dialog");
  // Without a policy, every question is answered yes.
  return antwort_ ? antwort_(titel, text) : true;
}

std::optional<std::filesystem::path> TerminalOberflaeche::oeffnen_dialog(const std::string&,
                                                                         const std::vector<Dateityp>&) {
  ui_faden_pruefen("oeffnen_dialog");
  return std::nullopt;
}

std::optional<std::filesystem::path> TerminalOberflaeche::speichern_dialog(
    const std::string&, const std::vector<Dateityp>&, const std::filesystem::path& vorschlag,
    const std::string&) {
  ui_faden_pruefen("speichern_dialog");
  // Without `speichern_antwort`, every save is refused.
  return speichern_ ? speichern_(vorschlag) : std::nullopt;
}

void TerminalOberflaeche::speichern_antwort(
    std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)> f) {
  speichern_ = std::move(f);
}

std::string TerminalOberflaeche::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

double TerminalOberflaeche::fortschritt() const {
  std::lock_guard lock(mutex_);
  return fortschritt_;
}

}  // namespace zivi
