// The search for an interrupted AI job beside the output: which folder is continued, which are
// named and left alone. Folders and manifests are made by hand with the worker's own writer.
#include "jobs/ki_rest.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "basis/optionen.h"
#include "basis/texte.h"
#include "ki_einstellungen.h"
#include "planning/groesse.h"
#include "temp_ordner.h"

namespace zivi {
namespace {

namespace fs = std::filesystem;

class KiReste_ : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(tmp / "quelle.mp4") << "nur die Groesse und die Zeit zaehlen";
    e = test::ki_einstellungen(tmp / "quelle.mp4", 32, 24, 0.4);
    e.chunk_n = 4;
    ziel = {tmp / "aus.mp4", 128, 96, "hevc_nvenc"};
  }
  // A left-over folder with the job's own manifest, changed by `aendern`.
  fs::path rest(const std::string& name, const std::function<void(KiManifest&)>& aendern = {}) {
    const fs::path ordner = tmp / (std::string(KI_TEMP_PRAEFIX) + name);
    fs::create_directories(ordner / "segmente");
    // As the worker writes it: at the start, and again after each segment.
    KiManifest m = ki_manifest_fuer(e, ziel);
    ki_manifest_schreiben(ordner, m);
    m.fertig = {4};
    if (aendern) aendern(m);
    ki_manifest_schreiben(ordner, m);
    return ordner;
  }
  std::string liegt(const fs::path& ordner, const char* grund) const {
    return T("log_rest_liegt", {{"ordner", pfad_text(ordner)}, {"grund", T(grund)}});
  }

  test::TempOrdner tmp;
  AuftragsEinstellungen e;
  AuftragsZiel ziel;
};

TEST_F(KiReste_, NurDerPassendeOrdnerWirdFortgesetztDieAnderenGenannt) {
  struct Fall {
    const char* name;
    std::function<void(KiManifest&)> aendern;
    const char* grund;  // nothing: this folder fits
  };
  const Fall faelle[] = {
      {"passt", {}, nullptr},
      {"andere Einstellungen", [&](KiManifest& m) { m.einstellungen = "{}"; }, "rest_grund_einstellungen"},
      {"andere Ausgabe", [&](KiManifest& m) { m.ausgabe += ".mkv"; }, "rest_grund_ausgabe"},
      {"andere Quelle", [&](KiManifest& m) { m.quelle += "x"; }, "rest_grund_quelle"},
      {"Quelle geaendert", [&](KiManifest& m) { m.geaendert += 1; }, "rest_grund_quelle_geaendert"},
      {"Quelle gewachsen", [&](KiManifest& m) { m.groesse += 1; }, "rest_grund_quelle_geaendert"},
      {"andere Programmversion", [&](KiManifest& m) { m.format = KI_MANIFEST_FORMAT + 1; },
       "rest_grund_format"},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    const fs::path ordner = rest("4711", f.aendern);
    KiReste reste = ki_reste_suchen(e, ziel);
    if (f.grund) {
      EXPECT_FALSE(reste.passend);
      EXPECT_EQ(reste.meldungen, std::vector<std::string>({liegt(ordner, f.grund)}));
    } else {
      ASSERT_TRUE(reste.passend);
      EXPECT_EQ(reste.passend->ordner, ordner);
      EXPECT_EQ(reste.passend->manifest.fertig, std::vector<long long>({4}));
      EXPECT_TRUE(reste.meldungen.empty());
      // While it is held (as a killed run's tool holds it), another search leaves it and says why.
      const KiReste zweite = ki_reste_suchen(e, ziel);
      EXPECT_FALSE(zweite.passend);
      EXPECT_EQ(zweite.meldungen, std::vector<std::string>({liegt(ordner, "rest_grund_besetzt")}));
    }
    reste = {};
    EXPECT_TRUE(fs::exists(ordner / KI_MANIFEST_NAME)) << "nothing is deleted";
    fs::remove_all(ordner);
  }
}

TEST_F(KiReste_, DerWeitesteVonMehrerenKaputteVermerkeGenanntFremdeNamenUebersehen) {
  const fs::path kurz = rest("100");
  const fs::path kaputt = rest("150");
  const fs::path weit = rest("200", [](KiManifest& m) { m.fertig = {4, 4}; });
  const fs::path leer = tmp / (std::string(KI_TEMP_PRAEFIX) + "300");
  fs::create_directories(leer);
  // Values beyond what this program writes: a damaged record, named with its reason.
  const fs::path werte = rest("250", [](KiManifest& m) { m.chunk_n = KI_CHUNK_MAX + 1LL; });
  // A link of that name leads to a folder elsewhere that would fit and got furthest: not taken,
  // not named.
  const fs::path anderswo = rest("anderswo", [](KiManifest& m) { m.fertig = {4, 4, 4}; });
  fs::rename(anderswo, tmp / "anderswo");
  // (Where the system makes no links, as under Wine, the case holds trivially.)
  std::error_code ohne_links;
  fs::create_directory_symlink(tmp / "anderswo", tmp / (std::string(KI_TEMP_PRAEFIX) + "500"), ohne_links);
  fs::create_directories(tmp / "anderer_ordner");
  std::ofstream(tmp / (std::string(KI_TEMP_PRAEFIX) + "datei")) << "x";
  std::ofstream(kaputt / KI_MANIFEST_NAME, std::ios::app) << "kaputt";

  // Another job's folder that a running process holds is its business alone.
  const fs::path fremd = rest("400", [](KiManifest& m) { m.ausgabe += ".mkv"; });
  const auto halter = plattform::DateiSperre::nehmen(fremd / KI_SPERRE_NAME);
  ASSERT_TRUE(halter);

  KiReste reste = ki_reste_suchen(e, ziel);
  ASSERT_TRUE(reste.passend);
  EXPECT_EQ(reste.passend->ordner, weit);
  EXPECT_EQ(reste.meldungen,
            std::vector<std::string>(
                {liegt(kaputt, "rest_grund_kein_manifest"), liegt(werte, "rest_grund_vermerk_werte"),
                 liegt(leer, "rest_grund_kein_manifest"), liegt(kurz, "rest_grund_doppelt")}));
  EXPECT_FALSE(fs::exists(tmp / "anderswo" / KI_SPERRE_NAME)) << "nothing is created behind the link";
}

TEST_F(KiReste_, DerStartEntscheidetUndOhneFfprobeWirdNichtsFortgesetzt) {
  const fs::path ordner = rest("4711");
  int gefragt = 0;
  auto frage = [&](bool antwort) {
    return [&gefragt, antwort](const KiRest&) {
      ++gefragt;
      return antwort;
    };
  };
  KiReste ja = ki_reste_fuer_start(e, ziel, true, frage(true), "rest_grund_nein");
  EXPECT_TRUE(ja.passend);
  EXPECT_EQ(gefragt, 1);
  ja = {};

  const KiReste nein = ki_reste_fuer_start(e, ziel, true, frage(false), "rest_grund_nein");
  EXPECT_FALSE(nein.passend);
  EXPECT_EQ(nein.meldungen, std::vector<std::string>({liegt(ordner, "rest_grund_nein")}));

  const KiReste ohne = ki_reste_fuer_start(e, ziel, false, frage(true), "rest_grund_nein");
  EXPECT_FALSE(ohne.passend);
  EXPECT_EQ(ohne.meldungen, std::vector<std::string>({liegt(ordner, "rest_grund_ohne_ffprobe")}));
  EXPECT_EQ(gefragt, 2) << "without FFprobe nobody is asked";

  // Given up, the folder is free again.
  EXPECT_TRUE(ki_reste_suchen(e, ziel).passend);

  // Without a finished segment nothing is asked: the job starts afresh in the folder, with its
  // own chunk length (the command line's --chunk-frames), not the folder's.
  fs::remove_all(ordner);
  const fs::path leer = rest("4712", [](KiManifest& m) {
    m.fertig.clear();
    m.chunk_n = 8;
  });
  const KiReste ohne_segment = ki_reste_fuer_start(e, ziel, false, frage(false), "rest_grund_nein");
  ASSERT_TRUE(ohne_segment.passend);
  EXPECT_EQ(ohne_segment.passend->ordner, leer);
  EXPECT_EQ(ohne_segment.passend->manifest, ki_manifest_fuer(e, ziel));
  EXPECT_EQ(gefragt, 2);
}

// Every setting that shapes a segment or the joined output is part of the record: a job that
// differs in any one of them does not continue the folder.
TEST_F(KiReste_, JedeEinstellungDieEinSegmentFormtZaehlt) {
  auto quelle = [&](auto aendern) {
    QuellDaten d = e.quell_info.daten();
    aendern(d);
    e.quell_info = QuellInfo(d);
  };
  struct Fall {
    const char* feld;
    std::function<void()> aendern;
  };
  const Fall faelle[] = {
      {"quality", [&] { e.cq = 23; }},
      {"width", [&] { ziel.breite = 64; }},
      {"height", [&] { ziel.hoehe = 48; }},
      {"encoder", [&] { ziel.encoder = "av1_nvenc"; }},
      {"colour mode", [&] { e.modus = Farbmodus::sdr8; }},
      {"colour filter", [&] { e.farben.vf_zusatz += ",format=yuv420p"; }},
      {"colour arguments", [&] { e.farben.farb_args.push_back("-color_range"); }},
      {"bitstream filter",
       [&] {
         e.farben.bsf = {"-bsf:v", "hevc_metadata"};
       }},
      {"filters", [&] { e.vor_filter.push_back("hqdn3d"); }},
      {"sharpening", [&] { e.nachschaerfen = !e.nachschaerfen; }},
      {"audio", [&] { e.audio_kopieren = !e.audio_kopieren; }},
      {"frame rate", [&] { quelle([](QuellDaten& d) { d.fps_bruch = "30000/1001"; }); }},
      {"HDR source", [&] { quelle([](QuellDaten& d) { d.hdr = !d.hdr; }); }},
      {"model", [&] { e.modell = "realesr-animevideov3"; }},
      {"factor", [&] { e.faktor = 2; }},
  };
  const AuftragsEinstellungen e_vorher = e;
  const AuftragsZiel ziel_vorher = ziel;
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.feld);
    e = e_vorher;
    ziel = ziel_vorher;
    const fs::path ordner = rest("4711");
    f.aendern();
    const KiReste reste = ki_reste_suchen(e, ziel);
    EXPECT_FALSE(reste.passend);
    EXPECT_EQ(reste.meldungen, std::vector<std::string>({liegt(ordner, "rest_grund_einstellungen")}));
    fs::remove_all(ordner);
  }
}

// A source name that is not UTF-8 (a Latin-1 file name) is stored byte for byte: the writer
// neither raises nor leaves a half-written file, and the job finds its folder again.
TEST_F(KiReste_, NamenDieKeinUtf8SindBleibenByteFuerByte) {
  const fs::path latin1 = tmp / fs::path(
                                    "S\xe9"
                                    "ance \xff.mp4");
  fs::copy_file(tmp / "quelle.mp4", latin1);
  e.eingabe_datei = latin1;
  ziel.ziel = tmp / fs::path(
                        "S\xe9"
                        "ance_hoch.mp4");
  const fs::path ordner = rest("4711");
  EXPECT_FALSE(fs::exists(ordner / (std::string(KI_MANIFEST_NAME) + ".neu")));
  const auto gelesen = ki_manifest_lesen(ordner);
  ASSERT_TRUE(gelesen);
  EXPECT_EQ(gelesen->quelle, pfad_text(latin1));
  const KiReste reste = ki_reste_suchen(e, ziel);
  ASSERT_TRUE(reste.passend);
  EXPECT_EQ(reste.passend->ordner, ordner);
}

// Each chunk's record is a file of its own, written once: a second record of the same chunk is
// refused and the first stays. The finished segments are the records in order from the first;
// an empty chunk or one short of the chunk length ends the job; a damaged record is named.
TEST_F(KiReste_, VermerkeJeHaeppchenEinmalUndInDerReihe) {
  const fs::path ordner = rest("4711", [](KiManifest& m) { m.fertig.clear(); });
  EXPECT_TRUE(ki_vermerk_schreiben(ordner, 1, {4, 2.5}));
  EXPECT_FALSE(ki_vermerk_schreiben(ordner, 1, {3, 1.0}));
  EXPECT_EQ(ki_vermerke_lesen(ordner, 4)->at(1), (KiVermerk{4, 2.5}));

  struct Fall {
    const char* name;
    std::vector<std::pair<std::size_t, long long>> vermerke;  // beyond chunk 1 (4 frames)
    std::vector<long long> fertig;
    bool vollstaendig;
  };
  const Fall faelle[] = {
      {"a gap", {{3, 4}}, {4}, false},
      {"a short chunk ends it", {{2, 4}, {3, 1}, {5, 4}}, {4, 4, 1}, true},
      {"an empty chunk ends it", {{2, 4}, {3, 0}}, {4, 4}, true},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    fs::remove_all(ordner / KI_VERMERK_ORDNER);
    ki_vermerk_schreiben(ordner, 1, {4, 0});
    for (const auto& [nr, bilder] : f.vermerke) ki_vermerk_schreiben(ordner, nr, {bilder, 0});
    const auto m = ki_manifest_lesen(ordner);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->fertig, f.fertig);
    EXPECT_EQ(m->vollstaendig, f.vollstaendig);
  }
  std::ofstream(ki_vermerk_datei(ordner, 2), std::ios::trunc) << R"({"bilder": 5, "sekunden": 0})";
  std::string grund;
  EXPECT_FALSE(ki_manifest_lesen(ordner, &grund)) << "more frames than a chunk holds";
  EXPECT_EQ(grund, "rest_grund_vermerk_werte");
}

// The record's text: version 1 (plain strings) is still read; values beyond the program's
// limits are refused with their reason.
TEST(KiManifestText, AlteFassungUndWerteJenseitsDerGrenzen) {
  const std::string v1 = R"({"format": 1, "quelle": "/v/\u00e9t\u00e9.mp4", "groesse": 10, "geaendert": 7,
    "ausgabe": "/v/aus.mp4", "einstellungen": "{}", "chunk_n": 24, "fertig": [24, 3]})";
  const auto alt = ki_manifest_aus_text(v1);
  ASSERT_TRUE(alt);
  EXPECT_EQ(alt->format, KI_MANIFEST_FORMAT);
  EXPECT_EQ(alt->quelle, "/v/\xc3\xa9t\xc3\xa9.mp4");
  EXPECT_EQ(alt->fertig, std::vector<long long>({24, 3}));
  EXPECT_FALSE(alt->vollstaendig);

  auto mit = [&](const std::string& alt_text, const std::string& neu_text) {
    std::string text = v1;
    text.replace(text.find(alt_text), alt_text.size(), neu_text);
    return text;
  };
  for (const std::string& text :
       {mit("24, 3", "2147483648"), mit("\"chunk_n\": 24", "\"chunk_n\": 2147483648"),
        mit("\"chunk_n\": 24", "\"chunk_n\": 0"), mit("24, 3", "24, 25"), mit("24, 3", "24, 0")}) {
    std::string grund;
    EXPECT_FALSE(ki_manifest_aus_text(text, &grund)) << text;
    EXPECT_EQ(grund, "rest_grund_vermerk_werte") << text;
  }
  std::string grund;
  EXPECT_FALSE(ki_manifest_aus_text(mit("\"/v/aus.mp4\"", R"({"hex": "2f"})"), &grund))
      << "no hex form in version 1";
  EXPECT_EQ(grund, "rest_grund_kein_manifest");
}

}  // namespace
}  // namespace zivi
