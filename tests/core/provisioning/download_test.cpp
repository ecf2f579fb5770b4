// The download against real local HTTP and HTTPS servers; no test reaches the internet.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "provisioning_hilfe.h"

namespace zivi::test {
namespace {

namespace rs = realesrgan_setup;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr const char* KONFIGURIERT = "https://example.invalid/release/realesrgan.zip";

class Download : public ::testing::Test {
 protected:
  // Frame of one call: temporary files in a folder of the test, the test CA trusted.
  rs::Rahmen rahmen(Uhr& uhr) {
    rs::Rahmen r;
    r.einstellungen.release_url = KONFIGURIERT;
    r.einstellungen.ca_datei = TestCA::einmal().ca_pem;
    r.uhr = &uhr;
    r.temp_ordner = temp_.pfad();
    return r;
  }
  bool temp_leer() const { return fs::is_empty(temp_.pfad()); }

  TempOrdner temp_;
  Berichte berichte_;
};

std::string archiv_anlegen(const TestServer& server, const std::string& name = "archiv.zip") {
  zip_bauen(server.datei(name), release_eintraege());
  return lesen(server.datei(name));
}

// A good archive arrives whole by every road that is allowed: plain, redirected, over TLS, and
// when the server sends more than it announced (the excess is not taken).
TEST_F(Download, GutesArchivAufJedemErlaubtenWeg) {
  TestServer http;
  TestServer https(true);
  const std::string inhalt = archiv_anlegen(http);
  fs::copy_file(http.datei("archiv.zip"), https.datei("archiv.zip"));
  const std::vector<std::string> urls = {http.url("/archiv.zip"), http.url("/umleitung/archiv.zip"),
                                         https.url("/archiv.zip"), https.url("/umleitung/archiv.zip"),
                                         http.url("/zu-lang/archiv.zip")};
  const std::string mb = std::to_string(inhalt.size() / 1048576);
  for (const auto& url : urls) {
    SCOPED_TRACE(url);
    Berichte b;
    const fs::path pfad = rs::_download_with_retries(url, b.report(), rahmen(echte_uhr()));
    EXPECT_EQ(pfad.parent_path(), temp_.pfad());
    EXPECT_THAT(pfad.filename().string(), StartsWith("realesrgan_"));
    EXPECT_EQ(pfad.extension(), ".zip");
    EXPECT_TRUE(lesen(pfad) == inhalt) << "size " << fs::file_size(pfad) << " of " << inhalt.size();
    fs::remove(pfad);

    ASSERT_GE(b.liste.size(), 3u);
    EXPECT_EQ(b.liste.front(), std::make_pair(0, std::string("Download-Versuch 1/3 ...")));
    // One report per whole percent, rising, the first after the first 256 KiB step.
    const int erster = static_cast<int>(rs::CHUNK_SIZE * 100 / inhalt.size());
    EXPECT_EQ(b.liste[1], std::make_pair(erster, "Lade herunter ... 0 / " + mb + " MB"));
    for (std::size_t i = 2; i < b.liste.size(); ++i) EXPECT_GT(b.liste[i].first, b.liste[i - 1].first);
    EXPECT_EQ(b.liste.back(), std::make_pair(100, "Lade herunter ... " + mb + " / " + mb + " MB"));
  }
  for (const auto& zeile : http.anfragen()) EXPECT_THAT(zeile, HasSubstr(" ZivivIrirezud-Setup/1.0"));
  EXPECT_EQ(http.anfragen().size(), 4u);  // two direct, two for the redirect
  EXPECT_TRUE(temp_leer());
}

// Without a length every report is -1 and counts whole MB from 0, once each.
TEST_F(Download, OhneLaengeZaehltGanzeMB) {
  TestServer http;
  const std::string inhalt = archiv_anlegen(http);
  const fs::path pfad = rs::_download_with_retries(http.url("/ohne-laenge/archiv.zip"), berichte_.report(),
                                                   rahmen(echte_uhr()));
  EXPECT_EQ(fs::file_size(pfad), inhalt.size());
  ASSERT_EQ(berichte_.liste.size(), 1 + inhalt.size() / 1048576 + 1);
  for (std::size_t i = 1; i < berichte_.liste.size(); ++i)
    EXPECT_EQ(berichte_.liste[i], std::make_pair(-1, "Lade herunter ... " + std::to_string(i - 1) + " MB"));
}

// Three attempts with pauses of 2 and 4 s on the clock; the final message carries the third
// attempt's error and the configured release location, not the address that was asked.
TEST_F(Download, DreiVersucheMitPausenUndSchlussmeldung) {
  TestServer http;
  TestUhr uhr;
  const auto anfang = uhr.jetzt();
  try {
    rs::_download_with_retries(http.url("/status/404"), berichte_.report(), rahmen(uhr));
    FAIL() << "no error";
  } catch (const rs::RealesrganSetupError& e) {
    const std::string fehler = "HTTP-Fehler 404 (" + http.url("/status/404") + ")";
    EXPECT_EQ(std::string(e.what()),
              "Download nach mehreren Versuchen fehlgeschlagen.\nLetzter Fehler: " + fehler +
                  "\n\nBitte Internetverbindung pruefen oder manuell herunterladen:\n" + KONFIGURIERT +
                  "\nund in den Unterordner 'realesrgan' entpacken.");
    EXPECT_THAT(berichte_.liste,
                ElementsAre(std::make_pair(0, std::string("Download-Versuch 1/3 ...")),
                            std::make_pair(0, "Fehlgeschlagen (" + fehler + "). Neuer Versuch in 2 s ..."),
                            std::make_pair(0, std::string("Download-Versuch 2/3 ...")),
                            std::make_pair(0, "Fehlgeschlagen (" + fehler + "). Neuer Versuch in 4 s ..."),
                            std::make_pair(0, std::string("Download-Versuch 3/3 ..."))));
  }
  EXPECT_EQ(http.anfragen().size(), 3u);
  const auto vergangen = uhr.jetzt() - anfang;
  EXPECT_GE(vergangen, 6s);
  EXPECT_LT(vergangen, 8s);
  EXPECT_TRUE(temp_leer());
}

// A small error page with status 200 fails the size test: 5000 bytes are 4 KB.
TEST_F(Download, KleineFehlerseite) {
  TestServer http;
  schreiben(http.datei("seite.html"), std::string(5000, 'x'));
  TestUhr uhr;
  try {
    rs::_download_with_retries(http.url("/seite.html"), berichte_.report(), rahmen(uhr));
    FAIL() << "no error";
  } catch (const rs::RealesrganSetupError& e) {
    EXPECT_THAT(e.what(),
                HasSubstr("Letzter Fehler: Download unplausibel klein (4 KB) - vermutlich Fehlerseite "
                          "statt Archiv.\n"));
  }
  ASSERT_GE(berichte_.liste.size(), 3u);
  EXPECT_EQ(berichte_.liste[1], std::make_pair(100, std::string("Lade herunter ... 0 / 0 MB")));
  EXPECT_EQ(berichte_.liste[2],
            std::make_pair(0, std::string("Fehlgeschlagen (Download unplausibel klein (4 KB) - vermutlich "
                                          "Fehlerseite statt Archiv.). Neuer Versuch in 2 s ...")));
  EXPECT_TRUE(temp_leer());
}

// Exactly the smallest plausible size passes the size test.
TEST_F(Download, GenauMindestgroessePasst) {
  TestServer http;
  schreiben(http.datei("genau.zip"), std::string(rs::MIN_ZIP_SIZE, 'z'));
  const fs::path pfad =
      rs::_download_with_retries(http.url("/genau.zip"), berichte_.report(), rahmen(echte_uhr()));
  EXPECT_EQ(fs::file_size(pfad), rs::MIN_ZIP_SIZE);
}

// What TLS must refuse, each three times: HTTPS redirected to plain HTTP (the plain server never
// hears of it), a certificate nobody trusts, and the test CA's certificate without the setting
// that trusts the test CA.
TEST_F(Download, TlsVerweigert) {
  TestServer http;
  TestServer https(true);
  TestServer fremd(true, true);
  archiv_anlegen(http);
  struct Fall {
    std::string url;
    bool ca;
    std::string fehler;
  };
  const std::vector<Fall> faelle = {
      {https.url("/nach/" + http.url("/archiv.zip")), true, "Weiterleitung abgelehnt"},
      {fremd.url("/archiv.zip"), true, "TLS-Fehler: "},
      {https.url("/archiv.zip"), false, "TLS-Fehler: "},
  };
  for (const auto& fall : faelle) {
    SCOPED_TRACE(fall.url);
    TestUhr uhr;
    Berichte b;
    auto r = rahmen(uhr);
    if (!fall.ca) r.einstellungen.ca_datei.reset();
    try {
      rs::_download_with_retries(fall.url, b.report(), r);
      FAIL() << "no error";
    } catch (const rs::RealesrganSetupError& e) {
      EXPECT_THAT(e.what(), HasSubstr("Letzter Fehler: " + fall.fehler));
    }
    ASSERT_EQ(b.liste.size(), 5u);
    EXPECT_THAT(b.liste[1].second, StartsWith("Fehlgeschlagen (" + fall.fehler));
  }
  EXPECT_TRUE(http.anfragen().empty());
  EXPECT_EQ(https.anfragen().size(), 3u);  // only the redirect's own requests got through
  EXPECT_TRUE(fremd.anfragen().empty());
  EXPECT_TRUE(temp_leer());
}

// Faults the network layer does not name as such still end each attempt with a message and
// without a file left behind: a length that is no number, an answer that is no HTTP, a
// temporary folder that does not exist.
TEST_F(Download, AndereFehlerWerdenVersucheMitMeldung) {
  TestServer http;
  struct Fall {
    std::string url;
    bool temp_fehlt;
    std::string fehler;
  };
  const std::vector<Fall> faelle = {
      {http.url("/laenge-kaputt"), false, "Letzter Fehler: Netzwerkfehler: "},
      {http.url("/kein-http"), false, "Letzter Fehler: Netzwerkfehler: "},
      {http.url("/gibt-es-nicht"), true, "Letzter Fehler: Temporaere Datei kann nicht angelegt werden in "},
  };
  for (const auto& fall : faelle) {
    SCOPED_TRACE(fall.url);
    TestUhr uhr;
    Berichte b;
    auto r = rahmen(uhr);
    if (fall.temp_fehlt) r.temp_ordner = temp_.pfad() / "fehlt";
    try {
      rs::_download_with_retries(fall.url, b.report(), r);
      FAIL() << "no error";
    } catch (const rs::RealesrganSetupError& e) {
      EXPECT_THAT(e.what(), HasSubstr(fall.fehler));
    }
    EXPECT_TRUE(temp_leer());
  }
}

// A server that stops sending: the attempt ends 30 s on the clock after the last data (what came
// before was taken and reported), and the next attempt gets the whole file.
TEST_F(Download, StockenderServerNach30Sekunden) {
  TestServer http;
  const std::string inhalt = archiv_anlegen(http);
  TestUhr uhr;
  std::vector<std::pair<std::string, Uhr::Zeitpunkt>> zeiten;
  const fs::path pfad = rs::_download_with_retries(
      http.url("/stockt/archiv.zip"),
      [&](int, const std::string& msg) { zeiten.emplace_back(msg, uhr.jetzt()); }, rahmen(uhr));
  EXPECT_TRUE(lesen(pfad) == inhalt);
  ASSERT_GE(zeiten.size(), 4u);
  EXPECT_EQ(zeiten[0].first, "Download-Versuch 1/3 ...");
  EXPECT_THAT(zeiten[1].first, StartsWith("Lade herunter ... 0 / "));  // the first 256 KiB arrived
  EXPECT_EQ(
      zeiten[2].first,
      "Fehlgeschlagen (Zeitueberschreitung: 30 s lang keine Daten vom Server). Neuer Versuch in 2 s ...");
  EXPECT_EQ(zeiten[3].first, "Download-Versuch 2/3 ...");
  // The rest of the first piece may come a step later than its report.
  const auto stille = zeiten[2].second - zeiten[1].second;
  EXPECT_GE(stille, 30s);
  EXPECT_LT(stille, 30s + 200ms);
  EXPECT_GE(zeiten[3].second - zeiten[2].second, 2s);
}

// Cancel ends a stalled transfer and a pause at once, and leaves no temporary file.
TEST_F(Download, AbbruchBeendetTransferUndPause) {
  TestServer http;
  archiv_anlegen(http);
  for (const std::string& ausloeser : {std::string("Lade herunter"), std::string("Fehlgeschlagen")}) {
    SCOPED_TRACE(ausloeser);
    Ereignis abbruch;
    auto r = rahmen(echte_uhr());
    r.abbruch = &abbruch;
    const std::string url =
        ausloeser == "Fehlgeschlagen" ? http.url("/status/500") : http.url("/stockt/archiv.zip");
    const auto anfang = std::chrono::steady_clock::now();
    EXPECT_THROW(rs::_download_with_retries(
                     url,
                     [&](int, const std::string& msg) {
                       if (msg.rfind(ausloeser, 0) == 0) abbruch.setzen();
                     },
                     r),
                 rs::RealesrganAbgebrochen);
    EXPECT_LT(std::chrono::steady_clock::now() - anfang, 1s);
    EXPECT_TRUE(temp_leer());
  }
}

}  // namespace
}  // namespace zivi::test
