// The open-video button with the real FFprobe and clips made by the real FFmpeg: file label,
// info line, hint line, a cancelled dialog, the file dialog's filter, and the zscale test
// through the application's FFmpeg and clock.
#include <QFileDialog>
#include <QListView>
#include <QScopeGuard>
#include <QtTest>
#include <chrono>

#include "clips.h"
#include "kinder.h"
#include "shell/qt_text.h"
#include "testumgebung.h"
#include "tools/quell_probe.h"
#include "umgebung.h"

using namespace zivi;
using zivi::test::Fenster;
using zivi::test::q;
using zivi::test::teil;
namespace fs = std::filesystem;

namespace {

bool schwarz(const QWidget* w) { return w->palette().color(QPalette::WindowText) == QColor("black"); }
bool grau(const QWidget* w) { return w->palette().color(QPalette::WindowText) == QColor("gray"); }

// The names that a file dialog shows in its folder view.
QStringList gezeigte_namen(const QFileDialog& dialog) {
  auto* ansicht = dialog.findChild<QListView*>(QStringLiteral("listView"));
  QStringList namen;
  if (!ansicht) return namen;
  for (int i = 0; i < ansicht->model()->rowCount(ansicht->rootIndex()); ++i)
    namen << ansicht->model()->index(i, 0, ansicht->rootIndex()).data().toString();
  namen.sort();
  return namen;
}

const char* const HINWEIS_ALT = "(vorher)";
const QString KOMISCHER_NAME = QString::fromUtf8("Mein \"Urlaub\" {2024} Gr\u00fc\u00dfe \u65e5\u672c.mkv");

}  // namespace

class QuelleTest : public QObject {
  Q_OBJECT

  QTemporaryDir clips_;
  QString ffprobe_;

  QString clip(const QString& name) const { return clips_.filePath(name); }

 private slots:
  // The clips are made once, before any window puts its own search path in place.
  void initTestCase() {
    auto ffprobe = test::echtes_werkzeug("ffprobe");
    if (!ffprobe || !test::echtes_werkzeug("ffmpeg")) QSKIP("no real FFmpeg on this machine");
    ffprobe_ = app::pfad_text(*ffprobe);
    test::ClipArt klar = test::ClipArt().mit_dauer(2);
    klar.breite = 640;
    klar.hoehe = 360;
    test::ClipArt zeilen = test::ClipArt().mit_interlaced();
    zeilen.breite = 640;
    zeilen.hoehe = 360;
    test::clip_machen(app::pfad(clip("klar.mp4")), klar);
    test::clip_machen(app::pfad(clip("zeilen.mkv")), zeilen);
    test::clip_machen(app::pfad(clip("ton.m4a")), test::ClipArt().mit_nur_audio());
    test::clip_machen(app::pfad(clip(KOMISCHER_NAME)));
  }

  void video_oeffnen_data() {
    QTest::addColumn<QString>("datei");
    QTest::addColumn<bool>("mit_ffprobe");
    QTest::addColumn<QString>("info");
    QTest::addColumn<QString>("hinweis_de");  // empty: no output line
    QTest::addColumn<QString>("hinweis_en");

    const QString ausgabe_de = "Ausgabe: 3840 x 2160 Pixel  |  Farbe: 10 Bit SDR";
    const QString ausgabe_en = "Output: 3840 x 2160 pixels  |  Color: 10-bit SDR";
    QTest::newRow("640x360") << "klar.mp4" << true
                             << "Quelle: 640 x 360 Pixel  |  Codec: h264  |  25.0 fps  |  Laenge: 0:02 min"
                             << ausgabe_de << ausgabe_en;
    QTest::newRow("interlaced")
        << "zeilen.mkv" << true
        << "Quelle: 640 x 360 Pixel  |  Codec: h264  |  25.0 fps  |  Laenge: 0:01 min  |  interlaced"
        << ausgabe_de << ausgabe_en;
    QTest::newRow("nur ton") << "ton.m4a" << true << "Video-Informationen konnten nicht gelesen werden."
                             << ""
                             << "";
    QTest::newRow("ohne ffprobe") << "klar.mp4" << false
                                  << "Video-Informationen konnten nicht gelesen werden."
                                  << ""
                                  << "";
    QTest::newRow("komischer name")
        << KOMISCHER_NAME << true
        << "Quelle: 160 x 120 Pixel  |  Codec: h264  |  25.0 fps  |  Laenge: 0:01 min"
        << "Ausgabe: 2880 x 2160 Pixel  |  Farbe: 10 Bit SDR"
        << "Output: 2880 x 2160 pixels  |  Color: 10-bit SDR";
  }

  void video_oeffnen() {
    QFETCH(QString, datei);
    QFETCH(bool, mit_ffprobe);
    QFETCH(QString, info);
    QFETCH(QString, hinweis_de);
    QFETCH(QString, hinweis_en);
    Fenster f(true, Sprache::de, mit_ffprobe ? ffprobe_ : QString());
    ZivivIrirezudApp& a = *f.app;
    QCOMPARE(a.ffprobe.has_value(), mit_ffprobe);
    const fs::path pfad = app::pfad(clip(datei));
    f.dialoge_protokoll->datei_antworten.push_back(pfad);
    teil<QLabel>(a, "ziel_hinweis")->setText(HINWEIS_ALT);

    teil<QPushButton>(a, "video_oeffnen_knopf")->click();

    QCOMPARE(f.dialoge_protokoll->aufrufe.size(), std::size_t{1});
    QCOMPARE(f.dialoge_protokoll->aufrufe[0].art, std::string("oeffnen"));
    QCOMPARE(f.dialoge_protokoll->aufrufe[0].titel, std::string("Video auswaehlen"));
    QCOMPARE(app::dateifilter(f.dialoge_protokoll->oeffnen_typen),
             QString("Videos (*.mp4 *.mkv *.avi *.mov *.wmv *.flv *.webm *.m4v *.mpg *.mpeg *.ts "
                     "*.m2ts *.vob *.3gp);;Alle Dateien (*)"));
    QCOMPARE(a.eingabe_datei, std::optional<fs::path>(pfad));
    QCOMPARE(teil<QLabel>(a, "datei_label")->text(), datei);
    QVERIFY(schwarz(teil<QLabel>(a, "datei_label")));
    QCOMPARE(teil<QLabel>(a, "info_label")->text(), info);
    QCOMPARE(a.quell_info.vollstaendig(), !hinweis_de.isEmpty());
    // The hint line was refreshed from the new record: its output line, or nothing without one.
    QCOMPARE(teil<QLabel>(a, "ziel_hinweis")->text().section('\n', 0, 0), hinweis_de);

    // The info line keeps its language across a toggle; the hint line follows it.
    a.sprache_umschalten();
    QCOMPARE(teil<QLabel>(a, "info_label")->text(), info);
    QCOMPARE(teil<QLabel>(a, "datei_label")->text(), datei);
    QCOMPARE(teil<QLabel>(a, "ziel_hinweis")->text().section('\n', 0, 0), hinweis_en);
  }

  void abgebrochener_dialog_aendert_nichts() {
    Fenster f(true, Sprache::de, ffprobe_);
    ZivivIrirezudApp& a = *f.app;
    teil<QLabel>(a, "ziel_hinweis")->setText(HINWEIS_ALT);
    teil<QPushButton>(a, "video_oeffnen_knopf")->click();  // no answer queued: the dialog is cancelled
    QCOMPARE(f.dialoge_protokoll->aufrufe.size(), std::size_t{1});
    QVERIFY(!a.eingabe_datei && a.quell_info.leer());
    QCOMPARE(teil<QLabel>(a, "datei_label")->text(), QString("Keine Datei ausgewaehlt"));
    QVERIFY(grau(teil<QLabel>(a, "datei_label")));
    QVERIFY(teil<QLabel>(a, "info_label")->text().isEmpty());
    QCOMPARE(teil<QLabel>(a, "ziel_hinweis")->text(), QString(HINWEIS_ALT));

    const fs::path pfad = app::pfad(clip("klar.mp4"));
    f.dialoge_protokoll->datei_antworten = {pfad, std::nullopt};
    teil<QPushButton>(a, "video_oeffnen_knopf")->click();
    const QString info = teil<QLabel>(a, "info_label")->text();
    QVERIFY(a.quell_info.vollstaendig());
    teil<QLabel>(a, "ziel_hinweis")->setText(HINWEIS_ALT);
    teil<QPushButton>(a, "video_oeffnen_knopf")->click();
    QCOMPARE(f.dialoge_protokoll->aufrufe.size(), std::size_t{3});
    QCOMPARE(a.eingabe_datei, std::optional<fs::path>(pfad));
    QCOMPARE(a.quell_info->breite, 640);
    QCOMPARE(teil<QLabel>(a, "datei_label")->text(), QString("klar.mp4"));
    QCOMPARE(teil<QLabel>(a, "info_label")->text(), info);
    QCOMPARE(teil<QLabel>(a, "ziel_hinweis")->text(), QString(HINWEIS_ALT));
  }

  // A video named on the command line: opened as the open command opens a chosen file, without
  // its dialog; a relative path is taken from the current folder. A path that names no file is
  // refused with a message and leaves the window as it was.
  void video_von_der_kommandozeile() {
    Fenster f(true, Sprache::de, ffprobe_);
    ZivivIrirezudApp& a = *f.app;
    const QString vorher = QDir::currentPath();
    const auto zurueck = qScopeGuard([&] { QDir::setCurrent(vorher); });
    QVERIFY(QDir::setCurrent(clips_.path()));

    for (const char* fehlt : {"gibtsnicht.mp4", "."}) {
      teil<QLabel>(a, "ziel_hinweis")->setText(HINWEIS_ALT);
      a.video_oeffnen(fehlt);
      QCOMPARE(f.dialoge_protokoll->aufrufe.size(), std::size_t{1});
      QCOMPARE(f.dialoge_protokoll->aufrufe[0].art, std::string("fehler"));
      QCOMPARE(test::q(f.dialoge_protokoll->aufrufe[0].text),
               "Diese Videodatei gibt es nicht:\n" + clips_.filePath(fehlt));
      f.dialoge_protokoll->aufrufe.clear();
      QVERIFY(!a.eingabe_datei && a.quell_info.leer());
      QCOMPARE(teil<QLabel>(a, "datei_label")->text(), QString("Keine Datei ausgewaehlt"));
      QVERIFY(teil<QLabel>(a, "info_label")->text().isEmpty());
      QCOMPARE(teil<QLabel>(a, "ziel_hinweis")->text(), QString(HINWEIS_ALT));
    }

    a.video_oeffnen("klar.mp4");
    QVERIFY(f.dialoge_protokoll->aufrufe.empty());
    QCOMPARE(a.eingabe_datei, std::optional<fs::path>(app::pfad(clip("klar.mp4"))));
    QCOMPARE(teil<QLabel>(a, "datei_label")->text(), QString("klar.mp4"));
    QVERIFY(schwarz(teil<QLabel>(a, "datei_label")));
    QCOMPARE(teil<QLabel>(a, "info_label")->text(),
             QString("Quelle: 640 x 360 Pixel  |  Codec: h264  |  25.0 fps  |  Laenge: 0:02 min"));
    QCOMPARE(teil<QLabel>(a, "ziel_hinweis")->text().section('\n', 0, 0),
             QString("Ausgabe: 3840 x 2160 Pixel  |  Farbe: 10 Bit SDR"));
  }

  // The rows of the open dialog as a Qt filter; with it a real file dialog shows only videos
  // in the first row and every file, also one without a dot, in the second.
  void dialogfilter_zeigt_alle_dateien() {
    set_sprache("de");
    const QString filter = app::dateifilter(video_dateitypen());
    QCOMPARE(filter, QString("Videos (*.mp4 *.mkv *.avi *.mov *.wmv *.flv *.webm *.m4v *.mpg *.mpeg *.ts "
                             "*.m2ts *.vob *.3gp);;Alle Dateien (*)"));

    QTemporaryDir ordner;
    for (const char* name : {"LIESMICH", "film.mkv", "notiz.txt"}) {
      QFile datei(ordner.filePath(name));
      QVERIFY(datei.open(QIODevice::WriteOnly));
    }
    QFileDialog dialog(nullptr, "Video auswaehlen", ordner.path(), filter);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    QCOMPARE(dialog.nameFilters().size(), 2);
    dialog.selectNameFilter(dialog.nameFilters()[0]);
    QTRY_COMPARE(gezeigte_namen(dialog), QStringList({"film.mkv"}));
    dialog.selectNameFilter(dialog.nameFilters()[1]);
    QTRY_COMPARE(gezeigte_namen(dialog), QStringList({"LIESMICH", "film.mkv", "notiz.txt"}));
  }

  // The zscale test runs the application's FFmpeg on the application's clock, once.
  void zscale_mit_ffmpeg_und_uhr_der_anwendung() {
    TestUhr uhr;
    Fenster f(true, Sprache::de, QString(), uhr);
    ZivivIrirezudApp& a = *f.app;
    // An FFmpeg whose filter list names zscale but never ends.
    test::Umgebung kind("ZIVI_TESTKIND", "out= ... zscale            V->V       Apply resizing\\n|haengen");
    a.ffmpeg = fs::path(test::testkind());
    const auto start = uhr.jetzt();
    QVERIFY(!a.zscale_verfuegbar());
    QCOMPARE(a._zscale_cache, std::optional<bool>(false));
    QVERIFY(uhr.jetzt() - start == std::chrono::seconds(15));
    QVERIFY(!a.zscale_verfuegbar());
    QVERIFY(uhr.jetzt() - start == std::chrono::seconds(15));
  }
};

QTEST_MAIN(QuelleTest)
#include "quelle_test.moc"
