// Real-ESRGAN provisioning in the window, with the unit replaced by a stand-in that the test
// drives: the start-up download, its progress in the hint line, the readiness gate of the AI
// commands with its continuation, failures, a language switch, and closing the window during a
// download. At the end the real unit, against a local server.
#include <QtTest>
#include <chrono>

#include "../core/provisioning/provisioning_hilfe.h"
#include "basis/optionen.h"
#include "einrichtung_attrappe.h"
#include "shell/qt_text.h"
#include "testumgebung.h"
#include "umgebung.h"

using namespace zivi;
using zivi::test::EinrichtungAttrappe;
using zivi::test::Fenster;
using zivi::test::q;
using zivi::test::teil;
namespace fs = std::filesystem;
namespace rs = zivi::realesrgan_setup;
using Aufruf = zivi::test::AntwortDialoge::Aufruf;

namespace {

std::unique_ptr<Fenster> fenster(const EinrichtungAttrappe& e) {
  return std::make_unique<Fenster>(true, Sprache::de, QString(), echte_uhr(), test::FfmpegArt::attrappe,
                                   false, e.funktion());
}

QString protokoll(const ZivivIrirezudApp& a) { return teil<QPlainTextEdit>(a, "protokoll")->toPlainText(); }
QString hinweis(const ZivivIrirezudApp& a) { return teil<QLabel>(a, "ziel_hinweis")->text(); }
void ki_waehlen(const ZivivIrirezudApp& a) { teil<QComboBox>(a, "methode_box")->setCurrentIndex(METHODE_KI); }

// A chosen 1920 x 1080 SDR video (never read: the start command checks and asks for the output).
void video_setzen(ZivivIrirezudApp& a) {
  QuellDaten d;
  d.breite = 1920;
  d.hoehe = 1080;
  d.codec = "h264";
  d.dauer = 10;
  a.quell_info = QuellInfo(d);
  a.eingabe_datei = fs::path("/nirgends/film.mp4");
  a.hinweis_aktualisieren();
}

std::string art_titel_text(const std::vector<Aufruf>& aufrufe) {
  std::string s;
  for (const auto& x : aufrufe) s += x.art + "|" + x.titel + "|" + x.text + "\n";
  return s;
}
std::string dialog(const std::string& art, const std::string& titel, const std::string& text = {}) {
  return art + "|" + titel + "|" + text + "\n";
}

const fs::path EXE = "/installiert/realesrgan/realesrgan-ncnn-vulkan";

}  // namespace

class RealesrganTest : public QObject {
  Q_OBJECT

  std::string suchpfad_;  // the machine's, before the windows' tool folders replace it

 private slots:
  void initTestCase() { suchpfad_ = qgetenv("PATH").toStdString(); }

  // Real-ESRGAN missing at start-up: the download starts at once with the method selected at
  // start (classic), unseen but for the log; the hint line shows it once the AI method is
  // chosen, then every report, and on success nothing of it.
  void download_beim_start() {
    test::Umgebung url(rs::UMGEBUNG_URL, "https://127.0.0.1:9/eigen.zip");
    EinrichtungAttrappe e;
    auto f = fenster(e);
    ZivivIrirezudApp& a = *f->app;
    QVERIFY(a.realesrgan_download_laeuft);
    QTRY_COMPARE(e.aufrufe(), 1);
    QCOMPARE(e.basis(), SKRIPT_ORDNER());
    QCOMPARE(e.url(), std::string("https://127.0.0.1:9/eigen.zip"));
    QVERIFY(e.mit_abbruch());
    QTRY_COMPARE(protokoll(a), q(T("resrgan_dl_start")));
    QVERIFY(hinweis(a).isEmpty());

    ki_waehlen(a);
    QCOMPARE(hinweis(a), QString("Real-ESRGAN wird heruntergeladen ..."));
    e.melden(0, "Real-ESRGAN nicht gefunden - Download wird gestartet ...");
    QTRY_COMPARE(hinweis(a),
                 QString("Real-ESRGAN: Real-ESRGAN nicht gefunden - Download wird gestartet ... (0 %)"));
    e.melden(-1, "Pruefe Archiv-Integritaet ...");
    QTRY_COMPARE(hinweis(a), QString("Real-ESRGAN: Pruefe Archiv-Integritaet ..."));

    e.gelingen(EXE);
    QTRY_VERIFY(a.realesrgan.has_value());
    QCOMPARE(*a.realesrgan, EXE);
    QVERIFY(!a.realesrgan_download_laeuft);
    QVERIFY(a.realesrgan_dl_status.empty());
    QVERIFY(hinweis(a).isEmpty());
    QCOMPARE(protokoll(a), q(T("resrgan_dl_start") + T("resrgan_dl_ok")));
    QVERIFY(f->dialoge_protokoll->aufrufe.empty());

    // Ready: the gate lets the command go on and starts nothing.
    int danach = 0;
    QVERIFY(a._realesrgan_bereit_oder_laden([&] { ++danach; }));
    QCOMPARE(e.aufrufe(), 1);
    QCOMPARE(danach, 0);
  }

  // The AI command while the start-up download runs: the still-running dialog and nothing
  // else; when the download ends, nothing runs on its own.
  void tor_waehrend_des_downloads() {
    EinrichtungAttrappe e;
    auto f = fenster(e);
    ZivivIrirezudApp& a = *f->app;
    ki_waehlen(a);
    QTRY_COMPARE(e.aufrufe(), 1);
    QTRY_COMPARE(protokoll(a), q(T("resrgan_dl_start")));
    int danach = 0;
    QVERIFY(!a._realesrgan_bereit_oder_laden([&] { ++danach; }));
    QCOMPARE(
        art_titel_text(f->dialoge_protokoll->aufrufe),
        dialog("info", "Real-ESRGAN wird geladen",
               "Der automatische Download laeuft noch.\nBitte kurz warten (Fortschritt in der Hinweiszeile "
               "unter den Einstellungen) und dann erneut klicken."));
    QCOMPARE(hinweis(a), QString("Real-ESRGAN wird heruntergeladen ..."));

    e.gelingen(EXE);
    QTRY_VERIFY(a.realesrgan.has_value());
    QCOMPARE(danach, 0);
    QCOMPARE(e.aufrufe(), 1);
    QCOMPARE(f->dialoge_protokoll->aufrufe.size(), std::size_t{1});
    QCOMPARE(protokoll(a), q(T("resrgan_dl_start") + T("resrgan_dl_ok")));
  }

  // A failure, of the unit's kind or another: the full message in the log and the dialog, the
  // short text in the hint line, the window no longer "downloading". The next AI command clears
  // the text and starts a new download; a second quick press gets the still-running dialog; on
  // success only the first press's continuation runs, once: the start command from its top,
  // up to the save dialog.
  void fehler_und_neuer_versuch_data() {
    QTest::addColumn<int>("art");
    QTest::addColumn<QString>("meldung");
    QTest::addColumn<QString>("erwartet");
    const QString pruefsumme =
        "Die heruntergeladene Datei ist nicht das erwartete Real-ESRGAN-Release (Pruefsumme stimmt nicht). "
        "Aus "
        "Sicherheitsgruenden wird sie nicht verwendet.\nErwartet: " +
        QString(64, 'a') + "\nErhalten: " + QString(64, 'b');
    QTest::newRow("Pruefsumme") << int(EinrichtungAttrappe::Art::scheitern) << pruefsumme << pruefsumme;
    QTest::newRow("anderer Fehler") << int(EinrichtungAttrappe::Art::fremd_scheitern) << "Speicher voll"
                                    << "Einrichtung fehlgeschlagen: Speicher voll";
  }
  void fehler_und_neuer_versuch() {
    QFETCH(int, art);
    QFETCH(QString, meldung);
    QFETCH(QString, erwartet);
    EinrichtungAttrappe e;
    auto f = fenster(e);
    ZivivIrirezudApp& a = *f->app;
    ki_waehlen(a);
    if (art == int(EinrichtungAttrappe::Art::scheitern))
      e.scheitern(meldung.toStdString());
    else
      e.fremd_scheitern(meldung.toStdString());
    QTRY_VERIFY(!a.realesrgan_download_laeuft);
    QVERIFY(!a.realesrgan);
    const std::string kurz = "Real-ESRGAN-Download fehlgeschlagen - Details siehe Protokoll.";
    QCOMPARE(hinweis(a), q(kurz));
    QCOMPARE(protokoll(a),
             q(T("resrgan_dl_start")) + "Real-ESRGAN-Download fehlgeschlagen:\n" + erwartet + "\n");
    QCOMPARE(art_titel_text(f->dialoge_protokoll->aufrufe),
             dialog("fehler", "Real-ESRGAN-Download fehlgeschlagen", erwartet.toStdString()));
    f->dialoge_protokoll->aufrufe.clear();
    // The failure text stays over later refreshes.
    video_setzen(a);
    QVERIFY(hinweis(a).endsWith(q("\n" + kurz)));

    int erste = 0, zweite = 0;
    QVERIFY(!a._realesrgan_bereit_oder_laden([&] {
      ++erste;
      a.starten();
    }));
    QVERIFY(f->dialoge_protokoll->aufrufe.empty());
    QVERIFY(a.realesrgan_download_laeuft);
    QTRY_VERIFY(hinweis(a).endsWith("\nReal-ESRGAN wird heruntergeladen ..."));
    QVERIFY(!a._realesrgan_bereit_oder_laden([&] { ++zweite; }));
    QCOMPARE(f->dialoge_protokoll->aufrufe.size(), std::size_t{1});
    QCOMPARE(f->dialoge_protokoll->aufrufe[0].titel, std::string("Real-ESRGAN wird geladen"));
    QTRY_COMPARE(e.aufrufe(), 2);

    // The start command runs again from the top: the AI method's disk question, then the save dialog.
    f->dialoge_protokoll->ja_nein_antworten.push_back(true);
    e.gelingen(EXE);
    QTRY_VERIFY(a.realesrgan.has_value());
    QCOMPARE(erste, 1);
    QCOMPARE(zweite, 0);
    QCOMPARE(e.aufrufe(), 2);
    QCOMPARE(f->dialoge_protokoll->aufrufe.size(), std::size_t{3});
    QCOMPARE(f->dialoge_protokoll->aufrufe[1].art, std::string("ja_nein"));
    QCOMPARE(f->dialoge_protokoll->aufrufe[1].titel, std::string("Speicherbedarf"));
    QCOMPARE(f->dialoge_protokoll->aufrufe[2].art, std::string("speichern"));
    QCOMPARE(f->dialoge_protokoll->speichern_vorschlag, fs::path("film_upscaled_2160p.mp4"));
    QVERIFY(!a.auftrag().laeuft());
    QVERIFY(!hinweis(a).contains("Real-ESRGAN"));
  }

  // A stored status keeps the language it was made in until the next report; the rest of the
  // line follows the switch at once. A failure after the switch speaks the new language.
  void sprachwechsel_waehrend_des_downloads() {
    EinrichtungAttrappe e;
    auto f = fenster(e);
    ZivivIrirezudApp& a = *f->app;
    ki_waehlen(a);
    video_setzen(a);
    QVERIFY(hinweis(a).startsWith("Ausgabe: 3840 x 2160 Pixel"));
    QVERIFY(hinweis(a).endsWith("\nReal-ESRGAN wird heruntergeladen ..."));
    a.sprache_umschalten();
    QVERIFY(hinweis(a).startsWith("Output: 3840 x 2160 pixels"));
    QVERIFY(hinweis(a).endsWith("\nReal-ESRGAN wird heruntergeladen ..."));
    e.melden(3, "Lade herunter ... 1 / 30 MB");
    QTRY_VERIFY(hinweis(a).endsWith("\nReal-ESRGAN: Lade herunter ... 1 / 30 MB (3 %)"));
    e.scheitern("HTTP-Fehler 404 (https://127.0.0.1/x.zip)");
    QTRY_VERIFY(hinweis(a).endsWith("\nReal-ESRGAN download failed - see log for details."));
    QVERIFY(
        protokoll(a).endsWith("Real-ESRGAN download failed:\nHTTP-Fehler 404 (https://127.0.0.1/x.zip)\n"));
    QCOMPARE(f->dialoge_protokoll->aufrufe.back().titel, std::string("Real-ESRGAN download failed"));
    a.sprache_umschalten();
    QVERIFY(hinweis(a).startsWith("Ausgabe: "));
    QVERIFY(hinweis(a).endsWith("\nReal-ESRGAN download failed - see log for details."));
  }

  // The classic method goes its own way during a download: no gate, no dialog of it, no
  // second download; the start command reaches the save dialog.
  void klassisch_ohne_tor() {
    EinrichtungAttrappe e;
    auto f = fenster(e);
    ZivivIrirezudApp& a = *f->app;
    QTRY_COMPARE(e.aufrufe(), 1);
    video_setzen(a);
    teil<QPushButton>(a, "start_knopf")->click();
    QCOMPARE(art_titel_text(f->dialoge_protokoll->aufrufe),
             dialog("speichern", "Hochskaliertes Video speichern unter"));
    QVERIFY(a.realesrgan_download_laeuft);
    QCOMPARE(e.aufrufe(), 1);
  }

  // Closing the window during a download cancels it: the unit sees the cancel and the end of
  // the application returns within a second. A unit deaf to the cancel is left behind after the
  // deadline, and the end says so (the program then ends without its static destructors).
  void schliessen_waehrend_des_downloads_data() {
    QTest::addColumn<bool>("taub");
    QTest::newRow("folgsam") << false;
    QTest::newRow("taub") << true;
  }
  void schliessen_waehrend_des_downloads() {
    QFETCH(bool, taub);
    EinrichtungAttrappe e;
    auto f = fenster(e);
    QTRY_COMPARE(e.aufrufe(), 1);
    if (taub) {
      e.taub();
      QVERIFY(e.abgearbeitet());
    }
    const auto anfang = std::chrono::steady_clock::now();
    f->root->close();
    const bool zu_ende = f->app->beenden();
    const auto dauer = std::chrono::steady_clock::now() - anfang;
    f->app.reset();
    f->root.reset();
    QCOMPARE(zu_ende, !taub);
    if (!taub) {
      QVERIFY(dauer < std::chrono::seconds(1));
      QVERIFY(e.abbruch_gesehen());
    } else {
      QVERIFY(dauer >= ZivivIrirezudApp::REALESRGAN_ENDE_FRIST);
      QVERIFY(dauer < std::chrono::milliseconds(1500));
      e.freigeben();
      QTRY_VERIFY(e.abbruch_gesehen());
    }
  }

  // The window's own unit, as the application uses it: the release from a local server named
  // by the environment, installed into the program folder.
  void echte_einheit() {
    std::optional<test::Umgebung> pfad(std::in_place, "PATH", suchpfad_);  // python3, sha256sum
    test::TestServer server;
    test::zip_bauen(server.datei("release.zip"), test::release_eintraege());
    QVERIFY(fs::exists(server.datei("release.zip")));
    test::Umgebung url(rs::UMGEBUNG_URL, server.url("/release.zip"));
    test::Umgebung sha(rs::UMGEBUNG_SHA256, test::sha256_von(server.datei("release.zip")));
    pfad.reset();
    Fenster f(true, Sprache::de, QString(), echte_uhr(), test::FfmpegArt::attrappe, false,
              rs::ensure_realesrgan);
    ZivivIrirezudApp& a = *f.app;
    ki_waehlen(a);
    QTRY_VERIFY_WITH_TIMEOUT(a.realesrgan.has_value(), 60000);
    const fs::path exe = SKRIPT_ORDNER() / "realesrgan" / "realesrgan-ncnn-vulkan";
    QCOMPARE(*a.realesrgan, exe);
    QVERIFY(fs::exists(exe));
    QVERIFY(!fs::exists(SKRIPT_ORDNER() / "realesrgan" / "input.jpg"));
    QVERIFY(f.dialoge_protokoll->aufrufe.empty());
    QCOMPARE(protokoll(a), q(T("resrgan_dl_start") + T("resrgan_dl_ok")));
    QVERIFY(hinweis(a).isEmpty());
    QCOMPARE(server.anfragen().size(), std::size_t{1});
  }
};

QTEST_MAIN(RealesrganTest)
#include "realesrgan_test.moc"
