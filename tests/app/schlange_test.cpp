// The window's queue: videos added by the open dialog, by a drop and by the command line; each
// entry's own settings; reorder and remove; a queue worked through with the stand-in tools,
// with a failure and with Cancel; the saved queue file across a restart, also a damaged one.
#include <QMimeData>
#include <QTreeWidget>
#include <QtTest>
#include <fstream>
#include <sstream>

#include "basis/plattform.h"
#include "clips.h"
#include "jobs/ki.h"
#include "jobs/ki_rest.h"
#include "jobs/warteschlange.h"
#include "kinder.h"
#include "shell/qt_text.h"
#include "testumgebung.h"
#include "tools/erfassung.h"
#include "tools/kindprozess.h"
#include "umgebung.h"

using namespace zivi;
using zivi::test::Fenster;
using zivi::test::FfmpegArt;
using zivi::test::teil;
namespace fs = std::filesystem;

namespace {

// The log once every posted line has arrived.
QString log(ZivivIrirezudApp& a) {
  QCoreApplication::processEvents();
  return teil<QPlainTextEdit>(a, "protokoll")->toPlainText();
}
// Every dialog shown so far, one a line.
std::string dialoge(const test::AntwortDialoge::Protokoll& p) {
  std::string alle;
  for (const auto& d : p.aufrufe) alle += d.art + ": " + d.titel + " | " + d.text + "\n";
  return alle;
}
QString status(ZivivIrirezudApp& a) { return teil<QLabel>(a, "status")->text(); }

// The entries' file names, in order.
QStringList namen(const ZivivIrirezudApp& a) {
  QStringList n;
  for (const auto& p : a.schlange()) n << app::q(pfad_text(p.eintrag.eingabe.filename()));
  return n;
}
// The list's rows as shown: "file | state".
QStringList zeilen(const ZivivIrirezudApp& a) {
  QStringList z;
  auto* liste = teil<QTreeWidget>(a, "schlange_liste");
  for (int i = 0; i < liste->topLevelItemCount(); ++i)
    z << liste->topLevelItem(i)->text(0) + " | " + liste->topLevelItem(i)->text(2);
  return z;
}

std::vector<EintragsZustand> zustaende(const ZivivIrirezudApp& a) {
  std::vector<EintragsZustand> z;
  for (const auto& p : a.schlange()) z.push_back(p.eintrag.zustand);
  return z;
}

// What the queue file holds now, read as the next start reads it.
std::vector<SchlangenEintrag> gespeichert(const ZivivIrirezudApp& a) {
  return warteschlange_laden(*a.schlangen_datei).eintraege;
}

bool bis_ende(ZivivIrirezudApp& a) {
  return QTest::qWaitFor(
      [&] {
        return !a.schlange_laeuft() && !a.auftrag().laeuft() &&
               teil<QPushButton>(a, "start_knopf")->isEnabled();
      },
      180000);
}

void ablegen(ZivivIrirezudApp& a, const std::vector<fs::path>& pfade) {
  QMimeData daten;
  QList<QUrl> urls;
  for (const auto& p : pfade) urls << QUrl::fromLocalFile(app::q(pfad_text(p)));
  daten.setUrls(urls);
  QDragEnterEvent hinein(QPoint(10, 10), Qt::CopyAction, &daten, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(a.root, &hinein);
  QVERIFY(hinein.isAccepted());
  QDropEvent ablage(QPointF(10, 10), Qt::CopyAction, &daten, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(a.root, &ablage);
  QVERIFY(ablage.isAccepted());
}

}  // namespace

class SchlangeTest : public QObject {
  Q_OBJECT

  QTemporaryDir clips_;
  QString ffprobe_;
  std::optional<test::Umgebung> echtes_ffmpeg_;

  fs::path clip(const char* name) const { return app::pfad(clips_.filePath(name)); }
  // A folder of its own with copies of the short clip under these names.
  fs::path ordner_mit(QTemporaryDir& ordner, const QStringList& namen) const {
    for (const QString& name : namen) QFile::copy(clips_.filePath("kurz.mp4"), ordner.filePath(name));
    return app::pfad(ordner.path());
  }
  std::unique_ptr<Fenster> fenster() const {
    return std::make_unique<Fenster>(true, Sprache::de, ffprobe_, echte_uhr(), FfmpegArt::standin);
  }

 private slots:
  void initTestCase() {
    auto ffmpeg = test::echtes_werkzeug("ffmpeg");
    auto ffprobe = test::echtes_werkzeug("ffprobe");
    if (!ffmpeg || !ffprobe) QSKIP("no real FFmpeg on this machine");
    ffprobe_ = app::pfad_text(*ffprobe);
    echtes_ffmpeg_.emplace("ZIVI_ECHTES_FFMPEG", ffmpeg->string());
    test::ClipArt klein = test::ClipArt().mit_dauer(0.4);
    klein.breite = 32;
    klein.hoehe = 24;
    test::clip_machen(clip("kurz.mp4"), klein);
    test::ClipArt lang = test::ClipArt().mit_dauer(30);
    lang.breite = 640;
    lang.hoehe = 360;
    test::clip_machen(clip("lang.mp4"), lang);
    std::ofstream(clip("notiz.mp4")) << "kein Video";
  }

  // One video is the window as it always was: the open command replaces it, no list. Several
  // from the dialog make the list; a drop adds files and a folder's videos by name; the same
  // video twice and a file that is no video are named in the log and left out.
  void hinzufuegen() {
    QTemporaryDir a_ordner, b_ordner;
    const fs::path a_dir = ordner_mit(a_ordner, {"eins.mp4", "zwei.mkv"});
    const fs::path b_dir = ordner_mit(b_ordner, {"c.mp4", "a.mp4", "b.MOV"});
    QFile::copy(clips_.filePath("notiz.mp4"), b_ordner.filePath("d.mp4"));
    auto f = fenster();
    ZivivIrirezudApp& a = *f->app;
    auto* teil_schlange = teil<QWidget>(a, "schlange_teil");

    for (const char* name : {"eins.mp4", "zwei.mkv"}) {
      f->dialoge_protokoll->datei_antworten.push_back(a_dir / name);
      teil<QPushButton>(a, "video_oeffnen_knopf")->click();
      QCOMPARE(namen(a), QStringList{name});
      QVERIFY(teil_schlange->isHidden());
      QCOMPARE(teil<QLabel>(a, "datei_label")->text(), QString(name));
    }

    f->dialoge_protokoll->mehrere_antworten.push_back({a_dir / "eins.mp4", a_dir / "zwei.mkv"});
    teil<QPushButton>(a, "video_oeffnen_knopf")->click();
    QCOMPARE(namen(a), (QStringList{"zwei.mkv", "eins.mp4"}));
    QVERIFY(!teil_schlange->isHidden());
    QVERIFY2(log(a).contains("Nicht hinzugefuegt, steht schon in der Warteschlange: " +
                             app::q(pfad_text(a_dir / "zwei.mkv"))),
             qPrintable(log(a)));

    ablegen(a, {b_dir, clip("notiz.mp4"), a_dir / "eins.mp4"});
    QCOMPARE(namen(a), (QStringList{"zwei.mkv", "eins.mp4", "a.mp4", "b.MOV", "c.mp4"}));
    for (const fs::path& nicht : {b_dir / "d.mp4", clip("notiz.mp4")})
      QVERIFY2(log(a).contains("Nicht hinzugefuegt, kein lesbares Video: " + app::q(pfad_text(nicht))),
               qPrintable(log(a)));
    QCOMPARE(log(a).count("steht schon in der Warteschlange"), 2);
    QCOMPARE(zeilen(a).value(2), QString("a.mp4 | wartet"));
    // Each entry writes beside its video, named as the save dialog proposes.
    QCOMPARE(a.schlange()[2].eintrag.ziel, b_dir / "a_upscaled_2160p.mp4");
    // Every change is in the file at once.
    QCOMPARE(gespeichert(a).size(), std::size_t{5});

    // The command line: several paths, relative to the current folder.
    auto g = fenster();
    const QString vorher = QDir::currentPath();
    const auto zurueck = qScopeGuard([&] { QDir::setCurrent(vorher); });
    QVERIFY(QDir::setCurrent(a_ordner.path()));
    g->app->videos_hinzufuegen({"zwei.mkv", "eins.mp4", "gibtsnicht.mp4"});
    QCOMPARE(namen(*g->app), (QStringList{"zwei.mkv", "eins.mp4"}));
    QCOMPARE(g->app->schlange()[0].eintrag.eingabe, a_dir / "zwei.mkv");
    QVERIFY2(log(*g->app).contains("kein lesbares Video: " + app::q(pfad_text(a_dir / "gibtsnicht.mp4"))),
             qPrintable(log(*g->app)));
    QVERIFY(g->dialoge_protokoll->aufrufe.empty());
  }

  // Each entry keeps the settings it was added with; selecting one shows them, a change goes to
  // the selected entries only, and its output name follows. Up, down, remove.
  void einstellungen_und_reihenfolge() {
    QTemporaryDir ordner;
    const fs::path dir = ordner_mit(ordner, {"a.mp4", "b.mp4", "c.mp4"});
    auto f = fenster();
    ZivivIrirezudApp& a = *f->app;
    auto* aufloesung = teil<QComboBox>(a, "aufloesung_box");
    aufloesung->setCurrentIndex(0);  // Full HD as they are added
    a.videos_hinzufuegen({dir / "a.mp4", dir / "b.mp4", dir / "c.mp4"});
    a.schlange_waehlen({1, 2});
    aufloesung->setCurrentIndex(3);  // 5K for the second and third
    QCOMPARE(a.schlange()[0].eintrag.ziel, dir / "a_upscaled_1080p.mp4");
    QCOMPARE(a.schlange()[2].eintrag.ziel, dir / "c_upscaled_2880p.mp4");

    a.schlange_waehlen({0});
    QCOMPARE(aufloesung->currentIndex(), 0);
    QCOMPARE(teil<QLabel>(a, "datei_label")->text(), QString("a.mp4"));
    QVERIFY(teil<QLabel>(a, "ziel_hinweis")->text().startsWith("Ausgabe: 1440 x 1080"));
    a.schlange_waehlen({1, 2});
    QCOMPARE(aufloesung->currentIndex(), 3);
    aufloesung->setCurrentIndex(1);
    teil<QCheckBox>(a, "chk_audio")->setChecked(false);
    QCOMPARE(a.schlange()[0].eintrag.ziel, dir / "a_upscaled_1080p.mp4");
    QVERIFY(a.schlange()[0].eintrag.audio_kopieren);
    for (std::size_t i : {1, 2}) {
      QCOMPARE(a.schlange()[i].eintrag.auswahl.aufloesung, std::string(AUFLOESUNGEN[1].de));
      QVERIFY(!a.schlange()[i].eintrag.audio_kopieren);
    }
    QCOMPARE(a.schlange()[1].eintrag.ziel, dir / "b_upscaled_1440p.mp4");
    QCOMPARE(gespeichert(a)[1].ziel, dir / "b_upscaled_1440p.mp4");

    // The selection moves as a block and stays selected; at the end nothing moves.
    teil<QPushButton>(a, "schlange_hoch_knopf")->click();
    QCOMPARE(namen(a), (QStringList{"b.mp4", "c.mp4", "a.mp4"}));
    teil<QPushButton>(a, "schlange_hoch_knopf")->click();
    QCOMPARE(namen(a), (QStringList{"b.mp4", "c.mp4", "a.mp4"}));
    a.schlange_waehlen({0});
    teil<QPushButton>(a, "schlange_runter_knopf")->click();
    teil<QPushButton>(a, "schlange_runter_knopf")->click();
    QCOMPARE(namen(a), (QStringList{"c.mp4", "a.mp4", "b.mp4"}));
    QCOMPARE(gespeichert(a)[2].eingabe, dir / "b.mp4");
    a.schlange_waehlen({0, 2});
    teil<QPushButton>(a, "schlange_entfernen_knopf")->click();
    QCOMPARE(namen(a), QStringList{"a.mp4"});
    // One entry left: the window as it always was.
    QVERIFY(teil<QWidget>(a, "schlange_teil")->isHidden());
    QCOMPARE(gespeichert(a).size(), std::size_t{1});
  }

  // Three entries, the second of which cannot be read by the time it runs: no question during
  // the run, the first and third done, the second failed with its reason; the queue file says
  // the same.
  void drei_mit_fehler() {
    QTemporaryDir ordner;
    const fs::path dir = ordner_mit(ordner, {"a.mp4", "b.mp4", "c.mp4"});
    auto f = fenster();
    ZivivIrirezudApp& a = *f->app;
    teil<QComboBox>(a, "aufloesung_box")->setCurrentIndex(0);
    a.videos_hinzufuegen({dir / "a.mp4", dir / "b.mp4", dir / "c.mp4"});
    std::ofstream(dir / "b.mp4", std::ios::trunc) << "zerstoert";
    f->dialoge_protokoll->aufrufe.clear();

    teil<QPushButton>(a, "start_knopf")->click();
    QVERIFY(a.schlange_laeuft());
    QVERIFY(!teil<QWidget>(a, "schlange_stand")->isHidden());
    QVERIFY(bis_ende(a));
    QVERIFY2(f->dialoge_protokoll->aufrufe.empty(), dialoge(*f->dialoge_protokoll).c_str());
    QCOMPARE(zustaende(a), (std::vector{EintragsZustand::fertig, EintragsZustand::fehlgeschlagen,
                                        EintragsZustand::fertig}));
    QVERIFY(fs::exists(dir / "a_upscaled_1080p.mp4") && fs::exists(dir / "c_upscaled_1080p.mp4"));
    QVERIFY(!fs::exists(dir / "b_upscaled_1080p.mp4"));
    const std::string grund = a.schlange()[1].eintrag.grund;
    QVERIFY(!grund.empty() && grund.find('\n') == std::string::npos);
    QVERIFY2(zeilen(a).value(1) == "b.mp4 | fehlgeschlagen: " + app::q(grund),
             qPrintable(zeilen(a).join('\n')));
    QVERIFY2(zeilen(a).value(0).startsWith("a.mp4 | fertig, ") && zeilen(a).value(0).endsWith(" MB"),
             qPrintable(zeilen(a).value(0)));
    QTRY_COMPARE(status(a), QString("Warteschlange beendet: 2 fertig, 1 fehlgeschlagen, 0 nicht bearbeitet"));
    // One log for the whole queue: each entry's heading and the failure's line.
    QCOMPARE(log(a).count("=== ["), 3);
    QVERIFY(log(a).contains("[2/3] b.mp4 fehlgeschlagen: " + app::q(grund)));
    const auto datei = gespeichert(a);
    QCOMPARE(datei[1].zustand, EintragsZustand::fehlgeschlagen);
    QCOMPARE(datei[2].zustand, EintragsZustand::fertig);
    QVERIFY(datei[2].groesse > 0);

    // Start again: nothing is waiting, nothing is redone.
    teil<QPushButton>(a, "start_knopf")->click();
    QCOMPARE(f->dialoge_protokoll->aufrufe.size(), std::size_t{1});
    QCOMPARE(f->dialoge_protokoll->aufrufe[0].text, std::string("In der Warteschlange wartet kein Video."));
  }

  // Cancel stops the running entry (cancelled) and asks whether the queue stops: yes leaves the
  // rest waiting, no goes on with it. An existing output is asked about once, before the run.
  void abbrechen_data() {
    QTest::addColumn<bool>("anhalten");
    QTest::newRow("Warteschlange anhalten") << true;
    QTest::newRow("weiter mit dem naechsten") << false;
  }
  void abbrechen() {
    QFETCH(bool, anhalten);
    QTemporaryDir ordner;
    const fs::path dir = ordner_mit(ordner, {"b.mp4"});
    QVERIFY(QFile::copy(clips_.filePath("lang.mp4"), ordner.filePath("a.mp4")));
    auto f = fenster();
    ZivivIrirezudApp& a = *f->app;
    teil<QComboBox>(a, "aufloesung_box")->setCurrentIndex(0);
    a.videos_hinzufuegen({dir / "a.mp4", dir / "b.mp4"});
    std::ofstream(dir / "b_upscaled_1080p.mp4") << "von frueher";
    f->dialoge_protokoll->aufrufe.clear();
    f->dialoge_protokoll->ja_nein_antworten = {true, anhalten};

    teil<QPushButton>(a, "start_knopf")->click();
    QCOMPARE(f->dialoge_protokoll->aufrufe.size(), std::size_t{1});
    QCOMPARE(f->dialoge_protokoll->aufrufe[0].titel, std::string("Zieldateien ersetzen?"));
    QVERIFY(QTest::qWaitFor([&] { return teil<QProgressBar>(a, "fortschritt")->value() > 0; }, 120000));
    QVERIFY(teil<QLabel>(a, "schlange_stand_label")->text().startsWith("Warteschlange: Video 1 von 2, "));
    QVERIFY(zeilen(a).value(0).startsWith("a.mp4 | laeuft, "));
    teil<QPushButton>(a, "stop_knopf")->click();
    QVERIFY(bis_ende(a));
    QCOMPARE(f->dialoge_protokoll->aufrufe.size(), std::size_t{2});
    QCOMPARE(f->dialoge_protokoll->aufrufe[1].titel, std::string("Warteschlange anhalten?"));
    QCOMPARE(zustaende(a), (std::vector{EintragsZustand::abgebrochen,
                                        anhalten ? EintragsZustand::wartet : EintragsZustand::fertig}));
    QVERIFY(!fs::exists(dir / "a_upscaled_1080p.mp4"));
    std::ifstream alt(dir / "b_upscaled_1080p.mp4");
    QCOMPARE(std::string(std::istreambuf_iterator<char>(alt), {}) == "von frueher", anhalten);
  }

  // The saved queue file as the next start finds it: a clear message in the log for what could
  // not be read, and the window with what could.
  void gespeicherte_datei_data() {
    QTest::addColumn<QString>("inhalt");  // {a} stands for the first video, {weg} for a gone one
    QTest::addColumn<QStringList>("namen");
    QTest::addColumn<QString>("meldung");
    SchlangenEintrag e;
    e.eingabe = "{a}";
    e.ziel = "/tmp/a_up.mp4";
    SchlangenEintrag weg = e;
    weg.eingabe = "{weg}";
    const QString zwei = app::q(warteschlange_als_text({e, weg}));
    QTest::newRow("Muell") << "\x01kaputt" << QStringList{}
                           << "wurde nicht geladen (keine lesbare Warteschlange)";
    QTest::newRow("neuere Version") << R"({"format":9,"eintraege":[]})" << QStringList{}
                                    << "von einer neueren Version des Programms (Format 9)";
    QTest::newRow("Video fehlt") << zwei << QStringList{"a.mp4"}
                                 << "gibt es nicht mehr; der Eintrag entfaellt.";
  }
  void gespeicherte_datei() {
    QFETCH(QString, inhalt);
    QFETCH(QStringList, namen);
    QFETCH(QString, meldung);
    QTemporaryDir ordner;
    const fs::path dir = ordner_mit(ordner, {"a.mp4"});
    auto f = fenster();
    ZivivIrirezudApp& a = *f->app;
    const fs::path datei = *a.schlangen_datei;
    fs::create_directories(datei.parent_path());
    std::ofstream(datei) << inhalt.replace("{a}", app::q(pfad_text(dir / "a.mp4")))
                                .replace("{weg}", app::q(pfad_text(dir / "weg.mp4")))
                                .toStdString();
    a.schlange_laden();
    QVERIFY2(log(a).contains(meldung), qPrintable(log(a)));
    QCOMPARE(::namen(a), namen);
    QVERIFY(f->dialoge_protokoll->aufrufe.empty());
    // A file that could not be read as a whole is kept aside, not overwritten by the next save.
    if (namen.isEmpty()) QVERIFY(fs::exists(fs::path(datei).concat(".unlesbar")));
  }

  // A queue file that cannot be written: named once in the log, the queue works on.
  void ordner_nicht_beschreibbar() {
    QTemporaryDir ordner;
    const fs::path dir = ordner_mit(ordner, {"a.mp4", "b.mp4", "c.mp4"});
    auto f = fenster();
    ZivivIrirezudApp& a = *f->app;
    std::ofstream(dir / "eine_datei") << "x";
    a.schlangen_datei = dir / "eine_datei" / "warteschlange.json";
    a.videos_hinzufuegen({dir / "a.mp4", dir / "b.mp4"});
    a.videos_hinzufuegen({dir / "c.mp4"});
    QCOMPARE(log(a).count("Die Warteschlange kann nicht gespeichert werden: " +
                          app::q(pfad_text(*a.schlangen_datei))),
             1);
    QCOMPARE(::namen(a).size(), 3);
  }

  // After a restart: the done entry is not redone; the AI entry that was running when the
  // program was killed is offered for resume and continues after its finished chunk.
  void neustart() {
    QTemporaryDir ordner;
    const fs::path dir = ordner_mit(ordner, {"a.mp4", "b.mp4"});
    auto f = fenster();
    ZivivIrirezudApp& a = *f->app;
    const QString resrgan = f->werkzeuge.pfad("pfad") + "/realesrgan-ncnn-vulkan";
    QVERIFY(QFile::link(ZIVI_STANDIN_BIN "/realesrgan-ncnn-vulkan", resrgan));
    a.realesrgan = app::pfad(resrgan);
    Auswahl ki;
    ki.methode = METHODEN[METHODE_KI].de;
    ki.aufloesung = AUFLOESUNGEN[0].de;
    SchlangenEintrag fertig;
    fertig.eingabe = dir / "a.mp4";
    fertig.ziel = dir / "a_upscaled_1080p.mp4";
    fertig.auswahl.aufloesung = AUFLOESUNGEN[0].de;
    fertig.zustand = EintragsZustand::fertig;
    std::ofstream(fertig.ziel) << "schon fertig";
    SchlangenEintrag laufend;
    laufend.eingabe = dir / "b.mp4";
    laufend.ziel = dir / "b_upscaled_1080p.mp4";
    laufend.auswahl = ki;
    laufend.zustand = EintragsZustand::laeuft;
    {
      // The command line with the same settings in chunks of 4 frames (10 frames: 4, 4, 2),
      // killed while Real-ESRGAN works on the second chunk, as the window would have been.
      test::Meldung meldung;
      QTemporaryDir zaehler;
      test::Umgebung protokoll("ZIVI_STANDIN_PROTOKOLL", zaehler.filePath("aufrufe.txt").toStdString());
      test::Umgebung toeten("ZIVI_STANDIN_TOETET_AUFRUFER", "2");
      test::Umgebung melden("ZIVI_STANDIN_MELDEN", meldung.pfad());
      auto kind = Kindprozess::starten({ZIVI_KLI_BIN, "--method", "ai", "--resolution", "fullhd",
                                        "--chunk-frames", "4", "--no-overlap", "--temp-guard", "off", "-o",
                                        laufend.ziel.string(), laufend.eingabe.string()});
      QVERIFY(kind->warten() != 0);
      QVERIFY(meldung.abwarten() && meldung.alle_weg());
    }
    fs::path rest;
    for (const auto& eintrag : fs::directory_iterator(dir))
      if (eintrag.path().filename().string().rfind(KI_TEMP_PRAEFIX, 0) == 0) rest = eintrag.path();
    QVERIFY(!rest.empty());
    QVERIFY(QTest::qWaitFor(
        [&] { return plattform::DateiSperre::nehmen(rest / KI_SPERRE_NAME, nullptr, false) != nullptr; },
        30000));

    QVERIFY(!warteschlange_speichern(*a.schlangen_datei, {fertig, laufend}));
    a.schlange_laden();
    QCOMPARE(zeilen(a), (QStringList{"a.mp4 | fertig, 0.0 MB", "b.mp4 | wartet (unterbrochen)"}));
    QCOMPARE(teil<QLabel>(a, "datei_label")->text(), QString("b.mp4"));
    QCOMPARE(teil<QComboBox>(a, "methode_box")->currentIndex(), 1);

    f->dialoge_protokoll->ja_nein_antworten.push_back(true);
    teil<QPushButton>(a, "start_knopf")->click();
    QVERIFY(bis_ende(a));
    QVERIFY(!f->dialoge_protokoll->aufrufe.empty());
    QCOMPARE(f->dialoge_protokoll->aufrufe[0].titel, std::string("Unterbrochenen Auftrag fortsetzen?"));
    QVERIFY2(log(a).contains("weiter mit Haeppchen 2 ab Bild 5"), qPrintable(log(a)));
    QCOMPARE(zustaende(a), (std::vector{EintragsZustand::fertig, EintragsZustand::fertig}));
    std::ifstream alt(fertig.ziel);
    QCOMPARE(std::string(std::istreambuf_iterator<char>(alt), {}), std::string("schon fertig"));
    // Every frame, once: the resumed output has the source's ten.
    Erfassung e =
        ausfuehren_und_erfassen({ffprobe_.toStdString(), "-v", "error", "-count_frames", "-show_entries",
                                 "stream=nb_read_frames,width", "-of", "csv=p=0", laufend.ziel.string()},
                                echte_uhr(), std::chrono::minutes(1));
    QCOMPARE(QString::fromStdString(e.ausgabe).trimmed(), QString("128,10"));
    QVERIFY(!fs::exists(rest));
  }
};

QTEST_MAIN(SchlangeTest)
#include "schlange_test.moc"
