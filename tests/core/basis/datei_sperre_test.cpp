// The file lock that marks a job's folder as in use, on every platform.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "basis/plattform.h"
#include "temp_ordner.h"

namespace zivi {
namespace {

namespace fs = std::filesystem;
using Sperre = plattform::DateiSperre;

TEST(DateiSperre, EinHalterZurZeitUndDerOrdnerGehtNachDerFreigabe) {
  test::TempOrdner tmp;
  fs::create_directories(tmp / "auftrag");
  const fs::path datei = tmp / "auftrag" / "sperre";

  Sperre::Stand stand{};
  auto erste = Sperre::nehmen(datei, &stand);
  ASSERT_TRUE(erste);
  EXPECT_EQ(stand, Sperre::Stand::genommen);
  EXPECT_TRUE(fs::exists(datei));

  // A second lock, even in this process, is refused while the first is held; the folder's
  // other files stay readable and writable.
  EXPECT_FALSE(Sperre::nehmen(datei, &stand));
  EXPECT_EQ(stand, Sperre::Stand::besetzt);
  std::ofstream(tmp / "auftrag" / "manifest.json") << "{}";
  EXPECT_TRUE(std::ifstream(tmp / "auftrag" / "manifest.json").good());

  erste->freigeben();
  erste->freigeben();  // a second release does nothing
  auto zweite = Sperre::nehmen(datei, &stand);
  EXPECT_TRUE(zweite);
  EXPECT_EQ(stand, Sperre::Stand::genommen);
  zweite.reset();

  std::error_code ec;
  fs::remove_all(tmp / "auftrag", ec);
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_FALSE(fs::exists(tmp / "auftrag"));

  // A folder that is not there: no lock, and not because another holds it.
  EXPECT_FALSE(Sperre::nehmen(tmp / "fehlt" / "sperre", &stand));
  EXPECT_EQ(stand, Sperre::Stand::fehler);
}

}  // namespace
}  // namespace zivi
