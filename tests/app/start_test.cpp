// The program's start: the start-up work (the temperature read, the encoder test, the
// provisioning of a missing Real-ESRGAN) waits for the window's first frame, then does all of it;
// the provisioning runs outside the window's process.
#include <signal.h>
#include <QtTest>
#include <optional>

#include "einrichtung_attrappe.h"
#include "kinder.h"
#include "testumgebung.h"
#include "tools/kindprozess.h"
#include "umgebung.h"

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

  // The program itself, from a folder of its own, with Real-ESRGAN missing: the start-up
  // provisioning runs in a child, which loads the download module (and tries an address that
  // refuses, three times); the window's process maps neither the module nor libcurl.
  void download_ausserhalb_des_fensterprozesses() {
    QTemporaryDir dir;
    const QString ordner = dir.filePath("programm");
    QVERIFY(QDir().mkpath(ordner) && QDir().mkpath(dir.filePath("leer")) &&
            QDir().mkpath(dir.filePath("tmp")));
    const QFileInfo exe(ZIVI_APP_EXE);
    for (const QString& name : {exe.fileName(), QStringLiteral("libzivi_laden.so")})
      QVERIFY(QFile::copy(exe.dir().filePath(name), ordner + "/" + name));

    std::shared_ptr<Kindprozess> fenster;
    {
      const std::string d = dir.path().toStdString();
      test::Umgebung qpa("QT_QPA_PLATFORM", "offscreen"), pfad("PATH", d + "/leer"),
          tmp("TMPDIR", d + "/tmp"), daten("XDG_DATA_HOME", d + "/daten"),
          konfig("XDG_CONFIG_HOME", d + "/konfig"),
          url("ZIVI_REALESRGAN_URL", "http://127.0.0.1:9/realesrgan.zip");
      fenster = Kindprozess::starten({(ordner + "/" + exe.fileName()).toStdString(), "--de"});
    }
    std::optional<int> helfer;
    const auto helfer_laedt = [&] {
      for (int kind : test::kinder_von(fenster->pid()))
        if (test::bildet_ab(kind, "libzivi_laden.so")) helfer = kind;
      return helfer.has_value();
    };
    QTRY_VERIFY_WITH_TIMEOUT(helfer_laedt(), 20000);
    QVERIFY(test::bildet_ab(fenster->pid(), "libQt6Widgets"));
    QVERIFY(!test::bildet_ab(fenster->pid(), "libzivi_laden.so"));
    QVERIFY(!test::bildet_ab(fenster->pid(), "libcurl"));
    QVERIFY(test::bildet_ab(*helfer, "libcurl"));
    fenster->beenden();
    // Its helper, left without the window, is ended here rather than after its last attempt.
    ::kill(*helfer, SIGKILL);
  }
};

QTEST_MAIN(StartTest)
#include "start_test.moc"
