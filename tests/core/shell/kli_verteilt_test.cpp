// One AI job in a job folder that several zivi-cli workers share: prepared once, worked by
// workers started at once, joined; the output frame for frame the one-process run's.
#include <gtest/gtest.h>

#include <chrono>

#include "jobs/ki_rest.h"
#include "kli_verteilt_hilfe.h"
#include "tools/quell_probe.h"

namespace zivi {
namespace {

using namespace test;

TEST_F(KliVerteilt, ZweiUndDreiArbeiterZugleichMachenJedesHaeppchenEinmal) {
  const std::string soll = bildsummen(einzeln());
  ASSERT_EQ(soll.empty(), false);
  // Slow enough that the workers overlap.
  const Umgebung langsam("ZIVI_STANDIN_LANGSAM", "20");
  for (int n : {2, 3}) {
    SCOPED_TRACE(std::to_string(n) + " workers");
    const fs::path ordner = tmp / ("job" + std::to_string(n));
    const KliErgebnis vor = vorbereiten(ordner);
    ASSERT_EQ(vor.status, 0) << vor.aus << vor.fehler;
    EXPECT_NE(vor.aus.find("Job folder " + ordner.string() + " prepared: 10 chunks of 5 frames planned"),
              std::string::npos)
        << vor.aus;
    EXPECT_TRUE(hochskaliert().empty()) << "preparing upscales nothing";

    std::vector<std::unique_ptr<KliKind>> arbeiter;
    for (int i = 0; i < n; ++i)
      arbeiter.push_back(
          std::make_unique<KliKind>(std::vector<std::string>{"--en", "--work", ordner.string()}));
    for (auto& a : arbeiter) {
      const KliErgebnis e = a->ende();
      EXPECT_EQ(e.status, 0) << e.aus << e.fehler;
    }
    // Every chunk with frames upscaled once (the eleventh, looked for past the plan, found none).
    EXPECT_EQ(hochskaliert(), je_einmal(1, 10));

    const KliErgebnis stand = kli({"--en", "--status", ordner.string()});
    EXPECT_EQ(stand.status, 0) << stand.fehler;
    EXPECT_NE(stand.aus.find("Chunks: 11 done, 0 running, 0 waiting  |  about 0:00 left"), std::string::npos)
        << stand.aus;

    const KliErgebnis fuegen = kli({"--en", "--join", ordner.string()});
    ASSERT_EQ(fuegen.status, 0) << fuegen.aus << fuegen.fehler;
    EXPECT_EQ(bildsummen(ziel), soll);
    EXPECT_TRUE(mit_ton(ziel));
    EXPECT_FALSE(fs::exists(ordner));
    // Joined once: a second join finds no folder and says so.
    const KliErgebnis wieder = kli({"--en", "--join", ordner.string()});
    EXPECT_EQ(wieder.status, 1);
    EXPECT_NE(wieder.fehler.find("No job folder at " + ordner.string()), std::string::npos) << wieder.fehler;
    fs::remove(ziel);
  }
}

// The join names what is missing and changes nothing; a worker started again does only those
// chunks, and so does the window's job continuing the folder (here through zivi-cli --resume,
// which answers the window's question).
TEST_F(KliVerteilt, FuegenVerweigertBeiFehlendenHaeppchenDerRestWirdNachgeholt) {
  const fs::path ordner = tmp / "aus" / (std::string(KI_TEMP_PRAEFIX) + "cluster");
  struct Fall {
    const char* wie;
    std::vector<std::string> befehl;
    std::map<int, int> aufrufe;  // by chunk (from the chunk's own folder)
    bool fuegen;                 // a join follows
  };
  const Fall faelle[] = {
      {"a worker", {"--en", "--work", ordner.string()}, {{4, 1}, {7, 1}}, true},
      {"the window's job",
       auftrag({"--resume", "-o", ziel.string(), clip.string()}),
       {{4, 1}, {7, 1}},
       false},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.wie);
    ASSERT_EQ(vorbereiten(ordner).status, 0);
    ASSERT_EQ(kli({"--en", "--work", ordner.string()}).status, 0);
    hochskaliert();
    fs::remove(ki_vermerk_datei(ordner, 4));
    fs::remove(ki_vermerk_datei(ordner, 7));

    const KliErgebnis fuegen = kli({"--en", "--join", ordner.string()});
    EXPECT_EQ(fuegen.status, 1);
    EXPECT_NE(fuegen.fehler.find(ordner.string() + ": 2 chunk(s) not recorded yet: 4, 7; nothing was joined"),
              std::string::npos)
        << fuegen.fehler;
    EXPECT_FALSE(fs::exists(ziel));

    const KliErgebnis nach = kli(f.befehl);
    EXPECT_EQ(nach.status, 0) << nach.aus << nach.fehler;
    EXPECT_EQ(hochskaliert(), f.aufrufe);
    if (f.fuegen) {
      const KliErgebnis e = kli({"--en", "--join", ordner.string()});
      EXPECT_EQ(e.status, 0) << e.fehler;
    }
    EXPECT_EQ(bildsummen(ziel), bildsummen(einzeln()));
    EXPECT_FALSE(fs::exists(ordner));
    fs::remove(ziel);
  }
}

// The window's job continuing a shared folder (here through zivi-cli --resume) checks every
// recorded chunk's segment, also those recorded after a gap: one that is lost or damaged is done
// again, and the output is whole.
TEST_F(KliVerteilt, FensterAuftragPrueftJedesVermerkteSegmentAuchNachEinerLuecke) {
  const fs::path ordner = tmp / "aus" / (std::string(KI_TEMP_PRAEFIX) + "cluster");
  ASSERT_EQ(vorbereiten(ordner).status, 0);
  ASSERT_EQ(kli({"--en", "--work", ordner.string()}).status, 0);
  hochskaliert();
  fs::remove(ki_vermerk_datei(ordner, 4));            // the gap
  fs::remove(ki_segment_datei(ordner, 7));            // recorded after it, its segment lost
  fs::resize_file(ki_segment_datei(ordner, 9), 100);  // recorded after it, its segment damaged

  const KliErgebnis e = kli(auftrag({"--resume", "-o", ziel.string(), clip.string()}));
  EXPECT_EQ(e.status, 0) << e.aus << e.fehler;
  EXPECT_EQ(hochskaliert(), (std::map<int, int>{{4, 1}, {7, 1}, {9, 1}}));
  for (const char* nr : {"7", "9"})
    EXPECT_NE(
        e.fehler.find("The segment of the recorded chunk " + std::string(nr) + " is missing or unusable"),
        std::string::npos)
        << e.fehler;
  EXPECT_EQ(bildsummen(ziel), bildsummen(einzeln()));
  EXPECT_FALSE(fs::exists(ordner));
}

// A recorded chunk whose segment is gone (removed by hand, lost by the file system): the join
// names it and joins nothing, and drops its record, so that a worker does it again.
TEST_F(KliVerteilt, FuegenVerweigertBeiFehlendemSegmentUndGibtEsZurArbeitFrei) {
  const fs::path ordner = tmp / "job";
  ASSERT_EQ(vorbereiten(ordner).status, 0);
  ASSERT_EQ(kli({"--en", "--work", ordner.string()}).status, 0);
  hochskaliert();
  fs::remove(ki_segment_datei(ordner, 4));

  const KliErgebnis fuegen = kli({"--en", "--join", ordner.string()});
  EXPECT_EQ(fuegen.status, 1);
  EXPECT_NE(fuegen.fehler.find(ordner.string() + ": the segment of 1 recorded chunk(s) is missing: 4;"),
            std::string::npos)
      << fuegen.aus << fuegen.fehler;
  EXPECT_FALSE(fs::exists(ziel));
  EXPECT_FALSE(fs::exists(ki_vermerk_datei(ordner, 4)));

  ASSERT_EQ(kli({"--en", "--work", ordner.string()}).status, 0);
  EXPECT_EQ(hochskaliert(), (std::map<int, int>{{4, 1}}));
  const KliErgebnis e = kli({"--en", "--join", ordner.string()});
  ASSERT_EQ(e.status, 0) << e.fehler;
  EXPECT_EQ(bildsummen(ziel), bildsummen(einzeln()));
}

// A worker refuses a folder that does not fit what this machine makes of its job, and a join
// the same; neither touches anything there.
TEST_F(KliVerteilt, UnpassenderOrdnerWirdAbgelehntUndBleibtUnberuehrt) {
  const fs::path ordner = tmp / "job";
  ASSERT_EQ(vorbereiten(ordner).status, 0);
  auto baum = [&](const fs::path& wurzel) {
    std::string text;
    if (!fs::exists(wurzel)) return text;
    for (const auto& e : fs::recursive_directory_iterator(wurzel)) {
      text += e.path().string() + " " + std::to_string(e.last_write_time().time_since_epoch().count());
      if (e.is_regular_file()) {
        std::ifstream ein(e.path(), std::ios::binary);
        text += " " + std::string(std::istreambuf_iterator<char>(ein), {});
      }
      text += "\n";
    }
    return text;
  };
  const fs::path fremd = tmp / "fremd";
  fs::create_directories(fremd);
  std::ofstream(fremd / "notiz.txt") << "kein Auftrag";

  struct Fall {
    const char* name;
    fs::path ordner;
    std::function<void()> vorher, nachher;
    std::string meldung;
  };
  const std::string manifest_text = [&] {
    std::ifstream ein(ordner / KI_MANIFEST_NAME);
    return std::string(std::istreambuf_iterator<char>(ein), {});
  }();
  auto manifest_mit = [&](const std::string& alt, const std::string& neu) {
    std::string text = manifest_text;
    const auto p = text.find(alt);
    ASSERT_NE(p, std::string::npos) << text;
    text.replace(p, alt.size(), neu);
    std::ofstream(ordner / KI_MANIFEST_NAME, std::ios::trunc) << text;
  };
  auto manifest_zurueck = [&] { std::ofstream(ordner / KI_MANIFEST_NAME, std::ios::trunc) << manifest_text; };
  const auto zeit = fs::last_write_time(clip);
  const Fall faelle[] = {
      {"other settings", ordner, [&] { manifest_mit("\\\"cq\\\":", "\\\"cq\\\":1"); }, manifest_zurueck,
       " does not fit this job here, nothing was touched: other settings"},
      {"a changed source", ordner, [&] { fs::last_write_time(clip, zeit + std::chrono::hours(1)); },
       [&] { fs::last_write_time(clip, zeit); },
       " does not fit this job here, nothing was touched: the source video has changed since"},
      {"not a job folder", fremd, [] {}, [] {}, " is not a job folder that can be worked here: "},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.name);
    f.vorher();
    const std::string vorher = baum(f.ordner);
    for (const char* modus : {"--work", "--join"}) {
      const KliErgebnis e = kli({"--en", modus, f.ordner.string()});
      EXPECT_EQ(e.status, 1) << e.aus << e.fehler;
      EXPECT_NE(e.fehler.find(f.ordner.string() + f.meldung), std::string::npos) << e.fehler;
    }
    EXPECT_EQ(baum(f.ordner), vorher);
    EXPECT_TRUE(hochskaliert().empty());
    f.nachher();
  }
  // Put back, the folder is a job folder again.
  EXPECT_EQ(kli({"--en", "--work", ordner.string()}).status, 0);
}

// --prepare on a folder that holds a job already (a script run again): the same job is taken as
// it is, with the chunks done there; another job is refused with exit status 2 and named. The
// folder is not touched either way.
TEST_F(KliVerteilt, VorbereitenNimmtDenOrdnerDiesesAuftragsUndVerweigertEinenAnderen) {
  const fs::path ordner = tmp / "job";
  ASSERT_EQ(vorbereiten(ordner).status, 0);
  ASSERT_EQ(kli({"--en", "--work", ordner.string()}).status, 0);
  hochskaliert();
  const std::string vorher = ordner_inhalt(ordner);
  const std::string fremd = " holds another job (" + clip.string() + " -> " + ziel.string() + "): ";
  struct Fall {
    const char* wie;
    std::vector<std::string> optionen;
    int status;
    std::string meldung;
  };
  const Fall faelle[] = {
      {"the same job", {"-o", ziel.string()}, 0, " is prepared for this job already (11 chunk(s) done)"},
      {"another output", {"-o", (tmp / "aus" / "anders.mp4").string()}, 2, fremd + "another output file"},
      {"other settings", {"--quality", "high", "-o", ziel.string()}, 2, fremd + "other settings"},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.wie);
    auto a = auftrag({"--prepare", ordner.string()});
    a.insert(a.end(), f.optionen.begin(), f.optionen.end());
    a.push_back(clip.string());
    const KliErgebnis e = kli(a);
    EXPECT_EQ(e.status, f.status) << e.aus << e.fehler;
    EXPECT_NE((e.aus + e.fehler).find(ordner.string() + f.meldung), std::string::npos) << e.aus << e.fehler;
    EXPECT_EQ(ordner_inhalt(ordner), vorher);
  }
  EXPECT_TRUE(hochskaliert().empty());
}

// The overlap of the steps travels with the job: a folder prepared with --no-overlap keeps it for
// its workers, and a worker whose own machine cannot take the overlap turns it off for itself.
TEST_F(KliVerteilt, ArbeiterUeberlappenWieOrdnerUndEigeneZeileSagen) {
  struct Fall {
    std::vector<std::string> vorbereiten, arbeiten;
    bool ueberlappen;
  };
  const Fall faelle[] = {
      {{}, {}, true},
      {{"--no-overlap"}, {}, false},
      {{}, {"--no-overlap"}, false},
  };
  int nr = 0;
  for (const Fall& f : faelle) {
    const fs::path ordner = tmp / ("job" + std::to_string(++nr));
    SCOPED_TRACE(ordner.filename().string());
    auto vor = f.vorbereiten;
    vor.insert(vor.end(), {"--prepare", ordner.string(), "-o", ziel.string(), clip.string()});
    ASSERT_EQ(kli(auftrag(vor)).status, 0);
    const auto manifest = ki_manifest_lesen(ordner);
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->auftrag.find("\"--no-overlap\"") != std::string::npos, !f.vorbereiten.empty())
        << manifest->auftrag;

    std::vector<std::string> arbeit = {"--en", "--work", ordner.string()};
    arbeit.insert(arbeit.end(), f.arbeiten.begin(), f.arbeiten.end());
    const KliErgebnis e = kli(arbeit);
    EXPECT_EQ(e.status, 0) << e.aus << e.fehler;
    EXPECT_NE(e.aus.find(f.ueberlappen ? "The steps overlap" : "The steps run one after the other"),
              std::string::npos)
        << e.aus;
    fs::remove_all(ordner);
    hochskaliert();
  }
}

// A job folder whose path holds a blank, a '%' (which FFmpeg reads in a frame pattern as its own),
// braces, a quote and a letter beyond ASCII: the tools get it as it is, and the output is the
// one-process run's.
TEST_F(KliVerteilt, OrdnerMitSonderzeichenImPfad) {
  const std::string soll = bildsummen(einzeln());
  const fs::path ordner = tmp / "job 100% {1} 'x' \xc3\xa4";
  ASSERT_EQ(vorbereiten(ordner).status, 0);
  const KliErgebnis arbeit = kli({"--en", "--work", ordner.string()});
  EXPECT_EQ(arbeit.status, 0) << arbeit.aus << arbeit.fehler;
  EXPECT_EQ(hochskaliert(), je_einmal(1, 10));
  const KliErgebnis fuegen = kli({"--en", "--join", ordner.string()});
  ASSERT_EQ(fuegen.status, 0) << fuegen.aus << fuegen.fehler;
  EXPECT_EQ(bildsummen(ziel), soll);
}

TEST_F(KliVerteilt, GpusLaufenJeEinArbeiterUndFuegenZusammen) {
  const std::string soll = bildsummen(einzeln());
  const KliErgebnis e = kli(auftrag({"--gpus", "0,1", "-o", ziel.string(), clip.string()}));
  ASSERT_EQ(e.status, 0) << e.aus << e.fehler;
  EXPECT_EQ(bildsummen(ziel), soll);
  EXPECT_TRUE(mit_ton(ziel));
  EXPECT_NE(e.aus.find("2 workers: "), std::string::npos) << e.aus;
  // Each GPU's worker runs Real-ESRGAN and NVENC on its own card; every chunk once.
  std::ifstream ein(protokoll_datei);
  int auf[2] = {0, 0}, nvenc[2] = {0, 0};
  for (std::string zeile; std::getline(ein, zeile);)
    for (int g : {0, 1}) {
      if (zeile.rfind("realesrgan-ncnn-vulkan ", 0) == 0 &&
          zeile.find(" -g " + std::to_string(g)) != std::string::npos)
        ++auf[g];
      if (zeile.find("hevc_nvenc") != std::string::npos &&
          zeile.find(" -gpu " + std::to_string(g) + " ") != std::string::npos)
        ++nvenc[g];
    }
  EXPECT_EQ(auf[0] + auf[1], 10);
  EXPECT_EQ(nvenc[0], auf[0]);
  EXPECT_EQ(nvenc[1], auf[1]);
  EXPECT_EQ(hochskaliert(), je_einmal(1, 10));
  for (const auto& eintrag : fs::directory_iterator(ziel.parent_path()))
    EXPECT_NE(eintrag.path().filename().string().rfind(KI_TEMP_PRAEFIX, 0), 0u) << eintrag.path();
}

}  // namespace
}  // namespace zivi
