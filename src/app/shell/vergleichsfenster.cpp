/*
 * Builds the comparison window as a two-column grid: row 0 holds each column's title, row 1 its
 * image as a pixmap, and row 2 a grey hint that spans both columns. The window keeps both images
 * as members, and the column table refers to those members while the labels are built. The
 * temporary folder is removed only once, by closeEvent or the destructor, whichever runs first.
 * Clearing the path after the first removal makes the second call do nothing.
 */
#include "shell/vergleichsfenster.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>
#include <system_error>

#include "basis/texte.h"
#include "shell/qt_text.h"

namespace zivi::app {

namespace {

// Uses Segoe UI when the font database lists it, otherwise the platform's general font; either way
// it ends up 10 pt and bold.
QFont titel_schrift() {
  const QString segoe = QStringLiteral("Segoe UI");
  QFont f = QFontDatabase::families().contains(segoe) ? QFont(segoe)
                                                      : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  f.setPointSize(10);
  f.setBold(true);
  return f;
}

// `w` with space around it: `links_rechts` on both sides, `oben` above, `unten` below.
QLayout* mit_abstand(QWidget* w, int links_rechts, int oben, int unten, Qt::Alignment ausrichtung = {}) {
  auto* h = new QVBoxLayout;
  h->setContentsMargins(links_rechts, oben, links_rechts, unten);
  h->setSpacing(0);
  h->addWidget(w, 0, ausrichtung);
  return h;
}

QLabel* benannt(QLabel* l, const char* name) {
  l->setObjectName(QString::fromLatin1(name));
  return l;
}

}  // namespace

VergleichsFenster::VergleichsFenster(QWidget* eltern, QImage links, QImage rechts,
                                     const std::string& titel_links, const std::string& titel_rechts,
                                     const std::string& hinweis, std::filesystem::path temp_ordner)
    : QWidget(eltern, Qt::Window),
      links_(std::move(links)),
      rechts_(std::move(rechts)),
      temp_ordner_(std::move(temp_ordner)) {
  setObjectName(QStringLiteral("vorschau_fenster"));
  // With this attribute a close also deletes the window, so the destructor follows closeEvent.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(q(T("vs_fenster_titel")));

  auto* gitter = new QGridLayout(this);
  gitter->setContentsMargins(0, 0, 0, 0);
  gitter->setSpacing(0);
  // The table refers to links_ and rechts_ rather than the parameters, because those were moved
  // from in the initialiser list.
  const struct {
    const std::string& titel;
    const QImage& bild;
    const char* titel_name;
    const char* bild_name;
  } spalten[] = {{titel_links, links_, "vs_titel_links", "vs_bild_links"},
                 {titel_rechts, rechts_, "vs_titel_rechts", "vs_bild_rechts"}};
  for (int spalte = 0; spalte < 2; ++spalte) {
    auto* titel = benannt(new QLabel(q(spalten[spalte].titel)), spalten[spalte].titel_name);
    titel->setTextFormat(Qt::PlainText);
    titel->setFont(titel_schrift());
    gitter->addLayout(mit_abstand(titel, 0, 8, 2, Qt::AlignHCenter), 0, spalte);
    auto* bild = benannt(new QLabel, spalten[spalte].bild_name);
    bild->setPixmap(QPixmap::fromImage(spalten[spalte].bild));
    gitter->addLayout(mit_abstand(bild, 6, 0, 4, Qt::AlignHCenter), 1, spalte);
  }
  auto* zeile = benannt(new QLabel(q(hinweis)), "vs_hinweis");
  zeile->setTextFormat(Qt::PlainText);
  QPalette grau = zeile->palette();
  grau.setColor(QPalette::WindowText, QColor(QStringLiteral("gray")));
  zeile->setPalette(grau);
  // Row 2, column 0, one row high and two columns wide.
  gitter->addLayout(mit_abstand(zeile, 0, 0, 8, Qt::AlignHCenter), 2, 0, 1, 2);
  // Sizes the window to the labels' size hints, so each pixmap is shown at its own pixel size.
  adjustSize();
}

VergleichsFenster::~VergleichsFenster() { ordner_entfernen(); }

void VergleichsFenster::closeEvent(QCloseEvent* ereignis) {
  ordner_entfernen();
  ereignis->accept();
}

void VergleichsFenster::ordner_entfernen() {
  // The path is empty after the first removal, so the destructor that follows a close does nothing
  // here.
  if (temp_ordner_.empty()) return;
  std::error_code ec;
  // The error_code overload does not throw, and a failed removal is ignored; the path is cleared
  // either way.
  std::filesystem::remove_all(temp_ordner_, ec);  // what cannot be removed stays
  temp_ordner_.clear();
}

}  // namespace zivi::app
