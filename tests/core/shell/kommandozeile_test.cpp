/*
 * Tests the command-line reader kli_lesen and two shell helpers. Most tests run argument lists
 * through the local helper lesen, which fixes the system language, and then check either a field
 * of the resulting aufruf or a piece of the fehler text. Two tests turn a reading back into worker
 * arguments with kli_auftrag_argumente and read those again, so the kept arguments must reproduce
 * the same settings. The last two tests pin the quoting of shell_zitat and the layout of
 * fortschritt_zeile.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "basis/optionen.h"
#include "basis/texte.h"
#include "jobs/start_pruefung.h"
#include "shell/kli_lauf.h"
#include "shell/kommandozeile.h"
#include "shell/terminal.h"
#include "temp_ordner.h"

namespace zivi {
namespace {

// The language callback copies system into the lambda, so it stays valid inside kli_lesen; with
// the default "de", messages come out German unless a case passes --en.
KliLesung lesen(std::vector<std::string> argumente, std::string system = "de") {
  return kli_lesen(argumente, [system] { return system; });
}

TEST(KliLesen, EinstellungenNehmenSchluesselEnglischeBezeichnungUndKurznamen) {
  struct Fall {
    std::vector<std::string> argumente;
    // A pointer to the Auswahl string field that the case checks, so one loop covers methode,
    // aufloesung and the others through l.aufruf.auswahl.*(f.feld).
    std::string Auswahl::*feld;
    // The stored value is always the German entry of the table, however the option was written:
    // "--method ai", "--methode=KI" and the English label all give METHODEN[1].de.
    std::string_view erwartet;
  };
  const Fall faelle[] = {
      {{"--method", "ai"}, &Auswahl::methode, METHODEN[1].de},
      {{"--methode=KI"}, &Auswahl::methode, METHODEN[1].de},
      {{"--method", std::string(METHODEN[1].en)}, &Auswahl::methode, METHODEN[1].de},
      {{"--resolution", "1080p"}, &Auswahl::aufloesung, AUFLOESUNGEN[0].de},
      {{"--aufloesung", std::string(AUFLOESUNGEN[3].de)}, &Auswahl::aufloesung, AUFLOESUNGEN[3].de},
      {{"--model", "realesr-animevideov3"}, &Auswahl::ki_modell, KI_MODELLE[1].de},
      {{"--encoder", "AV1"}, &Auswahl::encoder, ENCODER[1].de},
      {{"--quality", "24"}, &Auswahl::qualitaet, QUALITAET[3].de},
      {{"--qualitaet", "kompakt"}, &Auswahl::qualitaet, QUALITAET[4].de},
      {{"--color", "sdr8"}, &Auswahl::farbmodus, FARBMODI[3].de},
      {{"--preprocess", "off"}, &Auswahl::vorverarbeitung, VORVERARBEITUNG[1].de},
  };
  for (const auto& f : faelle) {
    auto argumente = f.argumente;
    // An input is appended because a reading without any video fails with "No video given", which
    // would hide the option being checked.
    argumente.push_back("film.mp4");
    const KliLesung l = lesen(argumente);
    ASSERT_EQ(l.fehler, "") << f.argumente[0];
    EXPECT_EQ(l.aufruf.auswahl.*(f.feld), f.erwartet) << f.argumente[0];
  }

  // Without options every setting is the window's default.
  const KliLesung standard = lesen({"a.mp4", "b.mkv"});
  EXPECT_EQ(standard.aufruf.auswahl.methode, Auswahl{}.methode);
  EXPECT_EQ(standard.aufruf.auswahl.aufloesung, Auswahl{}.aufloesung);
  EXPECT_TRUE(standard.aufruf.audio_kopieren);
  EXPECT_TRUE(standard.aufruf.temp_schutz);
  // With no options, the temperature guard is on, with a limit of 83 and a resume value of 70.
  EXPECT_EQ(standard.aufruf.temp_grenze, 83);
  EXPECT_EQ(standard.aufruf.temp_weiter, 70);
  EXPECT_TRUE(standard.aufruf.auswahl.ueberlappen);
  EXPECT_EQ(standard.aufruf.eingaben.size(), 2u);

  // One reading mixes separate values, "=" values and plain switches; after "--", "--film.mp4"
  // counts as an input, not as an option.
  const KliLesung rest = lesen({"--sharpen", "--audio", "aac", "--temp-guard=off", "--temp-limit", "80",
                                "--temp-resume=65", "--plan", "--overwrite", "--resume", "--chunk-frames=48",
                                "--no-overlap", "-o", "aus", "--", "--film.mp4"});
  ASSERT_EQ(rest.fehler, "");
  EXPECT_TRUE(rest.aufruf.auswahl.nachschaerfen);
  EXPECT_FALSE(rest.aufruf.auswahl.ueberlappen);
  EXPECT_FALSE(rest.aufruf.audio_kopieren);
  EXPECT_FALSE(rest.aufruf.temp_schutz);
  EXPECT_EQ(rest.aufruf.temp_grenze, 80);
  EXPECT_EQ(rest.aufruf.temp_weiter, 65);
  EXPECT_TRUE(rest.aufruf.plan);
  EXPECT_TRUE(rest.aufruf.ueberschreiben);
  EXPECT_TRUE(rest.aufruf.fortsetzen);
  EXPECT_EQ(rest.aufruf.chunk_frames, std::optional<int>(48));
  // When --chunk-frames is not given, the optional stays empty rather than holding zero.
  EXPECT_FALSE(standard.aufruf.chunk_frames);
  ASSERT_TRUE(rest.aufruf.ausgabe);
  EXPECT_EQ(*rest.aufruf.ausgabe, "aus");
  ASSERT_EQ(rest.aufruf.eingaben.size(), 1u);
  EXPECT_EQ(rest.aufruf.eingaben[0], "--film.mp4");  // after "--" a name may start with a dash
}

TEST(KliLesen, FehlerNennenWasFalschIstInDerGewaehltenSprache) {
  test::TempOrdner ordner;
  struct Fall {
    std::vector<std::string> argumente;
    std::string enthaelt;
  };
  // The bounds are only sampled: --chunk-frames rejects 0 and 2001 but accepts 48 above, and
  // --tile rejects 16 and 5000 while 0, 32 and 256 pass in the next test. Switches such as
  // --no-overlap take no "=value".
  const Fall faelle[] = {
      {{"--en", "--bogus", "a.mp4"}, "Unknown option: --bogus"},
      {{"--en", "--encoder"}, "Option --encoder needs a value"},
      {{"--en", "--encoder", "vp9", "a.mp4"}, "Invalid value for --encoder: vp9"},
      {{"--en", "--temp-limit", "warm", "a.mp4"}, "Invalid value for --temp-limit: warm"},
      {{"--en", "--audio", "mp3", "a.mp4"}, "Invalid value for --audio: mp3"},
      {{"--en", "--chunk-frames", "0", "a.mp4"}, "Invalid value for --chunk-frames: 0"},
      {{"--en", "--chunk-frames", "2001", "a.mp4"}, "Invalid value for --chunk-frames: 2001"},
      {{"--en", "--no-overlap=on", "a.mp4"}, "Unknown option: --no-overlap=on"},
      {{"--en"}, "No video given"},
      {{"--en", "-o", (ordner.pfad() / "fehlt").string(), "a.mp4", "b.mp4"}, "must be an existing folder"},
      {{"--de", "--bogus", "a.mp4"}, "Unbekannte Option: --bogus"},
      {{"--en", "--tile", "16", "a.mp4"}, "Invalid value for --tile: 16"},
      {{"--en", "--tile", "5000", "a.mp4"}, "Invalid value for --tile: 5000"},
      {{"--en", "--per-gpu", "0", "a.mp4"}, "Invalid value for --per-gpu: 0"},
      {{"--en", "--per-gpu", "9", "a.mp4"}, "Invalid value for --per-gpu: 9"},
      {{"--en", "--threads", "1:2", "a.mp4"}, "Invalid value for --threads: 1:2"},
      {{"--en", "--threads", "1:0:2", "a.mp4"}, "Invalid value for --threads: 1:0:2"},
  };
  for (const auto& f : faelle) {
    const KliLesung l = lesen(f.argumente);
    EXPECT_NE(l.fehler.find(f.enthaelt), std::string::npos) << l.fehler;
  }
  // Several inputs into an existing folder are fine.
  EXPECT_EQ(lesen({"-o", ordner.pfad().string(), "a.mp4", "b.mp4"}).fehler, "");
}

// Real-ESRGAN's own settings: read under both names, defaults when not given, and kept in a job
// folder's options as given.
TEST(KliLesen, RealEsrgansEinstellungenUndIhrAuftrag) {
  struct Fall {
    std::vector<std::string> argumente;
    int kachel, pro_gpu;
    std::string faeden;
  };
  // The empty case gives the defaults: tile 0, one per GPU, no thread string. "--tile 0" reads the
  // same as no option at all.
  const Fall faelle[] = {
      {{}, 0, 1, ""},
      {{"--tile", "256", "--per-gpu", "4", "--threads", "2:4:4"}, 256, 4, "2:4:4"},
      {{"--kachel=32", "--pro-gpu=8", "--faeden=1:2,2:2"}, 32, 8, "1:2,2:2"},
      {{"--tile", "0"}, 0, 1, ""},
  };
  for (const auto& f : faelle) {
    std::vector<std::string> argumente = f.argumente;
    argumente.insert(argumente.end(), {"--method", "ai", "a.mp4"});
    const KliLesung l = lesen(argumente);
    ASSERT_EQ(l.fehler, "");
    EXPECT_EQ(l.aufruf.auswahl.ki_kachel, f.kachel);
    EXPECT_EQ(l.aufruf.auswahl.ki_pro_gpu, f.pro_gpu);
    EXPECT_EQ(l.aufruf.auswahl.ki_faeden, f.faeden);
    // The kept arguments carry no input, so one is appended before they are read back.
    auto gespeichert = kli_auftrag_argumente(l.aufruf);
    gespeichert.push_back("a.mp4");
    const KliLesung wieder = lesen(gespeichert);
    ASSERT_EQ(wieder.fehler, "");
    EXPECT_EQ(wieder.aufruf.auswahl.ki_kachel, f.kachel);
    EXPECT_EQ(wieder.aufruf.auswahl.ki_pro_gpu, f.pro_gpu);
    EXPECT_EQ(wieder.aufruf.auswahl.ki_faeden, f.faeden);
  }
}

// What a general option reader takes otherwise: a value attached to a short option or to a
// switch, an empty value after "=", a file name starting with a dash before "--". And of several
// wrong arguments, the first is named, as the user wrote it.
TEST(KliLesen, FormenDieDieKommandozeileNieNahmUndDasErsteFalscheArgument) {
  struct Fall {
    std::vector<std::string> argumente;
    std::string meldung;
  };
  // "--encoder=" passes an empty value, so the message holds two spaces before "(". The three
  // cases with two wrong arguments check that the first one, in argument order, is reported,
  // whether it is an unknown option or a bad value.
  const Fall faelle[] = {
      {{"-ofilm.mkv", "a.mp4"}, "Unknown option: -ofilm.mkv"},
      {{"--plan=false", "a.mp4"}, "Unknown option: --plan=false"},
      {{"--encoder=", "a.mp4"}, "Invalid value for --encoder:  ("},
      {{"-5"}, "Unknown option: -5"},
      {{"--output", "--", "a.mp4"}, "Option --output needs a value"},
      {{"--quality", "x", "--encoder", "vp9", "a.mp4"}, "Invalid value for --quality: x"},
      {{"--encoder", "vp9", "--bogus", "a.mp4"}, "Invalid value for --encoder: vp9"},
      {{"--bogus", "--encoder", "vp9", "a.mp4"}, "Unknown option: --bogus"},
      {{"--qualitaet=x", "a.mp4"}, "Invalid value for --qualitaet: x"},
  };
  for (const auto& f : faelle) {
    auto argumente = f.argumente;
    // --en goes first so every message is English and can be matched against the English texts.
    argumente.insert(argumente.begin(), "--en");
    // lesen runs a second time only to print the message when the check fails.
    EXPECT_NE(lesen(argumente).fehler.find(f.meldung), std::string::npos) << lesen(argumente).fehler;
  }
  // An option's value is the next argument, whatever it looks like.
  const KliLesung l = lesen({"--output", "-x", "--temp-limit", "-1", "a.mp4"});
  EXPECT_NE(l.fehler.find("--temp-limit: -1"), std::string::npos) << l.fehler;
  const KliLesung ausgabe = lesen({"-o", "-x", "a.mp4"});
  ASSERT_EQ(ausgabe.fehler, "");
  EXPECT_EQ(ausgabe.aufruf.ausgabe, std::filesystem::path("-x"));
}

// A job folder keeps the job's options for its workers: the overlap, off or on, reads back as it
// was given.
TEST(KliLesen, AuftragsArgumenteBehaltenDieUeberlappung) {
  // The empty string means no option is inserted, so overlap is expected to be on (!*option is
  // true).
  for (const char* option : {"--no-overlap", "--nicht-ueberlappen", ""}) {
    SCOPED_TRACE(option);
    std::vector<std::string> argumente = {"--method", "ai", "a.mp4"};
    if (*option) argumente.insert(argumente.begin(), option);
    const KliLesung l = lesen(argumente);
    ASSERT_EQ(l.fehler, "");
    EXPECT_EQ(l.aufruf.auswahl.ueberlappen, !*option);
    auto gespeichert = kli_auftrag_argumente(l.aufruf);
    gespeichert.push_back("a.mp4");
    const KliLesung wieder = lesen(gespeichert);
    ASSERT_EQ(wieder.fehler, "");
    EXPECT_EQ(wieder.aufruf.auswahl.ueberlappen, l.aufruf.auswahl.ueberlappen);
  }
}

TEST(KliLesen, SpracheWieImFenster) {
  int gefragt = 0;
  // The counter shows that the system is asked only when neither --de nor --en appears. Among
  // switches the last one wins, so "--de --en" gives "en".
  auto system = [&] {
    ++gefragt;
    return std::string("en");
  };
  EXPECT_EQ(kli_lesen({"--de", "--en", "a.mp4"}, system).aufruf.sprache, "en");
  EXPECT_EQ(kli_lesen({"--de", "a.mp4"}, system).aufruf.sprache, "de");
  EXPECT_EQ(gefragt, 0);
  EXPECT_EQ(kli_lesen({"a.mp4"}, system).aufruf.sprache, "en");
  EXPECT_EQ(gefragt, 1);
}

TEST(KliLauf, ShellZitatLiestSichZurueck) {
  EXPECT_EQ(shell_zitat("/usr/bin/ffmpeg"), "/usr/bin/ffmpeg");
  EXPECT_EQ(shell_zitat("scale=1920:1080:flags=lanczos"), "scale=1920:1080:flags=lanczos");
  // A single quote inside is written as close-quote, escaped quote, reopen. Text made only of
  // letters, "/", "=", ":" and "." stays bare, while "$" forces quoting.
  EXPECT_EQ(shell_zitat("Summer's End.mp4"), "'Summer'\\''s End.mp4'");
  EXPECT_EQ(shell_zitat(""), "''");
  EXPECT_EQ(shell_zitat("a$b"), "'a$b'");
}

TEST(Fortschrittszeile, BalkenProzentStatusUndGekuerztOhneZeichenZuTeilen) {
  // The bar has as many cells as the last argument, here 10 cells at 50 % give five "#", and the
  // percent is right-aligned in three columns.
  EXPECT_EQ(fortschritt_zeile(50.0, "Status", "", 200, 10), "[#####.....]  50 %  Status");
  EXPECT_EQ(fortschritt_zeile(100.0, "x", "noch 1:00", 200, 4), "[####] 100 %  x  noch 1:00");
  // A negative value and NaN both show as 0 % with an empty bar.
  EXPECT_EQ(fortschritt_zeile(-3.0, "x", "", 200, 4), "[....]   0 %  x");
  EXPECT_EQ(fortschritt_zeile(std::nan(""), "x", "", 200, 4), "[....]   0 %  x");
  // "ü" is two bytes; a cut in its middle goes back to before it.
  const std::string zeile = fortschritt_zeile(0.0, "\xc3\xbc\xc3\xbc", "", 16, 4);
  // The length limit cuts the status text, and the result keeps whole multi-byte characters: one
  // complete "ü" stays, and no single byte of a split one is left behind.
  EXPECT_EQ(zeile, "[....]   0 %  \xc3\xbc");
}

}  // namespace
}  // namespace zivi
