// Message and file dialogs behind one small interface: QtDialoge asks the person at the
// screen, tests substitute their own answers.
#pragma once

#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "basis/oberflaeche.h"

namespace zivi::app {

enum class Meldungsart { info, warnung, fehler };

class Dialoge {
 public:
  virtual ~Dialoge() = default;
  // Each waits until the user has answered. User-interface thread.
  virtual void meldung(Meldungsart art, const std::string& titel, const std::string& text) = 0;
  virtual bool ja_nein(const std::string& titel, const std::string& text) = 0;
  virtual std::optional<std::filesystem::path> oeffnen(const std::string& titel,
                                                       const std::vector<Dateityp>& typen) = 0;
  virtual std::optional<std::filesystem::path> speichern(const std::string& titel,
                                                         const std::vector<Dateityp>& typen,
                                                         const std::filesystem::path& vorschlag,
                                                         const std::string& standard_endung) = 0;
  // The open dialog that takes several files; none when it was cancelled. By default the
  // one-file dialog.
  virtual std::vector<std::filesystem::path> mehrere_oeffnen(const std::string& titel,
                                                             const std::vector<Dateityp>& typen) {
    auto datei = oeffnen(titel, typen);
    if (!datei) return {};
    return {*datei};
  }
};

// QMessageBox and QFileDialog, modal over `eltern` (or standing alone without one).
class QtDialoge : public Dialoge {
 public:
  explicit QtDialoge(QWidget* eltern = nullptr) : eltern_(eltern) {}
  void meldung(Meldungsart art, const std::string& titel, const std::string& text) override;
  bool ja_nein(const std::string& titel, const std::string& text) override;
  std::optional<std::filesystem::path> oeffnen(const std::string& titel,
                                               const std::vector<Dateityp>& typen) override;
  std::optional<std::filesystem::path> speichern(const std::string& titel, const std::vector<Dateityp>& typen,
                                                 const std::filesystem::path& vorschlag,
                                                 const std::string& standard_endung) override;
  std::vector<std::filesystem::path> mehrere_oeffnen(const std::string& titel,
                                                     const std::vector<Dateityp>& typen) override;

 private:
  QPointer<QWidget> eltern_;
};

// The filter text of a file dialog: "Label (*.a *.b);;Other (*)". The all-files pattern "*.*"
// becomes the platform's (see plattform::alle_dateien_muster), so that every file shows.
QString dateifilter(const std::vector<Dateityp>& typen);

}  // namespace zivi::app
