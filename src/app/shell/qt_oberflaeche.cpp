/*
 * Forwards the core's window updates to the widgets and its dialogs to the Dialoge object. Each
 * update converts its text on the calling thread and posts a closure through the Postweg, so
 * widgets are touched only on the user-interface thread and in posting order. Each closure checks
 * its widget pointer first, because the widget may already be gone when the closure runs. The
 * dialog methods are not posted: they call ui_faden_pruefen with their own name and then run
 * directly.
 */
#include "shell/qt_oberflaeche.h"

#include <QPalette>
#include <QScrollBar>
#include <QTextCursor>
#include <cmath>

#include "shell/qt_text.h"

namespace zivi::app {

QtOberflaeche::QtOberflaeche(std::shared_ptr<Postweg> weg, std::unique_ptr<Dialoge> dialoge)
    : weg_(std::move(weg)), dialoge_(std::move(dialoge)) {}

// The closures capture `this`: they run only while the way is open, and the application
// object, which holds this object, closes the way before it lets go of it.

void QtOberflaeche::_ui(std::function<void()> funktion) { weg_->senden(std::move(funktion)); }

void QtOberflaeche::status_setzen(const std::string& text) {
  // Cleared on the calling thread before posting, so status_bereit turns false as soon as a status
  // is requested, even before it is shown.
  status_bereit_.store(false);
  weg_->senden([this, t = q(text)] {
    if (anzeige_.status) anzeige_.status->setText(t);
  });
}

void QtOberflaeche::fortschritt_setzen(double wert) {
  weg_->senden([this, wert] {
    // The bar takes whole numbers, so the value is rounded to the nearest one: 42.5 shows as 43.
    if (anzeige_.fortschritt) anzeige_.fortschritt->setValue(static_cast<int>(std::lround(wert)));
    if (anzeige_.nach_fortschritt) anzeige_.nach_fortschritt(wert);
  });
}

void QtOberflaeche::protokoll_schreiben(const std::string& text) {
  weg_->senden([this, t = q(text)] {
    QPlainTextEdit* p = anzeige_.protokoll;
    if (!p) return;
    // The pane is read-only for the user; a cursor of our own writes past that.
    QTextCursor ende(p->document());
    ende.movePosition(QTextCursor::End);
    ende.insertText(t);
    // Scrolls to the bottom after each write so the newest text stays in view.
    p->verticalScrollBar()->setValue(p->verticalScrollBar()->maximum());
  });
}

void QtOberflaeche::protokoll_leeren() {
  weg_->senden([this] {
    if (anzeige_.protokoll) anzeige_.protokoll->clear();
  });
}

void temp_label_setzen(QLabel* label, const QString& text, TempFarbe farbe) {
  // Any colour other than red or orange is shown as gray.
  const char* name = farbe == TempFarbe::rot ? "red" : farbe == TempFarbe::orange ? "orange" : "gray";
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, QColor(QString::fromLatin1(name)));
  label->setPalette(p);
  label->setText(text);
}

void QtOberflaeche::temperatur_anzeigen(const std::string& text, TempFarbe farbe) {
  weg_->senden([this, t = q(text), farbe] {
    if (anzeige_.temp_label) temp_label_setzen(anzeige_.temp_label, t, farbe);
  });
}

void QtOberflaeche::info_dialog(const std::string& titel, const std::string& text) {
  // Dialogs block until they are answered and return the answer to the caller, so they cannot go
  // through the posting queue.
  ui_faden_pruefen("info_dialog");
  dialoge_->meldung(Meldungsart::info, titel, text);
}
void QtOberflaeche::warnung_dialog(const std::string& titel, const std::string& text) {
  ui_faden_pruefen("warnung_dialog");
  dialoge_->meldung(Meldungsart::warnung, titel, text);
}
void QtOberflaeche::fehler_dialog(const std::string& titel, const std::string& text) {
  ui_faden_pruefen("fehler_dialog");
  dialoge_->meldung(Meldungsart::fehler, titel, text);
}
bool QtOberflaeche::ja_nein_dialog(const std::string& titel, const std::string& text) {
  ui_faden_pruefen("ja_nein_dialog");
  return dialoge_->ja_nein(titel, text);
}
std::optional<std::filesystem::path> QtOberflaeche::oeffnen_dialog(const std::string& titel,
                                                                   const std::vector<Dateityp>& typen) {
  ui_faden_pruefen("oeffnen_dialog");
  return dialoge_->oeffnen(titel, typen);
}
std::optional<std::filesystem::path> QtOberflaeche::speichern_dialog(const std::string& titel,
                                                                     const std::vector<Dateityp>& typen,
                                                                     const std::filesystem::path& vorschlag,
                                                                     const std::string& standard_endung) {
  ui_faden_pruefen("speichern_dialog");
  return dialoge_->speichern(titel, typen, vorschlag, standard_endung);
}

}  // namespace zivi::app
