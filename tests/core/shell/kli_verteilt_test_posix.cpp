// A worker of a shared job folder killed with SIGKILL in the middle of a chunk: its claim goes
// stale, and the workers started afterwards take its chunk again.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>

#include "jobs/ki_ordner.h"
#include "jobs/ki_rest.h"
#include "kinder.h"
#include "kli_verteilt_hilfe.h"
#include "shell/kli_lauf.h"
#include "shell/kommandozeile.h"

namespace zivi {
namespace {

using namespace test;

TEST_F(KliVerteilt, GetoeteterArbeiterSeinHaeppchenNimmtEinAndererNachDemVerfall) {
  const std::string soll = bildsummen(einzeln());
  const fs::path ordner = tmp / "job";
  ASSERT_EQ(vorbereiten(ordner).status, 0);
  {
    // Real-ESRGAN's second run kills its worker (SIGKILL), in the worker's second chunk; its
    // steps one after the other, so that the first chunk is surely recorded by then.
    Meldung meldung;
    const Umgebung toeten("ZIVI_STANDIN_TOETET_AUFRUFER", "2");
    const Umgebung melden("ZIVI_STANDIN_MELDEN", meldung.pfad());
    const KliErgebnis tot = kli({"--en", "--work", ordner.string(), "--no-overlap"});
    EXPECT_EQ(tot.status, 128 + SIGKILL) << tot.fehler;
    ASSERT_TRUE(meldung.abwarten() && meldung.alle_weg());
  }
  EXPECT_EQ(hochskaliert(), je_einmal(1, 2));
  EXPECT_FALSE(fs::exists(ki_vermerk_datei(ordner, 2)));

  // Two workers at once, with a short stale interval: the killed worker's claim on chunk 2 goes
  // stale and one of them takes it; every other chunk is done once.
  std::vector<std::unique_ptr<KliKind>> arbeiter;
  for (int i = 0; i < 2; ++i)
    arbeiter.push_back(std::make_unique<KliKind>(
        std::vector<std::string>{"--en", "--work", ordner.string(), "--stale-after", "1"}));
  for (auto& a : arbeiter) {
    const KliErgebnis e = a->ende();
    EXPECT_EQ(e.status, 0) << e.aus << e.fehler;
  }
  EXPECT_EQ(hochskaliert(), je_einmal(2, 10));

  const KliErgebnis fuegen = kli({"--en", "--join", ordner.string()});
  ASSERT_EQ(fuegen.status, 0) << fuegen.fehler;
  EXPECT_EQ(bildsummen(ziel), soll);
  EXPECT_TRUE(mit_ton(ziel));
}

// Ctrl-C during --gpus: every worker cancels its chunk, and with it its Real-ESRGAN, which runs
// in a group of its own where a kill of the worker would not reach it: when the program has
// ended, no tool of the job runs any more.
TEST_F(KliVerteilt, StrgCBeiGpusEndetAuchDieWerkzeugeDerArbeiter) {
  Meldung meldung;
  const Umgebung melden("ZIVI_STANDIN_MELDEN", meldung.pfad());
  const Umgebung start("ZIVI_STANDIN_MELDET_START", "1");
  const Umgebung langsam("ZIVI_STANDIN_LANGSAM", "3000");
  KliKind lauf(auftrag({"--gpus", "0,1", "-o", ziel.string(), clip.string()}));
  ASSERT_TRUE(meldung.abwarten());
  ASSERT_EQ(::kill(lauf.pid(), SIGINT), 0);
  const KliErgebnis e = lauf.ende();
  EXPECT_EQ(e.status, static_cast<int>(KliStatus::abgebrochen)) << e.aus << e.fehler;
  EXPECT_TRUE(meldung.alle_weg(std::chrono::seconds(1))) << "a worker's Real-ESRGAN outlived the cancel";
  EXPECT_FALSE(fs::exists(ziel));
  // Nothing was recorded: the folder went with the cancel.
  EXPECT_TRUE(temp_ordner_neben(ziel).empty());
}

// A join cancelled by a signal is a join that did not happen: exit status 130, the folder as it
// was (the join's own list of segments aside), no output and no part of one beside it, and the
// message names the folder and the command that finishes it; that command gives the frames of
// the one-process run.
TEST_F(KliVerteilt, AbgebrochenesFuegenLaesstDenOrdnerWieErWar) {
  const std::string soll = bildsummen(einzeln());
  struct Fall {
    const char* wie;
    bool gpus;
    int signal;
  };
  const Fall faelle[] = {{"--join, SIGINT", false, SIGINT},
                         {"--join, SIGTERM", false, SIGTERM},
                         {"--gpus, SIGINT", true, SIGINT},
                         {"--gpus, SIGTERM", true, SIGTERM}};
  for (const Fall& f : faelle) {
    SCOPED_TRACE(f.wie);
    fs::path ordner = tmp / "job";
    std::string vorher;
    Meldung meldung;
    std::unique_ptr<KliKind> lauf;
    {
      // The join's FFmpeg stops after its first progress line and hangs there.
      const Umgebung haengt("ZIVI_STANDIN_FUEGEN_HAENGT_NACH", "1");
      const Umgebung melden("ZIVI_STANDIN_MELDEN", meldung.pfad());
      if (f.gpus) {
        lauf = std::make_unique<KliKind>(auftrag({"--gpus", "0,1", "-o", ziel.string(), clip.string()}));
      } else {
        ASSERT_EQ(vorbereiten(ordner).status, 0);
        ASSERT_EQ(kli({"--en", "--work", ordner.string()}).status, 0);
        vorher = ordner_inhalt(ordner);
        lauf = std::make_unique<KliKind>(std::vector<std::string>{"--en", "--join", ordner.string()});
      }
      // With --gpus the whole job comes first: a hang guard that a loaded machine does not reach.
      ASSERT_TRUE(meldung.abwarten(std::chrono::seconds(900)));
    }
    if (f.gpus) {
      const auto neben = temp_ordner_neben(ziel);
      ASSERT_EQ(neben.size(), 1u);
      ordner = neben.front();
      vorher = ordner_inhalt(ordner, "segmente.txt");
    }
    ASSERT_EQ(::kill(lauf->pid(), f.signal), 0);
    const KliErgebnis e = lauf->ende();
    EXPECT_EQ(e.status, 130) << e.aus << e.fehler;
    EXPECT_TRUE(meldung.alle_weg(std::chrono::seconds(5))) << "the join's FFmpeg outlived the cancel";
    EXPECT_EQ(ordner_inhalt(ordner), vorher);
    for (const auto& eintrag : fs::directory_iterator(ziel.parent_path()))
      EXPECT_EQ(eintrag.path(), ordner) << "left beside the output";
    EXPECT_NE(
        e.fehler.find("the job folder " + ordner.string() + " stays as it was, with every finished chunk. " +
                      "Finish it with: zivi-cli --join " + shell_zitat(ordner.string())),
        std::string::npos)
        << e.fehler;

    const KliErgebnis wieder = kli({"--en", "--join", ordner.string()});
    ASSERT_EQ(wieder.status, 0) << wieder.aus << wieder.fehler;
    EXPECT_EQ(bildsummen(ziel), soll);
    EXPECT_FALSE(fs::exists(ordner));
    fs::remove(ziel);
    hochskaliert();
  }
}

// A worker killed with SIGKILL (scancel, the OOM killer): its Real-ESRGAN ends with it, and on a
// local folder the next worker takes its chunk at once, not after the stale interval.
TEST_F(KliVerteilt, GetoeteterArbeiterSeineWerkzeugeEndenMitIhmSeinHaeppchenIstSofortFrei) {
  const std::string soll = bildsummen(einzeln());
  const fs::path ordner = tmp / "job";
  ASSERT_EQ(vorbereiten(ordner).status, 0);
  {
    Meldung meldung;
    const Umgebung melden("ZIVI_STANDIN_MELDEN", meldung.pfad());
    const Umgebung start("ZIVI_STANDIN_MELDET_START", "1");
    const Umgebung langsam("ZIVI_STANDIN_LANGSAM", "3000");
    KliKind arbeiter({"--en", "--work", ordner.string()});
    ASSERT_TRUE(meldung.abwarten());
    ASSERT_EQ(::kill(arbeiter.pid(), SIGKILL), 0);
    EXPECT_EQ(arbeiter.ende().status, 128 + SIGKILL);
    EXPECT_TRUE(meldung.alle_weg(std::chrono::seconds(1))) << "the killed worker's Real-ESRGAN runs on";
  }
  EXPECT_EQ(hochskaliert(), je_einmal(1, 1));
  EXPECT_TRUE(fs::exists(ordner / KI_ANSPRUCH_ORDNER / "00001")) << "the killed worker's claim is left";

  const auto beginn = std::chrono::steady_clock::now();
  // A long stale interval, so that a worker that waited for it cannot pass however slow the
  // machine is.
  const KliErgebnis e = kli({"--en", "--work", ordner.string(), "--stale-after", "900"});
  const auto dauer = std::chrono::steady_clock::now() - beginn;
  EXPECT_EQ(e.status, 0) << e.aus << e.fehler;
  EXPECT_LT(dauer, std::chrono::seconds(900)) << "the worker waited for the claim to go stale";
  EXPECT_EQ(hochskaliert(), je_einmal(1, 10));
  ASSERT_EQ(kli({"--en", "--join", ordner.string()}).status, 0);
  EXPECT_EQ(bildsummen(ziel), soll);
}

// A --gpus run that did not finish keeps its folder and names it; the same command with
// --resume goes on there (only the chunks still missing), also after a cancel, and without
// --resume the folder is named and left alone. The steps one after the other, so that the
// chunks recorded before a kill are known.
TEST_F(KliVerteilt, GpusMitResumeSetztDenBehaltenenOrdnerFort) {
  const std::string soll = bildsummen(einzeln());
  {
    // Real-ESRGAN's third run kills its worker: chunks 1 and 2 are recorded.
    const Umgebung toeten("ZIVI_STANDIN_TOETET_AUFRUFER", "3");
    const KliErgebnis tot = kli(auftrag({"--no-overlap", "--gpus", "0", "-o", ziel.string(), clip.string()}));
    EXPECT_EQ(tot.status, 1) << tot.aus << tot.fehler;
  }
  hochskaliert();
  const auto neben = temp_ordner_neben(ziel);
  ASSERT_EQ(neben.size(), 1u);
  const fs::path ordner = neben.front();
  EXPECT_TRUE(fs::exists(ki_vermerk_datei(ordner, 2)));
  {
    // Cancelled in the middle of chunk 3: the folder with its two chunks is kept and named.
    Meldung meldung;
    const Umgebung melden("ZIVI_STANDIN_MELDEN", meldung.pfad());
    const Umgebung start("ZIVI_STANDIN_MELDET_START", "1");
    const Umgebung langsam("ZIVI_STANDIN_LANGSAM", "3000");
    KliKind lauf(auftrag({"--no-overlap", "--gpus", "0", "--resume", "-o", ziel.string(), clip.string()}));
    ASSERT_TRUE(meldung.abwarten());
    ASSERT_EQ(::kill(lauf.pid(), SIGINT), 0);
    const KliErgebnis e = lauf.ende();
    EXPECT_EQ(e.status, 130) << e.aus << e.fehler;
    EXPECT_NE(e.aus.find("Going on in the job folder " + ordner.string() + ": 2 chunk(s) are done already"),
              std::string::npos)
        << e.aus;
    EXPECT_NE(e.fehler.find("Cancelled; the job folder " + ordner.string() + " keeps 2 finished chunk(s)"),
              std::string::npos)
        << e.fehler;
  }
  EXPECT_EQ(hochskaliert(), je_einmal(3, 3));
  EXPECT_EQ(temp_ordner_neben(ziel), neben);

  // Without --resume: a job of its own, the kept folder named and left.
  const KliErgebnis neu = kli(auftrag({"--no-overlap", "--gpus", "0", "-o", ziel.string(), clip.string()}));
  ASSERT_EQ(neu.status, 0) << neu.aus << neu.fehler;
  EXPECT_NE(
      neu.fehler.find("Temporary folder left in place: " + ordner.string() + " (continue it with --resume)"),
      std::string::npos)
      << neu.fehler;
  EXPECT_EQ(hochskaliert(), je_einmal(1, 10));
  EXPECT_EQ(temp_ordner_neben(ziel), neben);
  fs::remove(ziel);

  const KliErgebnis weiter =
      kli(auftrag({"--no-overlap", "--gpus", "0,1", "--resume", "-o", ziel.string(), clip.string()}));
  ASSERT_EQ(weiter.status, 0) << weiter.aus << weiter.fehler;
  EXPECT_EQ(hochskaliert(), je_einmal(3, 10));
  EXPECT_EQ(bildsummen(ziel), soll);
  EXPECT_TRUE(temp_ordner_neben(ziel).empty());
}

}  // namespace
}  // namespace zivi
