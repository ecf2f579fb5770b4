// An AI job from the window, end to end: the stand-ins for FFmpeg with NVENC and for
// Real-ESRGAN on the search path, clips made and outputs probed by the real FFmpeg. The start's
// gate and disk question, a whole job, a failing tool, cancel.
#include <QtTest>
#include <chrono>

#include "basis/plattform.h"
#include "clips.h"
#include "jobs/ki.h"
#include "jobs/ki_rest.h"
#include "kinder.h"
#include "shell/qt_text.h"
#include "testumgebung.h"
#include "tools/erfassung.h"
#include "tools/kindprozess.h"
#include "umgebung.h"

using namespace zivi;
using zivi::test::FfmpegArt;
using zivi::test::teil;
namespace fs = std::filesystem;

namespace {

// A window whose search path holds the FFmpeg stand-in, the real FFprobe and the Real-ESRGAN
// stand-in, so that the tool is found when the window is built.
struct KiFenster {
  explicit KiFenster(const QString& ffprobe) : werkzeuge(true, ffprobe, FfmpegArt::standin) {
    QFile::link(ZIVI_STANDIN_BIN "/realesrgan-ncnn-vulkan",
                werkzeuge.pfad("pfad") + "/realesrgan-ncnn-vulkan");
    set_sprache("de");
    root = std::make_unique<QWidget>();
    auto d = std::make_unique<test::AntwortDialoge>();
    dialoge = d->protokoll();
    // No provisioning unit: nothing is ever downloaded.
    app = std::make_unique<ZivivIrirezudApp>(root.get(), std::move(d), echte_uhr(),
                                             ZivivIrirezudApp::RealesrganEinrichtung{});
    if (app->ffmpeg) app->encoder_pruefung_abwarten(echte_uhr());
    // Real-ESRGAN is asked for its cards on a thread of its own as well.
    if (app->realesrgan) QVERIFY(QTest::qWaitFor([this] { return app->karten_erfragt(); }, 30000));
  }
  ~KiFenster() {
    app.reset();
    root.reset();
  }
  test::Werkzeuge werkzeuge;
  std::unique_ptr<QWidget> root;
  std::unique_ptr<ZivivIrirezudApp> app;
  std::shared_ptr<test::AntwortDialoge::Protokoll> dialoge;
};

// The streams: "video|width|height|duration|frames", "audio|duration|frames".
QStringList probe(const QString& ffprobe, const fs::path& datei) {
  Erfassung e = ausfuehren_und_erfassen(
      {ffprobe.toStdString(), "-v", "error", "-count_frames", "-show_entries",
       "stream=codec_type,width,height,nb_read_frames,duration", "-of", "compact=p=0:nk=1", datei.string()},
      echte_uhr(), std::chrono::minutes(1));
  return QString::fromStdString(e.ausgabe).split('\n', Qt::SkipEmptyParts);
}

}  // namespace

class KiAuftragTest : public QObject {
  Q_OBJECT

  QTemporaryDir clips_;
  QString ffprobe_;
  std::optional<test::Umgebung> echtes_ffmpeg_;

  fs::path clip(const char* name) const { return app::pfad(clips_.filePath(name)); }

  std::unique_ptr<KiFenster> fenster(const char* video) {
    auto f = std::make_unique<KiFenster>(ffprobe_);
    f->dialoge->datei_antworten.push_back(clip(video));
    teil<QPushButton>(*f->app, "video_oeffnen_knopf")->click();
    teil<QComboBox>(*f->app, "methode_box")->setCurrentIndex(1);
    teil<QComboBox>(*f->app, "aufloesung_box")->setCurrentIndex(0);  // Full HD: factor 4, 128 x 96
    return f;
  }
  static bool bis_leerlauf(ZivivIrirezudApp& a) {
    return QTest::qWaitFor(
        [&] {
          return !a.auftrag().laeuft() && teil<QPushButton>(a, "start_knopf")->isEnabled() &&
                 !teil<QPushButton>(a, "stop_knopf")->isEnabled();
        },
        120000);
  }
  static QString log(ZivivIrirezudApp& a) { return teil<QPlainTextEdit>(a, "protokoll")->toPlainText(); }
  static QString status(ZivivIrirezudApp& a) { return teil<QLabel>(a, "status")->text(); }

 private slots:
  void initTestCase() {
    auto ffmpeg = test::echtes_werkzeug("ffmpeg");
    auto ffprobe = test::echtes_werkzeug("ffprobe");
    if (!ffmpeg || !ffprobe) QSKIP("no real FFmpeg on this machine");
    ffprobe_ = app::pfad_text(*ffprobe);
    echtes_ffmpeg_.emplace("ZIVI_ECHTES_FFMPEG", ffmpeg->string());
    test::ClipArt art = test::ClipArt().mit_dauer(0.4);
    art.breite = 32;
    art.hoehe = 24;
    test::clip_machen(clip("ton.mp4"), test::ClipArt(art).mit_audio());
    test::clip_machen(clip("stumm.mp4"), art);
  }

  // Whole jobs, and jobs whose Real-ESRGAN fails the ways the real tool fails.
  void ablauf_data() {
    QTest::addColumn<QString>("video");
    QTest::addColumn<QString>("ordner");    // the output's folder
    QTest::addColumn<QString>("schalter");  // a switch of the Real-ESRGAN stand-in
    QTest::addColumn<QStringList>("im_log");
    QTest::addColumn<QStringList>("stroeme");  // "" when the job fails
    QTest::newRow("kurzer Clip mit Ton")
        << "ton.mp4"
        << "aus"
        << "" << QStringList{"Farbmodus: sdr10  |  Haeppchen zu 2000 Bildern (ca. 10 gesamt)"}
        << QStringList{"video|128|96|0.400000|10", "audio|0.4"};
    QTest::newRow("ohne Ton, Ordner mit Anfuehrungszeichen und Umlaut")
        << "stumm.mp4" << QString::fromUtf8("Sommer's \xc3\x84nde") << "" << QStringList{}
        << QStringList{"video|128|96|0.400000|10"};
    QTest::newRow("Ladefehler") << "ton.mp4"
                                << "aus"
                                << "ZIVI_STANDIN_LADEFEHLER"
                                << QStringList{"Real-ESRGAN mit Exit-Code 127 beendet.",
                                               "error while loading shared libraries",
                                               test::q(T("diag_kopf")).trimmed()}
                                << QStringList{};
    QTest::newRow("Status 0 ohne Bilder")
        << "ton.mp4"
        << "aus"
        << "ZIVI_STANDIN_OHNE_AUSGABE" << QStringList{"Nur 0 von 10 Bildern hochskaliert."} << QStringList{};
  }
  void ablauf() {
    QFETCH(QString, video);
    QFETCH(QString, ordner);
    QFETCH(QString, schalter);
    QFETCH(QStringList, im_log);
    QFETCH(QStringList, stroeme);
    std::optional<test::Umgebung> umschalten;
    if (!schalter.isEmpty()) umschalten.emplace(schalter.toUtf8().constData(), "1");
    auto f = fenster(video.toUtf8().constData());
    ZivivIrirezudApp& a = *f->app;
    QVERIFY(a.realesrgan);
    QTemporaryDir ausgabe;
    QVERIFY(QDir().mkpath(ausgabe.filePath(ordner)));
    const fs::path aus = app::pfad(ausgabe.filePath(ordner + "/ergebnis.mp4"));
    f->dialoge->speichern_antworten.push_back(aus);

    teil<QPushButton>(a, "start_knopf")->click();
    QVERIFY(bis_leerlauf(a));
    // A small source asks nothing about the disk.
    QCOMPARE(f->dialoge->aufrufe[1].art, std::string("speichern"));
    for (const QString& zeile : im_log) QVERIFY2(log(a).contains(zeile), qPrintable(zeile + "\n" + log(a)));
    QVERIFY(!fs::exists(ki_temp_ordner(aus)));
    const auto& letzte = f->dialoge->aufrufe.back();
    if (stroeme.isEmpty()) {
      QCOMPARE(letzte.art, std::string("fehler"));
      QCOMPARE(status(a), QString("Fehler - Details siehe Protokoll unten."));
      return;
    }
    QCOMPARE(letzte.art, std::string("info"));
    QVERIFY2(status(a).startsWith("Fertig! 128 x 96, "), qPrintable(status(a)));
    QCOMPARE(teil<QProgressBar>(a, "fortschritt")->value(), 100);
    QStringList ist = probe(ffprobe_, aus);
    // The sound lasts as long as the source's, within one frame.
    if (ist.size() == 2) {
      const double dauer = ist[1].section('|', 1, 1).toDouble();
      QVERIFY2(std::abs(dauer - 0.4) <= 0.04, qPrintable(ist[1]));
      ist[1] = "audio|0.4";
    }
    QCOMPARE(ist, stroeme);
  }

  // Real-ESRGAN's cards: with two, the temperature row offers them by name and the job runs on
  // the chosen one; with one, nothing is offered and the tools choose.
  void karten() {
    QTemporaryDir ausgabe;
    const QString aufrufe = ausgabe.filePath("aufrufe.txt");
    test::Umgebung protokoll("ZIVI_STANDIN_PROTOKOLL", aufrufe.toStdString());
    {
      test::Umgebung karten("ZIVI_STANDIN_KARTEN", "Intel(R) UHD Graphics 770;AMD Radeon RX 7900 XTX");
      auto f = fenster("ton.mp4");
      ZivivIrirezudApp& a = *f->app;
      QVERIFY(a.karten_erfragt());
      auto* box = teil<QComboBox>(a, "karten_box");
      QVERIFY(box->isVisibleTo(f->root.get()));
      QVERIFY(teil<QLabel>(a, "lbl_karte")->isVisibleTo(f->root.get()));
      QCOMPARE(box->count(), 2);
      QCOMPARE(box->itemText(0), QString("0: Intel(R) UHD Graphics 770"));
      QCOMPARE(box->itemText(1), QString("1: AMD Radeon RX 7900 XTX"));
      QCOMPARE(a.gewaehlte_karte(), 0);
      box->setCurrentIndex(1);
      QCOMPARE(a.gewaehlte_karte(), 1);

      f->dialoge->speichern_antworten.push_back(app::pfad(ausgabe.filePath("ergebnis.mp4")));
      teil<QPushButton>(a, "start_knopf")->click();
      QVERIFY(bis_leerlauf(a));
      QVERIFY2(status(a).startsWith("Fertig! 128 x 96, "), qPrintable(status(a) + "\n" + log(a)));
      QFile datei(aufrufe);
      QVERIFY(datei.open(QIODevice::ReadOnly));
      int laeufe = 0;
      for (const QString& zeile : QString::fromUtf8(datei.readAll()).split('\n'))
        if (zeile.startsWith("realesrgan-ncnn-vulkan ")) {
          ++laeufe;
          QVERIFY2(zeile.contains(" -g 1 ") || zeile.endsWith(" -g 1"), qPrintable(zeile));
        }
      QVERIFY(laeufe >= 1);
    }
    {
      test::Umgebung karten("ZIVI_STANDIN_KARTEN", "AMD Radeon RX 7900 XTX");
      KiFenster f(ffprobe_);
      QVERIFY(f.app->karten_erfragt());
      QVERIFY(!teil<QComboBox>(*f.app, "karten_box")->isVisibleTo(f.root.get()));
      QCOMPARE(f.app->gewaehlte_karte(), -1);
      // The log, which opening a video clears, names what was found.
      QTRY_VERIFY2(log(*f.app).contains("Grafikkarten (Real-ESRGAN): 0: AMD Radeon RX 7900 XTX"),
                   qPrintable(log(*f.app)));
    }
  }

  // A job that a killed run left behind beside the output: the window asks. Yes continues it
  // with that folder's chunk length; no starts afresh and leaves the folder where it is.
  void fortsetzen_data() {
    QTest::addColumn<bool>("ja");
    QTest::newRow("ja") << true;
    QTest::newRow("nein") << false;
  }
  void fortsetzen() {
    QFETCH(bool, ja);
    auto f = fenster("ton.mp4");
    ZivivIrirezudApp& a = *f->app;
    QTemporaryDir ausgabe;
    const fs::path aus = app::pfad(ausgabe.filePath("ergebnis.mp4"));
    {
      // The command-line runner with the window's settings in chunks of 4 frames (10 frames:
      // 4, 4, 2), killed while Real-ESRGAN works on the second chunk: one step after the other,
      // so that the first chunk's segment is surely recorded by then.
      test::Meldung meldung;
      test::Umgebung protokoll("ZIVI_STANDIN_PROTOKOLL", ausgabe.filePath("aufrufe.txt").toStdString());
      test::Umgebung toeten("ZIVI_STANDIN_TOETET_AUFRUFER", "2");
      test::Umgebung melden("ZIVI_STANDIN_MELDEN", meldung.pfad());
      auto kind = Kindprozess::starten({ZIVI_KLI_BIN, "--method", "ai", "--resolution", "fullhd",
                                        "--chunk-frames", "4", "--no-overlap", "--temp-guard", "off", "-o",
                                        aus.string(), clip("ton.mp4").string()});
      QVERIFY(kind->warten() != 0);
      // Its Real-ESRGAN, too, has gone (it held the folder as long as it ran).
      QVERIFY(meldung.abwarten() && meldung.alle_weg());
    }
    std::vector<fs::path> reste;
    for (const auto& eintrag : fs::directory_iterator(app::pfad(ausgabe.path())))
      if (eintrag.path().filename().string().rfind(KI_TEMP_PRAEFIX, 0) == 0) reste.push_back(eintrag.path());
    QCOMPARE(reste.size(), std::size_t{1});
    const fs::path rest = reste[0];
    // Every tool of the killed run has ended (besides its Real-ESRGAN, whatever it started may
    // still be on its way out): only then is the folder free to be asked about.
    QVERIFY(QTest::qWaitFor(
        [&] { return plattform::DateiSperre::nehmen(rest / KI_SPERRE_NAME, nullptr, false) != nullptr; },
        30000));

    f->dialoge->speichern_antworten.push_back(aus);
    f->dialoge->ja_nein_antworten.push_back(ja);
    teil<QPushButton>(a, "start_knopf")->click();
    QVERIFY(bis_leerlauf(a));
    std::string dialoge;
    for (const auto& d : f->dialoge->aufrufe) dialoge += d.art + ": " + d.titel + " | " + d.text + "\n";
    QVERIFY2(f->dialoge->aufrufe.size() > 2, dialoge.c_str());
    dialoge += log(a).toStdString();
    QVERIFY2(f->dialoge->aufrufe[2].art == "ja_nein", dialoge.c_str());
    QCOMPARE(f->dialoge->aufrufe[2].titel, std::string("Unterbrochenen Auftrag fortsetzen?"));
    QVERIFY(f->dialoge->aufrufe[2].text.find(
                rest.string() + "\n\n1 Segmente (4 Bilder) sind schon fertig.") != std::string::npos);
    QCOMPARE(f->dialoge->aufrufe.back().art, std::string("info"));
    const QString erwartet =
        ja ? QString::fromStdString(
                 "Fortsetzung in " + rest.string() +
                 ": 1 Segmente (4 Bilder) sind in Ordnung, weiter mit Haeppchen 2 ab Bild 5.")
           : QString::fromStdString("Zwischenordner bleibt liegen: " + rest.string() +
                                    " (nicht fortgesetzt; der Auftrag beginnt von vorn)");
    QVERIFY2(log(a).contains(erwartet), qPrintable(log(a)));
    QVERIFY2(log(a).contains(ja ? "Haeppchen zu 4 Bildern" : "Haeppchen zu 2000 Bildern"),
             qPrintable(log(a)));
    QCOMPARE(probe(ffprobe_, aus).value(0), QString("video|128|96|0.400000|10"));
    QCOMPARE(fs::exists(rest), !ja);
  }

  // Cancel while Real-ESRGAN works: its child ends, the temporary folder and the output go, no
  // dialog.
  void abbrechen() {
    test::Umgebung langsam("ZIVI_STANDIN_LANGSAM", "60000");
    auto f = fenster("ton.mp4");
    ZivivIrirezudApp& a = *f->app;
    QTemporaryDir ausgabe;
    const fs::path aus = app::pfad(ausgabe.filePath("teil.mp4"));
    f->dialoge->speichern_antworten.push_back(aus);
    teil<QPushButton>(a, "start_knopf")->click();
    QVERIFY(QTest::qWaitFor([&] { return status(a).startsWith("KI-Upscaling ..."); }, 120000));
    auto kind = a.auftrag().prozess.holen();
    QVERIFY(kind && kind->laeuft());
    const std::size_t dialoge = f->dialoge->aufrufe.size();
    teil<QPushButton>(a, "stop_knopf")->click();
    QVERIFY(bis_leerlauf(a));
    QVERIFY(!kind->laeuft());
    QCOMPARE(status(a), QString("Abgebrochen."));
    QCOMPARE(f->dialoge->aufrufe.size(), dialoge);
    QVERIFY(!fs::exists(ki_temp_ordner(aus)));
    QVERIFY(!fs::exists(aus));
  }

  // The gate comes before the disk question: without the tool nothing is asked and nothing
  // runs. With the tool, a large source asks about the disk; no ends the command.
  void tor_und_speicherfrage() {
    auto f = fenster("ton.mp4");
    ZivivIrirezudApp& a = *f->app;
    QuellDaten d;
    d.breite = 1920;
    d.hoehe = 1080;
    d.fps = 25;
    d.dauer = 600;
    a.quell_info = QuellInfo(d);  // needs about 12 GB per chunk
    teil<QComboBox>(a, "aufloesung_box")->setCurrentIndex(2);
    const auto tool = a.realesrgan;
    a.realesrgan.reset();
    const std::size_t vorher = f->dialoge->aufrufe.size();
    teil<QPushButton>(a, "start_knopf")->click();
    for (std::size_t i = vorher; i < f->dialoge->aufrufe.size(); ++i) {
      QVERIFY(f->dialoge->aufrufe[i].art != "ja_nein" && f->dialoge->aufrufe[i].art != "speichern");
    }
    QVERIFY(!a.auftrag().laeuft());

    a.realesrgan = tool;
    f->dialoge->aufrufe.clear();
    f->dialoge->ja_nein_antworten.push_back(false);
    teil<QPushButton>(a, "start_knopf")->click();
    QCOMPARE(f->dialoge->aufrufe.size(), std::size_t{1});
    QCOMPARE(f->dialoge->aufrufe[0].art, std::string("ja_nein"));
    QCOMPARE(f->dialoge->aufrufe[0].titel, std::string("Speicherbedarf"));
    QVERIFY(f->dialoge->aufrufe[0].text.find("ca. 12 GB Festplattenplatz") != std::string::npos);
    QVERIFY(!a.auftrag().laeuft());
  }
};

QTEST_MAIN(KiAuftragTest)
#include "ki_auftrag_test.moc"
