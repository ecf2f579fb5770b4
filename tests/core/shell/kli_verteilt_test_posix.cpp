// A worker of a shared job folder killed with SIGKILL in the middle of a chunk: its claim goes
// stale, and the workers started afterwards take its chunk again.
#include <gtest/gtest.h>

#include <csignal>

#include "jobs/ki_rest.h"
#include "kinder.h"
#include "kli_verteilt_hilfe.h"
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
}

}  // namespace
}  // namespace zivi
