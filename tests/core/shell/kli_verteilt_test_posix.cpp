// A worker of a shared job folder killed with SIGKILL in the middle of a chunk: its claim goes
// stale, and the workers started afterwards take its chunk again.
#include <gtest/gtest.h>

#include <csignal>

#include "jobs/ki_rest.h"
#include "kinder.h"
#include "kli_verteilt_hilfe.h"

namespace zivi {
namespace {

using namespace test;

TEST_F(KliVerteilt, GetoeteterArbeiterSeinHaeppchenNimmtEinAndererNachDemVerfall) {
  const std::string soll = bildsummen(einzeln());
  const fs::path ordner = tmp / "job";
  ASSERT_EQ(vorbereiten(ordner).status, 0);
  {
    // Real-ESRGAN's second run kills its worker (SIGKILL), in the worker's second chunk.
    Meldung meldung;
    const Umgebung toeten("ZIVI_STANDIN_TOETET_AUFRUFER", "2");
    const Umgebung melden("ZIVI_STANDIN_MELDEN", meldung.pfad());
    const KliErgebnis tot = kli({"--en", "--work", ordner.string()});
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

}  // namespace
}  // namespace zivi
