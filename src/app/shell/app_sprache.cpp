// The language toggle, the re-labelling of the window, and the canonical keys of the lists.
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QSignalBlocker>
#include <algorithm>

#include "basis/produkt.h"
#include "basis/texte.h"
#include "shell/app.h"
#include "shell/qt_text.h"

namespace zivi {

using app::q;

// Switches between German and English, then re-labels the whole window.
void ZivivIrirezudApp::sprache_umschalten() {
  set_sprache(SPRACHE() == Sprache::de ? "en" : "de");
  _sprache_anwenden();
}

// The old translator is released first. English needs none. A new translator is kept only if both
// loading and installing succeed; otherwise Qt's own texts stay untranslated.
void ZivivIrirezudApp::_qt_sprache_anwenden() {
  qt_uebersetzung_.reset();
  if (SPRACHE() == Sprache::en) return;
  auto uebersetzung = std::make_unique<QTranslator>();
  if (uebersetzung->load(QStringLiteral("qtbase_") + q(sprach_code(SPRACHE())),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
      QCoreApplication::installTranslator(uebersetzung.get()))
    qt_uebersetzung_ = std::move(uebersetzung);
}

void ZivivIrirezudApp::_sprache_anwenden() {
  _qt_sprache_anwenden();
  root->setWindowTitle(q(PRODUKT) + " " + q(VERSION));
  sprach_knopf->setText(q(T("sprach_knopf")));

  rahmen_datei->setTitle(q(T("rahmen_datei")));
  video_oeffnen_knopf->setText(q(T("video_oeffnen")));
  // Only the "no file" text is re-labelled; a shown file name stays.
  if (!eingabe_datei) datei_label->setText(q(T("keine_datei")));

  rahmen_opt->setTitle(q(T("rahmen_opt")));
  for (const Liste& l : listen()) l.label->setText(q(T(l.label_schluessel)));
  chk_nachschaerfen->setText(q(T("chk_nachschaerfen")));
  chk_audio->setText(q(T("chk_audio")));
  chk_ueberlappen->setText(q(T("chk_ueberlappen")));
  chk_ueberlappen->setToolTip(q(T("tip_ueberlappen")));
  ki_erweitert_zeile->setToolTip(q(T("tip_ki_erweitert")));
  ki_erweitert_knopf->setText(q(T("knopf_ki_erweitert")));
  ki_erweitert_knopf->setToolTip(q(T("tip_ki_erweitert")));
  lbl_ki_erweitert->setText(q(T("lbl_ki_erweitert")));
  lbl_kachel->setText(q(T("lbl_kachel")));
  kachel_feld->setSpecialValueText(q(T("kachel_auto")));
  lbl_pro_gpu->setText(q(T("lbl_pro_gpu")));
  lbl_faeden->setText(q(T("lbl_faeden")));
  chk_temp->setText(q(T("chk_temp")));
  temp_grenze_feld->setAccessibleName(q(T("chk_temp")));
  temp_fortsetzen_lbl->setText(q(T("temp_fortsetzen")));
  lbl_karte->setText(q(T("lbl_karte")));
  karten_box->setToolTip(q(T("tip_karte")));

  rahmen_los->setTitle(q(T("rahmen_los")));
  start_knopf->setText(q(T("knopf_start")));
  vorschau_knopf->setText(q(T("knopf_vorschau")));
  stop_knopf->setText(q(T("knopf_abbrechen")));

  // Each list gets its rows in the new language and keeps its selected row. The intermediate
  // states of the rebuild notify nobody; the refresh below covers the watched lists.
  for (const Liste& l : listen()) {
    // An empty box has index -1, which becomes row 0. Rows line up across languages, so the same
    // index keeps the same choice.
    const int zeile = std::max(l.box->currentIndex(), 0);
    QSignalBlocker ruhe(l.box);
    l.box->clear();
    for (const auto& label : LABELS(l.labels_name, SPRACHE())) l.box->addItem(q(label));
    l.box->setCurrentIndex(zeile);
  }

  if (_status_bereit()) status->setText(q(T("bereit")));
  // Redraws the queue list, which sets its headers and buttons in the new language.
  _schlange_zeigen();

  hinweis_aktualisieren();
}

std::string ZivivIrirezudApp::_canon(const QComboBox* box, const std::vector<std::string>& kanonisch) const {
  return zivi::_canon(box->currentIndex(), kanonisch);
}

// Every choice is stored as its German label, whatever language is shown, so saved queues and
// listen_zeile do not depend on the language.
Auswahl ZivivIrirezudApp::auswahl() const {
  auto kanonisch = [](const char* liste) -> const std::vector<std::string>& {
    return LABELS(liste, Sprache::de);
  };
  Auswahl a;
  a.methode = _canon(methode_box, kanonisch("methoden"));
  a.ki_modell = _canon(ki_modell_box, kanonisch("ki_modelle"));
  a.aufloesung = _canon(aufloesung_box, kanonisch("aufloesungen"));
  a.encoder = _canon(encoder_box, kanonisch("encoder"));
  a.qualitaet = _canon(qualitaet_box, kanonisch("qualitaet"));
  a.farbmodus = _canon(farbmodus_box, kanonisch("farbmodi"));
  a.vorverarbeitung = _canon(vorverarbeitung_box, kanonisch("vorverarbeitung"));
  a.nachschaerfen = chk_nachschaerfen->isChecked();
  a.ueberlappen = chk_ueberlappen->isChecked();
  // A tile below the smallest counts as the smallest; threads that are not three parts as the
  // tool's default.
  a.ki_kachel = kachel_feld->value() == 0 ? 0 : std::max(KI_KACHEL_MIN, kachel_feld->value());
  a.ki_pro_gpu = pro_gpu_feld->value();
  const QString faeden = faeden_feld->text();
  // "1:2:2" is kept; "1:2", "1::2" and ":1:2" give an empty string. Exactly two colons, none
  // doubled and none at either end, means three non-empty parts.
  a.ki_faeden = faeden.count(QLatin1Char(':')) == 2 && !faeden.contains(QStringLiteral("::")) &&
                        !faeden.startsWith(QLatin1Char(':')) && !faeden.endsWith(QLatin1Char(':'))
                    ? faeden.toStdString()
                    : std::string();
  return a;
}

}  // namespace zivi
