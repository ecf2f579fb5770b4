// The widgets of the main window and their layout, top to bottom.
#include <QBoxLayout>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QMenu>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QToolButton>
#include <QTreeWidget>
#include <QWidgetAction>
#include <tuple>

#include "basis/optionen.h"
#include "basis/texte.h"
#include "shell/app.h"
#include "shell/qt_text.h"

namespace zivi {

namespace {

using app::q;

// Space around one widget as the layout gives it: `seiten` to its left and right, `oben`
// above and `unten` below.
struct Abstand {
  int seiten = 0, oben = 0, unten = 0;
};

// Wraps one widget in a fresh vertical layout with no spacing, so the only space around it is the
// contents margins taken from `a`. The layout has no parent until a caller adds it to another
// layout. With the default empty alignment the widget fills the whole width of its cell;
// `Qt::AlignLeft` keeps it at its own size.
QBoxLayout* huelle(QWidget* w, Abstand a, Qt::Alignment ausrichtung = {}) {
  auto* h = new QVBoxLayout;
  h->setContentsMargins(a.seiten, a.oben, a.seiten, a.unten);
  h->setSpacing(0);
  h->addWidget(w, 0, ausrichtung);
  return h;
}

// The same wrapper for a layout: `l` becomes a child of the new layout, so the margins of `a`
// surround the whole nested group.
QBoxLayout* huelle(QLayout* l, Abstand a) {
  auto* h = new QVBoxLayout;
  h->setContentsMargins(a.seiten, a.oben, a.seiten, a.unten);
  h->setSpacing(0);
  h->addLayout(l);
  return h;
}

// `dehnung` is the stretch factor within `ziel`. At 0 the wrapped part keeps its size hint. In
// this file only the job frame and the log pane are packed with 1, so they alone take extra
// height.
void packen(QBoxLayout* ziel, QWidget* w, Abstand a, int dehnung = 0) {
  ziel->addLayout(huelle(w, a), dehnung);
}
void packen(QBoxLayout* ziel, QLayout* l, Abstand a, int dehnung = 0) {
  ziel->addLayout(huelle(l, a), dehnung);
}

// Installs a vertical layout directly on `eltern` with zero margins and spacing, so every gap in
// the window comes from the `Abstand` given to `packen`. Several builders turn it into a row
// afterwards with `setDirection(LeftToRight)`.
QBoxLayout* spalte(QWidget* eltern) {
  auto* l = new QVBoxLayout(eltern);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  return l;
}

// A horizontal layout with no parent and no gaps, meant to be nested inside another layout through
// `packen` or `huelle`.
QBoxLayout* reihe() {
  auto* l = new QHBoxLayout;
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  return l;
}

// Returns the same pointer with its own type `W`, so a widget can be created, named and stored in
// one expression.
template <class W>
W* benannt(W* w, const char* name) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

// Plain text stops Qt from reading the label's text as rich text, so file names or messages that
// contain `<` or `&` appear exactly as given.
QLabel* text_label(const char* name, const QString& text) {
  auto* l = benannt(new QLabel(text), name);
  l->setTextFormat(Qt::PlainText);
  return l;
}

// Changes only the text colour in the widget's own copy of its palette. Other roles keep their
// values.
void grau(QWidget* w) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, QColor(QStringLiteral("gray")));
  w->setPalette(p);
}

// The width of `zeichen` average characters of the widget's font.
int zeichenbreite(const QWidget* w, int zeichen) {
  // Measures a string of `zeichen` zero digits. For example, 4 measures "0000".
  return w->fontMetrics().horizontalAdvance(QString(zeichen, QLatin1Char('0')));
}

// The fixed width comes from the style. It is asked how wide a spin box must be to hold four
// digits of content on one line, with its frame and both arrow buttons. That keeps every number
// field the same width in any style.
QSpinBox* zahlenfeld(const char* name, int von, int bis, int wert) {
  auto* f = benannt(new QSpinBox, name);
  f->setRange(von, bis);
  f->setSingleStep(1);
  f->setValue(wert);
  QStyleOptionSpinBox opt;
  opt.initFrom(f);
  opt.buttonSymbols = f->buttonSymbols();
  opt.subControls =
      QStyle::SC_SpinBoxFrame | QStyle::SC_SpinBoxEditField | QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
  opt.frame = true;
  QSize inhalt(zeichenbreite(f, 4), f->fontMetrics().height());
  f->setFixedWidth(f->style()->sizeFromContents(QStyle::CT_SpinBox, &opt, inhalt, f).width());
  return f;
}

// Every list is a fixed, non-editable box wide enough for 44 characters, whatever its items, so
// the boxes line up in the grid's second column. The items come from `LABELS` in the current
// `SPRACHE()`, and `zeile` picks the row shown at first.
QComboBox* liste(const char* name, std::string_view labels_name, int zeile) {
  auto* box = benannt(new QComboBox, name);
  box->setEditable(false);
  box->setMinimumContentsLength(44);
  box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  for (const auto& label : LABELS(labels_name, SPRACHE())) box->addItem(q(label));
  box->setCurrentIndex(zeile);
  return box;
}

// The log pane asks for 8 lines of its font; it gives them up when the window is made smaller
// and takes every extra pixel when it is made taller.
class ProtokollFeld : public QPlainTextEdit {
 public:
  QSize sizeHint() const override { return {QPlainTextEdit::sizeHint().width(), zeilen_hoehe(8)}; }
  QSize minimumSizeHint() const override {
    return {QPlainTextEdit::minimumSizeHint().width(), zeilen_hoehe(1)};
  }

 private:
  // For example, with a line spacing of 13, a frame width of 1 and a document margin of 4: eight
  // lines give 8*13 + 2*(1+4) = 114 pixels, and one line gives 23.
  int zeilen_hoehe(int zeilen) const {
    return zeilen * fontMetrics().lineSpacing() +
           2 * (frameWidth() + static_cast<int>(document()->documentMargin()));
  }
};

// `QFontInfo` reports the family that was actually matched. If Consolas is not installed, the
// system's fixed-pitch font at the same 8 points is used instead, so the log always gets a
// monospaced font.
QFont protokoll_schrift() {
  QFont f(QStringLiteral("Consolas"), 8);
  if (QFontInfo(f).family() != QStringLiteral("Consolas")) {
    f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSize(8);
  }
  return f;
}

}  // namespace

// Builds the four parts in order from top to bottom. Each `Abstand` is {sides, above, below}; the
// bar has nothing below it, so the file frame's 10 above is the gap between them. Only the job
// frame is given stretch 1, so extra window height goes to it.
void ZivivIrirezudApp::_fenster_bauen() {
  QBoxLayout* fenster = spalte(root);
  packen(fenster, _leiste_bauen(), {10, 8, 0});
  packen(fenster, _rahmen_datei_bauen(), {10, 10, 5});
  packen(fenster, _rahmen_opt_bauen(), {10, 5, 5});
  packen(fenster, _rahmen_los_bauen(), {10, 5, 10}, 1);
}

// Top bar: the language button at the right end.
QWidget* ZivivIrirezudApp::_leiste_bauen() {
  // A frame whose column layout is turned into a row. The stretch added before the button pushes
  // it to the right edge.
  auto* leiste = benannt(new QFrame, "leiste");
  QBoxLayout* leiste_reihe = spalte(leiste);
  leiste_reihe->setDirection(QBoxLayout::LeftToRight);
  sprach_knopf = benannt(new QPushButton(q(T("sprach_knopf"))), "sprach_knopf");
  // A fixed width of four digits plus the style's button margin and frame width on both sides. The
  // button therefore keeps one width whatever text it shows.
  sprach_knopf->setFixedWidth(zeichenbreite(sprach_knopf, 4) +
                              2 * sprach_knopf->style()->pixelMetric(QStyle::PM_ButtonMargin) +
                              2 * sprach_knopf->style()->pixelMetric(QStyle::PM_DefaultFrameWidth));
  // The connection is made with `verbindungen_` as its context object, so it is dropped when that
  // object is destroyed, and the lambda's `this` is not called after that.
  QObject::connect(sprach_knopf, &QPushButton::clicked, verbindungen_.get(),
                   [this] { sprache_umschalten(); });
  leiste_reihe->addStretch(1);
  leiste_reihe->addWidget(sprach_knopf);
  return leiste;
}

// File frame: the open button with the chosen file's name, its info line, and the queue.
QWidget* ZivivIrirezudApp::_rahmen_datei_bauen() {
  rahmen_datei = benannt(new QGroupBox(q(T("rahmen_datei"))), "rahmen_datei");
  QBoxLayout* datei_spalte = spalte(rahmen_datei);
  QBoxLayout* zeile_datei = reihe();
  zeile_datei->setObjectName(QStringLiteral("zeile_datei"));
  video_oeffnen_knopf = benannt(new QPushButton(q(T("video_oeffnen"))), "video_oeffnen_knopf");
  QObject::connect(video_oeffnen_knopf, &QPushButton::clicked, verbindungen_.get(),
                   [this] { video_waehlen(); });
  // The label starts with the no-file text, shown in gray. An ignored horizontal size policy means
  // a long file name cannot widen the window; the label gets whatever width the row leaves,
  // through its stretch of 1.
  datei_label = text_label("datei_label", q(T("keine_datei")));
  grau(datei_label);
  datei_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  zeile_datei->addWidget(video_oeffnen_knopf);
  zeile_datei->addSpacing(10);
  zeile_datei->addWidget(datei_label, 1);
  zeile_datei->addSpacing(10);
  packen(datei_spalte, zeile_datei, {5, 5, 5});
  // Starts empty. Word wrap lets a long info text grow in height instead of in width.
  info_label = text_label("info_label", QString());
  info_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  info_label->setWordWrap(true);
  packen(datei_spalte, info_label, {10, 0, 8});
  // Hidden with one video: it then takes no room at all, so it brings its own margins.
  datei_spalte->addWidget(_schlange_bauen());
  return rahmen_datei;
}

// Settings frame: the grid of the seven lists, the three check-box rows, the hint line.
QWidget* ZivivIrirezudApp::_rahmen_opt_bauen() {
  // Column 0 holds the labels at their own width, and column 1 takes any extra width.
  rahmen_opt = benannt(new QGroupBox(q(T("rahmen_opt"))), "rahmen_opt");
  QBoxLayout* opt_spalte = spalte(rahmen_opt);
  auto* gitter = new QGridLayout;
  gitter->setObjectName(QStringLiteral("gitter"));
  gitter->setContentsMargins(0, 0, 0, 0);
  gitter->setSpacing(0);
  gitter->setColumnStretch(0, 0);
  gitter->setColumnStretch(1, 1);

  lbl_methode = text_label("lbl_methode", q(T("lbl_methode")));
  lbl_ki_modell = text_label("lbl_ki_modell", q(T("lbl_ki_modell")));
  lbl_aufloesung = text_label("lbl_aufloesung", q(T("lbl_aufloesung")));
  lbl_encoder = text_label("lbl_encoder", q(T("lbl_encoder")));
  lbl_qualitaet = text_label("lbl_qualitaet", q(T("lbl_qualitaet")));
  lbl_farbe = text_label("lbl_farbe", q(T("lbl_farbe")));
  lbl_vorverarbeitung = text_label("lbl_vorverarbeitung", q(T("lbl_vorverarbeitung")));
  methode_box = liste("methode_box", "methoden", METHODE_STANDARD);
  ki_modell_box = liste("ki_modell_box", "ki_modelle", KI_MODELL_STANDARD);
  aufloesung_box = liste("aufloesung_box", "aufloesungen", AUFLOESUNG_STANDARD);
  encoder_box = liste("encoder_box", "encoder", ENCODER_STANDARD);
  qualitaet_box = liste("qualitaet_box", "qualitaet", QUALITAET_STANDARD);
  farbmodus_box = liste("farbmodus_box", "farbmodi", FARBMODUS_STANDARD);
  vorverarbeitung_box = liste("vorverarbeitung_box", "vorverarbeitung", VORVERARBEITUNG_STANDARD);
  // Starts disabled; `hinweis_aktualisieren` enables it only when the hint reports that AI models
  // can be used.
  ki_modell_box->setEnabled(false);

  int zeile = 0;
  // Each pair from `listen()` fills one grid row: the label in column 0 and its box 10 pixels in,
  // in column 1. The buddy link lets the label's shortcut move focus to its box.
  for (const Liste& l : listen()) {
    l.label->setBuddy(l.box);
    gitter->addLayout(huelle(l.label, {0, 3, 3}, Qt::AlignLeft), zeile, 0);
    gitter->addLayout(huelle(l.box, {10, 3, 3}, Qt::AlignLeft), zeile, 1);
    ++zeile;
  }

  // The card the jobs run on, below the lists; shown only when there is a choice (an empty row
  // takes no room).
  lbl_karte = text_label("lbl_karte", q(T("lbl_karte")));
  // Set up like the boxes from `liste`, but left empty here. `_karten_zeigen` fills it, with each
  // card's number as the item data.
  karten_box = benannt(new QComboBox, "karten_box");
  karten_box->setMinimumContentsLength(44);
  karten_box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  karten_box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  karten_box->setToolTip(q(T("tip_karte")));
  lbl_karte->setBuddy(karten_box);
  QObject::connect(karten_box, &QComboBox::currentIndexChanged, verbindungen_.get(),
                   [this] { _karte_gewechselt(); });
  // Each in a frame of its own, which is what is hidden: a hidden frame takes no room, where the
  // margins of a layout around a hidden widget would.
  for (auto [w, spalte, a] : {std::tuple<QWidget*, int, Abstand>{lbl_karte, 0, {0, 3, 3}},
                              std::tuple<QWidget*, int, Abstand>{karten_box, 1, {10, 3, 3}}}) {
    auto* rahmen = new QWidget;
    rahmen->setLayout(huelle(w, a, Qt::AlignLeft));
    rahmen->setVisible(false);
    gitter->addWidget(rahmen, zeile, spalte);
  }
  // The label and the box share one grid row, so the row counter moves on only once.
  ++zeile;

  chk_nachschaerfen = benannt(new QCheckBox(q(T("chk_nachschaerfen"))), "chk_nachschaerfen");
  chk_audio = benannt(new QCheckBox(q(T("chk_audio"))), "chk_audio");
  chk_audio->setChecked(true);
  // The AI method's overlap shares the sharpen box's row, so that showing it moves nothing.
  chk_ueberlappen = benannt(new QCheckBox(q(T("chk_ueberlappen"))), "chk_ueberlappen");
  chk_ueberlappen->setToolTip(q(T("tip_ueberlappen")));
  chk_ueberlappen->setChecked(true);
  // Stays hidden until `hinweis_aktualisieren` shows it together with the AI settings button.
  chk_ueberlappen->setVisible(false);
  QBoxLayout* schaerfen_reihe = reihe();
  schaerfen_reihe->addWidget(chk_nachschaerfen);
  schaerfen_reihe->addSpacing(20);
  schaerfen_reihe->addWidget(chk_ueberlappen);
  schaerfen_reihe->addStretch(1);
  // Spans both grid columns: row `zeile`, column 0, one row high, two columns wide. The
  // post-increment moves on to the next row.
  gitter->addLayout(huelle(schaerfen_reihe, {0, 3, 3}), zeile++, 0, 1, 2);
  // Real-ESRGAN's own settings share the audio box's row, for the same reason.
  QBoxLayout* audio_reihe = reihe();
  audio_reihe->addWidget(chk_audio);
  audio_reihe->addSpacing(20);
  // Must run after `chk_nachschaerfen` exists, because the button it returns takes its maximum
  // height from that box's size hint. What goes into the row is the button, not the settings row.
  audio_reihe->addWidget(_ki_erweitert_zeile_bauen());
  audio_reihe->addStretch(1);
  gitter->addLayout(huelle(audio_reihe, {0, 3, 3}), zeile++, 0, 1, 2);

  // The last row, so `zeile` is not advanced after it.
  gitter->addLayout(huelle(_temp_zeile_bauen(), {0, 3, 3}, Qt::AlignLeft), zeile, 0, 1, 2);
  packen(opt_spalte, gitter, {10, 8, 8});

  // Empty at first; `hinweis_aktualisieren` writes the hint text into it.
  ziel_hinweis = text_label("ziel_hinweis", QString());
  grau(ziel_hinweis);
  ziel_hinweis->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  ziel_hinweis->setWordWrap(true);
  packen(opt_spalte, ziel_hinweis, {10, 0, 8});
  return rahmen_opt;
}

// The thermal guard's row: the check box, the pause limit, the resume limit.
QWidget* ZivivIrirezudApp::_temp_zeile_bauen() {
  auto* temp_zeile = benannt(new QFrame, "temp_zeile");
  QBoxLayout* temp_reihe = spalte(temp_zeile);
  temp_reihe->setDirection(QBoxLayout::LeftToRight);
  chk_temp = benannt(new QCheckBox(q(T("chk_temp"))), "chk_temp");
  chk_temp->setChecked(true);
  // The pause limit runs from 60 to 90 and starts at 83; the resume limit runs from 40 to 85 and
  // starts at 70. The pause field has no buddy label, so it takes the check box's text as its
  // accessible name.
  temp_grenze_feld = zahlenfeld("temp_grenze_feld", 60, 90, 83);
  temp_grenze_feld->setAccessibleName(q(T("chk_temp")));
  temp_fortsetzen_lbl = text_label("temp_fortsetzen_lbl", q(T("temp_fortsetzen")));
  temp_weiter_feld = zahlenfeld("temp_weiter_feld", 40, 85, 70);
  temp_fortsetzen_lbl->setBuddy(temp_weiter_feld);
  grad_lbl = text_label("grad_lbl", q(T("grad")));
  temp_reihe->addWidget(chk_temp);
  temp_reihe->addSpacing(5);
  temp_reihe->addWidget(temp_grenze_feld);
  temp_reihe->addSpacing(2);
  temp_reihe->addWidget(temp_fortsetzen_lbl);
  temp_reihe->addSpacing(5);
  temp_reihe->addWidget(temp_weiter_feld);
  temp_reihe->addSpacing(2);
  temp_reihe->addWidget(grad_lbl);
  return temp_zeile;
}

// Real-ESRGAN's own settings (tile size, processes per GPU, threads): a button beside the overlap
// box, shown with it for the AI method, opens them, so that showing them moves nothing.
QWidget* ZivivIrirezudApp::_ki_erweitert_zeile_bauen() {
  // This frame never enters the window layout: it becomes the content of the button's popup menu
  // further down.
  ki_erweitert_zeile = benannt(new QFrame, "ki_erweitert_zeile");
  ki_erweitert_zeile->setToolTip(q(T("tip_ki_erweitert")));
  QBoxLayout* ki_reihe = spalte(ki_erweitert_zeile);
  ki_reihe->setDirection(QBoxLayout::LeftToRight);
  lbl_ki_erweitert = text_label("lbl_ki_erweitert", q(T("lbl_ki_erweitert")));
  lbl_kachel = text_label("lbl_kachel", q(T("lbl_kachel")));
  // The tile field runs from 0 to `KI_KACHEL_MAX`. At its minimum, 0, it shows the automatic text
  // instead of a number, and the arrows step by `KI_KACHEL_MIN`.
  kachel_feld = zahlenfeld("kachel_feld", 0, KI_KACHEL_MAX, 0);
  kachel_feld->setSingleStep(KI_KACHEL_MIN);
  kachel_feld->setSpecialValueText(q(T("kachel_auto")));
  lbl_pro_gpu = text_label("lbl_pro_gpu", q(T("lbl_pro_gpu")));
  pro_gpu_feld = zahlenfeld("pro_gpu_feld", 1, KI_PRO_GPU_MAX, 1);
  lbl_faeden = text_label("lbl_faeden", q(T("lbl_faeden")));
  // The validator accepts up to three groups of digits and commas, split by at most two colons.
  // For example, "1:2:2" and "1,1:2:2" pass; a third colon or a letter is refused. An empty field
  // is allowed, and the placeholder only shows an example.
  faeden_feld = benannt(new QLineEdit, "faeden_feld");
  faeden_feld->setPlaceholderText(QStringLiteral("1:2:2"));
  faeden_feld->setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("[0-9,]*:?[0-9,]*:?[0-9,]*")), faeden_feld));
  faeden_feld->setFixedWidth(zeichenbreite(faeden_feld, 9));
  lbl_kachel->setBuddy(kachel_feld);
  lbl_pro_gpu->setBuddy(pro_gpu_feld);
  lbl_faeden->setBuddy(faeden_feld);
  // Each widget is followed by 4 pixels of space, the last one too.
  for (QWidget* w : std::initializer_list<QWidget*>{lbl_ki_erweitert, lbl_kachel, kachel_feld, lbl_pro_gpu,
                                                    pro_gpu_feld, lbl_faeden, faeden_feld}) {
    ki_reihe->addWidget(w);
    ki_reihe->addSpacing(4);
  }
  ki_erweitert_zeile->setContentsMargins(6, 4, 6, 4);
  ki_erweitert_knopf = benannt(new QToolButton, "ki_erweitert_knopf");
  ki_erweitert_knopf->setText(q(T("knopf_ki_erweitert")));
  ki_erweitert_knopf->setToolTip(q(T("tip_ki_erweitert")));
  ki_erweitert_knopf->setPopupMode(QToolButton::InstantPopup);
  // No taller than the check boxes of its row.
  ki_erweitert_knopf->setMaximumHeight(chk_nachschaerfen->sizeHint().height());
  // The `QWidgetAction` takes ownership of the settings row, so the row lives and dies with the
  // menu, which is a child of the button.
  auto* menue = new QMenu(ki_erweitert_knopf);
  auto* eintrag = new QWidgetAction(menue);
  eintrag->setDefaultWidget(ki_erweitert_zeile);
  menue->addAction(eintrag);
  ki_erweitert_knopf->setMenu(menue);
  // Hidden until the hint refresh shows it for the AI method.
  ki_erweitert_knopf->setVisible(false);
  // Only a change in the per-GPU count refreshes the hint from this popup; the tile and thread
  // fields are not connected here.
  QObject::connect(pro_gpu_feld, &QSpinBox::valueChanged, verbindungen_.get(),
                   [this] { hinweis_aktualisieren(); });
  return ki_erweitert_knopf;
}

// Job frame: buttons, progress, status, and the log pane, which takes the extra height.
QWidget* ZivivIrirezudApp::_rahmen_los_bauen() {
  rahmen_los = benannt(new QGroupBox(q(T("rahmen_los"))), "rahmen_los");
  QBoxLayout* los_spalte = spalte(rahmen_los);
  QBoxLayout* knopfzeile = reihe();
  knopfzeile->setObjectName(QStringLiteral("knopfzeile"));
  start_knopf = benannt(new QPushButton(q(T("knopf_start"))), "start_knopf");
  vorschau_knopf = benannt(new QPushButton(q(T("knopf_vorschau"))), "vorschau_knopf");
  stop_knopf = benannt(new QPushButton(q(T("knopf_abbrechen"))), "stop_knopf");
  // Starts disabled.
  stop_knopf->setEnabled(false);
  QObject::connect(start_knopf, &QPushButton::clicked, verbindungen_.get(), [this] { starten(); });
  QObject::connect(stop_knopf, &QPushButton::clicked, verbindungen_.get(), [this] { abbrechen(); });
  QObject::connect(vorschau_knopf, &QPushButton::clicked, verbindungen_.get(),
                   [this] { vorschau_starten(); });
  // Stretch on both sides centres the three buttons, with 10 pixels between each.
  knopfzeile->addStretch(1);
  knopfzeile->addWidget(start_knopf);
  knopfzeile->addSpacing(10);
  knopfzeile->addWidget(vorschau_knopf);
  knopfzeile->addSpacing(10);
  knopfzeile->addWidget(stop_knopf);
  knopfzeile->addStretch(1);
  packen(los_spalte, knopfzeile, {0, 8, 8});

  fortschritt = benannt(new QProgressBar, "fortschritt");
  fortschritt->setRange(0, 100);
  fortschritt->setValue(0);
  fortschritt->setTextVisible(false);
  packen(los_spalte, fortschritt, {10, 0, 5});
  // Added without a wrapper, because the frame carries its own margins. When it is hidden it
  // leaves no gap.
  los_spalte->addWidget(_schlangen_stand_bauen());

  // The status has the frame's width to itself; the time remaining and the temperature share
  // the row below, so a long temperature note never cuts the status.
  status = text_label("status", q(T("bereit")));
  // An ignored horizontal size policy means a long status cannot widen the window.
  status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  packen(los_spalte, status, {10, 0, 2});
  QBoxLayout* statuszeile = reihe();
  statuszeile->setObjectName(QStringLiteral("statuszeile"));
  restzeit_label = text_label("restzeit_label", QString());
  grau(restzeit_label);
  temp_label = text_label("temp_label", QString());
  grau(temp_label);
  // The time remaining sits on the left and the temperature on the right. The stretch fills the
  // space between them, and the extra 8 pixels keep them apart when the row is full.
  statuszeile->addWidget(restzeit_label, 0, Qt::AlignLeft);
  statuszeile->addStretch(1);
  statuszeile->addSpacing(8);
  statuszeile->addWidget(temp_label, 0, Qt::AlignRight);
  packen(los_spalte, statuszeile, {10, 0, 5});

  // Read-only with no undo history, so the lines appended to it do not pile up undo steps. With
  // its stretch of 1, it receives the height the job frame gains.
  protokoll = benannt(new ProtokollFeld, "protokoll");
  protokoll->setReadOnly(true);
  protokoll->setUndoRedoEnabled(false);
  protokoll->setFont(protokoll_schrift());
  protokoll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  protokoll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  packen(los_spalte, protokoll, {10, 0, 10}, 1);
  return rahmen_los;
}

// The queue: the list of its entries and the buttons that act on the selected ones. Hidden
// while the queue holds one video or none, so that one video looks as it always has.
QWidget* ZivivIrirezudApp::_schlange_bauen() {
  schlange_teil = benannt(new QFrame, "schlange_teil");
  QBoxLayout* spalte_schlange = spalte(schlange_teil);
  spalte_schlange->setContentsMargins(10, 0, 10, 8);
  schlange_liste = benannt(new QTreeWidget, "schlange_liste");
  // Four columns, sized to their contents, with the last one stretched to the list's width. The
  // height is fixed at six font lines plus 10; for example, a font height of 15 gives 100 pixels.
  // Extended selection lets shift and control select several entries at once.
  schlange_liste->setColumnCount(4);
  schlange_liste->setRootIsDecorated(false);
  schlange_liste->setUniformRowHeights(true);
  schlange_liste->setSelectionMode(QAbstractItemView::ExtendedSelection);
  schlange_liste->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  schlange_liste->setFixedHeight(schlange_liste->fontMetrics().height() * 6 + 10);
  schlange_liste->header()->setStretchLastSection(true);
  schlange_liste->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  QObject::connect(schlange_liste, &QTreeWidget::itemSelectionChanged, verbindungen_.get(),
                   [this] { _schlange_auswahl_geaendert(); });
  packen(spalte_schlange, schlange_liste, {0, 0, 5});

  QBoxLayout* knoepfe = reihe();
  // Creates one button, stores it in the member passed by reference, and connects its click to the
  // given member function. Each button is followed by 6 pixels of space.
  auto knopf = [&](QPushButton*& ziel, const char* name, void (ZivivIrirezudApp::*aktion)()) {
    ziel = benannt(new QPushButton, name);
    QObject::connect(ziel, &QPushButton::clicked, verbindungen_.get(), [this, aktion] { (this->*aktion)(); });
    knoepfe->addWidget(ziel);
    knoepfe->addSpacing(6);
  };
  knopf(schlange_hoch_knopf, "schlange_hoch_knopf", &ZivivIrirezudApp::schlange_hoch);
  knopf(schlange_runter_knopf, "schlange_runter_knopf", &ZivivIrirezudApp::schlange_runter);
  knopf(schlange_entfernen_knopf, "schlange_entfernen_knopf", &ZivivIrirezudApp::schlange_entfernen);
  knopf(schlange_zuruecksetzen_knopf, "schlange_zuruecksetzen_knopf",
        &ZivivIrirezudApp::schlange_zuruecksetzen);
  // The stretch pushes the folder button to the right end, away from the four entry buttons.
  knoepfe->addStretch(1);
  knopf(schlange_ordner_knopf, "schlange_ordner_knopf", &ZivivIrirezudApp::schlange_ordner_oeffnen);
  packen(spalte_schlange, knoepfe, {0, 0, 0});
  schlange_teil->setVisible(false);
  return schlange_teil;
}

// The whole queue's progress under the entry's own bar, shown while a queue of several runs.
QWidget* ZivivIrirezudApp::_schlangen_stand_bauen() {
  // A label followed by a thin bar that takes the rest of the row. The bar's height is capped at
  // half its size hint, so a hint of 24 gives 12 pixels. The frame starts hidden.
  schlange_stand = benannt(new QFrame, "schlange_stand");
  QBoxLayout* zeile = spalte(schlange_stand);
  zeile->setDirection(QBoxLayout::LeftToRight);
  zeile->setContentsMargins(10, 0, 10, 5);
  schlange_stand_label = text_label("schlange_stand_label", QString());
  grau(schlange_stand_label);
  schlange_fortschritt = benannt(new QProgressBar, "schlange_fortschritt");
  schlange_fortschritt->setRange(0, 100);
  schlange_fortschritt->setTextVisible(false);
  schlange_fortschritt->setMaximumHeight(schlange_fortschritt->sizeHint().height() / 2);
  zeile->addWidget(schlange_stand_label);
  zeile->addSpacing(8);
  zeile->addWidget(schlange_fortschritt, 1);
  schlange_stand->setVisible(false);
  return schlange_stand;
}

}  // namespace zivi
