// Archive tests, extraction and installation, on archives the tests build.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "provisioning_hilfe.h"
#include "umgebung.h"

namespace zivi::test {
namespace {

namespace rs = realesrgan_setup;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;
using ::testing::StartsWith;

// Runs the call and returns the text of the RealesrganSetupError it throws, or "(no error)" when
// it returns normally; any other exception type passes through to the test.
std::string fehler_von(const std::function<void()>& f) {
  try {
    f();
  } catch (const rs::RealesrganSetupError& e) {
    return e.what();
  }
  return "(no error)";
}

// A frame for tests that must finish without a download: the release address is a local one that
// no test server serves, and the fallback folder is cleared so only the base folder given to the
// unit counts unless a test sets one.
rs::Rahmen ohne_netz() {
  rs::Rahmen r;
  r.einstellungen.release_url = "http://127.0.0.1:9/nie";
  r.ausweich_ordner.reset();
  return r;
}

// ---- Settings and constants -------------------------------------------------------------------

TEST(Einstellungen, PlattformStandardUndUmgebung) {
  {
    // The braces end these three settings before the second three are made under the same names.
    // std::nullopt and an empty text both leave the built-in defaults in place, as the
    // expectations below show.
    Umgebung u1(rs::UMGEBUNG_URL, std::nullopt), u2(rs::UMGEBUNG_SHA256, ""),
        u3(rs::UMGEBUNG_CA_DATEI, std::nullopt);
    // Reads the variables at the moment of the call, so the settings made just above are the ones
    // seen.
    auto e = rs::Einstellungen::aus_umgebung();
    EXPECT_EQ(e.release_url,
              "https://github.com/xinntao/Real-ESRGAN/releases/download/v0.2.5.0/"
              "realesrgan-ncnn-vulkan-20220424-ubuntu.zip");
    EXPECT_EQ(e.release_sha256, "e5aa6eb131234b87c0c51f82b89390f5e3e642b7b70f2b9bbe95b6a285a40c96");
    EXPECT_FALSE(e.ca_datei);
  }
  // Explicit values are taken as given: the digest "AB" is neither lower-cased nor checked for
  // length here, and the CA path fills the optional file.
  Umgebung u1(rs::UMGEBUNG_URL, "http://spiegel/x.zip"), u2(rs::UMGEBUNG_SHA256, "AB"),
      u3(rs::UMGEBUNG_CA_DATEI, "/etc/firma-ca.pem");
  auto e = rs::Einstellungen::aus_umgebung();
  EXPECT_EQ(e.release_url, "http://spiegel/x.zip");
  EXPECT_EQ(e.release_sha256, "AB");
  EXPECT_EQ(e.ca_datei, fs::path("/etc/firma-ca.pem"));
}

// zeitstempel gives local time as YYYYMMDD_HHMMSS. mktime with tm_isdst = -1 lets the C library
// choose daylight saving, so the round trip through time_t gives back the same fields.
TEST(Zeitstempel, JahrMonatTagStundeMinuteSekunde) {
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 0;
  tm.tm_mday = 31;
  tm.tm_hour = 23;
  tm.tm_min = 59;
  tm.tm_sec = 59;
  tm.tm_isdst = -1;
  // 31 January 23:59:59 is a case where no field carries over into the next; tm_mon 0 is January
  // because months count from 0.
  EXPECT_EQ(rs::zeitstempel(std::mktime(&tm)), "20260131_235959");
  // Clearing the struct keeps no field from the first case; tm_mon 2 is March, and 5, 6 and 7 must
  // come out zero-padded as 05, 06 and 07.
  tm = {};
  tm.tm_year = 2027 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 4;
  tm.tm_hour = 5;
  tm.tm_min = 6;
  tm.tm_sec = 7;
  tm.tm_isdst = -1;
  EXPECT_EQ(rs::zeitstempel(std::mktime(&tm)), "20270304_050607");
}

// ---- Digest and member test -------------------------------------------------------------------

TEST(Pruefsumme, VergleichOhneGrossKleinUndMeldungMitBeidenWerten) {
  TempOrdner t;
  schreiben(t / "a.zip", "abc");
  // The SHA-256 of the three bytes "abc", in lower case as the unit reports a computed digest.
  const std::string richtig = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  std::string gross = richtig;
  // An upper-case copy: the comparison must ignore case, so both spellings pass.
  for (auto& c : gross) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  rs::Rahmen r;
  for (const auto& erwartet : {richtig, gross}) {
    r.einstellungen.release_sha256 = erwartet;
    EXPECT_NO_THROW(rs::_verify_sha256(t / "a.zip", r));
  }
  // Changing the first four hex digits forces a mismatch; the message repeats the configured value
  // as written (upper case kept) and the computed one in lower case.
  r.einstellungen.release_sha256 = "00FF" + gross.substr(4);
  EXPECT_EQ(
      fehler_von([&] { rs::_verify_sha256(t / "a.zip", r); }),
      "Die heruntergeladene Datei ist nicht das erwartete Real-ESRGAN-Release (Pruefsumme stimmt nicht). "
      "Aus Sicherheitsgruenden wird sie nicht verwendet.\nErwartet: 00FF" +
          gross.substr(4) + "\nErhalten: " + richtig);
}

// Flips one byte inside the stored data of a member (found by its content).
void byte_kippen(const fs::path& zip, const std::string& inhalt) {
  // Members are stored uncompressed by default, so a member's content appears verbatim in the file
  // and find locates it. XOR 0x20 in the middle changes one letter's case; for "DRITTER-" plus
  // 3000 'c' (3008 bytes) byte 1504 turns 'c' into 'C', so sizes and headers stay intact and only
  // the CRC fails.
  std::string daten = lesen(zip);
  const auto stelle = daten.find(inhalt);
  ASSERT_NE(stelle, std::string::npos);
  daten[stelle + inhalt.size() / 2] ^= 0x20;
  schreiben(zip, daten);
}

TEST(ArchivTest, ErsterBeschaedigterEintragWirdGenannt) {
  TempOrdner t;
  // The distinct prefixes keep each member's content unique in the archive, so find lands in the
  // intended member.
  const std::string eins = "ERSTER-" + std::string(3000, 'a'), zwei = "ZWEITER-" + std::string(3000, 'b'),
                    drei = "DRITTER-" + std::string(3000, 'c');
  zip_bauen(t / "a.zip", {{"eins.bin", eins}, {"ordner/zwei.bin", zwei}, {"drei.bin", drei}});
  EXPECT_NO_THROW(rs::_verify_zip(t / "a.zip"));
  byte_kippen(t / "a.zip", drei);
  EXPECT_EQ(fehler_von([&] { rs::_verify_zip(t / "a.zip"); }), "Archiv beschaedigt (Datei: drei.bin).");
  // The expected name shows that members are checked in archive order and the first damaged one is
  // reported.
  byte_kippen(t / "a.zip", zwei);  // now the second and the third are damaged
  EXPECT_EQ(fehler_von([&] { rs::_verify_zip(t / "a.zip"); }),
            "Archiv beschaedigt (Datei: ordner/zwei.bin).");

  // Compressed data that no longer decompresses to its CRC counts as damage too.
  zip_bauen(t / "d.zip", {{"eins.bin", eins}, {"zwei.bin", zufall_bytes(50000, 3)}, {"drei.bin", drei}},
            true);
  std::string daten = lesen(t / "d.zip");
  // find hits the member name in its local header; skipping the 8-byte name and 100 more lands
  // inside the compressed data, which stays near 50000 bytes because random bytes hardly compress.
  const auto stelle = daten.find("zwei.bin") + 8 + 100;  // inside the second member's data
  // Flipping one low bit of deflate data makes it fail to decompress or give data whose CRC no
  // longer matches.
  daten[stelle] ^= 0x01;
  schreiben(t / "d.zip", daten);
  EXPECT_EQ(fehler_von([&] { rs::_verify_zip(t / "d.zip"); }), "Archiv beschaedigt (Datei: zwei.bin).");
}

TEST(ArchivTest, KeinZip) {
  TempOrdner t;
  // An HTML page with a .zip name and over 5000 bytes: both the archive test and the extraction
  // must reject it with the same message start.
  schreiben(t / "seite.zip", "<html>Not Found</html>" + std::string(5000, ' '));
  EXPECT_THAT(fehler_von([&] { rs::_verify_zip(t / "seite.zip"); }),
              StartsWith("Kein gueltiges ZIP-Archiv: "));
  EXPECT_THAT(fehler_von([&] { rs::_safe_extract(t / "seite.zip", t / "ziel"); }),
              StartsWith("Kein gueltiges ZIP-Archiv: "));
}

// ---- Extraction -------------------------------------------------------------------------------

// Every regular file below `ordner`, relative, sorted.
std::vector<std::string> dateien_unter(const fs::path& ordner) {
  // Directory entries are left out, so empty folders need their own check. generic_string uses '/'
  // separators, and sorting makes ElementsAre independent of the order in which the directory is
  // walked.
  std::vector<std::string> d;
  for (const auto& e : fs::recursive_directory_iterator(ordner))
    if (!e.is_directory()) d.push_back(e.path().lexically_relative(ordner).generic_string());
  std::sort(d.begin(), d.end());
  return d;
}

TEST(Entpacken, EinObersterOrdnerFaelltWeg) {
  TempOrdner t;
  zip_bauen(t / "a.zip", {{"paket/", ""},
                          {"paket/realesrgan-ncnn-vulkan", "exe"},
                          {"paket/models/", ""},
                          {"paket/models/realesrgan-x4plus.bin", "bin"},
                          {"paket/leer/", ""}});
  // Every member lies under "paket/", so that one top folder is dropped and its contents land
  // directly in the target.
  rs::_safe_extract(t / "a.zip", t / "ziel");
  EXPECT_THAT(dateien_unter(t / "ziel"),
              ElementsAre("models/realesrgan-x4plus.bin", "realesrgan-ncnn-vulkan"));
  EXPECT_EQ(lesen(t / "ziel" / "models" / "realesrgan-x4plus.bin"), "bin");
  // The empty folder entry "paket/leer/" becomes "leer" although dateien_unter cannot show it.
  EXPECT_TRUE(fs::is_directory(t / "ziel" / "leer"));  // a folder entry: the folder, nothing else
}

TEST(Entpacken, EineFremdeDateiBehaeltDenOberstenOrdner) {
  TempOrdner t;
  // A single member outside "paket/" means there is no lone top folder, so nothing is stripped.
  zip_bauen(t / "a.zip", {{"paket/realesrgan-ncnn-vulkan", "exe"}, {"LIESMICH.txt", "x"}});
  rs::_safe_extract(t / "a.zip", t / "ziel");
  EXPECT_THAT(dateien_unter(t / "ziel"), ElementsAre("LIESMICH.txt", "paket/realesrgan-ncnn-vulkan"));
}

TEST(Entpacken, BeispieldateienInJedemOrdnerAusgelassen) {
  TempOrdner t;
  zip_bauen(t / "a.zip", {{"input.jpg", "1"},
                          {"models/input2.jpg", "2"},
                          {"a/b/onepiece_demo.mp4", "3"},
                          {"Input.jpg", "4"},
                          {"input.jpg.bak", "5"},
                          {"a/b/c.txt", "6"}});
  rs::_safe_extract(t / "a.zip", t / "ziel");
  // The sample names are skipped at any depth, but matching is exact and case-sensitive:
  // "Input.jpg" and "input.jpg.bak" are kept.
  EXPECT_THAT(dateien_unter(t / "ziel"), ElementsAre("Input.jpg", "a/b/c.txt", "input.jpg.bak"));
}

// Names that would land outside the install folder are refused with their stored name; what
// came before stays, nothing after is written, and nothing appears outside.
TEST(Entpacken, UnsichereNamenAbgelehnt) {
  // Parent steps, an absolute path, drive letters with and without a slash, a backslash separator,
  // and "." and ".." mixed so that they net out one level above the target.
  for (const std::string boese : {"../boese.txt", "a/../../boese.txt", "/tmp/zivi_boese_absolut.txt",
                                  "C:/boese.txt", "c:boese.txt", "..\\boese.txt", "a/./../.././boese.txt"}) {
    SCOPED_TRACE(boese);
    TempOrdner t;
    zip_bauen(t / "a.zip", {{"vorher.txt", "v"}, {boese, "b"}, {"nachher.txt", "n"}});
    EXPECT_EQ(fehler_von([&] { rs::_safe_extract(t / "a.zip", t / "ziel"); }),
              "Unsicherer Pfad im Archiv abgelehnt: " + boese);
    // Extraction stops at the bad member: the member before it stays, the one after is never
    // written.
    EXPECT_THAT(dateien_unter(t.pfad()), ElementsAre("a.zip", "ziel/vorher.txt"));
    EXPECT_FALSE(fs::exists("/tmp/zivi_boese_absolut.txt"));
  }
  // ".." that stays inside is fine.
  TempOrdner t;
  // "a/../gut.txt" resolves to a name inside the target, so it is accepted and lands as gut.txt.
  zip_bauen(t / "a.zip", {{"b.txt", "b"}, {"a/../gut.txt", "g"}});
  rs::_safe_extract(t / "a.zip", t / "ziel");
  EXPECT_THAT(dateien_unter(t / "ziel"), ElementsAre("b.txt", "gut.txt"));
}

// A link member is refused; a link already on the way is never followed.
TEST(Entpacken, VerweiseWerdenNichtGenutzt) {
  TempOrdner t;
  // A link member named "models" pointing to /tmp; it must be refused under its own name before
  // "models/x.bin" could be written through it.
  zip_bauen(t / "a.zip", {{"models", "/tmp", true}, {"models/x.bin", "x"}});
  EXPECT_EQ(fehler_von([&] { rs::_safe_extract(t / "a.zip", t / "ziel"); }),
            "Unsicherer Pfad im Archiv abgelehnt: models");
  EXPECT_FALSE(fs::exists(t / "ziel" / "models"));

  fs::create_directories(t / "draussen");
  fs::create_directories(t / "ziel2");
  // A link already inside the target points outside it; a member whose path passes through that
  // link is refused by its stored name, after "a.txt" was written.
  fs::create_directory_symlink(t / "draussen", t / "ziel2" / "models");
  zip_bauen(t / "b.zip", {{"a.txt", "a"}, {"models/x.bin", "x"}});
  EXPECT_EQ(fehler_von([&] { rs::_safe_extract(t / "b.zip", t / "ziel2"); }),
            "Unsicherer Pfad im Archiv abgelehnt: models/x.bin");
  EXPECT_TRUE(fs::is_empty(t / "draussen"));
}

// ---- The installation -------------------------------------------------------------------------

void vollstaendig_anlegen(const fs::path& basis) {
  // The three files whose presence the tests treat as a complete installation; the message in
  // UnvollstaendigNachEntpacken lists the same three.
  schreiben(basis / "realesrgan" / "realesrgan-ncnn-vulkan", "exe");
  schreiben(basis / "realesrgan" / "models" / "realesrgan-x4plus.bin", "b");
  schreiben(basis / "realesrgan" / "models" / "realesrgan-x4plus.param", "p");
}

TEST(Installation, VollstaendigeInstallationOhneNetz) {
  TempOrdner t;
  vollstaendig_anlegen(t / "programm");
  // In the program folder, or in the fallback folder when the program folder has none.
  for (const auto& [basis, ausweich] :
       {std::pair(t / "programm", t / "daten"), std::pair(t / "leer", t / "programm")}) {
    SCOPED_TRACE(basis);
    auto r = ohne_netz();
    r.ausweich_ordner = ausweich;
    Berichte b;
    EXPECT_EQ(rs::ensure_realesrgan(basis, b.report(), r),
              t / "programm" / "realesrgan" / "realesrgan-ncnn-vulkan");
    // The single report shows that no download was started.
    EXPECT_THAT(b.liste, ElementsAre(Pair(100, "Real-ESRGAN vorhanden.")));
  }
  // A folder, not a file, of a required name does not count.
  fs::remove(t / "programm" / "realesrgan" / "models" / "realesrgan-x4plus.param");
  // With a folder in place of the file, find_realesrgan returns an empty result.
  fs::create_directory(t / "programm" / "realesrgan" / "models" / "realesrgan-x4plus.param");
  EXPECT_FALSE(rs::find_realesrgan(t / "programm"));
}

// Installs from a local server; the archive is fetched by the unit itself.
class InstallationMitServer : public ::testing::Test {
 protected:
  // Each test starts from the full release; a test may replace eintraege_ before calling rahmen(),
  // which builds the archive from it.
  void SetUp() override { eintraege_ = release_eintraege(); }
  // Each call rebuilds the archive and takes its digest with sha256sum, so the digest check passes
  // unless a test overwrites it; log lines are collected in protokoll_.
  rs::Rahmen rahmen() {
    zip_bauen(server_.datei("release.zip"), eintraege_);
    rs::Rahmen r;
    r.einstellungen.release_url = server_.url("/release.zip");
    r.einstellungen.release_sha256 = sha256_von(server_.datei("release.zip"));
    r.temp_ordner = temp_.pfad();
    r.ausweich_ordner = t_ / "daten";
    r.protokoll = [this](const std::string& zeile) { protokoll_ += zeile; };
    return r;
  }
  // Creates the folder if needed, so repeated calls return the same existing path.
  fs::path programm() {
    fs::create_directories(t_ / "programm");
    return t_ / "programm";
  }

  TestServer server_;
  TempOrdner t_, temp_;
  std::vector<Eintrag> eintraege_;
  Berichte berichte_;
  std::string protokoll_;
};

TEST_F(InstallationMitServer, ErsteInstallation) {
  const auto r = rahmen();
  const fs::path exe = rs::ensure_realesrgan(programm(), berichte_.report(), r);
  EXPECT_EQ(exe, t_ / "programm" / "realesrgan" / "realesrgan-ncnn-vulkan");
  EXPECT_EQ(rs::find_realesrgan(t_ / "programm"), exe);
  // The installed executable must carry the owner's execute bit.
  EXPECT_EQ(fs::status(exe).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  // The sample input.jpg from release_eintraege is not extracted.
  EXPECT_FALSE(fs::exists(t_ / "programm" / "realesrgan" / "input.jpg"));
  EXPECT_TRUE(fs::is_empty(temp_.pfad()));  // the archive is gone
  const auto& l = berichte_.liste;
  ASSERT_GE(l.size(), 6u);
  EXPECT_EQ(l[0], std::make_pair(0, std::string("Real-ESRGAN nicht gefunden - Download wird gestartet ...")));
  EXPECT_EQ(l[1], std::make_pair(0, std::string("Download-Versuch 1/3 ...")));
  EXPECT_THAT(std::vector(l.end() - 3, l.end()),
              ElementsAre(Pair(-1, "Pruefe Archiv-Integritaet ..."), Pair(-1, "Entpacke Real-ESRGAN ..."),
                          Pair(100, "Real-ESRGAN erfolgreich eingerichtet.")));
  // The program folder is writable, so no fallback line is logged.
  EXPECT_TRUE(protokoll_.empty());

  // The next call accepts it unchanged and asks the server nothing.
  Berichte b;
  EXPECT_EQ(rs::ensure_realesrgan(t_ / "programm", b.report(), r), exe);
  EXPECT_THAT(b.liste, ElementsAre(Pair(100, "Real-ESRGAN vorhanden.")));
  // One request over both calls: the second call found the install and never downloaded.
  EXPECT_EQ(server_.anfragen().size(), 1u);
}

// An incomplete earlier folder goes to a backup, whole, and stays there.
TEST_F(InstallationMitServer, UnvollstaendigerOrdnerWirdGesichert) {
  // The executable exists but the models do not, so the folder counts as incomplete.
  schreiben(programm() / "realesrgan" / "realesrgan-ncnn-vulkan", "alt");
  schreiben(programm() / "realesrgan" / "eigene_notiz.txt", "behalten");
  rs::ensure_realesrgan(programm(), berichte_.report(), rahmen());
  std::vector<fs::path> sicherungen;
  for (const auto& e : fs::directory_iterator(t_ / "programm"))
    if (e.path().filename() != "realesrgan") sicherungen.push_back(e.path());
  ASSERT_EQ(sicherungen.size(), 1u);
  const std::string name = sicherungen[0].filename().string();
  // The backup name is "realesrgan_backup_" followed by the zeitstempel format, e.g.
  // realesrgan_backup_20260131_235959.
  EXPECT_TRUE(std::regex_match(name, std::regex("realesrgan_backup_[0-9]{8}_[0-9]{6}"))) << name;
  EXPECT_EQ(lesen(sicherungen[0] / "eigene_notiz.txt"), "behalten");
  EXPECT_EQ(lesen(sicherungen[0] / "realesrgan-ncnn-vulkan"), "alt");
  EXPECT_THAT(berichte_.texte(), ::testing::Contains("Vorhandener Ordner wird gesichert: " + name));
  // A fresh, complete install now stands beside the backup.
  EXPECT_TRUE(rs::find_realesrgan(t_ / "programm"));
}

// A failed digest touches nothing in the program folder and deletes the archive.
TEST_F(InstallationMitServer, FalschePruefsummeLaesstAllesStehen) {
  schreiben(programm() / "realesrgan" / "realesrgan-ncnn-vulkan", "alt");
  auto r = rahmen();
  // Sixty-four zeros cannot match the built archive.
  r.einstellungen.release_sha256 = std::string(64, '0');
  EXPECT_THAT(fehler_von([&] { rs::ensure_realesrgan(programm(), berichte_.report(), r); }),
              HasSubstr("(Pruefsumme stimmt nicht)"));
  // The digest fails before the old folder is touched: it is not even moved to a backup.
  EXPECT_THAT(dateien_unter(t_ / "programm"), ElementsAre("realesrgan/realesrgan-ncnn-vulkan"));
  EXPECT_TRUE(fs::is_empty(temp_.pfad()));
}

// A stray file beside the top folder keeps it: the required files are missing, the new folder
// stays for the next call to move aside.
TEST_F(InstallationMitServer, UnvollstaendigNachEntpacken) {
  // LIESMICH.txt at the top keeps "paket" from being stripped, so the required files land under
  // realesrgan/paket. The random filler of MIN_ZIP_SIZE bytes, stored uncompressed, lifts the
  // archive past the size test.
  eintraege_ = {{"paket/realesrgan-ncnn-vulkan", "exe"},
                {"paket/models/realesrgan-x4plus.bin", "b"},
                {"paket/models/realesrgan-x4plus.param", "p"},
                {"paket/fuellung.bin", zufall_bytes(rs::MIN_ZIP_SIZE, 9)},
                {"LIESMICH.txt", "x"}};
  EXPECT_EQ(fehler_von([&] { rs::ensure_realesrgan(programm(), berichte_.report(), rahmen()); }),
            "Entpacken unvollstaendig, es fehlen: realesrgan-ncnn-vulkan, models/realesrgan-x4plus.bin, "
            "models/realesrgan-x4plus.param");
  // The unpacked folder is left in place rather than removed.
  EXPECT_TRUE(fs::exists(t_ / "programm" / "realesrgan" / "paket" / "realesrgan-ncnn-vulkan"));
  EXPECT_TRUE(fs::is_empty(temp_.pfad()));
}

// A display that throws at every report does not disturb the installation.
TEST_F(InstallationMitServer, FehlerhafteAnzeigeStoertNicht) {
  EXPECT_NO_THROW(rs::ensure_realesrgan(
      programm(), [](int, const std::string&) { throw std::runtime_error("Anzeige kaputt"); }, rahmen()));
  // find_realesrgan confirms the files are complete, not merely that no exception reached the
  // caller.
  EXPECT_TRUE(rs::find_realesrgan(t_ / "programm"));
}

// A cancel during the archive tests leaves the program folder as it was; one during the
// extraction leaves the earlier folder in its backup and no half-made install folder. The
// archive is gone either way.
TEST_F(InstallationMitServer, AbbruchLaesstNichtsHalbesZurueck) {
  // The cancel is set by the report whose text starts with the phase's message, i.e. as that phase
  // begins.
  for (const std::string ausloeser : {"Pruefe Archiv-Integritaet", "Entpacke Real-ESRGAN"}) {
    SCOPED_TRACE(ausloeser);
    TempOrdner p;
    // Each round gets a fresh base folder with an incomplete earlier install.
    schreiben(p / "realesrgan" / "realesrgan-ncnn-vulkan", "alt");
    Ereignis abbruch;
    auto r = rahmen();
    r.abbruch = &abbruch;
    EXPECT_THROW(rs::ensure_realesrgan(
                     p.pfad(),
                     [&](int, const std::string& msg) {
                       if (msg.rfind(ausloeser, 0) == 0) abbruch.setzen();
                     },
                     r),
                 rs::RealesrganAbgebrochen);
    EXPECT_TRUE(fs::is_empty(temp_.pfad()));
    const auto dateien = dateien_unter(p.pfad());
    ASSERT_EQ(dateien.size(), 1u);
    // Cancelled during the archive tests, the backup has not happened yet; cancelled during
    // extraction, the backup has, so the old file survives only inside it and "realesrgan" is
    // gone.
    if (ausloeser == "Pruefe Archiv-Integritaet") {
      EXPECT_EQ(dateien[0], "realesrgan/realesrgan-ncnn-vulkan");
    } else {
      EXPECT_THAT(dateien[0], ::testing::MatchesRegex("realesrgan_backup_[0-9_]+/realesrgan-ncnn-vulkan"));
      EXPECT_FALSE(fs::exists(p / "realesrgan"));
    }
  }
}

// Makes a folder unwritable, also for root (the immutable flag); false when neither works.
class Schreibschutz {
 public:
  // Clearing write permission is enough for an ordinary user; root ignores mode bits, so access
  // still reports writable and the immutable flag is tried instead. That needs filesystem support
  // and the right privilege, so wirkt_ is true only when the flag was really set.
  explicit Schreibschutz(const fs::path& ordner) : ordner_(ordner) {
    fs::permissions(ordner_, fs::perms::owner_read | fs::perms::owner_exec);
    if (::access(ordner_.c_str(), W_OK) != 0) {
      wirkt_ = true;
      return;
    }
    int fd = ::open(ordner_.c_str(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      unveraenderlich_ = wirkt_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    if (fd >= 0) ::close(fd);
  }
  // The immutable flag must be cleared first, since an immutable folder's mode cannot be changed;
  // restoring owner_all then lets the temporary folder be deleted.
  ~Schreibschutz() {
    if (unveraenderlich_) {
      int fd = ::open(ordner_.c_str(), O_RDONLY | O_DIRECTORY);
      int flags = 0;
      if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
      }
      ::close(fd);
    }
    fs::permissions(ordner_, fs::perms::owner_all);
  }
  bool wirkt() const { return wirkt_; }

 private:
  fs::path ordner_;
  // True once the folder cannot be written, by either means.
  bool wirkt_ = false;
  // Set only when the immutable flag was applied, so the destructor removes it.
  bool unveraenderlich_ = false;
};

// A program folder that cannot be written (an installed package): the installation goes to the
// per-user data folder and the log says so; without that folder the unit's error says why.
TEST_F(InstallationMitServer, SchreibgeschuetzterProgrammordner) {
  const fs::path p = programm();
  Schreibschutz schutz(p);
  // Without a working write protection the test would measure nothing.
  if (!schutz.wirkt()) GTEST_SKIP() << "cannot make a folder read-only here";
  const fs::path exe = rs::ensure_realesrgan(p, berichte_.report(), rahmen());
  EXPECT_EQ(exe, t_ / "daten" / "realesrgan" / "realesrgan-ncnn-vulkan");
  // Nothing, not even a backup, was written into the protected folder.
  EXPECT_TRUE(fs::is_empty(p));
  EXPECT_EQ(protokoll_, "Programmordner nicht beschreibbar (" + p.string() +
                            ") - Real-ESRGAN wird installiert in: " + (t_ / "daten" / "realesrgan").string() +
                            "\n");

  auto r = rahmen();
  // Without a fallback folder the unit must fail; its message names the install folder it tried to
  // create, followed by the system's reason in parentheses.
  r.ausweich_ordner.reset();
  EXPECT_THAT(fehler_von([&] { rs::ensure_realesrgan(p, berichte_.report(), r); }),
              StartsWith("Ordner kann nicht angelegt werden: " + (p / "realesrgan").string() + " ("));
  EXPECT_TRUE(fs::is_empty(temp_.pfad()));
}

}  // namespace
}  // namespace zivi::test
