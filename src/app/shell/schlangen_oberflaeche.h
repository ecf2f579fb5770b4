// The user interface of the window's jobs: the window's own, passed through, but while a queue
// of several videos runs nobody is asked to click. Then the end of each job (its success or
// failure dialog) becomes a log line, the log is cleared only for the queue's first job, and
// the last log line of a job is kept as its reason should it fail. For the start checks of a
// queue's entries it also answers the save dialog with the entry's output and keeps a refusal
// as the entry's reason instead of showing it.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "basis/oberflaeche.h"

namespace zivi::app {

class SchlangenOberflaeche : public Oberflaeche {
 public:
  explicit SchlangenOberflaeche(std::shared_ptr<Oberflaeche> innen) : innen_(std::move(innen)) {}

  // ---- User-interface thread.
  // Quiet: the end dialogs go to the log (a queue of several runs).
  void still_setzen(bool still) { still_ = still; }
  bool still() const { return still_; }
  // The next protokoll_leeren is left out (a later job of a queue keeps the log).
  void leeren_auslassen() { leeren_auslassen_ = true; }
  // For the start checks of one entry: the save dialog's answer, and refusals kept, not shown.
  void vorab_setzen(std::optional<std::filesystem::path> ziel) {
    vorab_ziel_ = std::move(ziel);
    vorab_grund_.clear();
  }
  const std::string& vorab_grund() const { return vorab_grund_; }

  // Any thread: the first line of the last log line since the last call (empty when none).
  std::string letzte_zeile_nehmen();

  void _ui(std::function<void()> funktion) override { innen_->_ui(std::move(funktion)); }
  void status_setzen(const std::string& text) override { innen_->status_setzen(text); }
  void fortschritt_setzen(double wert) override { innen_->fortschritt_setzen(wert); }
  void protokoll_schreiben(const std::string& text) override;
  void protokoll_leeren() override;
  void temperatur_anzeigen(const std::string& text, TempFarbe farbe) override {
    innen_->temperatur_anzeigen(text, farbe);
  }
  void info_dialog(const std::string& titel, const std::string& text) override;
  void warnung_dialog(const std::string& titel, const std::string& text) override;
  void fehler_dialog(const std::string& titel, const std::string& text) override;
  bool ja_nein_dialog(const std::string& titel, const std::string& text) override {
    return innen_->ja_nein_dialog(titel, text);
  }
  std::optional<std::filesystem::path> oeffnen_dialog(const std::string& titel,
                                                      const std::vector<Dateityp>& typen) override {
    return innen_->oeffnen_dialog(titel, typen);
  }
  std::optional<std::filesystem::path> speichern_dialog(const std::string& titel,
                                                        const std::vector<Dateityp>& typen,
                                                        const std::filesystem::path& vorschlag,
                                                        const std::string& standard_endung) override;

 private:
  // A dialog that nobody is asked to answer: kept as the reason of a start check, or a log line.
  bool umleiten(const std::string& text);

  std::shared_ptr<Oberflaeche> innen_;
  bool still_ = false;
  bool leeren_auslassen_ = false;
  std::optional<std::filesystem::path> vorab_ziel_;
  std::string vorab_grund_;
  std::mutex mutex_;
  std::string letzte_zeile_;
};

}  // namespace zivi::app
