// Claims on the chunks of a shared job folder, as two workers of one machine take them.
#include "jobs/ki_ordner.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zivi
