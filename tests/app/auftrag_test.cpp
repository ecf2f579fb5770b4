// A classic job from the window, end to end: the FFmpeg stand-in first on the search path,
// clips made by the real FFmpeg, the output probed by the real FFprobe. Start, the log, the
// status, the dialogs and the buttons; cancel; closing the window during a job.
#include <signal.h>
#include <QtTest>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>

#include "clips.h"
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

// Encoder options expected after "-c:v hevc_nvenc" in every row's command, so the rows differ only
// in filters, colours and audio.
const char* const NVENC =
    " -preset p7 -tune hq -multipass fullres -rc vbr -cq 17 -b:v 0 -spatial-aq 1 -temporal-aq 1 "
    "-aq-strength 12 -rc-lookahead 32";
// Expected in the rows with PQ output only, between "-profile:v main10" and "-tag:v hvc1".
const char* const BSF =
    " -bsf:v hevc_metadata=colour_primaries=9:transfer_characteristics=16:matrix_coefficients=9";
// Expected in both PQ rows, right after the encoder options.
const char* const PQ_FARBEN = " -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc";

// What FFprobe says of the streams of `datei`: "video hevc 1920 1080 smpte2084" and "audio aac".
QStringList stroeme(const fs::path& ffprobe, const fs::path& datei) {
  // "compact=p=0:nk=1" prints each stream as one line of bare values separated by '|', with no
  // section name and no keys.
  Erfassung e = ausfuehren_und_erfassen(
      {ffprobe.string(), "-v", "error", "-show_entries",
       "stream=codec_type,codec_name,width,height,color_transfer", "-of", "compact=p=0:nk=1", datei.string()},
      echte_uhr(), std::chrono::seconds(30));
  QStringList aus;
  // SkipEmptyParts drops the empty piece after the output's final "\n".
  for (const QString& zeile : QString::fromStdString(e.ausgabe).split('\n', Qt::SkipEmptyParts)) {
    QStringList teile = zeile.split('|');
    // Empty fields and "unknown" are dropped, so a stream without a size or transfer, such as the
    // audio, keeps only its codec name and type: "aac audio".
    teile.removeAll(QString());
    teile.removeAll(QStringLiteral("unknown"));
    aus << teile.join(' ');
  }
  return aus;
}

}  // namespace

// Runs whole jobs from the window against clips made once by the real FFmpeg. The real FFmpeg's
// path stays in ZIVI_ECHTES_FFMPEG for the whole test case, and each window gets the real FFprobe
// as ffprobe_.
class AuftragTest : public QObject {
  Q_OBJECT

  QTemporaryDir clips_;
  QString ffprobe_;
  std::optional<test::Umgebung> echtes_ffmpeg_;

  // clips_ holds all clips made in initTestCase; every test reads them by name.
  fs::path clip(const char* name) const { return app::pfad(clips_.filePath(name)); }

  // A window with the stand-in FFmpeg and the real FFprobe (and the nvidia-smi stand-in when
  // asked), its video opened.
  std::unique_ptr<Fenster> fenster(const char* video, bool mit_nvidia_smi = false) {
    // The open dialog's answer is queued before the click, so the open-video command receives the
    // clip without a real dialog.
    auto f = std::make_unique<Fenster>(true, Sprache::de, ffprobe_, echte_uhr(), FfmpegArt::standin,
                                       mit_nvidia_smi);
    f->dialoge_protokoll->datei_antworten.push_back(clip(video));
    teil<QPushButton>(*f->app, "video_oeffnen_knopf")->click();
    return f;
  }
  // Runs the event loop until the job has returned the buttons to idle.
  static bool bis_leerlauf(ZivivIrirezudApp& a) {
    // All three conditions must hold together: a job that has stopped running but not yet restored
    // the buttons is not taken as idle. The limit is 120 s.
    return QTest::qWaitFor(
        [&] {
          return !a.auftrag().laeuft() && teil<QPushButton>(a, "start_knopf")->isEnabled() &&
                 !teil<QPushButton>(a, "stop_knopf")->isEnabled();
        },
        120000);
  }

 private slots:
  // Skips the whole case unless both real tools are found. ton.mp4, stumm.mp4 and pq.mp4 are 1 s
  // at 320x180. lang.mp4 is 30 s at 640x360, long enough to still be running when a test cancels
  // or closes.
  void initTestCase() {
    auto ffmpeg = test::echtes_werkzeug("ffmpeg");
    auto ffprobe = test::echtes_werkzeug("ffprobe");
    if (!ffmpeg || !ffprobe) QSKIP("no real FFmpeg on this machine");
    ffprobe_ = app::pfad_text(*ffprobe);
    // Set only after both tools are found, and kept set until the test object ends.
    echtes_ffmpeg_.emplace("ZIVI_ECHTES_FFMPEG", ffmpeg->string());
    test::ClipArt klein = test::ClipArt().mit_dauer(1);
    klein.breite = 320;
    klein.hoehe = 180;
    test::clip_machen(clip("ton.mp4"), test::ClipArt(klein).mit_audio());
    test::clip_machen(clip("stumm.mp4"), klein);
    test::clip_machen(clip("pq.mp4"), test::ClipArt(klein).mit_transfer("smpte2084").mit_audio());
    test::ClipArt lang = test::ClipArt().mit_dauer(30);
    lang.breite = 640;
    lang.hoehe = 360;
    test::clip_machen(clip("lang.mp4"), lang);
  }

  void ablauf_data() {
    QTest::addColumn<QString>("video");
    QTest::addColumn<int>("vorverarbeitung");
    QTest::addColumn<bool>("schaerfen");
    QTest::addColumn<int>("farbmodus");
    QTest::addColumn<bool>("audio");
    QTest::addColumn<QString>("befehl");  // {ff}, {ein} and {aus} stand for the paths
    QTest::addColumn<QStringList>("stroeme");

    // The clips' streams as FFmpeg tags them in MP4: language "und", each the default of its kind.
    const QString STUMM =
        " -map 0:v:0 -map_metadata 0 -map_metadata:s -1 -map_chapters 0 -metadata:s:v:0 language=und "
        "-disposition:v:0 default";
    // Appended after the video's tags in both audio variants.
    const QString TON = " -metadata:s:a:0 language=und -disposition:a:0 default";
    const QString TON_KOPIE =
        " -map 0:v:0 -map 0:a:0 -map_metadata 0 -map_metadata:s -1 -map_chapters 0 -c:a copy "
        "-metadata:s:v:0 language=und -disposition:v:0 default" +
        TON;
    const QString TON_NEU =
        " -map 0:v:0 -map 0:a:0 -map_metadata 0 -map_metadata:s -1 -map_chapters 0 -c:a aac "
        "-b:a:0 192k -metadata:s:v:0 language=und -disposition:v:0 default" +
        TON;
    // The GPU decode and scale start, expected when neither preprocessing nor sharpening nor a
    // colour conversion is asked for.
    const QString scale_cuda =
        "-hwaccel cuda -hwaccel_output_format cuda -i {ein} -vf "
        "scale_cuda=1920:1080:interp_algo=lanczos:format=p010le -fps_mode passthrough -c:v hevc_nvenc";
    // With audio on and an AAC source, the track is copied.
    QTest::newRow("GPU-Zweig, Ton kopiert")
        << "ton.mp4" << 0 << false << 0 << true
        << "{ff} -y -hide_banner " + scale_cuda + NVENC + " -profile:v main10 -tag:v hvc1" + TON_KOPIE +
               " -progress pipe:1 -nostats {aus}"
        << QStringList{"hevc video 1920 1080", "aac audio"};
    // Preprocessing index 2 with sharpening moves scaling into the CPU filter chain. With audio
    // off, the track is encoded anew as AAC at 192k.
    QTest::newRow("CPU-Zweig mit Vorverarbeitung und Schaerfen, Ton neu")
        << "ton.mp4" << 2 << true << 0 << false
        << QString(
               "{ff} -y -hide_banner -i {ein} -vf deblock=filter=weak:block=8,hqdn3d=1.5:1.5:3:3,"
               "scale=1920:1080:flags=lanczos,cas=0.35,format=p010le -fps_mode passthrough -c:v hevc_nvenc") +
               NVENC + " -profile:v main10 -tag:v hvc1" + TON_NEU + " -progress pipe:1 -nostats {aus}"
        << QStringList{"hevc video 1920 1080", "aac audio"};
    // Colour mode 0 on a PQ source keeps the CUDA path and adds the PQ colour flags and the
    // bitstream filter.
    QTest::newRow("HDR erhalten") << "pq.mp4" << 0 << false << 0 << true
                                  << "{ff} -y -hide_banner " + scale_cuda + NVENC + PQ_FARBEN +
                                         " -profile:v main10" + BSF + " -tag:v hvc1" + TON_KOPIE +
                                         " -progress pipe:1 -nostats {aus}"
                                  << QStringList{"hevc video 1920 1080 smpte2084", "aac audio"};
    // Colour mode 2 on an SDR source scales on the CPU, then converts with ZSCALE_SDR_ZU_PQ_YUV.
    // The source has no audio, so only the video is mapped even though the audio box is checked.
    QTest::newRow("HDR10 aus SDR, Quelle ohne Ton")
        << "stumm.mp4" << 0 << false << 2 << true
        << QString("{ff} -y -hide_banner -i {ein} -vf scale=1920:1080:flags=lanczos,") +
               app::q(ZSCALE_SDR_ZU_PQ_YUV) + " -fps_mode passthrough -c:v hevc_nvenc" + NVENC + PQ_FARBEN +
               " -profile:v main10" + BSF + " -tag:v hvc1" + STUMM + " -progress pipe:1 -nostats {aus}"
        << QStringList{"hevc video 1920 1080 smpte2084"};
  }

  void ablauf() {
    QFETCH(QString, video);
    QFETCH(int, vorverarbeitung);
    QFETCH(bool, schaerfen);
    QFETCH(int, farbmodus);
    QFETCH(bool, audio);
    QFETCH(QString, befehl);
    QFETCH(QStringList, stroeme);
    auto f = fenster(video.toUtf8().constData());
    ZivivIrirezudApp& a = *f->app;
    // Index 0 is the 1920x1080 target that the stream and status checks below expect.
    teil<QComboBox>(a, "aufloesung_box")->setCurrentIndex(0);  // Full HD
    teil<QComboBox>(a, "vorverarbeitung_box")->setCurrentIndex(vorverarbeitung);
    teil<QCheckBox>(a, "chk_nachschaerfen")->setChecked(schaerfen);
    teil<QComboBox>(a, "farbmodus_box")->setCurrentIndex(farbmodus);
    teil<QCheckBox>(a, "chk_audio")->setChecked(audio);
    // The log check below requires this line to be gone, so Start must clear the log.
    a.protokoll_schreiben("vom letzten Mal\n");
    QTemporaryDir ausgabe;
    const fs::path aus = app::pfad(ausgabe.filePath("ergebnis.mkv"));
    f->dialoge_protokoll->speichern_antworten.push_back(aus);

    teil<QPushButton>(a, "start_knopf")->click();
    // The buttons swap at once on the click, before the job has finished.
    QVERIFY(!teil<QPushButton>(a, "start_knopf")->isEnabled());
    QVERIFY(teil<QPushButton>(a, "stop_knopf")->isEnabled());
    QVERIFY(bis_leerlauf(a));

    // The suggestion is the source name up to its first '.' plus "_upscaled_1080p.mp4": "ton.mp4"
    // gives "ton_upscaled_1080p.mp4".
    QCOMPARE(f->dialoge_protokoll->speichern_vorschlag,
             fs::path(video.section('.', 0, 0).toStdString() + "_upscaled_1080p.mp4"));
    // FFmpeg writes to temp_ausgabe(aus), not to the chosen name, so the expected command uses
    // that path.
    befehl.replace("{ff}", app::pfad_text(*a.ffmpeg))
        .replace("{ein}", app::pfad_text(clip(video.toUtf8().constData())))
        .replace("{aus}", app::pfad_text(temp_ausgabe(aus)));
    // The command as designed, then the output check's verdict.
    const QString log = teil<QPlainTextEdit>(a, "protokoll")->toPlainText();
    // Exactly four line feeds: the command line, two empty lines, and the verdict line, which
    // therefore ends the log.
    QVERIFY2(
        log.startsWith("Befehl: " + befehl + "\n\n\nAusgabepruefung: in Ordnung (") && log.count('\n') == 4,
        qPrintable(log));
    // The finished file is probed under the chosen name, so it was moved there from the temporary
    // path.
    QCOMPARE(::stroeme(app::pfad(ffprobe_), aus), stroeme);
    QVERIFY2(teil<QLabel>(a, "status")->text().startsWith("Fertig! 1920 x 1080, "),
             qPrintable(teil<QLabel>(a, "status")->text()));
    QVERIFY(teil<QLabel>(a, "status")->text().endsWith(" MB -> ergebnis.mkv"));
    QCOMPARE(teil<QProgressBar>(a, "fortschritt")->value(), 100);
    // The job's last dialog is the "Fertig" information, naming the output path.
    const auto& letzte = f->dialoge_protokoll->aufrufe.back();
    QCOMPARE(letzte.art, std::string("info"));
    QCOMPARE(letzte.titel, std::string("Fertig"));
    QVERIFY(letzte.text.find(zivi::pfad_text(aus)) != std::string::npos);
  }

  void abbrechen() {
    auto f = fenster("lang.mp4");
    ZivivIrirezudApp& a = *f->app;
    QTemporaryDir ausgabe;
    const fs::path aus = app::pfad(ausgabe.filePath("teil.mp4"));
    // A file already at the chosen name; the cancel must leave it untouched.
    std::ofstream(aus) << "von frueher";  // the save dialog's overwrite was answered yes
    f->dialoge_protokoll->speichern_antworten.push_back(aus);
    teil<QPushButton>(a, "start_knopf")->click();
    // A progress value above zero shows FFmpeg is running and reporting.
    QVERIFY(QTest::qWaitFor([&] { return teil<QProgressBar>(a, "fortschritt")->value() > 0; }, 120000));
    // The handle is kept so the child can be checked after the cancel.
    auto kind = a.auftrag().prozess.holen();
    QVERIFY(kind && kind->laeuft());
    // The dialog count is noted here; cancelling must add no dialog.
    const std::size_t dialoge = f->dialoge_protokoll->aufrufe.size();

    teil<QPushButton>(a, "stop_knopf")->click();
    QVERIFY(bis_leerlauf(a));
    QVERIFY(!kind->laeuft());
    // The older file is as it was, the partial output under the temporary name has gone.
    std::ifstream alt(aus);
    QCOMPARE(std::string(std::istreambuf_iterator<char>(alt), {}), std::string("von frueher"));
    // Only the older file remains in the folder; the temporary output is gone.
    QCOMPARE(std::distance(fs::directory_iterator(aus.parent_path()), {}), 1);
    QCOMPARE(teil<QLabel>(a, "status")->text(), QString("Abgebrochen."));
    QCOMPARE(f->dialoge_protokoll->aufrufe.size(), dialoge);
    // A single "Befehl: " shows the job was not started again after the cancel.
    QVERIFY(teil<QPlainTextEdit>(a, "protokoll")->toPlainText().count("Befehl: ") == 1);
  }

  // Closing the window during a job, running or suspended by the thermal guard: the job's
  // children are gone, the partial output deleted, and it takes less than two seconds.
  void schliessen_waehrend_eines_auftrags_data() {
    QTest::addColumn<bool>("angehalten");
    QTest::newRow("laufend") << false;
    QTest::newRow("angehalten") << true;
  }
  void schliessen_waehrend_eines_auftrags() {
    QFETCH(bool, angehalten);
    auto f = fenster("lang.mp4");
    ZivivIrirezudApp& a = *f->app;
    QTemporaryDir ausgabe;
    const fs::path aus = app::pfad(ausgabe.filePath("teil.mp4"));
    f->dialoge_protokoll->speichern_antworten.push_back(aus);
    teil<QPushButton>(a, "start_knopf")->click();
    QVERIFY(QTest::qWaitFor([&] { return teil<QProgressBar>(a, "fortschritt")->value() > 0; }, 120000));
    int gruppe = 0;
    {
      auto kind = a.auftrag().prozess.holen();
      QVERIFY(kind && kind->laeuft());
      // The child's pid is the group that lebende_in_gruppe checks once the window has gone.
      gruppe = kind->pid();
      if (angehalten) {
        // Suspends the child directly, as the thermal guard's pause would.
        QVERIFY(kind->anhalten());
      }
    }
    // The temporary output exists before the close, so its absence afterwards shows it was
    // deleted.
    QVERIFY(fs::exists(temp_ausgabe(aus)));

    // The two-second measure covers the close and both resets.
    const auto anfang = std::chrono::steady_clock::now();
    f->root->close();
    f->app.reset();
    f->root.reset();
    QVERIFY(std::chrono::steady_clock::now() - anfang < std::chrono::seconds(2));
    // Killed helpers of the child may wait a moment for the system to reap them; none lives on.
    QVERIFY(QTest::qWaitFor([&] { return test::lebende_in_gruppe(gruppe) == 0; }, 2000));
    QVERIFY(!fs::exists(aus));
    QVERIFY(!fs::exists(temp_ausgabe(aus)));
  }

  // The job's thermal guard works with the values typed in the window when Start was pressed:
  // pause limit 60 and resume value 58 make a reading of 60 pause the job, resuming below 55.
  void waechter_nimmt_die_werte_des_fensters() {
    QTemporaryDir dir;
    const QString skript = dir.filePath("messungen.txt");
    QFile datei(skript);
    QVERIFY(datei.open(QIODevice::WriteOnly));
    // The readings file: 45 first, then 60, which repeats from then on.
    datei.write("45\n60\n");  // the last reading repeats
    datei.close();
    // The readings file is named in ZIVI_STANDIN_TEMPERATUREN for as long as the window lives.
    test::Umgebung messungen("ZIVI_STANDIN_TEMPERATUREN", skript.toStdString());
    auto f = fenster("lang.mp4", true);
    ZivivIrirezudApp& a = *f->app;
    QVERIFY(a.nvidia_smi);
    // Set before Start, since the guard takes the values from the window at that moment.
    teil<QSpinBox>(a, "temp_grenze_feld")->setValue(60);
    teil<QSpinBox>(a, "temp_weiter_feld")->setValue(58);
    QTemporaryDir ausgabe;
    f->dialoge_protokoll->speichern_antworten.push_back(app::pfad(ausgabe.filePath("heiss.mp4")));
    teil<QPushButton>(a, "start_knopf")->click();
    QVERIFY(QTest::qWaitFor(
        [&] {
          return teil<QPlainTextEdit>(a, "protokoll")
              ->toPlainText()
              .contains(
                  QString::fromUtf8("60 \u00b0C erreicht - Verarbeitung pausiert (weiter unter 55 \u00b0C)"));
        },
        60000));
    // At the moment the pause message is logged, the job's child is suspended.
    QVERIFY(a.auftrag().prozess.holen()->angehalten());
    teil<QPushButton>(a, "stop_knopf")->click();
    QVERIFY(bis_leerlauf(a));
    QCOMPARE(teil<QLabel>(a, "status")->text(), QString("Abgebrochen."));
  }

  void ablehnung_aendert_nichts() {
    Fenster f(true, Sprache::de, ffprobe_, echte_uhr(), FfmpegArt::standin);
    ZivivIrirezudApp& a = *f.app;
    a.protokoll_schreiben("bleibt\n");
    // Start is pressed with no video opened; the only effect may be one warning dialog.
    teil<QPushButton>(a, "start_knopf")->click();  // no video
    QCOMPARE(f.dialoge_protokoll->aufrufe.size(), std::size_t{1});
    QCOMPARE(f.dialoge_protokoll->aufrufe[0].art, std::string("warnung"));
    QCOMPARE(f.dialoge_protokoll->aufrufe[0].titel, std::string("Kein Video"));
    QVERIFY(teil<QPushButton>(a, "start_knopf")->isEnabled() &&
            !teil<QPushButton>(a, "stop_knopf")->isEnabled() && !a.auftrag().laeuft());
    // Lets posted closures run, so a late log clear or status change would show up in the checks
    // below.
    QTest::qWait(0);
    QCOMPARE(teil<QPlainTextEdit>(a, "protokoll")->toPlainText(), QString("bleibt\n"));
    QCOMPARE(teil<QLabel>(a, "status")->text(), QString("Bereit."));
  }
};

QTEST_MAIN(AuftragTest)
#include "auftrag_test.moc"
