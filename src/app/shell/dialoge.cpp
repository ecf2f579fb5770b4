/*
 * Implements the Qt side of the dialog interface by building modal QMessageBox and QFileDialog
 * windows over the parent widget and turning their answers into core types. All message boxes go
 * through one helper that forces plain text. Every file dialog takes its filter from dateifilter,
 * which maps the core's file types to Qt's filter syntax. Chosen paths come back through the UTF-8
 * conversions of qt_text.h, and a cancelled dialog yields no path.
 */
#include "shell/dialoge.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

#include "basis/plattform.h"
#include "shell/qt_text.h"

namespace zivi::app {

namespace fs = std::filesystem;

QString dateifilter(const std::vector<Dateityp>& typen) {
  QStringList teile;
  for (const auto& t : typen) {
    // The patterns of one type are separated by spaces, and empty pieces are skipped, so "*.mp4
    // *.mkv" with two spaces still gives two patterns.
    QStringList muster = q(t.muster).split(' ', Qt::SkipEmptyParts);
    for (QString& m : muster)
      if (m == QLatin1String("*.*")) m = q(plattform::alle_dateien_muster());
    teile << q(t.bezeichnung) + " (" + muster.join(' ') + ")";
  }
  // Qt separates filter entries with ";;", so two types give, for example, "Video (*.mp4
  // *.mkv);;Audio (*.wav)".
  return teile.join(";;");
}

namespace {
// Texts are shown as written: a file name with "<" in it is never read as markup.
int zeigen(QWidget* eltern, QMessageBox::Icon symbol, const std::string& titel, const std::string& text,
           QMessageBox::StandardButtons knoepfe) {
  QMessageBox box(symbol, q(titel), q(text), knoepfe, eltern);
  box.setTextFormat(Qt::PlainText);
  return box.exec();
}
}  // namespace

void QtDialoge::meldung(Meldungsart art, const std::string& titel, const std::string& text) {
  switch (art) {
    case Meldungsart::info:
      zeigen(eltern_, QMessageBox::Information, titel, text, QMessageBox::Ok);
      break;
    case Meldungsart::warnung:
      zeigen(eltern_, QMessageBox::Warning, titel, text, QMessageBox::Ok);
      break;
    case Meldungsart::fehler:
      zeigen(eltern_, QMessageBox::Critical, titel, text, QMessageBox::Ok);
      break;
  }
}

bool QtDialoge::ja_nein(const std::string& titel, const std::string& text) {
  return zeigen(eltern_, QMessageBox::Question, titel, text, QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

std::optional<fs::path> QtDialoge::oeffnen(const std::string& titel, const std::vector<Dateityp>& typen) {
  QString datei = QFileDialog::getOpenFileName(eltern_, q(titel), QString(), dateifilter(typen));
  // QFileDialog returns an empty string when the user cancels.
  if (datei.isEmpty()) return std::nullopt;
  return pfad(datei);
}

std::vector<fs::path> QtDialoge::mehrere_oeffnen(const std::string& titel,
                                                 const std::vector<Dateityp>& typen) {
  std::vector<fs::path> pfade;
  // A cancelled dialog returns an empty list, so the result is then empty as well.
  for (const QString& datei : QFileDialog::getOpenFileNames(eltern_, q(titel), QString(), dateifilter(typen)))
    pfade.push_back(pfad(datei));
  return pfade;
}

std::optional<fs::path> QtDialoge::speichern(const std::string& titel, const std::vector<Dateityp>& typen,
                                             const fs::path& vorschlag, const std::string& standard_endung) {
  QFileDialog dialog(eltern_, q(titel));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilter(dateifilter(typen));
  QString endung = q(standard_endung);
  // Qt wants the default suffix without its dot, so ".mp4" and "mp4" both become "mp4".
  if (endung.startsWith('.')) endung.remove(0, 1);
  dialog.setDefaultSuffix(endung);
  // The suggestion's folder and name are set separately; a suggestion that is only a file name
  // keeps the dialog's default folder.
  if (vorschlag.has_parent_path()) dialog.setDirectory(pfad_text(vorschlag.parent_path()));
  if (vorschlag.has_filename()) dialog.selectFile(pfad_text(vorschlag.filename()));
  // Cancelled, or accepted with no file selected: no path.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return pfad(dialog.selectedFiles().front());
}

}  // namespace zivi::app
