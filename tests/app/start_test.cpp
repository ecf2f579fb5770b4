// The program's start: the start-up work (the temperature read, the encoder test, the
// provisioning of a missing Real-ESRGAN) waits for the window's first frame, then does all of it.
#include <QtTest>

#include "einrichtung_attrappe.h"
#include "testumgebung.h"

using namespace zivi;

class StartTest : public QObject {
  Q_OBJECT

 private slots:
  void arbeit_erst_nach_dem_ersten_bild() {
    qputenv("ZIVI_STANDIN_TEMPERATUR", "71");
    test::Werkzeuge werkzeuge(true, {}, test::FfmpegArt::attrappe, true);
    test::EinrichtungAttrappe einrichtung;
    set_sprache("de");
    auto root = std::make_unique<QWidget>();
    auto app = std::make_unique<ZivivIrirezudApp>(root.get(), std::make_unique<test::AntwortDialoge>(),
                                                  echte_uhr(), einrichtung.funktion(),
                                                  ZivivIrirezudApp::StartArbeit::nach_erstem_bild);
    QVERIFY(app->nvidia_smi && app->ffmpeg && !app->realesrgan);
    QLabel* temperatur = test::teil<QLabel>(*app, "temp_label");

    // Turns of the event loop without a frame start nothing.
    QTest::qWait(50);
    QVERIFY(!app->start_arbeit_begonnen());
    QVERIFY(!app->encoder_faehigkeiten());
    QCOMPARE(einrichtung.aufrufe(), 0);
    QVERIFY(temperatur->text().isEmpty());

    root->show();
    QVERIFY(QTest::qWaitForWindowExposed(root.get()));
    QTRY_VERIFY(app->start_arbeit_begonnen());
    app->encoder_pruefung_abwarten(echte_uhr());
    QVERIFY(app->encoder_faehigkeiten());
    QTRY_COMPARE(temperatur->text(), QString::fromUtf8("GPU: 71 \u00b0C"));
    QTRY_COMPARE(einrichtung.aufrufe(), 1);

    app.reset();
    root.reset();
    qunsetenv("ZIVI_STANDIN_TEMPERATUR");
  }
};

QTEST_MAIN(StartTest)
#include "start_test.moc"
