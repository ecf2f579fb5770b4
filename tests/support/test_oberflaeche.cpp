/*
 * Records, without a window, what the code under test asks of the user interface. Updates (status,
 * progress, log, temperature) are wrapped as closures and queued under mutex_ by _ui, which also
 * wakes warten_bis. They touch the public records only when the test thread runs them through
 * abarbeiten. Dialogs instead run at once on the calling thread, after ui_faden_pruefen is called
 * with the dialog's name. They are appended to dialoge and take their answer from the front of a
 * script deque.
 */
#include "test_oberflaeche.h"

namespace zivi::test {

void TestOberflaeche::_ui(std::function<void()> funktion) {
  {
    std::lock_guard lock(mutex_);
    // The lock is held only for the push. The notify comes after it is released, so the woken
    // waiter does not block again at once on mutex_.
    warteschlange_.push_back(std::move(funktion));
  }
  cv_.notify_all();
}

void TestOberflaeche::status_setzen(const std::string& text) {
  // The text is captured by value because the closure runs later, when the caller's string may be
  // gone.
  _ui([this, text] { status.push_back(text); });
}

void TestOberflaeche::fortschritt_setzen(double wert) {
  _ui([this, wert] { fortschritt.push_back(wert); });
}

void TestOberflaeche::protokoll_schreiben(const std::string& text) {
  _ui([this, text] { protokoll += text; });
}

void TestOberflaeche::protokoll_leeren() {
  _ui([this] {
    protokoll.clear();
    // Counting clears lets a test see that a clear happened even when the log was already empty.
    ++protokoll_geleert;
  });
}

void TestOberflaeche::temperatur_anzeigen(const std::string& text, TempFarbe farbe) {
  _ui([this, text, farbe] { temperatur.emplace_back(text, farbe); });
}

void TestOberflaeche::info_dialog(const std::string& titel, const std::string& text) {
  ui_faden_pruefen("info_dialog");
  dialoge.push_back({"info", titel, text, {}, {}, {}});
}

void TestOberflaeche::warnung_dialog(const std::string& titel, const std::string& text) {
  ui_faden_pruefen("warnung_dialog");
  dialoge.push_back({"warnung", titel, text, {}, {}, {}});
}

void TestOberflaeche::fehler_dialog(const std::string& titel, const std::string& text) {
  ui_faden_pruefen("fehler_dialog");
  dialoge.push_back({"fehler", titel, text, {}, {}, {}});
}

bool TestOberflaeche::ja_nein_dialog(const std::string& titel, const std::string& text) {
  ui_faden_pruefen("ja_nein_dialog");
  dialoge.push_back({"ja_nein", titel, text, {}, {}, {}});
  // Each call uses up one answer, so a test that expects two questions needs two entries; once the
  // script is empty the answer is no.
  if (ja_nein_antworten.empty()) return false;
  bool antwort = ja_nein_antworten.front();
  ja_nein_antworten.pop_front();
  return antwort;
}

std::optional<std::filesystem::path> TestOberflaeche::oeffnen_dialog(const std::string& titel,
                                                                     const std::vector<Dateityp>& typen) {
  ui_faden_pruefen("oeffnen_dialog");
  dialoge.push_back({"oeffnen", titel, {}, typen, {}, {}});
  // The open and save dialogs share datei_antworten and take answers in call order.
  if (datei_antworten.empty()) return std::nullopt;
  auto antwort = datei_antworten.front();
  datei_antworten.pop_front();
  return antwort;
}

std::optional<std::filesystem::path> TestOberflaeche::speichern_dialog(const std::string& titel,
                                                                       const std::vector<Dateityp>& typen,
                                                                       const std::filesystem::path& vorschlag,
                                                                       const std::string& standard_endung) {
  ui_faden_pruefen("speichern_dialog");
  dialoge.push_back({"speichern", titel, {}, typen, vorschlag, standard_endung});
  if (datei_antworten.empty()) return std::nullopt;
  auto antwort = datei_antworten.front();
  datei_antworten.pop_front();
  return antwort;
}

std::size_t TestOberflaeche::abarbeiten() {
  std::deque<std::function<void()>> jetzt;
  {
    std::lock_guard lock(mutex_);
    // The whole queue is swapped out under the lock and then run without it. A closure that posts
    // again through _ui therefore does not deadlock, and what it posts waits for the next call.
    jetzt.swap(warteschlange_);
  }
  for (auto& f : jetzt) f();
  return jetzt.size();
}

bool TestOberflaeche::warten_bis(const std::function<bool()>& bedingung,
                                 std::chrono::milliseconds notbremse) {
  const auto ende = std::chrono::steady_clock::now() + notbremse;
  while (true) {
    abarbeiten();
    if (bedingung()) return true;
    std::unique_lock lock(mutex_);
    // The predicate ends the wait as soon as a new closure is queued. The result is false only
    // when ende passes with the queue still empty; closures posted before the call were already
    // drained above.
    if (!cv_.wait_until(lock, ende, [this] { return !warteschlange_.empty(); })) return false;
  }
}

}  // namespace zivi::test
