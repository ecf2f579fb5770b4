// The one-frame comparison preview from the window: the real FFmpeg (through the FFmpeg
// stand-in) and the Real-ESRGAN stand-in make the stills; the comparison window, its images,
// titles and hint; its temporary folder; the failures, each ending on the failure path.
#include <QtTest>
#include <chrono>
#include <fstream>

#include "clips.h"
#include "kinder.h"
#include "shell/qt_text.h"
#include "shell/vergleichsfenster.h"
#include "testumgebung.h"
#include "umgebung.h"

using namespace zivi;
using zivi::test::Fenster;
using zivi::test::FfmpegArt;
using zivi::test::teil;
namespace fs = std::filesystem;

// Each test builds a fresh window through aufbau, and the clips made once in initTestCase stay in
// clips_ for the whole run. The preview is observed only through widgets found by object name, the
// log text, the status label and the folders left in the test's temporary folder.
class VorschauTest : public QObject {
  Q_OBJECT

  QTemporaryDir clips_;
  // Text path of the real FFprobe, passed to every window so its search path gets an ffprobe link.
  QString ffprobe_;
  std::optional<test::Umgebung> echtes_ffmpeg_;

  // Clip paths lie in clips_, so every test opens the same files made in initTestCase.
  fs::path clip(const QString& name) const { return app::pfad(clips_.filePath(name)); }

  // A window whose temporary files go to a folder of the test's own, its video opened; FFmpeg
  // is the stand-in, or the test child with `ffmpeg_aktionen` ("-": no FFmpeg at all; "kaputt":
  // a script that ends well and writes a file that is no image).
  struct Aufbau {
    // The declaration order matters. temp is built first, so its path exists when tmpdir sets
    // TMPDIR. Members are destroyed in reverse, so the window f goes while TMPDIR still points
    // into temp.
    QTemporaryDir temp;  // made before TMPDIR points into it
    // With TMPDIR here, both the preview folders and the window's own QTemporaryDir of tools are
    // created inside temp.
    test::Umgebung tmpdir{"TMPDIR", app::s(temp.path())};
    // Set only when FFmpeg is the test child; ZIVI_TESTKIND carries its actions for as long as the
    // Aufbau lives.
    std::optional<test::Umgebung> testkind;
    std::unique_ptr<Fenster> f;
    ZivivIrirezudApp& a() { return *f->app; }
    // The preview folders in the temporary folder (the test's tool folder lies there too).
    QStringList vorschau_ordner() const {
      // Only names matching upscale_vorschau_* count, so the tool folder and the ffmpeg-kaputt
      // script are ignored.
      return QDir(temp.path()).entryList({"upscale_vorschau_*"}, QDir::Dirs | QDir::NoDotAndDotDot);
    }
    bool temp_leer() const { return vorschau_ordner().isEmpty(); }
  };
  std::unique_ptr<Aufbau> aufbau(const QString& video, const QString& ffmpeg_aktionen = {},
                                 Uhr& uhr = echte_uhr()) {
    auto b = std::make_unique<Aufbau>();
    const bool standin = ffmpeg_aktionen.isEmpty();
    b->f = std::make_unique<Fenster>(standin, Sprache::de, ffprobe_, uhr, FfmpegArt::standin);
    if (ffmpeg_aktionen == "kaputt") {
      const fs::path skript = app::pfad(b->temp.filePath("ffmpeg-kaputt"));
      // The loop leaves the last argument in letztes, which is the output file. For "...
      // format=rgb24 {o}/roh.png" the script writes "kein Bild" into roh.png and ends with the
      // status of echo.
      std::ofstream(skript) << "#!/bin/sh\nfor a; do letztes=$a; done\necho kein Bild > \"$letztes\"\n";
      // owner_all makes the script executable for the owner.
      fs::permissions(skript, fs::perms::owner_all);
      b->a().ffmpeg = skript;
    } else if (!standin && ffmpeg_aktionen != "-") {
      b->testkind.emplace("ZIVI_TESTKIND", app::s(ffmpeg_aktionen));
      // The path is set after the window is built, so the encoder check in Fenster's constructor
      // never runs it.
      b->a().ffmpeg = test::testkind();
    }
    // Set on every window because Fenster's program folder holds no Real-ESRGAN.
    b->a().realesrgan = fs::path(ZIVI_STANDIN_BIN) / "realesrgan-ncnn-vulkan";
    // Consumed by the open dialog the next click shows, which is why fehlschlag expects that one
    // dialog call only.
    b->f->dialoge_protokoll->datei_antworten.push_back(clip(video));
    teil<QPushButton>(b->a(), "video_oeffnen_knopf")->click();
    return b;
  }
  static QList<app::VergleichsFenster*> vergleichsfenster(const ZivivIrirezudApp& a) {
    return a.root->findChildren<app::VergleichsFenster*>();
  }
  static QString protokoll(const ZivivIrirezudApp& a) {
    return teil<QPlainTextEdit>(a, "protokoll")->toPlainText();
  }
  static QString status(const ZivivIrirezudApp& a) { return teil<QLabel>(a, "status")->text(); }
  // Presses Preview and runs the event loop until the preview has ended with `ende` as status.
  static bool vorschau(ZivivIrirezudApp& a, const QString& ende) {
    auto* knopf = teil<QPushButton>(a, "vorschau_knopf");
    knopf->click();
    // A button still enabled right after the click means no preview started, for example without a
    // video.
    if (knopf->isEnabled()) return false;
    a.vorschau_starten();  // a second start while one computes does nothing
    // Waits up to 120 s. Both conditions must hold, so a status left over from an earlier step
    // cannot end the wait early.
    if (QTest::qWaitFor([&] { return knopf->isEnabled() && status(a) == ende; }, 120000)) return true;
    // On a time-out or another status, the status and log are printed to show why.
    qWarning("status %s, log:\n%s", qPrintable(status(a)), qPrintable(protokoll(a)));
    return false;
  }
  // Index 1 is the method whose preview title reads "KI x4 (realesrgan-x4plus)".
  static void methode_ki(ZivivIrirezudApp& a) { teil<QComboBox>(a, "methode_box")->setCurrentIndex(1); }

 private slots:
  void initTestCase() {
    auto ffmpeg = test::echtes_werkzeug("ffmpeg");
    auto ffprobe = test::echtes_werkzeug("ffprobe");
    // Without both real tools no still can be made, so every test of the class is skipped.
    if (!ffmpeg || !ffprobe) QSKIP("no real FFmpeg on this machine");
    ffprobe_ = app::pfad_text(*ffprobe);
    echtes_ffmpeg_.emplace("ZIVI_ECHTES_FFMPEG", ffmpeg->string());
    test::ClipArt art = test::ClipArt().mit_dauer(1);
    art.breite = 320;
    art.hoehe = 180;
    test::clip_machen(clip("klein.mp4"), art);
    // Same size as klein.mp4, but with the smpte2084 transfer, which makes the window add the SDR
    // hint.
    test::clip_machen(clip("pq.mp4"), test::ClipArt(art).mit_transfer("smpte2084"));
    test::clip_machen(clip("winzig.mp4"), test::ClipArt().mit_dauer(1));  // 160 x 120
    // Plain text with an .mp4 name, which the real FFmpeg rejects as invalid input.
    QFile kaputt(clips_.filePath("kaputt.mp4"));
    QVERIFY(kaputt.open(QIODevice::WriteOnly));
    kaputt.write("kein Video\n");
  }

  void fenster_data() {
    QTest::addColumn<QString>("video");
    QTest::addColumn<bool>("ki");
    QTest::addColumn<int>("aufloesung");
    QTest::addColumn<int>("vorverarbeitung");
    QTest::addColumn<QString>("titel_rechts");
    QTest::addColumn<QSize>("bild");
    QTest::addColumn<QString>("hinweis");
    const QString full_hd = "Ausschnitt in 100 % bei 1920 x 1080";
    QTest::newRow("klassisch") << "klein.mp4" << false << 0 << 0 << "Lanczos (gewaehlte Methode)"
                               << QSize(720, 440) << full_hd;
    QTest::newRow("KI") << "klein.mp4" << true << 2 << 0 << "KI x4 (realesrgan-x4plus)" << QSize(720, 440)
                        << "Ausschnitt in 100 % bei 1280 x 720";
    QTest::newRow("mit Vorverarbeitung")
        << "klein.mp4" << false << 0 << 2 << "Lanczos (gewaehlte Methode) + Vorverarbeitung"
        << QSize(720, 440) << full_hd;
    // 160 x 120 times 4 is 640 x 480. The crop min(iw,720) gives 640 and min(ih,440) gives 440, so
    // the images are 640 x 440.
    QTest::newRow("KI, Bild schmaler als der Ausschnitt")
        << "winzig.mp4" << true << 2 << 0 << "KI x4 (realesrgan-x4plus)" << QSize(640, 440)
        << "Ausschnitt in 100 % bei 640 x 480";
    QTest::newRow("HDR-Quelle") << "pq.mp4" << false << 0 << 0 << "Lanczos (gewaehlte Methode)"
                                << QSize(720, 440)
                                << full_hd + "  |  Darstellung in SDR - HDR zeigt erst das fertige Video";
  }
  void fenster() {
    QFETCH(QString, video);
    QFETCH(bool, ki);
    QFETCH(int, aufloesung);
    QFETCH(int, vorverarbeitung);
    QFETCH(QString, titel_rechts);
    QFETCH(QSize, bild);
    QFETCH(QString, hinweis);
    auto b = aufbau(video);
    ZivivIrirezudApp& a = b->a();
    if (ki) methode_ki(a);
    teil<QComboBox>(a, "aufloesung_box")->setCurrentIndex(aufloesung);
    teil<QComboBox>(a, "vorverarbeitung_box")->setCurrentIndex(vorverarbeitung);
    QVERIFY(vorschau(a, "Vorschau fertig."));

    QCOMPARE(vergleichsfenster(a).size(), 1);
    app::VergleichsFenster* w = vergleichsfenster(a).front();
    // The comparison window is a separate top-level window that does not block the main window.
    QVERIFY(w->isVisible() && w->isWindow() && !w->isModal());
    QCOMPARE(w->windowTitle(), QString("Vorschau - Direktvergleich (100 %)"));
    QCOMPARE(w->findChild<QLabel*>("vs_titel_links")->text(), QString("Einfach skaliert (bicubic)"));
    QCOMPARE(w->findChild<QLabel*>("vs_titel_rechts")->text(), titel_rechts);
    QCOMPARE(w->findChild<QLabel*>("vs_bild_links")->pixmap().size(), bild);
    QCOMPARE(w->findChild<QLabel*>("vs_bild_rechts")->pixmap().size(), bild);
    QCOMPARE(w->findChild<QLabel*>("vs_hinweis")->text(), hinweis);
    // A successful preview writes nothing to the log.
    QCOMPARE(protokoll(a), QString());

    const fs::path ordner = w->temp_ordner();
    QVERIFY(app::pfad_text(ordner.filename()).startsWith("upscale_vorschau_"));
    QCOMPARE(app::pfad_text(ordner.parent_path()), b->temp.path());
    for (const char* datei : {"roh.png", "links.png", "rechts.png"}) QVERIFY(fs::exists(ordner / datei));
    // ki.png exists only with the AI method, and roh_vor.png only with preprocessing on.
    QCOMPARE(fs::exists(ordner / "ki.png"), ki);
    QCOMPARE(fs::exists(ordner / "roh_vor.png"), vorverarbeitung != 0);
    // The QPointer turns null once the window object is deleted, which the wait below checks.
    QPointer<app::VergleichsFenster> zeiger(w);
    QVERIFY(w->close());
    // The folder is already gone when close returns, before the window object itself is deleted.
    QVERIFY(!fs::exists(ordner));
    QVERIFY(QTest::qWaitFor([&] { return zeiger.isNull(); }, 5000));
    QVERIFY(b->temp_leer());
  }

  // The command lines as the tools receive them: the middle of a 1-second clip, the filters of
  // the pipeline before the base filter, sharpening on the right only, the crop exactly, and
  // Real-ESRGAN on the preprocessed frame.
  void befehle_data() {
    QTest::addColumn<bool>("ki");
    QTest::addColumn<QStringList>("befehle");  // {ein} and {o} stand for the video and the folder
    // -ss 0.500 takes the frame in the middle of the 1-second clip.
    const QString still = "ffmpeg -y -hide_banner -v error ";
    const QString vor = "deblock=filter=weak:block=8,hqdn3d=1.5:1.5:3:3,";
    // The commas are escaped for the filter graph. The crop is centred and takes at most 720 x
    // 440, or less of a smaller image.
    const QString crop = "crop=min(iw\\,720):min(ih\\,440):(iw-min(iw\\,720))/2:(ih-min(ih\\,440))/2";
    const QStringList stills = {
        still + "-ss 0.500 -i {ein} -frames:v 1 -vf format=rgb24 {o}/roh.png",
        still + "-ss 0.500 -i {ein} -frames:v 1 -vf " + vor + "format=rgb24 {o}/roh_vor.png"};
    // The left image is made from the raw still with bicubic. The right one uses the preprocessed
    // still with lanczos, plus cas=0.35 from the sharpening box.
    QTest::newRow("klassisch")
        << false
        << stills + QStringList{
                        still + "-i {o}/roh.png -vf scale=1920:1080:flags=bicubic," + crop + " {o}/links.png",
                        still + "-i {o}/roh_vor.png -vf scale=1920:1080:flags=lanczos,cas=0.35," + crop +
                            " {o}/rechts.png"};
    // Real-ESRGAN works on roh_vor.png; its ki.png is then scaled down to 1280 x 720 on the right
    // only.
    QTest::newRow("KI")
        << true
        << stills + QStringList{
                        "realesrgan-ncnn-vulkan -i {o}/roh_vor.png -o {o}/ki.png -n realesrgan-x4plus "
                        "-s 4 -f png -g 0",
                        still + "-i {o}/roh.png -vf scale=1280:720:flags=bicubic," + crop + " {o}/links.png",
                        still + "-i {o}/ki.png -vf scale=1280:720:flags=lanczos,cas=0.35," + crop +
                            " {o}/rechts.png"};
  }
  void befehle() {
    QFETCH(bool, ki);
    QFETCH(QStringList, befehle);
    auto b = aufbau("klein.mp4");
    ZivivIrirezudApp& a = b->a();
    if (ki) methode_ki(a);
    // Index 2 gives 1280 x 720 for AI and index 0 gives 1920 x 1080 for classic, matching the
    // scale targets above.
    teil<QComboBox>(a, "aufloesung_box")->setCurrentIndex(ki ? 2 : 0);
    // Index 2 is the deblock and hqdn3d chain expected in vor.
    teil<QComboBox>(a, "vorverarbeitung_box")->setCurrentIndex(2);
    teil<QCheckBox>(a, "chk_nachschaerfen")->setChecked(true);
    QTemporaryDir dir;
    // Set only after the window is built, so the command file holds the preview's commands and
    // none from the encoder check.
    test::Umgebung aufrufe("ZIVI_STANDIN_PROTOKOLL", app::s(dir.filePath("aufrufe.txt")));
    QVERIFY(vorschau(a, "Vorschau fertig."));
    QCOMPARE(vergleichsfenster(a).size(), 1);
    QCOMPARE(vergleichsfenster(a).front()->findChild<QLabel*>("vs_titel_rechts")->text(),
             ki ? QString("KI x4 (realesrgan-x4plus) + Vorverarbeitung")
                : QString("Lanczos (gewaehlte Methode) + Vorverarbeitung"));
    QFile datei(dir.filePath("aufrufe.txt"));
    QVERIFY(datei.open(QIODevice::ReadOnly));
    // The folder name is known only after the run; it replaces {o} in the expected lines.
    const QString ordner = app::pfad_text(vergleichsfenster(a).front()->temp_ordner());
    befehle.replaceInStrings("{ein}", app::pfad_text(clip("klein.mp4"))).replaceInStrings("{o}", ordner);
    // The Real-ESRGAN stand-in runs the real FFmpeg itself, not through the FFmpeg stand-in.
    QCOMPARE(QString::fromUtf8(datei.readAll()).split('\n', Qt::SkipEmptyParts), befehle);
  }

  void kein_video() {
    auto b = std::make_unique<Fenster>(true, Sprache::de, ffprobe_, echte_uhr(), FfmpegArt::standin);
    teil<QPushButton>(*b->app, "vorschau_knopf")->click();
    // Without an opened video, the only dialog is the warning, and the button stays enabled.
    QCOMPARE(b->dialoge_protokoll->aufrufe.size(), std::size_t{1});
    QCOMPARE(b->dialoge_protokoll->aufrufe[0].art, std::string("warnung"));
    QCOMPARE(b->dialoge_protokoll->aufrufe[0].titel, std::string("Kein Video"));
    QCOMPARE(b->dialoge_protokoll->aufrufe[0].text, std::string("Bitte zuerst ein Video auswaehlen."));
    QVERIFY(teil<QPushButton>(*b->app, "vorschau_knopf")->isEnabled());
    // Lets queued events run before the status is read.
    QTest::qWait(0);
    QCOMPARE(status(*b->app), QString("Bereit."));
  }

  void fehlschlag_data() {
    QTest::addColumn<QString>("video");
    QTest::addColumn<bool>("ki");
    QTest::addColumn<QString>("ffmpeg_aktionen");  // empty: the stand-in; "-": none at all
    QTest::addColumn<QString>("resrgan_schalter");
    QTest::addColumn<QStringList>("enthalten");
    QTest::addColumn<QString>("ende");  // how the log ends
    const QString still = "\n[Vorschau] Einzelbild konnte nicht extrahiert werden.\n";
    QString fehler_zeilen;
    for (int i = 1; i <= 100; ++i) fehler_zeilen += QString("fehler %1\n").arg(i);

    QTest::newRow("Einzelbild: FFmpeg kann die Datei nicht lesen")
        << "kaputt.mp4" << false << ""
        << "" << QStringList{"kaputt.mp4: Invalid data found when processing input\n"} << "input\n\n" + still;
    QTest::newRow("Einzelbild: die letzten 400 Zeichen der Fehlerausgabe")
        << "klein.mp4" << false << "errzeilen=100|exit=1"
        << "" << QStringList{} << fehler_zeilen.right(400) + "\n" + still;
    QTest::newRow("kein FFmpeg") << "klein.mp4" << false << "-"
                                 << "" << QStringList{"[Vorschau] ", "ffmpeg"} << "\n";
    QTest::newRow("Real-ESRGAN endet mit 0 ohne ki.png")
        << "klein.mp4" << true << ""
        << "ZIVI_STANDIN_OHNE_AUSGABE" << QStringList{}
        << "\n[Vorschau] Real-ESRGAN-Vorschau fehlgeschlagen (Exit-Code 0):\n(keine Ausgabe)\n";
    QTest::newRow("Real-ESRGAN: Bibliothek fehlt")
        << "klein.mp4" << true << ""
        << "ZIVI_STANDIN_LADEFEHLER"
        << QStringList{"\n[Vorschau] Real-ESRGAN-Vorschau fehlgeschlagen (Exit-Code 127):\n",
                       "error while loading shared libraries: libvulkan.so.1",
                       "No such file or directory\n\nBibliotheks-Diagnose (Exit-Code 127"}
        << "\n";
    // FFmpeg says it succeeded and leaves no image (a time past the last frame): the still has
    // failed.
    QTest::newRow("Einzelbild fehlt trotz Exit-Code 0")
        << "klein.mp4" << false << "exit=0"
        << "" << QStringList{} << "\n[Vorschau] Einzelbild konnte nicht extrahiert werden.\n";
    // FFmpeg writes files that are no images: the window cannot load them.
    QTest::newRow("PNG nicht ladbar") << "klein.mp4" << false << "kaputt"
                                      << "" << QStringList{"\n[Vorschau] ", "/links.png: "} << "\n";
  }
  void fehlschlag() {
    QFETCH(QString, video);
    QFETCH(bool, ki);
    QFETCH(QString, ffmpeg_aktionen);
    QFETCH(QString, resrgan_schalter);
    QFETCH(QStringList, enthalten);
    QFETCH(QString, ende);
    std::optional<test::Umgebung> schalter;
    // Set before the window is built and kept for the whole test.
    if (!resrgan_schalter.isEmpty()) schalter.emplace(qPrintable(resrgan_schalter), "1");
    auto b = aufbau(video, ffmpeg_aktionen);
    ZivivIrirezudApp& a = b->a();
    if (ki) methode_ki(a);
    // Clears the lines from opening the video, so the count below sees exactly one failure line
    // from the preview.
    a.protokoll_leeren();
    QVERIFY(vorschau(a, "Vorschau fehlgeschlagen."));
    const QString log = protokoll(a);
    for (const QString& teil : enthalten) QVERIFY2(log.contains(teil), qPrintable(log));
    QVERIFY2(log.endsWith(ende), qPrintable(log));
    QCOMPARE(log.count("[Vorschau] "), 1);
    QVERIFY(vergleichsfenster(a).isEmpty());
    // The preview folder is removed on failure as well.
    QVERIFY(b->temp_leer());
    QVERIFY(b->f->dialoge_protokoll->aufrufe.size() == 1);  // the open dialog alone
  }

  // A still that outlives its time-out: the child has written error output by then, and that is
  // not used; the child is ended, the folder removed.
  void zeitueberschreitung() {
    test::Meldung meldung;
    TestUhr uhr;
    // The child writes "halb fertig" to its error output, gives the meldung action, then hangs.
    auto b = aufbau("klein.mp4",
                    "err=halb fertig\\n|" + QString::fromStdString(meldung.aktion()) + "|haengen", uhr);
    ZivivIrirezudApp& a = b->a();
    // Holds back the time-out until the child has reached the meldung step, so its error output
    // exists when the time-out comes.
    uhr.vor_ablauf([&](const Ereignis&) { meldung.abwarten(); });
    QVERIFY(vorschau(a, "Vorschau fehlgeschlagen."));
    // The log is only the time-out line, without the child's "halb fertig".
    QCOMPARE(protokoll(a), "\n[Vorschau] '" + app::pfad_text(*a.ffmpeg) + "' timed out after 120 seconds\n");
    QVERIFY(meldung.alle_weg());
    QVERIFY(b->temp_leer());
    QVERIFY(vergleichsfenster(a).isEmpty());
  }

  // Closing the main window with a comparison window open and a second preview computing: the
  // folder of each goes, and the preview's child is ended.
  void schliessen() {
    test::Meldung meldung;
    auto b = aufbau("klein.mp4");
    ZivivIrirezudApp& a = b->a();
    // Index 0 is Full HD with the classic method, so the first preview is quick.
    teil<QComboBox>(a, "aufloesung_box")->setCurrentIndex(0);
    QVERIFY(vorschau(a, "Vorschau fertig."));
    QCOMPARE(vergleichsfenster(a).size(), 1);
    test::Umgebung testkind("ZIVI_TESTKIND", meldung.aktion() + "|haengen");
    // Only the second preview uses the hanging test child; the first window stays open.
    a.ffmpeg = test::testkind();
    teil<QPushButton>(a, "vorschau_knopf")->click();
    QVERIFY(meldung.abwarten());
    // Two folders: one of the open comparison window and one of the preview still computing.
    QCOMPARE(b->vorschau_ordner().size(), 2);

    const auto anfang = std::chrono::steady_clock::now();
    b->f->root->close();
    b->f->app.reset();
    // Closing must not wait out the hanging child; the window is torn down in under 2 s.
    QVERIFY(std::chrono::steady_clock::now() - anfang < std::chrono::seconds(2));
    QVERIFY(meldung.alle_weg());
    QVERIFY(b->temp_leer());
  }
};

// QTEST_MAIN builds the application object these widget tests need and runs every private slot.
QTEST_MAIN(VorschauTest)
#include "vorschau_test.moc"
