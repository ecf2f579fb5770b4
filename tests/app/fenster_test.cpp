// The main window: its state at start, the language toggle, the status line's language rule,
// the hint refresh, the log pane's read-only state, the size rules and accessibility.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QtTest>

#include "basis/optionen.h"
#include "planning/groesse.h"
#include "testumgebung.h"

using namespace zivi;
using zivi::test::Fenster;
using zivi::test::q;
using zivi::test::teil;

namespace {

// Every widget that shows a catalogue text, with its key.
std::vector<std::pair<QWidget*, const char*>> katalog_widgets(const ZivivIrirezudApp& a) {
  // The second column is the catalogue key, which differs from the object name for several entries
  // (start_knopf shows knopf_start, datei_label shows keine_datei, status shows bereit). So the
  // pairs match the window only while no file is chosen and the status line shows its ready text.
  return {{teil<QPushButton>(a, "sprach_knopf"), "sprach_knopf"},
          {teil<QGroupBox>(a, "rahmen_datei"), "rahmen_datei"},
          {teil<QPushButton>(a, "video_oeffnen_knopf"), "video_oeffnen"},
          {teil<QLabel>(a, "datei_label"), "keine_datei"},
          {teil<QGroupBox>(a, "rahmen_opt"), "rahmen_opt"},
          {teil<QLabel>(a, "lbl_methode"), "lbl_methode"},
          {teil<QLabel>(a, "lbl_ki_modell"), "lbl_ki_modell"},
          {teil<QLabel>(a, "lbl_aufloesung"), "lbl_aufloesung"},
          {teil<QLabel>(a, "lbl_encoder"), "lbl_encoder"},
          {teil<QLabel>(a, "lbl_qualitaet"), "lbl_qualitaet"},
          {teil<QLabel>(a, "lbl_farbe"), "lbl_farbe"},
          {teil<QLabel>(a, "lbl_vorverarbeitung"), "lbl_vorverarbeitung"},
          {teil<QCheckBox>(a, "chk_nachschaerfen"), "chk_nachschaerfen"},
          {teil<QCheckBox>(a, "chk_audio"), "chk_audio"},
          {teil<QCheckBox>(a, "chk_ueberlappen"), "chk_ueberlappen"},
          {teil<QCheckBox>(a, "chk_temp"), "chk_temp"},
          {teil<QLabel>(a, "temp_fortsetzen_lbl"), "temp_fortsetzen"},
          {teil<QLabel>(a, "grad_lbl"), "grad"},
          {teil<QGroupBox>(a, "rahmen_los"), "rahmen_los"},
          {teil<QPushButton>(a, "start_knopf"), "knopf_start"},
          {teil<QPushButton>(a, "vorschau_knopf"), "knopf_vorschau"},
          {teil<QPushButton>(a, "stop_knopf"), "knopf_abbrechen"},
          {teil<QLabel>(a, "status"), "bereit"}};
}

// Reads whichever property the widget kind displays: text for labels and buttons, title for group
// boxes. Any other kind yields an empty string, so an entry of another kind would be compared
// against nothing.
QString gezeigter_text(QWidget* w) {
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
  return {};
}

// Returns a marker text when Qt gives no accessibility interface, so a comparison fails with a
// readable value instead of going through a null pointer.
QString zugaenglicher_name(QObject* o) {
  QAccessibleInterface* i = QAccessible::queryAccessibleInterface(o);
  return i ? i->text(QAccessible::Name) : QStringLiteral("<keine Schnittstelle>");
}

// Whether the accessibility interface reports `label` as the label of `w` (AT-SPI: labelled-by).
bool benannt_von(QWidget* w, QLabel* label) {
  // Walks the Label relations of the widget's interface; each entry pairs the related interface
  // with its relation flags, and the match is made on the underlying QObject.
  for (const auto& [ziel, art] : QAccessible::queryAccessibleInterface(w)->relations(QAccessible::Label))
    if (ziel->object() == label) return true;
  return false;
}

// Rows in list order, so comparisons also catch rows that are reordered.
QStringList zeilen(const QComboBox* box) {
  QStringList z;
  for (int i = 0; i < box->count(); ++i) z << box->itemText(i);
  return z;
}

// Converts the catalogue list for one language with q, so it compares directly with a combo box's
// rows.
QStringList labels(const char* liste, Sprache s) {
  QStringList z;
  for (const auto& l : LABELS(liste, s)) z << q(l);
  return z;
}

// Every text, row list and selection of the window, to compare two states.
QStringList alles(const ZivivIrirezudApp& a) {
  // Window title first, then each catalogue widget's text in katalog_widgets order, then each
  // list's rows followed by its current index as a number string. Two snapshots are equal only if
  // texts, row order and selections all match. Check boxes, spin boxes and the log are not part of
  // it.
  QStringList s{a.root->windowTitle()};
  for (auto [w, schluessel] : katalog_widgets(a)) s << gezeigter_text(w);
  for (const auto& l : a.listen()) s << zeilen(l.box) << QString::number(l.box->currentIndex());
  return s;
}

// Exact match against the named colour gray; any other shade of grey counts as not grey.
bool grau(const QWidget* w) { return w->palette().color(QPalette::WindowText) == QColor("gray"); }

// Put into the hint label before an action; any refresh replaces it, so a different text
// afterwards proves a refresh ran.
const char* const HINWEIS_ALT = "(vorher)";

}  // namespace

// Each slot builds its own Fenster, so window state does not carry over between slots.
class FensterTest : public QObject {
  Q_OBJECT

 private slots:
  void zustand_beim_start() {
    Fenster f;
    ZivivIrirezudApp& a = *f.app;
    QCOMPARE(a.root->windowTitle(), QString("Ondravik ZivivIrirezud 5.0"));
    QCOMPARE(a.root->size(), QSize(680, 740));
    QCOMPARE(a.root->minimumSize(), QSize(620, 660));

    // The order here must be the order in which listen() returns the lists; the second value is
    // the row each list starts on.
    const std::pair<QComboBox*, int> erwartet[] = {
        {teil<QComboBox>(a, "methode_box"), 0},        {teil<QComboBox>(a, "ki_modell_box"), 0},
        {teil<QComboBox>(a, "aufloesung_box"), 2},     {teil<QComboBox>(a, "encoder_box"), 0},
        {teil<QComboBox>(a, "qualitaet_box"), 1},      {teil<QComboBox>(a, "farbmodus_box"), 0},
        {teil<QComboBox>(a, "vorverarbeitung_box"), 0}};
    const auto listen = a.listen();
    // Equal counts make the loop below cover every list, and only those.
    QCOMPARE(listen.size(), std::size(erwartet));
    for (std::size_t i = 0; i < listen.size(); ++i) {
      QCOMPARE(listen[i].box, erwartet[i].first);
      QCOMPARE(listen[i].box->currentIndex(), erwartet[i].second);
      QCOMPARE(zeilen(listen[i].box), labels(listen[i].labels_name, Sprache::de));
      QVERIFY(!listen[i].box->isEditable());
      // Of all the lists, only the AI model list starts disabled.
      QCOMPARE(listen[i].box->isEnabled(), listen[i].box != teil<QComboBox>(a, "ki_modell_box"));
    }
    // Row 2 of the resolution list is the default.
    QCOMPARE(teil<QComboBox>(a, "aufloesung_box")->currentText(), QString("4K / UHD (3840 x 2160)"));
    QCOMPARE(a.auswahl().methode, std::string(METHODEN[METHODE_STANDARD].de));

    // In German at start, every catalogue widget shows its key's text, including the no-file label
    // and the ready status.
    for (auto [w, schluessel] : katalog_widgets(a))
      QCOMPARE(gezeigter_text(w), q(T_in(Sprache::de, schluessel)));
    QVERIFY(!teil<QPushButton>(a, "stop_knopf")->isEnabled());
    QVERIFY(teil<QPushButton>(a, "start_knopf")->isEnabled());
    QVERIFY(teil<QPushButton>(a, "vorschau_knopf")->isEnabled());
    QVERIFY(teil<QPushButton>(a, "video_oeffnen_knopf")->isEnabled());
    QVERIFY(!teil<QCheckBox>(a, "chk_nachschaerfen")->isChecked());
    QVERIFY(teil<QCheckBox>(a, "chk_audio")->isChecked());
    QVERIFY(teil<QCheckBox>(a, "chk_ueberlappen")->isChecked());
    // Ticked yet hidden; auswahl() still reports the ticked state below.
    QVERIFY(teil<QCheckBox>(a, "chk_ueberlappen")->isHidden());  // the classic method has no chunks
    QVERIFY(a.auswahl().ueberlappen);
    QVERIFY(teil<QCheckBox>(a, "chk_temp")->isChecked());
    QCOMPARE(teil<QSpinBox>(a, "temp_grenze_feld")->value(), 83);
    QCOMPARE(teil<QSpinBox>(a, "temp_grenze_feld")->minimum(), 60);
    QCOMPARE(teil<QSpinBox>(a, "temp_grenze_feld")->maximum(), 90);
    QCOMPARE(teil<QSpinBox>(a, "temp_weiter_feld")->value(), 70);
    QCOMPARE(teil<QSpinBox>(a, "temp_weiter_feld")->minimum(), 40);
    QCOMPARE(teil<QSpinBox>(a, "temp_weiter_feld")->maximum(), 85);
    QCOMPARE(teil<QProgressBar>(a, "fortschritt")->value(), 0);
    QCOMPARE(teil<QProgressBar>(a, "fortschritt")->minimum(), 0);
    QCOMPARE(teil<QProgressBar>(a, "fortschritt")->maximum(), 100);
    QVERIFY(teil<QPlainTextEdit>(a, "protokoll")->toPlainText().isEmpty());
    QVERIFY(teil<QLabel>(a, "info_label")->text().isEmpty());
    QVERIFY(teil<QLabel>(a, "ziel_hinweis")->text().isEmpty());
    QVERIFY(teil<QLabel>(a, "temp_label")->text().isEmpty());
    // The file label and the two note labels are drawn grey; the status line is not.
    QVERIFY(grau(teil<QLabel>(a, "datei_label")) && grau(teil<QLabel>(a, "ziel_hinweis")) &&
            grau(teil<QLabel>(a, "temp_label")));
    QVERIFY(!grau(teil<QLabel>(a, "status")));
    QVERIFY(a._status_bereit());

    // The log pane is read-only, uses an 8 point fixed-pitch font and never shows a vertical
    // scroll bar.
    QVERIFY(teil<QPlainTextEdit>(a, "protokoll")->isReadOnly());
    QCOMPARE(teil<QPlainTextEdit>(a, "protokoll")->font().pointSize(), 8);
    QVERIFY(QFontInfo(teil<QPlainTextEdit>(a, "protokoll")->font()).fixedPitch());
    QCOMPARE(teil<QPlainTextEdit>(a, "protokoll")->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    // No input file, no source info, no running process and no cached zscale result: nothing of a
    // job exists yet.
    QVERIFY(!a.eingabe_datei && a.quell_info.leer() && !a.auftrag().prozess.holen() && !a._zscale_cache);
    QVERIFY(!a.auftrag().abbrechen_gewuenscht && !a.auftrag().waechter_stopp.gesetzt() &&
            !a.auftrag().laeuft());
    QVERIFY(!a.realesrgan_download_laeuft && a.realesrgan_dl_status.empty());
    // The default Fenster provides ffmpeg but neither ffprobe nor Real-ESRGAN, which the AI-method
    // hint tests rely on.
    QVERIFY(a.ffmpeg && !a.ffprobe && !a.realesrgan);

    // Nothing was posted by the construction: the first turn of the event loop changes nothing.
    QCoreApplication::processEvents();
    // One turn of the event loop: had the construction posted a status, the text would differ now.
    QCOMPARE(teil<QLabel>(a, "status")->text(), QString("Bereit."));
  }

  void start_ohne_ffmpeg() {
    // Without ffmpeg only Start is disabled; preview and opening a file stay available.
    Fenster f(/*mit_ffmpeg=*/false);
    ZivivIrirezudApp& a = *f.app;
    QVERIFY(!a.ffmpeg);
    QVERIFY(!teil<QPushButton>(a, "start_knopf")->isEnabled());
    QVERIFY(teil<QPushButton>(a, "vorschau_knopf")->isEnabled());
    QVERIFY(teil<QPushButton>(a, "video_oeffnen_knopf")->isEnabled());
    QVERIFY(!a._status_bereit());
    // QTRY because the missing-ffmpeg status appears only once the event loop has run.
    QTRY_COMPARE(teil<QLabel>(a, "status")->text(), q(T_in(Sprache::de, "ffmpeg_fehlt_status")));
    a.sprache_umschalten();
    // The toggle leaves this status in German: only the ready status is retranslated.
    QCOMPARE(teil<QLabel>(a, "status")->text(), q(T_in(Sprache::de, "ffmpeg_fehlt_status")));
    QVERIFY(!teil<QPushButton>(a, "start_knopf")->isEnabled());
    // The missing tool is reported in the status line alone, with no dialog.
    QVERIFY(f.dialoge_protokoll->aufrufe.empty());
  }

  void umschalten_hin_und_zurueck() {
    Fenster f;
    ZivivIrirezudApp& a = *f.app;
    // Rows other than the defaults, the AI model list's while it is disabled.
    teil<QComboBox>(a, "methode_box")->setCurrentIndex(1);
    teil<QComboBox>(a, "methode_box")->setCurrentIndex(0);
    // A disabled combo box still accepts a programmatic change of row.
    teil<QComboBox>(a, "ki_modell_box")->setCurrentIndex(2);
    teil<QComboBox>(a, "aufloesung_box")->setCurrentIndex(3);
    teil<QComboBox>(a, "encoder_box")->setCurrentIndex(2);
    teil<QComboBox>(a, "qualitaet_box")->setCurrentIndex(4);
    teil<QComboBox>(a, "farbmodus_box")->setCurrentIndex(3);
    teil<QComboBox>(a, "vorverarbeitung_box")->setCurrentIndex(4);
    teil<QCheckBox>(a, "chk_audio")->setChecked(false);
    teil<QSpinBox>(a, "temp_weiter_feld")->setValue(42);
    // Texts set by hand, not from the catalogue; the toggle must leave both as they are.
    teil<QLabel>(a, "info_label")->setText("1920 x 1080  |  h264");
    teil<QLabel>(a, "grad_lbl")->setText("(unberuehrt)");
    a.protokoll_schreiben("Zeile\n");
    // The written line appears only after the event loop turns, hence QTRY before the snapshot.
    QTRY_COMPARE(teil<QPlainTextEdit>(a, "protokoll")->toPlainText(), QString("Zeile\n"));
    const QStringList vorher = alles(a);
    const Auswahl auswahl_vorher = a.auswahl();

    a.sprache_umschalten();
    QCOMPARE(SPRACHE(), Sprache::en);
    QCOMPARE(a.root->windowTitle(), QString("Ondravik ZivivIrirezud 5.0"));
    for (auto [w, schluessel] : katalog_widgets(a))
      if (w != teil<QLabel>(a, "grad_lbl")) QCOMPARE(gezeigter_text(w), q(T_in(Sprache::en, schluessel)));
    // In English the language button reads "DE".
    QCOMPARE(teil<QPushButton>(a, "sprach_knopf")->text(), QString("DE"));
    for (const auto& l : a.listen()) QCOMPARE(zeilen(l.box), labels(l.labels_name, Sprache::en));
    // The resolution rows are the same in both languages: the English rows equal the German
    // catalogue list.
    QCOMPARE(zeilen(teil<QComboBox>(a, "aufloesung_box")), labels("aufloesungen", Sprache::de));
    // Relabelling the rows keeps every selection: each chosen value is the same as before the
    // toggle.
    QVERIFY(
        a.auswahl().methode == auswahl_vorher.methode && a.auswahl().ki_modell == auswahl_vorher.ki_modell &&
        a.auswahl().aufloesung == auswahl_vorher.aufloesung &&
        a.auswahl().encoder == auswahl_vorher.encoder && a.auswahl().qualitaet == auswahl_vorher.qualitaet &&
        a.auswahl().farbmodus == auswahl_vorher.farbmodus &&
        a.auswahl().vorverarbeitung == auswahl_vorher.vorverarbeitung);
    QVERIFY(!teil<QComboBox>(a, "ki_modell_box")->isEnabled());
    QVERIFY(!teil<QPushButton>(a, "stop_knopf")->isEnabled());
    QVERIFY(!teil<QCheckBox>(a, "chk_audio")->isChecked());
    QCOMPARE(teil<QSpinBox>(a, "temp_weiter_feld")->value(), 42);
    QCOMPARE(teil<QLabel>(a, "info_label")->text(), QString("1920 x 1080  |  h264"));
    QCOMPARE(teil<QLabel>(a, "grad_lbl")->text(), QString("(unberuehrt)"));
    QCOMPARE(teil<QPlainTextEdit>(a, "protokoll")->toPlainText(), QString("Zeile\n"));

    a.sprache_umschalten();
    QCOMPARE(SPRACHE(), Sprache::de);
    // The second toggle restores every text, row and selection exactly.
    QCOMPARE(alles(a), vorher);
  }

  void dateilabel_mit_gewaehlter_datei() {
    Fenster f;
    ZivivIrirezudApp& a = *f.app;
    // A name with braces must come through unchanged after the toggle.
    a.eingabe_datei = "/videos/{urlaub}.mp4";
    teil<QLabel>(a, "datei_label")->setText("{urlaub}.mp4");
    a.sprache_umschalten();
    QCOMPARE(teil<QLabel>(a, "datei_label")->text(), QString("{urlaub}.mp4"));
    a.eingabe_datei.reset();
    a.sprache_umschalten();
    // With no file chosen, the toggle writes the catalogue's no-file text.
    QCOMPARE(teil<QLabel>(a, "datei_label")->text(), QString("Keine Datei ausgewaehlt"));
  }

  void statuszeile_behaelt_gezeigten_text() {
    Fenster f;
    ZivivIrirezudApp& a = *f.app;
    a.sprache_umschalten();
    // The ready status is retranslated in both directions.
    QCOMPARE(teil<QLabel>(a, "status")->text(), QString("Ready."));
    a.sprache_umschalten();
    QCOMPARE(teil<QLabel>(a, "status")->text(), QString("Bereit."));

    a.status_setzen("Vorschau wird berechnet ...");
    QVERIFY(!a._status_bereit());
    // Toggling while the posted text is still queued must not overwrite it once it arrives.
    a.sprache_umschalten();  // before the posted text has been shown
    QTRY_COMPARE(teil<QLabel>(a, "status")->text(), QString("Vorschau wird berechnet ..."));
    a.sprache_umschalten();
    QCOMPARE(teil<QLabel>(a, "status")->text(), QString("Vorschau wird berechnet ..."));
    // Even the text of the first status, shown again, now stays.
    a.status_setzen("Bereit.");
    QTRY_COMPARE(teil<QLabel>(a, "status")->text(), QString("Bereit."));
    a.sprache_umschalten();
    QCOMPARE(teil<QLabel>(a, "status")->text(), QString("Bereit."));
  }

  // For each kind of change, whether it refreshes the hint line.
  void hinweis_auffrischung_data() {
    QTest::addColumn<QString>("aenderung");
    QTest::addColumn<bool>("frischt_auf");
    QTest::newRow("aufloesung") << "aufloesung" << true;
    QTest::newRow("encoder") << "encoder" << true;
    QTest::newRow("methode") << "methode" << true;
    QTest::newRow("ki_modell") << "ki_modell" << true;
    QTest::newRow("farbmodus") << "farbmodus" << true;
    QTest::newRow("vorverarbeitung") << "vorverarbeitung" << true;
    QTest::newRow("nachschaerfen geklickt") << "nachschaerfen" << true;
    QTest::newRow("ueberlappen geklickt") << "ueberlappen" << true;
    QTest::newRow("sprache") << "sprache" << true;
    QTest::newRow("qualitaet") << "qualitaet" << false;
    QTest::newRow("audio geklickt") << "audio" << false;
    QTest::newRow("temperatur geklickt") << "temp" << false;
    QTest::newRow("grenze") << "grenze" << false;
    QTest::newRow("weiter") << "weiter" << false;
  }

  void hinweis_auffrischung() {
    QFETCH(QString, aenderung);
    QFETCH(bool, frischt_auf);
    Fenster f;
    ZivivIrirezudApp& a = *f.app;
    // Shown so that the mouse clicks reach the widgets.
    a.root->show();
    teil<QComboBox>(a, "ki_modell_box")->setEnabled(true);  // so that a change of it can be made at all
    teil<QCheckBox>(a, "chk_ueberlappen")->show();          // the same
    teil<QLabel>(a, "ziel_hinweis")->setText(HINWEIS_ALT);
    const std::map<QString, std::function<void()>> aktionen{
        {"aufloesung", [&] { teil<QComboBox>(a, "aufloesung_box")->setCurrentIndex(0); }},
        {"encoder", [&] { teil<QComboBox>(a, "encoder_box")->setCurrentIndex(1); }},
        {"methode", [&] { teil<QComboBox>(a, "methode_box")->setCurrentIndex(1); }},
        {"ki_modell", [&] { teil<QComboBox>(a, "ki_modell_box")->setCurrentIndex(1); }},
        {"farbmodus", [&] { teil<QComboBox>(a, "farbmodus_box")->setCurrentIndex(2); }},
        {"vorverarbeitung", [&] { teil<QComboBox>(a, "vorverarbeitung_box")->setCurrentIndex(1); }},
        {"nachschaerfen",
         [&] { QTest::mouseClick(teil<QCheckBox>(a, "chk_nachschaerfen"), Qt::LeftButton); }},
        {"ueberlappen", [&] { QTest::mouseClick(teil<QCheckBox>(a, "chk_ueberlappen"), Qt::LeftButton); }},
        {"sprache", [&] { QTest::mouseClick(teil<QPushButton>(a, "sprach_knopf"), Qt::LeftButton); }},
        {"qualitaet", [&] { teil<QComboBox>(a, "qualitaet_box")->setCurrentIndex(3); }},
        {"audio", [&] { QTest::mouseClick(teil<QCheckBox>(a, "chk_audio"), Qt::LeftButton); }},
        {"temp", [&] { QTest::mouseClick(teil<QCheckBox>(a, "chk_temp"), Qt::LeftButton); }},
        {"grenze", [&] { teil<QSpinBox>(a, "temp_grenze_feld")->stepUp(); }},
        {"weiter", [&] { teil<QSpinBox>(a, "temp_weiter_feld")->stepDown(); }},
    };
    // at() throws for a row name without an action; every row above has one.
    aktionen.at(aenderung)();
    // A refresh shows up as the marker text being replaced.
    QCOMPARE(teil<QLabel>(a, "ziel_hinweis")->text() != HINWEIS_ALT, frischt_auf);
    // A refresh also sets the AI model list's state: disabled for the classic method.
    QCOMPARE(teil<QComboBox>(a, "ki_modell_box")->isEnabled(), !frischt_auf || aenderung == "methode");
  }

  void ki_modell_liste_folgt_der_methode() {
    Fenster f;
    ZivivIrirezudApp& a = *f.app;
    // With the AI method and no Real-ESRGAN binary in the default Fenster, the hint asks for its
    // folder.
    teil<QComboBox>(a, "methode_box")->setCurrentIndex(METHODE_KI);
    QVERIFY(teil<QComboBox>(a, "ki_modell_box")->isEnabled());
    QCOMPARE(teil<QLabel>(a, "ziel_hinweis")->text(), q(T_in(Sprache::de, "resrgan_fehlt_ordner")));
    a.sprache_umschalten();
    QVERIFY(teil<QComboBox>(a, "ki_modell_box")->isEnabled());
    QCOMPARE(teil<QLabel>(a, "ziel_hinweis")->text(), q(T_in(Sprache::en, "resrgan_fehlt_ordner")));
    teil<QComboBox>(a, "methode_box")->setCurrentIndex(METHODE_STANDARD);
    QVERIFY(!teil<QComboBox>(a, "ki_modell_box")->isEnabled());
    // Back on the classic method with no source info, the hint line is empty.
    QVERIFY(teil<QLabel>(a, "ziel_hinweis")->text().isEmpty());
  }

  // The overlap box shows for the AI method alone, in the sharpen box's row, so the settings
  // frame keeps its height and the window its minimum. Unticked, the chunks are twice as long.
  void ueberlappen_nur_fuer_ki_und_im_hinweis() {
    Fenster f;
    ZivivIrirezudApp& a = *f.app;
    a.root->show();
    // Waits until the window is exposed, so the heights read below come from a real layout.
    QVERIFY(QTest::qWaitForWindowExposed(a.root));
    QCheckBox* box = teil<QCheckBox>(a, "chk_ueberlappen");
    QCOMPARE(box->toolTip(), q(T_in(Sprache::de, "tip_ueberlappen")));
    // Height with the overlap box hidden, compared below once it shows.
    const int opt_hoehe = teil<QGroupBox>(a, "rahmen_opt")->height();
    QuellDaten d;
    d.breite = 1280;
    d.hoehe = 720;
    d.fps = 25;
    // At 25 fps for 2, the clip holds 50 frames, which is why the chunk length must exceed 50 for
    // the whole clip to fit in one chunk.
    d.dauer = 2;
    a.quell_info = QuellInfo(d);
    QVERIFY(!box->isVisible());
    teil<QComboBox>(a, "methode_box")->setCurrentIndex(METHODE_KI);
    QVERIFY(box->isVisible());
    // Lets the layout react to the box appearing before the height is measured again.
    QCoreApplication::processEvents();
    QCOMPARE(teil<QGroupBox>(a, "rahmen_opt")->height(), opt_hoehe);
    QVERIFY(a.root->minimumSizeHint().width() <= 620);

    // The disk figure and the chunk length of the hint line.
    auto hinweis = [&]() -> std::pair<double, int> {
      // Reads the German hint: group 1 is the disk figure in GB, group 2 the frames per chunk.
      const QString text = teil<QLabel>(a, "ziel_hinweis")->text();
      const auto m =
          QRegularExpression(QStringLiteral("ca\\. ([0-9.]+) GB .*, ([0-9]+) Bilder je")).match(text);
      // On no match, the text is logged and empty captures convert to 0, so the checks below fail.
      if (!m.hasMatch()) qWarning() << text;
      return {m.captured(1).toDouble(), m.captured(2).toInt()};
    };
    const auto [gb_mit, n_mit] = hinweis();
    // Above the clip's 50 frames and below the AI chunk maximum.
    QVERIFY2(n_mit > 50 && n_mit < KI_CHUNK_MAX, qPrintable(QString::number(n_mit)));
    QTest::mouseClick(box, Qt::LeftButton);
    QVERIFY(!a.auswahl().ueberlappen);
    const auto [gb_ohne, n_ohne] = hinweis();
    // Unticking at least doubles the chunk: exactly twice, or twice plus one.
    QVERIFY2(n_ohne == 2 * n_mit || n_ohne == 2 * n_mit + 1, qPrintable(QString::number(n_ohne)));
    // The whole clip fits in one chunk either way: the disk holds its frames once, overlap or not.
    QVERIFY2(std::abs(gb_mit - gb_ohne) <= 0.05, qPrintable(QString("%1 %2").arg(gb_mit).arg(gb_ohne)));

    // The language changes its words, not its state; the classic method hides it again.
    a.sprache_umschalten();
    // The toggle keeps the box visible and unticked.
    QVERIFY(box->isVisible() && !box->isChecked());
    QCOMPARE(box->toolTip(), q(T_in(Sprache::en, "tip_ueberlappen")));
    teil<QComboBox>(a, "methode_box")->setCurrentIndex(METHODE_STANDARD);
    // Choosing the classic method again hides the box.
    QVERIFY(!box->isVisible());
  }

  void hinweis_folgt_der_sprache() {
    Fenster f;
    ZivivIrirezudApp& a = *f.app;
    QuellDaten d;
    d.breite = 1920;
    d.hoehe = 1080;
    // 1920 x 1080 with the default resolution row gives 3840 x 2160 in the hint; the default
    // colour row gives the farbe_sdr10 word.
    a.quell_info = QuellInfo(d);
    teil<QLabel>(a, "info_label")->setText("Quelle: 1920 x 1080");
    // Called directly, since setting quell_info alone fires no refresh.
    a.hinweis_aktualisieren();
    auto erwartet = [](Sprache s) {
      return q(T_in(s, "ausgabe_info", {{"b", 3840}, {"h", 2160}, {"farbe", T_in(s, "farbe_sdr10")}}));
    };
    QCOMPARE(teil<QLabel>(a, "ziel_hinweis")->text(), erwartet(Sprache::de));
    a.sprache_umschalten();
    QCOMPARE(teil<QLabel>(a, "ziel_hinweis")->text(), erwartet(Sprache::en));
    // The toggle rewrites the hint but leaves the source info line alone.
    QCOMPARE(teil<QLabel>(a, "info_label")->text(), QString("Quelle: 1920 x 1080"));
  }

  void tastendruck_im_protokoll_aendert_nichts() {
    Fenster f;
    ZivivIrirezudApp& a = *f.app;
    a.root->show();
    a.protokoll_schreiben("Befehl: ffmpeg -i a.mp4\n");
    // The written line shows only after the event loop turns.
    QTRY_COMPARE(teil<QPlainTextEdit>(a, "protokoll")->toPlainText(), QString("Befehl: ffmpeg -i a.mp4\n"));
    // A known clipboard text, so a paste would be visible in the log.
    QGuiApplication::clipboard()->setText("eingefuegt");
    teil<QPlainTextEdit>(a, "protokoll")->setFocus();
    QTest::keyClicks(teil<QPlainTextEdit>(a, "protokoll"), "abc");
    for (auto taste : {Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Return, Qt::Key_Tab})
      QTest::keyClick(teil<QPlainTextEdit>(a, "protokoll"), taste);
    // Select all, paste, cut, delete: none may change the read-only text.
    QTest::keyClick(teil<QPlainTextEdit>(a, "protokoll"), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(teil<QPlainTextEdit>(a, "protokoll"), Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(teil<QPlainTextEdit>(a, "protokoll"), Qt::Key_X, Qt::ControlModifier);
    QTest::keyClick(teil<QPlainTextEdit>(a, "protokoll"), Qt::Key_Delete);
    QCOMPARE(teil<QPlainTextEdit>(a, "protokoll")->toPlainText(), QString("Befehl: ffmpeg -i a.mp4\n"));
  }

  void groesse_und_zusatzhoehe() {
    Fenster f;
    ZivivIrirezudApp& a = *f.app;
    a.root->show();
    QVERIFY(QTest::qWaitForWindowExposed(a.root));
    // At the start size the log pane shows its 8 lines.
    QVERIFY(teil<QPlainTextEdit>(a, "protokoll")->height() >=
            8 * teil<QPlainTextEdit>(a, "protokoll")->fontMetrics().lineSpacing());
    // Frame heights and the combo width at start size, compared after each resize.
    const int datei = teil<QGroupBox>(a, "rahmen_datei")->height(),
              opt = teil<QGroupBox>(a, "rahmen_opt")->height();
    const int breite_box = teil<QComboBox>(a, "methode_box")->width();
    // The layout asks for no more than the window's minimum; there the log pane gives way.
    QVERIFY2(a.root->minimumSizeHint().height() <= 660,
             qPrintable(QString::number(a.root->minimumSizeHint().height())));
    QVERIFY(a.root->minimumSizeHint().width() <= 620);
    // A request below the minimum is clamped to 620 x 660.
    a.root->resize(100, 100);
    QTRY_COMPARE(a.root->size(), QSize(620, 660));
    // At the minimum the log pane has shrunk but still has some height.
    const int log_klein = teil<QPlainTextEdit>(a, "protokoll")->height();
    QVERIFY(log_klein > 0);
    QCOMPARE(teil<QGroupBox>(a, "rahmen_datei")->height(), datei);
    QCOMPARE(teil<QGroupBox>(a, "rahmen_opt")->height(), opt);
    a.root->resize(900, 860);
    QTRY_COMPARE(a.root->size(), QSize(900, 860));
    QCOMPARE(teil<QGroupBox>(a, "rahmen_datei")->height(), datei);
    QCOMPARE(teil<QGroupBox>(a, "rahmen_opt")->height(), opt);
    // Going from 660 to 860 adds 200 pixels, and all of them go to the log pane; the frames keep
    // their heights.
    QCOMPARE(teil<QPlainTextEdit>(a, "protokoll")->height(), log_klein + 200);
    QCOMPARE(teil<QGroupBox>(a, "rahmen_datei")->width(), teil<QGroupBox>(a, "rahmen_los")->width());
    QCOMPARE(teil<QGroupBox>(a, "rahmen_opt")->width(), teil<QGroupBox>(a, "rahmen_los")->width());
    // The frames span the window width less 10 on each side: 900 - 20 = 880.
    QCOMPARE(teil<QGroupBox>(a, "rahmen_los")->width(), 900 - 2 * 10);
    // The combo boxes keep their start width rather than growing with the window.
    for (const auto& l : a.listen()) QCOMPARE(l.box->width(), breite_box);
  }

  void barrierefreiheit() {
    Fenster f;
    ZivivIrirezudApp& a = *f.app;
    a.root->show();
    // Two rounds, one per language; each round ends by switching the language, so the second round
    // checks the other one.
    for (int runde = 0; runde < 2; ++runde) {
      const Sprache s = SPRACHE();
      for (auto [w, schluessel] : katalog_widgets(a)) QCOMPARE(zugaenglicher_name(w), q(T_in(s, schluessel)));
      for (const auto& l : a.listen()) {
        // Each list's label is its buddy and is reported as its accessible label.
        QCOMPARE(l.label->buddy(), static_cast<QWidget*>(l.box));
        QVERIFY2(benannt_von(l.box, l.label), l.label_schluessel);
      }
      QCOMPARE(teil<QLabel>(a, "temp_fortsetzen_lbl")->buddy(),
               static_cast<QWidget*>(teil<QSpinBox>(a, "temp_weiter_feld")));
      QVERIFY(benannt_von(teil<QSpinBox>(a, "temp_weiter_feld"), teil<QLabel>(a, "temp_fortsetzen_lbl")));
      // The limit spin box is named after the temperature check box's text.
      QCOMPARE(zugaenglicher_name(teil<QSpinBox>(a, "temp_grenze_feld")), q(T_in(s, "chk_temp")));

      // Driven through the accessibility interface alone: press the language button.
      QAccessibleInterface* knopf =
          QAccessible::queryAccessibleInterface(teil<QPushButton>(a, "sprach_knopf"));
      QVERIFY(knopf && knopf->actionInterface());
      // Presses the button through its accessibility action alone; QTRY below because the switch
      // may be delivered through the event loop.
      knopf->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
      QTRY_VERIFY(SPRACHE() != s);
    }
    // A check box pressed the same way refreshes the hint line.
    teil<QLabel>(a, "ziel_hinweis")->setText(HINWEIS_ALT);
    // The toggle action ticks the check box as a click would, and so refreshes the hint.
    QAccessible::queryAccessibleInterface(teil<QCheckBox>(a, "chk_nachschaerfen"))
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(teil<QCheckBox>(a, "chk_nachschaerfen")->isChecked());
    QVERIFY(teil<QLabel>(a, "ziel_hinweis")->text() != HINWEIS_ALT);
  }

  // At the start size, in both languages, the longest status of a job and the longest
  // temperature note, with the time remaining beside it, are each shown whole: none is cut,
  // none covers another.
  void status_und_temperatur_lesbar_data() {
    QTest::addColumn<QString>("sprache");
    QTest::addColumn<QString>("status");
    for (const char* sprache : {"de", "en"}) {
      // Switches the global language so that T() builds each language's texts, then goes back to
      // German for the slots that follow.
      set_sprache(sprache);
      const std::string software = T("pipeline_software", {{"encoder", "libsvtav1"}});
      // Large sizes, a four-digit chunk number and a long model name make the texts long.
      const std::string texte[] = {
          T("st_skaliere", {{"b", 5120}, {"h", 2880}, {"pipeline", software}}),
          T("st_skaliere_cpu", {{"b", 5120}, {"h", 2880}}),
          T("st_haeppchen_ki", {{"nr", 1234}, {"faktor", 4}, {"modell", "realesrgan-x4plus-anime"}}),
      };
      for (const auto& text : texte)
        QTest::newRow((std::string(sprache) + ": " + text).c_str()) << sprache << q(text);
    }
    set_sprache("de");
  }
  void status_und_temperatur_lesbar() {
    QFETCH(QString, sprache);
    QFETCH(QString, status);
    // Built in the row's language at the start size, which the next lines check.
    Fenster f(true, sprache == "en" ? Sprache::en : Sprache::de);
    ZivivIrirezudApp& a = *f.app;
    a.root->show();
    QVERIFY(QTest::qWaitForWindowExposed(a.root));
    QCOMPARE(a.root->size(), QSize(680, 740));
    // QTRY waits for the posted status to be shown.
    a.status_setzen(status.toStdString());
    QTRY_COMPARE(teil<QLabel>(a, "status")->text(), status);
    teil<QLabel>(a, "temp_label")->setText(q(T("nvidia_smi_fehlt")));
    teil<QLabel>(a, "restzeit_label")->setText(q(T("restzeit", {{"zeit", "10:39:59"}})));
    // Lets the layout adapt to the new texts before measuring.
    QCoreApplication::processEvents();

    std::vector<QRect> flaechen;
    // Each label, in window coordinates, must lie within the window and be large enough for its
    // text; height is checked if it wraps, width otherwise. It must also not overlap any label
    // checked before it.
    for (const char* name : {"status", "restzeit_label", "temp_label"}) {
      const QLabel* l = teil<QLabel>(a, name);
      const QRect r(l->mapTo(a.root, QPoint(0, 0)), l->size());
      QVERIFY2(a.root->rect().contains(r), name);
      const int breite = l->fontMetrics().horizontalAdvance(l->text());
      if (l->wordWrap())
        QVERIFY2(l->height() >= l->heightForWidth(l->width()), name);
      else
        QVERIFY2(l->width() >= breite,
                 qPrintable(QString("%1: %2 < %3").arg(name).arg(l->width()).arg(breite)));
      for (const QRect& andere : flaechen) QVERIFY2(!r.intersects(andere), name);
      flaechen.push_back(r);
    }
  }

  // Qt's own texts follow the window's language, switched live with the rest: a question's
  // buttons read "Ja" and "Nein" in German.
  void qt_texte_in_der_sprache_des_fensters() {
    Fenster f;
    // A new message box on each call, so its buttons take whichever translation is active at that
    // moment; the ampersands mark shortcut letters.
    auto knoepfe = [] {
      QMessageBox box(QMessageBox::Question, "?", "?", QMessageBox::Yes | QMessageBox::No);
      return box.button(QMessageBox::Yes)->text() + " " + box.button(QMessageBox::No)->text();
    };
    QCOMPARE(knoepfe(), QString("&Ja &Nein"));
    f.app->sprache_umschalten();
    QCOMPARE(knoepfe(), QString("&Yes &No"));
    f.app->sprache_umschalten();
    QCOMPARE(knoepfe(), QString("&Ja &Nein"));
  }
};

// Creates the application object and runs every private slot, data rows included.
QTEST_MAIN(FensterTest)
#include "fenster_test.moc"
