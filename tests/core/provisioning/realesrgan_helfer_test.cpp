// The installation in a helper process, against the local server: what the caller sees must be
// what ensure_realesrgan gives in its own process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "basis/plattform.h"
#include "provisioning/realesrgan_helfer.h"
#include "provisioning_hilfe.h"
#include "tools/erfassung.h"

namespace zivi::test {
namespace {

namespace rs = realesrgan_setup;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::StartsWith;

const fs::path HELFER = ZIVI_HELFER_BIN;

std::string fehler_von(const std::function<void()>& f) {
  try {
    f();
  } catch (const rs::RealesrganAbgebrochen&) {
    return "(cancelled)";
  } catch (const rs::RealesrganSetupError& e) {
    return e.what();
  }
  return "(no error)";
}

class Helfer : public ::testing::Test {
 protected:
  explicit Helfer(bool tls = false) : server_(tls) {}
  rs::Rahmen rahmen() {
    zip_bauen(server_.datei("release.zip"), release_eintraege());
    rs::Rahmen r;
    r.einstellungen.release_url = server_.url("/release.zip");
    r.einstellungen.release_sha256 = sha256_von(server_.datei("release.zip"));
    r.temp_ordner = temp_.pfad();
    r.ausweich_ordner = t_ / "daten";
    r.protokoll = [this](const std::string& zeile) { protokoll_ += zeile; };
    return r;
  }
  fs::path programm() {
    fs::create_directories(t_ / "programm");
    return t_ / "programm";
  }
  // A stand-in for the helper: a shell script.
  fs::path skript(const std::string& name, const std::string& inhalt) {
    const fs::path p = t_ / name;
    schreiben(p, "#!/bin/sh\n" + inhalt + "\n");
    fs::permissions(p, fs::perms::owner_all);
    return p;
  }

  TestServer server_;
  TempOrdner t_, temp_;
  Berichte berichte_;
  std::string protokoll_;
};

class HelferTls : public Helfer {
 protected:
  HelferTls() : Helfer(true) {}
};

// Over TLS with the test CA (the settings reach the child), into the fallback folder because the
// program folder does not exist (the log line comes through, its line end included).
TEST_F(HelferTls, InstalliertMitDenBerichtenUndDemProtokollDesKindes) {
  auto r = rahmen();
  r.einstellungen.ca_datei = TestCA::einmal().ca_pem;
  const fs::path exe = rs::ensure_realesrgan_im_helfer(HELFER, t_ / "fehlt", berichte_.report(), r);
  EXPECT_EQ(exe, t_ / "daten" / "realesrgan" / "realesrgan-ncnn-vulkan");
  EXPECT_EQ(rs::find_realesrgan(t_ / "daten"), exe);
  EXPECT_TRUE(fs::is_empty(temp_.pfad()));  // the private folder and the archive are gone
  EXPECT_EQ(protokoll_, "Programmordner nicht beschreibbar (" + (t_ / "fehlt").string() +
                            ") - Real-ESRGAN wird installiert in: " + (t_ / "daten" / "realesrgan").string() +
                            "\n");
  const auto& l = berichte_.liste;
  ASSERT_GE(l.size(), 6u);
  EXPECT_EQ(l[0], std::make_pair(0, std::string("Real-ESRGAN nicht gefunden - Download wird gestartet ...")));
  EXPECT_EQ(l[1], std::make_pair(0, std::string("Download-Versuch 1/3 ...")));
  EXPECT_THAT(std::vector(l.end() - 3, l.end()),
              ElementsAre(Pair(-1, "Pruefe Archiv-Integritaet ..."), Pair(-1, "Entpacke Real-ESRGAN ..."),
                          Pair(100, "Real-ESRGAN erfolgreich eingerichtet.")));
}

// The unit's error reaches the caller word for word (a text of several lines), and the helper
// itself failing is named.
TEST_F(Helfer, FehlerKommenUnveraendertAn) {
  auto r = rahmen();
  r.einstellungen.release_sha256 = std::string(64, 'a');
  const std::string im_prozess = fehler_von([&] { rs::ensure_realesrgan(programm(), {}, r); });
  ASSERT_THAT(im_prozess, ::testing::HasSubstr("\nErwartet: "));
  EXPECT_EQ(fehler_von([&] { rs::ensure_realesrgan_im_helfer(HELFER, programm(), {}, r); }), im_prozess);
  EXPECT_TRUE(fs::is_empty(temp_.pfad()));

  EXPECT_EQ(
      fehler_von([&] { rs::ensure_realesrgan_im_helfer(skript("stumm", "exit 4"), programm(), {}, r); }),
      "Download-Hilfsprozess ohne Ergebnis beendet (Status 4).");
  EXPECT_THAT(fehler_von([&] { rs::ensure_realesrgan_im_helfer(t_ / "gibt_es_nicht", programm(), {}, r); }),
              StartsWith("Download-Hilfsprozess startet nicht: "));
  EXPECT_TRUE(fs::is_empty(temp_.pfad()));
}

// A cancel during a stalled download ends the child within the window's wait, which deletes its
// archive; a child that does not stop is terminated once HELFER_ABBRUCH_FRIST has passed.
TEST_F(Helfer, AbbruchErreichtDasKind) {
  auto r = rahmen();
  r.einstellungen.release_url = server_.url("/stockt/release.zip");
  Ereignis abbruch;
  r.abbruch = &abbruch;
  const auto anfang = std::chrono::steady_clock::now();
  EXPECT_EQ(fehler_von([&] {
              rs::ensure_realesrgan_im_helfer(
                  HELFER, programm(),
                  [&](int, const std::string& msg) {
                    if (msg.rfind("Lade herunter", 0) == 0) abbruch.setzen();
                  },
                  r);
            }),
            "(cancelled)");
  EXPECT_LT(std::chrono::steady_clock::now() - anfang, 1s + 500ms);
  EXPECT_TRUE(fs::is_empty(temp_.pfad()));
  EXPECT_TRUE(fs::is_empty(t_ / "programm"));

  TestUhr uhr;
  r.uhr = &uhr;
  const auto beginn = uhr.jetzt();
  EXPECT_EQ(fehler_von(
                [&] { rs::ensure_realesrgan_im_helfer(skript("taub", "exec sleep 60"), programm(), {}, r); }),
            "(cancelled)");
  EXPECT_GE(uhr.jetzt() - beginn, rs::HELFER_ABBRUCH_FRIST);
  EXPECT_TRUE(fs::is_empty(temp_.pfad()));
}

// A child whose caller has gone (killed before it could cancel) cancels by itself: during a
// stalled download it would otherwise wait on for as long as the server keeps the line open.
// The caller named here is not the child's parent: to the child, its caller has gone.
TEST_F(Helfer, OhneAufruferBrichtDasKindSelbstAb) {
  auto r = rahmen();
  const fs::path privat = temp_.pfad() / "privat";
  fs::create_directories(privat);
  const std::vector<std::string> befehl = {pfad_text(HELFER), std::string(rs::HELFER_SCHALTER),
                                           "--basis",         pfad_text(programm()),
                                           "--url",           server_.url("/stockt/release.zip"),
                                           "--sha256",        r.einstellungen.release_sha256,
                                           "--temp",          pfad_text(privat),
                                           "--abbruch",       pfad_text(privat / "abbrechen"),
                                           "--eltern",        "0"};
  const Erfassung e = ausfuehren_und_erfassen(befehl, echte_uhr(), 60s);
  EXPECT_FALSE(e.zeit_abgelaufen);
  EXPECT_EQ(e.exitstatus, 2);
  EXPECT_THAT(e.ausgabe, ::testing::EndsWith("E abgebrochen\n"));
  EXPECT_TRUE(fs::is_empty(t_ / "programm"));
}

}  // namespace
}  // namespace zivi::test
