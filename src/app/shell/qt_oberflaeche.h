// The Qt side of the core's one interface to the user: posting to the event loop, the four
// window updates, and the dialogs.
//
// Shared by the application object and every worker (std::shared_ptr): the object stays
// valid as long as anybody holds it, and once the window has gone its posting does nothing.
#pragma once

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <atomic>
#include <functional>
#include <memory>

#include "basis/oberflaeche.h"
#include "shell/dialoge.h"
#include "shell/postweg.h"

namespace zivi::app {

// The widgets that the updates write. Read by the posted closures alone, on the
// user-interface thread.
struct Anzeige {
  QPointer<QLabel> status;
  QPointer<QProgressBar> fortschritt;
  QPointer<QPlainTextEdit> protokoll;
  QPointer<QLabel> temp_label;
  // Runs after each progress value has been shown (the time-remaining figure follows it).
  std::function<void(double)> nach_fortschritt;
};

// Shows `text` in the temperature label in `farbe`. User-interface thread.
void temp_label_setzen(QLabel* label, const QString& text, TempFarbe farbe);

class QtOberflaeche : public Oberflaeche {
 public:
  QtOberflaeche(std::shared_ptr<Postweg> weg, std::unique_ptr<Dialoge> dialoge);

  // User-interface thread, while the window is built (before any other thread posts).
  void anzeige_setzen(const Anzeige& anzeige) { anzeige_ = anzeige; }

  // True until the first status_setzen after construction (the re-labelling keeps a shown
  // status). Written by any thread, read on the user-interface thread.
  bool status_bereit() const { return status_bereit_.load(); }
  void status_bereit_setzen() { status_bereit_.store(true); }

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

  Dialoge& dialoge() { return *dialoge_; }

 private:
  std::shared_ptr<Postweg> weg_;
  std::unique_ptr<Dialoge> dialoge_;
  Anzeige anzeige_;
  std::atomic<bool> status_bereit_{false};
};

}  // namespace zivi::app
