// Claims on the chunks of a shared job folder, as two workers of one machine take them.
#include "jobs/ki_ordner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "schritt_uhr.h"
#include "temp_ordner.h"

namespace zivi {
namespace {

namespace fs = std::filesystem;

// A held claim is its worker's own (so that its chunk gets recorded) and keeps the others away;
// released, its file is gone and the chunk free at once, not only once the claim is stale.
TEST(KiAnspruch, GehaltenGehoertErSeinemArbeiterFreigegebenIstDasHaeppchenFrei) {
  test::TempOrdner ordner;
  test::SchrittUhr uhr;
  KiManifest manifest;
  manifest.chunk_n = 5;
  manifest.haeppchen = 2;
  KiAnspruchsSuche a(ordner.pfad(), manifest, uhr), b(ordner.pfad(), manifest, uhr);
  const auto nie = [] { return false; };

  auto erster = a.nehmen(nie);
  ASSERT_TRUE(erster);
  EXPECT_EQ(erster->nr(), 1u);
  EXPECT_TRUE(erster->noch_meiner());
  auto zweiter = b.nehmen(nie);
  ASSERT_TRUE(zweiter);
  EXPECT_EQ(zweiter->nr(), 2u);
  EXPECT_TRUE(zweiter->noch_meiner());
  EXPECT_FALSE(b.nehmen(nie)) << "both chunks are held";

  erster->freigeben();
  ASSERT_FALSE(fs::exists(ordner / KI_ANSPRUCH_ORDNER / "00001")) << "the released claim is left behind";
  auto wieder = b.nehmen(nie);
  ASSERT_TRUE(wieder);
  EXPECT_EQ(wieder->nr(), 1u);
}

// A claim left by a worker that is gone (killed: its lock went with it, its heartbeat stands).
// On a local file system its free lock says so, and the chunk is taken in the first look; where
// locks cannot be trusted (a network file system), only once the heartbeat has stood still for
// the stale interval.
TEST(KiAnspruch, DerAnspruchEinesToten) {
  struct Fall {
    bool sperren_verlaesslich;
    std::chrono::milliseconds verfall;
  };
  for (const Fall& f : {Fall{true, std::chrono::hours(1)}, Fall{false, std::chrono::milliseconds(300)}}) {
    SCOPED_TRACE(f.sperren_verlaesslich ? "local" : "network");
    test::TempOrdner ordner;
    KiManifest manifest;
    manifest.chunk_n = 5;
    manifest.haeppchen = 1;
    fs::create_directories(ordner / KI_ANSPRUCH_ORDNER);
    std::ofstream(ordner / KI_ANSPRUCH_ORDNER / "00001") << "K tot-1 7 0\n";
    KiAnspruchsSuche suche(ordner.pfad(), manifest, echte_uhr(), f.verfall, f.sperren_verlaesslich);
    int blicke = 0;
    const auto beginn = std::chrono::steady_clock::now();
    auto anspruch = suche.nehmen([&] { return ++blicke > 1 && f.sperren_verlaesslich; });
    const auto dauer = std::chrono::steady_clock::now() - beginn;
    ASSERT_TRUE(anspruch);
    EXPECT_EQ(anspruch->nr(), 1u);
    EXPECT_TRUE(anspruch->noch_meiner());
    if (!f.sperren_verlaesslich) {
      EXPECT_GE(dauer, f.verfall);
    }
  }
}

}  // namespace
}  // namespace zivi
