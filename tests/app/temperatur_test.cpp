// The temperature label of the main window: the one reading at start-up (which never holds up
// the window), the label's colours, and the watcher started from the window's settings.
#include <QtTest>
#include <fstream>

#include "kinder.h"
#include "schritt_uhr.h"
#include "testumgebung.h"
#include "tools/kindprozess.h"

using namespace zivi;
using namespace std::chrono_literals;
using zivi::test::q;

namespace {

QColor farbe(const QLabel* l) { return l->palette().color(QPalette::WindowText); }

// A search path with the nvidia-smi stand-in, and the window on `uhr`.
struct FensterMitNvidiaSmi {
  explicit FensterMitNvidiaSmi(Uhr& uhr) {
    QVERIFY(QFile::link(QString(ZIVI_STANDIN_BIN) + "/nvidia-smi", werkzeuge.pfad("pfad") + "/nvidia-smi"));
    set_sprache("de");
    root = std::make_unique<QWidget>();
    // No provisioning unit: nothing is ever downloaded.
    app = std::make_unique<ZivivIrirezudApp>(root.get(), std::make_unique<test::AntwortDialoge>(), uhr,
                                             ZivivIrirezudApp::RealesrganEinrichtung{});
    if (app->ffmpeg) app->encoder_pruefung_abwarten(echte_uhr());
  }
  ~FensterMitNvidiaSmi() {
    app.reset();
    root.reset();
  }
  test::Werkzeuge werkzeuge;
  std::unique_ptr<QWidget> root;
  std::unique_ptr<ZivivIrirezudApp> app;
};

}  // namespace

class TemperaturTest : public QObject {
  Q_OBJECT

 private slots:
  void eine_messung_beim_start() {
    qputenv("ZIVI_STANDIN_TEMPERATUR", "71");
    FensterMitNvidiaSmi f(echte_uhr());
    QVERIFY(f.app->nvidia_smi);
    QTRY_COMPARE(test::teil<QLabel>(*f.app, "temp_label")->text(), QString::fromUtf8("GPU: 71 \u00b0C"));
    QCOMPARE(farbe(test::teil<QLabel>(*f.app, "temp_label")), QColor("gray"));
    qunsetenv("ZIVI_STANDIN_TEMPERATUR");
  }

  void haengendes_nvidia_smi_haelt_das_fenster_nicht_auf() {
    // The clock never lets the query expire by itself: were the window waiting for it, it
    // would never be built.
    QTemporaryDir dir;
    const std::string haengt = dir.filePath("haengt").toStdString();
    QVERIFY(test::fifo_anlegen(haengt));
    qputenv("ZIVI_STANDIN_TEMPERATUR", "haengen");
    qputenv("ZIVI_STANDIN_MELDEN", QByteArray::fromStdString(haengt));
    test::SchrittUhr uhr;
    {
      FensterMitNvidiaSmi f(uhr);
      f.root->show();
      QCOMPARE(test::fifo_zeile(haengt), std::string("x"));
      QVERIFY(uhr.warten_auf_wartende(5s));
      QCoreApplication::processEvents();
      QVERIFY(test::teil<QLabel>(*f.app, "temp_label")->text().isEmpty());
      uhr.vorstellen(5s);  // the query gives up; closing the window waits for the thread
    }
    qunsetenv("ZIVI_STANDIN_TEMPERATUR");
    qunsetenv("ZIVI_STANDIN_MELDEN");
  }

  void farben_des_labels() {
    test::Fenster f;
    QLabel* l = test::teil<QLabel>(*f.app, "temp_label");
    const std::pair<TempFarbe, const char*> faelle[] = {
        {TempFarbe::orange, "orange"}, {TempFarbe::rot, "red"}, {TempFarbe::grau, "gray"}};
    for (auto [tf, name] : faelle) {
      const QColor vorher = farbe(l);
      f.app->temperatur_anzeigen("GPU: 80 \u00b0C", tf);
      QCOMPARE(farbe(l), vorher);  // posted: nothing has changed yet
      QCoreApplication::processEvents();
      QCOMPARE(l->text(), QString::fromUtf8("GPU: 80 \u00b0C"));
      QCOMPARE(farbe(l), QColor(name));
    }
  }

  void ohne_nvidia_smi_beim_jobstart_rot() {
    test::Fenster f;
    QVERIFY(!f.app->nvidia_smi);
    f.app->waechter_starten(TemperaturWerte{});
    QCoreApplication::processEvents();
    QCOMPARE(test::teil<QLabel>(*f.app, "temp_label")->text(),
             QString("nvidia-smi nicht gefunden - kein Temperaturschutz"));
    QCOMPARE(farbe(test::teil<QLabel>(*f.app, "temp_label")), QColor("red"));
    QVERIFY(!f.app->waechter.laeuft());
  }

  void waechter_nimmt_die_werte_des_starts() {
    // Pause limit 60 and resume value 58 read at the start: the resume mark is 55. 59 stays
    // running in orange, 60 suspends the child in the job's slot.
    QTemporaryDir dir;
    const QString skript = dir.filePath("messungen.txt");
    {
      std::ofstream aus(skript.toStdString());
      aus << "45\n59\n60\n";  // the first reading goes to the one-shot read at start-up
    }
    qputenv("ZIVI_STANDIN_TEMPERATUREN", skript.toUtf8());
    test::SchrittUhr uhr;
    FensterMitNvidiaSmi f(uhr);
    ZivivIrirezudApp& a = *f.app;
    QTRY_COMPARE(test::teil<QLabel>(a, "temp_label")->text(), QString::fromUtf8("GPU: 45 \u00b0C"));
    auto kind = Kindprozess::starten(test::testkind_befehl({"haengen"}));
    a.auftrag().prozess.setzen(kind);

    a.waechter_starten(TemperaturWerte{true, 60, 58});
    QVERIFY(uhr.warten_auf_wartende(3s));
    QTRY_COMPARE(test::teil<QLabel>(a, "temp_label")->text(), QString::fromUtf8("GPU: 59 \u00b0C"));
    QCOMPARE(farbe(test::teil<QLabel>(a, "temp_label")), QColor("orange"));
    QVERIFY(!kind->angehalten());
    uhr.vorstellen(3s);
    QVERIFY(uhr.warten_auf_wartende(3s));
    QVERIFY(kind->angehalten());
    QVERIFY(test::warten_bis_angehalten(kind->pid()));
    QTRY_VERIFY(test::teil<QPlainTextEdit>(a, "protokoll")
                    ->toPlainText()
                    .contains(QString::fromUtf8("(weiter unter 55 \u00b0C)")));

    // The window closes while the child is held: the watcher lets it go on.
    f.app.reset();
    QVERIFY(test::prozess_zustand(kind->pid())->zustand != 'T');
    qunsetenv("ZIVI_STANDIN_TEMPERATUREN");
  }
};

QTEST_MAIN(TemperaturTest)
#include "temperatur_test.moc"
