// A machine without an NVIDIA card: the machine's real FFmpeg alone on the search path (no
// stand-in). Classic jobs from the window use the software encoder of each codec and write
// correct files in every colour mode; the hint line says so; the time-remaining figure is gone
// when a job has ended.
#include <QtTest>
#include <chrono>

#include "clips.h"
#include "shell/qt_text.h"
#include "testumgebung.h"
#include "tools/erfassung.h"
#include "umgebung.h"

using namespace zivi;
using zivi::test::Fenster;
using zivi::test::FfmpegArt;
using zivi::test::teil;
namespace fs = std::filesystem;

namespace {

// FFprobe's view of the first video stream of `datei`:
// "codec|profile|width|height|pix_fmt|transfer|primaries".
QString video_strom(const fs::path& ffprobe, const fs::path& datei) {
  Erfassung e = ausfuehren_und_erfassen(
      {ffprobe.string(), "-v", "error", "-select_streams", "v:0", "-show_entries",
       "stream=codec_name,profile,pix_fmt,width,height,color_primaries,color_transfer", "-of",
       "compact=p=0:nk=1", datei.string()},
      echte_uhr(), std::chrono::seconds(30));
  return QString::fromStdString(e.ausgabe).trimmed();
}

}  // namespace

class SoftwareTest : public QObject {
  Q_OBJECT

  QTemporaryDir clips_;
  QString ffprobe_;
  std::optional<test::Umgebung> echtes_ffmpeg_;

  fs::path clip(const char* name) const { return app::pfad(clips_.filePath(name)); }

  // A window with the real FFmpeg, its video opened, once the encoder test has answered.
  std::unique_ptr<Fenster> fenster(const char* video) {
    auto f = std::make_unique<Fenster>(true, Sprache::de, ffprobe_, echte_uhr(), FfmpegArt::echt);
    f->dialoge_protokoll->datei_antworten.push_back(clip(video));
    teil<QPushButton>(*f->app, "video_oeffnen_knopf")->click();
    if (!QTest::qWaitFor([&] { return f->app->encoder_faehigkeiten().has_value(); }, 60000))
      qFatal("the encoder test never answered");
    return f;
  }
  static bool bis_leerlauf(ZivivIrirezudApp& a) {
    return QTest::qWaitFor(
        [&] { return !a.auftrag().laeuft() && teil<QPushButton>(a, "start_knopf")->isEnabled(); }, 300000);
  }

 private slots:
  void initTestCase() {
    auto ffmpeg = test::echtes_werkzeug("ffmpeg");
    auto ffprobe = test::echtes_werkzeug("ffprobe");
    if (!ffmpeg || !ffprobe) QSKIP("no real FFmpeg on this machine");
    if (fs::exists("/dev/nvidiactl")) QSKIP("this machine has an NVIDIA card");
    ffprobe_ = app::pfad_text(*ffprobe);
    echtes_ffmpeg_.emplace("ZIVI_ECHTES_FFMPEG", ffmpeg->string());
    // Three frames and a tone: the target sizes start at Full HD, so the clips stay short.
    test::ClipArt klein = test::ClipArt().mit_dauer(0.12).mit_audio();
    klein.breite = 64;
    klein.hoehe = 36;
    test::clip_machen(clip("sdr.mp4"), klein);
    test::clip_machen(clip("pq.mp4"), test::ClipArt(klein).mit_transfer("smpte2084"));
  }

  void ablauf_data() {
    QTest::addColumn<QString>("video");
    QTest::addColumn<int>("encoder");    // row of the encoder list
    QTest::addColumn<int>("farbmodus");  // row of the colour-mode list
    QTest::addColumn<QString>("software");
    QTest::addColumn<QString>("strom");
    struct Codec {
      const char* name;
      int zeile;
      const char* software;
      const char *profil_8, *profil_10;
    };
    const Codec codecs[] = {{"hevc", 0, "libx265", "Main", "Main 10"},
                            {"av1", 1, "libsvtav1", "Main", "Main"},
                            {"h264", 2, "libx264", "High", "High 10"}};
    for (const auto& c : codecs) {
      const QString anfang = QString(c.name) + "|";
      QTest::addRow("%s SDR 8", c.name) << "sdr.mp4" << c.zeile << 3 << c.software
                                        << anfang + c.profil_8 + "|1920|1080|yuv420p|unknown|unknown";
      QTest::addRow("%s SDR 10", c.name) << "sdr.mp4" << c.zeile << 1 << c.software
                                         << anfang + c.profil_10 + "|1920|1080|yuv420p10le|unknown|unknown";
      if (c.zeile != 1)  // HDR10 with AV1 is refused (below)
        QTest::addRow("%s HDR10 aus SDR", c.name)
            << "sdr.mp4" << c.zeile << 2 << c.software
            << anfang + c.profil_10 + "|1920|1080|yuv420p10le|smpte2084|bt2020";
      QTest::addRow("%s HDR erhalten", c.name)
          << "pq.mp4" << c.zeile << 0 << c.software
          << anfang + c.profil_10 + "|1920|1080|yuv420p10le|smpte2084|bt2020";
    }
  }

  void ablauf() {
    QFETCH(QString, video);
    QFETCH(int, encoder);
    QFETCH(int, farbmodus);
    QFETCH(QString, software);
    QFETCH(QString, strom);
    const auto anfang = std::chrono::steady_clock::now();
    auto f = fenster(video.toUtf8().constData());
    ZivivIrirezudApp& a = *f->app;
    teil<QComboBox>(a, "aufloesung_box")->setCurrentIndex(0);  // Full HD, the smallest target
    teil<QComboBox>(a, "encoder_box")->setCurrentIndex(encoder);
    teil<QComboBox>(a, "farbmodus_box")->setCurrentIndex(farbmodus);
    QVERIFY2(teil<QLabel>(a, "ziel_hinweis")->text().contains("Software-Encoding mit " + software),
             qPrintable(teil<QLabel>(a, "ziel_hinweis")->text()));
    QTemporaryDir ausgabe;
    const fs::path aus = app::pfad(ausgabe.filePath("ergebnis.mp4"));
    f->dialoge_protokoll->speichern_antworten.push_back(aus);

    teil<QPushButton>(a, "start_knopf")->click();
    QVERIFY(bis_leerlauf(a));
    const QString log = teil<QPlainTextEdit>(a, "protokoll")->toPlainText();
    QVERIFY2(
        log.contains("-c:v " + software + " -preset ") && !log.contains("nvenc") && !log.contains("cuda"),
        qPrintable(log));
    QVERIFY2(log.contains("\nAusgabepruefung: in Ordnung (3 Bilder, 1920 x 1080, "), qPrintable(log));
    const auto& letzte = f->dialoge_protokoll->aufrufe.back();
    QCOMPARE(letzte.art, std::string("info"));
    QVERIFY2(letzte.text.find("Warnung") == std::string::npos, letzte.text.c_str());
    QCOMPARE(video_strom(app::pfad(ffprobe_), aus), strom);
    QVERIFY(teil<QLabel>(a, "restzeit_label")->text().isEmpty());
    qInfo("%s: %lld ms", QTest::currentDataTag(),
          static_cast<long long>(
              std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - anfang)
                  .count()));
  }

  // HDR10 is tagged through the HEVC bitstream: refused for AV1 in software as with NVENC.
  void av1_hdr10_abgelehnt() {
    auto f = fenster("sdr.mp4");
    ZivivIrirezudApp& a = *f->app;
    teil<QComboBox>(a, "aufloesung_box")->setCurrentIndex(0);
    teil<QComboBox>(a, "encoder_box")->setCurrentIndex(1);
    teil<QComboBox>(a, "farbmodus_box")->setCurrentIndex(2);
    teil<QPushButton>(a, "start_knopf")->click();
    const auto& letzte = f->dialoge_protokoll->aufrufe.back();
    QCOMPARE(letzte.art, std::string("fehler"));
    QCOMPARE(letzte.titel, std::string("HDR10 nur mit HEVC"));
    QVERIFY(!a.auftrag().laeuft());
  }
};

QTEST_MAIN(SoftwareTest)
#include "software_test.moc"
