// Where the download module is looked for: beside the program (the build folder) and in the
// library folder of an installation.
#include <gtest/gtest.h>

#include "provisioning/lademodul.h"

namespace fs = std::filesystem;
using zivi::realesrgan_setup::lademodul::modul_orte;

TEST(Lademodul, OrteNebenDemProgrammUndImBibliotheksordner) {
  const std::pair<fs::path, std::vector<fs::path>> faelle[] = {
      {"/usr/bin", {"/usr/bin/libzivi_laden.so", "/usr/lib/zivivirirezud/libzivi_laden.so"}},
      {"/home/a/build/standard/src/cli",
       {"/home/a/build/standard/src/cli/libzivi_laden.so",
        "/home/a/build/standard/src/lib/zivivirirezud/libzivi_laden.so"}},
  };
  for (const auto& [ordner, erwartet] : faelle) EXPECT_EQ(modul_orte(ordner), erwartet) << ordner;
}
