// A headless Oberflaeche for tests. Every update from any thread is posted, as the window
// posts it; the test runs the posted closures in order when it chooses (abarbeiten, or
// warten_bis) and then looks at what was recorded. Dialogs are recorded and answered from a
// script that the test fills beforehand.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "basis/oberflaeche.h"

namespace zivi::test {

struct DialogAufruf {
  std::string art;  // "info", "warnung", "fehler", "ja_nein", "oeffnen", "speichern"
  std::string titel;
  std::string text;
  std::vector<Dateityp> typen;
  std::filesystem::path vorschlag;
  std::string standard_endung;
};

class TestOberflaeche : public Oberflaeche {
 public:
  // ---- Oberflaeche
  void _ui(std::function<void()> funktion) override;
  void status_setzen(const std::string& text) override;
  void fortschritt_setzen(double wert) override;
  void protokoll_schreiben(const std::string& text) override;
  void protokoll_leeren() override;
  void temperatur_anzeigen(const std::string& text, TempFarbe farbe) override;
  void info_dialog(const std::string& titel, const std::string& text) override;
  void warnung_dialog(const std::string& titel, const std::string& text) override;
  void fehler_dialog(const std::string& titel, const std::string& text) override;
  bool ja_nein_dialog(const std::string& titel, const std::string& text) override;
  std::optional<std::filesystem::path> oeffnen_dialog(const std::string& titel,
                                                      const std::vector<Dateityp>& typen) override;
  std::optional<std::filesystem::path> speichern_dialog(const std::string& titel,
                                                        const std::vector<Dateityp>& typen,
                                                        const std::filesystem::path& vorschlag,
                                                        const std::string& standard_endung) override;

  // ---- The test's side (the "user-interface thread": whichever thread calls these)

  // Runs every closure posted so far, in posting order, and returns how many ran.
  std::size_t abarbeiten();
  // Runs posted closures as they come until `bedingung` holds (checked after each batch).
  // False when it did not hold within `notbremse` of real time: a hang guard, not a timing.
  bool warten_bis(const std::function<bool()>& bedingung,
                  std::chrono::milliseconds notbremse = std::chrono::minutes(2));

  // What the closures that ran have done. Read on the test's thread.
  std::vector<std::string> status;
  std::vector<double> fortschritt;
  std::string protokoll;  // the log as the window would show it
  int protokoll_geleert = 0;
  std::vector<std::pair<std::string, TempFarbe>> temperatur;  // every label change, in order
  std::vector<DialogAufruf> dialoge;

  // The script: answers for the dialogs that ask, taken from the front. An empty script
  // answers no, or no file.
  std::deque<bool> ja_nein_antworten;
  std::deque<std::optional<std::filesystem::path>> datei_antworten;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> warteschlange_;
};

}  // namespace zivi::test
