// The self-test road: the program started with "--selbsttest" in a folder of its own, with the
// outside tools there or not; the message box through the dialog interface; and when a
// window counts as reachable.
#include <unistd.h>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include "basis/plattform.h"
#include "shell/selbsttest_meldung.h"
#include "testumgebung.h"

using namespace zivi;
using zivi::test::attrappe_anlegen;

namespace {

struct Lauf {
  int status = -1;
  QString ausgabe;
  QString fehler;
};

// A program folder with a copy of the program, optionally Real-ESRGAN below it, and a search
// path that holds FFmpeg or not.
class Aufbau {
 public:
  Aufbau(bool mit_ffmpeg, bool mit_realesrgan) {
    programm_ordner = dir_.filePath("programm");
    QDir().mkpath(programm_ordner);
    programm = programm_ordner + "/ZivivIrirezud";
    QVERIFY(QFile::copy(ZIVI_APP_EXE, programm));
    QFile(programm).setPermissions(QFile(ZIVI_APP_EXE).permissions());
    pfad_ordner = dir_.filePath("pfad");
    QDir().mkpath(pfad_ordner);
    if (mit_ffmpeg) attrappe_anlegen(pfad_ordner, "ffmpeg");
    if (mit_realesrgan) attrappe_anlegen(programm_ordner + "/realesrgan", "realesrgan-ncnn-vulkan");
    QDir().mkpath(dir_.filePath("daten"));
  }

  // Runs the program without any window system, so that the message box is skipped; or with
  // `display` named as the X display.
  Lauf starten(const QString& exe, const QStringList& argumente, const QString& display = {}) const {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* weg : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(weg);
    if (!display.isEmpty()) env.insert("DISPLAY", display);
    env.insert("PATH", pfad_ordner);
    env.insert("XDG_DATA_HOME", dir_.filePath("daten"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(exe, argumente);
    if (!p.waitForFinished(120000)) return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
  }

  QString datei(const QString& ordner) const {
    QFile f(ordner + "/selbsttest.txt");
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("<keine Datei>");
    return QString::fromUtf8(f.readAll());
  }

  QString dir(const QString& name) const { return dir_.filePath(name); }

  QString programm_ordner, programm, pfad_ordner;

 private:
  QTemporaryDir dir_;
};

QString bericht(const QString& ordner, const QString& ffmpeg, const QString& realesrgan) {
  return "Ondravik ZivivIrirezud 5.0\n"
         "  Programmordner: " +
         ordner + "\n  FFmpeg        : " + ffmpeg + "\n  Real-ESRGAN   : " + realesrgan;
}

// The report as the file holds it: the platform's line ends, one after the last line.
QString als_datei(QString text) {
  text += '\n';
  return text.replace("\n", test::q(plattform::zeilenende()));
}

}  // namespace

class SelbsttestTest : public QObject {
  Q_OBJECT

 private slots:
  void werkzeuge_data() {
    QTest::addColumn<bool>("mit_ffmpeg");
    QTest::addColumn<bool>("mit_realesrgan");
    QTest::addColumn<int>("status");
    QTest::newRow("beide gefunden") << true << true << 0;
    QTest::newRow("ffmpeg fehlt") << false << true << 1;
    QTest::newRow("real-esrgan fehlt") << true << false << 1;
    QTest::newRow("beide fehlen") << false << false << 1;
  }

  void werkzeuge() {
    QFETCH(bool, mit_ffmpeg);
    QFETCH(bool, mit_realesrgan);
    QFETCH(int, status);
    Aufbau a(mit_ffmpeg, mit_realesrgan);
    const Lauf lauf = a.starten(a.programm, {"--selbsttest"});
    const QString erwartet = bericht(
        a.programm_ordner, mit_ffmpeg ? a.pfad_ordner + "/ffmpeg" : "NICHT gefunden - bitte installieren",
        mit_realesrgan ? a.programm_ordner + "/realesrgan/realesrgan-ncnn-vulkan" : "NICHT gefunden");
    QCOMPARE(lauf.status, status);
    QCOMPARE(lauf.ausgabe, erwartet + "\n");
    QCOMPARE(a.datei(a.programm_ordner), als_datei(erwartet));
  }

  void sprachschalter_aendern_nichts() {
    // Both tools missing: the "NICHT gefunden" lines are where a translation would show.
    Aufbau a(false, false);
    const Lauf allein = a.starten(a.programm, {"--selbsttest"});
    QCOMPARE(allein.status, 1);
    const QStringList varianten[] = {
        {"--en", "--selbsttest"}, {"--selbsttest", "--de"}, {"--de", "video.mp4", "--selbsttest", "--en"}};
    for (const QStringList& argumente : varianten) {
      QFile::remove(a.programm_ordner + "/selbsttest.txt");
      const Lauf lauf = a.starten(a.programm, argumente);
      QCOMPARE(lauf.status, allein.status);
      QCOMPARE(lauf.ausgabe, allein.ausgabe);
      QCOMPARE(a.datei(a.programm_ordner), als_datei(allein.ausgabe.chopped(1)));
    }
  }

  // Where the program folder cannot be written (a program installed under /usr), the report
  // goes to the program's folder in the per-user data folder, and the program says so, on
  // standard output and in the box; where that cannot be written either, it says that too.
  void bericht_nicht_schreibbar_data() {
    QTest::addColumn<QString>("sperre");  // how the program folder refuses the file
    QTest::addColumn<bool>("daten_schreibbar");
    QTest::newRow("ordner schreibgeschuetzt") << "rechte" << true;
    QTest::newRow("berichtsname ist ein ordner") << "ordner" << true;
    QTest::newRow("datenordner auch nicht") << "ordner" << false;
  }

  void bericht_nicht_schreibbar() {
    QFETCH(QString, sperre);
    QFETCH(bool, daten_schreibbar);
    if (sperre == "rechte" && ::geteuid() == 0) QSKIP("root writes into read-only folders");
    // Both tools found: a diverted or failed write must not turn the status into 1.
    Aufbau a(true, true);
    const auto rechte_zurueck = qScopeGuard([&] {
      QFile(a.programm_ordner)
          .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    });
    if (sperre == "rechte")
      QVERIFY(QFile(a.programm_ordner).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    else
      QVERIFY(QDir().mkpath(a.programm_ordner + "/selbsttest.txt"));
    // A file where the program's data folder would have to be created.
    if (!daten_schreibbar) QVERIFY(QFile(a.dir("daten/ZivivIrirezud")).open(QIODevice::WriteOnly));
    const Lauf lauf = a.starten(a.programm, {"--selbsttest"});

    const QString erwartet = bericht(a.programm_ordner, a.pfad_ordner + "/ffmpeg",
                                     a.programm_ordner + "/realesrgan/realesrgan-ncnn-vulkan");
    const QString datenordner = a.dir("daten/ZivivIrirezud");
    const QString hinweis =
        daten_schreibbar
            ? "Programmordner nicht beschreibbar - Bericht gespeichert in: " + datenordner + "/selbsttest.txt"
            : "Bericht konnte nicht gespeichert werden (Programmordner und " + datenordner +
                  " nicht beschreibbar)";
    QCOMPARE(lauf.status, 0);
    QCOMPARE(lauf.ausgabe, erwartet + "\n" + hinweis + "\n");
    QCOMPARE(lauf.fehler, QString());
    QCOMPARE(a.datei(datenordner), daten_schreibbar ? als_datei(erwartet) : QString("<keine Datei>"));

    // The box names the place too, below the report.
    qputenv("PATH", a.pfad_ordner.toUtf8());
    qputenv("XDG_DATA_HOME", a.dir("daten").toUtf8());
    skript_ordner_setzen(a.programm_ordner.toStdString());
    test::AntwortDialoge dialoge;
    QCOMPARE(app::selbsttest_ausfuehren(a.programm.toStdString(), nullptr, &dialoge), 0);
    QCOMPARE(dialoge.protokoll()->aufrufe.size(), std::size_t{1});
    QCOMPARE(test::q(dialoge.protokoll()->aufrufe[0].text), erwartet + "\n\n" + hinweis);
    QCOMPARE(a.datei(a.programm_ordner), QString("<keine Datei>"));
  }

  // Reached through a link, the report names the real folder and goes there; Real-ESRGAN is
  // still looked for beside the link, in the unresolved program folder.
  void ueber_einen_link() {
    Aufbau a(true, false);
    const QString link_ordner = a.dir("verknuepfung");
    QDir().mkpath(link_ordner);
    QVERIFY(QFile::link(a.programm, link_ordner + "/ZivivIrirezud"));
    attrappe_anlegen(link_ordner + "/realesrgan", "realesrgan-ncnn-vulkan");
    const Lauf lauf = a.starten(link_ordner + "/ZivivIrirezud", {"--selbsttest"});
    const QString erwartet = bericht(a.programm_ordner, a.pfad_ordner + "/ffmpeg",
                                     link_ordner + "/realesrgan/realesrgan-ncnn-vulkan");
    QCOMPARE(lauf.status, 0);
    QCOMPARE(lauf.ausgabe, erwartet + "\n");
    QCOMPARE(a.datei(a.programm_ordner), als_datei(erwartet));
    QCOMPARE(a.datei(link_ordner), QString("<keine Datei>"));
  }

  void meldung_zeigt_den_bericht() {
    Aufbau a(true, true);
    qputenv("PATH", a.pfad_ordner.toUtf8());
    qputenv("XDG_DATA_HOME", a.dir("daten").toUtf8());
    skript_ordner_setzen(a.programm_ordner.toStdString());
    test::AntwortDialoge dialoge;
    const int status = app::selbsttest_ausfuehren(a.programm.toStdString(), nullptr, &dialoge);
    QCOMPARE(status, 0);
    const auto& aufrufe = dialoge.protokoll()->aufrufe;
    QCOMPARE(aufrufe.size(), std::size_t{1});
    QCOMPARE(aufrufe[0].art, std::string("info"));
    QCOMPARE(aufrufe[0].titel, std::string("Selbsttest"));
    QCOMPARE(test::q(aufrufe[0].text), bericht(a.programm_ordner, a.pfad_ordner + "/ffmpeg",
                                               a.programm_ordner + "/realesrgan/realesrgan-ncnn-vulkan"));
  }

  // A display that is named but not there: the report still comes out, in full and with its
  // status, and the box is skipped without a word. Qt's own options on the command line are
  // ignored like every other argument: "-platform minimal" would reach a window system that
  // needs none and wait for somebody to close the box.
  void ausgabe_ohne_leser() {
    // Standard output is a pipe whose reader has gone: the report still reaches the file and
    // the status is the report's, not a death by the broken pipe.
    Aufbau a(true, true);
    const QString skript = QStringLiteral(
        "cd \"$1\" && /usr/bin/mkfifo rohr && exec 5<>rohr 6>rohr && exec 5<&- && exec \"$0\" --selbsttest "
        ">&6");
    const Lauf lauf = a.starten("/bin/sh", {"-c", skript, a.programm, a.dir("")});
    QCOMPARE(lauf.status, 0);
    QCOMPARE(a.datei(a.programm_ordner),
             als_datei(bericht(a.programm_ordner, a.pfad_ordner + "/ffmpeg",
                               a.programm_ordner + "/realesrgan/realesrgan-ncnn-vulkan")));
  }

  void display_nicht_erreichbar_data() {
    QTest::addColumn<QStringList>("argumente");
    QTest::newRow("selbsttest") << QStringList{"--selbsttest"};
    QTest::newRow("mit qt-optionen") << QStringList{"-platform", "minimal", "--selbsttest", "-reverse"};
  }

  void display_nicht_erreichbar() {
    QFETCH(QStringList, argumente);
    // Both tools found, so the status 0 can only come from the report.
    Aufbau a(true, true);
    const Lauf lauf = a.starten(a.programm, argumente, ":4711");
    const QString erwartet = bericht(a.programm_ordner, a.pfad_ordner + "/ffmpeg",
                                     a.programm_ordner + "/realesrgan/realesrgan-ncnn-vulkan");
    QCOMPARE(lauf.status, 0);
    QCOMPARE(lauf.ausgabe, erwartet + "\n");
    QCOMPARE(a.datei(a.programm_ordner), als_datei(erwartet));
    QCOMPARE(lauf.fehler, QString());
  }

  void fenster_erreichbar_data() {
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("wayland");
    QTest::addColumn<QString>("qpa");
    QTest::addColumn<bool>("erreichbar");
    const QString nichts;  // a null text: the variable is not set
    QTest::newRow("x11") << ":0" << nichts << nichts << true;
    QTest::newRow("wayland") << nichts << "wayland-0" << nichts << true;
    QTest::newRow("offscreen") << nichts << nichts << "offscreen" << true;
    QTest::newRow("offscreen mit optionen") << nichts << nichts << "offscreen:fontengine=freetype" << true;
    QTest::newRow("xcb ohne display") << nichts << nichts << "xcb" << false;
    QTest::newRow("leeres display") << ""
                                    << "" << nichts << false;
    QTest::newRow("nichts") << nichts << nichts << nichts << false;
  }

  void fenster_erreichbar() {
    QFETCH(QString, display);
    QFETCH(QString, wayland);
    QFETCH(QString, qpa);
    QFETCH(bool, erreichbar);
    const QByteArray alt = qgetenv("QT_QPA_PLATFORM");
    const std::pair<const char*, QString> werte[] = {
        {"DISPLAY", display}, {"WAYLAND_DISPLAY", wayland}, {"QT_QPA_PLATFORM", qpa}};
    for (const auto& [name, wert] : werte) {
      if (wert.isNull())
        qunsetenv(name);
      else
        qputenv(name, wert.toUtf8());
    }
    const bool ergebnis = app::fenster_erreichbar();
    qputenv("QT_QPA_PLATFORM", alt);
    QCOMPARE(ergebnis, erreichbar);
  }
};

QTEST_MAIN(SelbsttestTest)
#include "selbsttest_test.moc"
