// Real-ESRGAN's cards: read from ncnn's device lines, asked from the tool itself.
#include "tools/realesrgan_karten.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "temp_ordner.h"
#include "umgebung.h"

namespace zivi {
namespace {

namespace fs = std::filesystem;

TEST(RealesrganKarten, GeraetezeilenLesen) {
  // What the Linux build printed here on lavapipe, as it refused "-g 9999".
  const std::string lavapipe =
      "[0 llvmpipe (LLVM 15.0.6, 256 bits)]  queueC=0[1]  queueG=0[1]  queueT=0[1]\n"
      "[0 llvmpipe (LLVM 15.0.6, 256 bits)]  bugsbn1=0  bugbilz=0  bugcopc=0  bugihfa=0\n"
      "[0 llvmpipe (LLVM 15.0.6, 256 bits)]  fp16-p/s/a=1/1/1  int8-p/s/a=1/1/1\n"
      "[0 llvmpipe (LLVM 15.0.6, 256 bits)]  subgroup=8  basic=1  vote=1  ballot=1  shuffle=1\n"
      "invalid gpu device\n";
  struct Fall {
    const char* was;
    std::string ausgabe;
    std::vector<GrafikKarte> karten;
  };
  const std::vector<Fall> faelle = {
      {"one software device", lavapipe, {{0, "llvmpipe (LLVM 15.0.6, 256 bits)"}}},
      {"two cards, Windows line ends, out of order",
       "[1 AMD Radeon RX 7900 XTX]  queueC=1[2]  queueG=0[1]  queueT=2[1]\r\n"
       "[0 NVIDIA GeForce RTX 4090]  queueC=2[8]  queueG=0[16]  queueT=1[2]\r\n"
       "[0 NVIDIA GeForce RTX 4090]  fp16-p/s/a=1/1/1  int8-p/s/a=1/1/1\r\n"
       "[1 AMD Radeon RX 7900 XTX]  queueC=1[2]  queueG=0[1]  queueT=2[1]\r\n",
       {{0, "NVIDIA GeForce RTX 4090"}, {1, "AMD Radeon RX 7900 XTX"}}},
      {"a bracket in the name", "[2 Card [rev 2]]  queueC=0[1]\n", {{2, "Card [rev 2]"}}},
      {"lines that only look like devices",
       "[x GPU]  queueC=0[1]\n[-1 GPU]  queueC=0[1]\n[3]  queueC=0[1]\n[4 ]  queueC=0[1]\n[5GPU]  "
       "queueC=0[1]\n"
       "[6 GPU] queueC=0[1]\n[99999999999999999999 GPU]  queueC=0[1]\n12.50%\n[\n[7 GPU",
       {}},
      {"nothing", "", {}},
  };
  for (const Fall& f : faelle) EXPECT_EQ(karten_lesen(f.ausgabe), f.karten) << f.was;
  EXPECT_EQ(karten_text({1, "AMD Radeon RX 7900 XTX"}), "1: AMD Radeon RX 7900 XTX");
}

// The tool is asked without counting as a run: the stand-in refuses the card number before it
// records a call, as the real tool refuses it before it reads an image.
TEST(RealesrganKarten, DasWerkzeugNenntSeine) {
  const fs::path exe = fs::path(ZIVI_STANDIN_BIN) / "realesrgan-ncnn-vulkan";
  test::TempOrdner ordner;
  test::Umgebung protokoll("ZIVI_STANDIN_PROTOKOLL", (ordner / "aufrufe.txt").string());
  {
    test::Umgebung karten("ZIVI_STANDIN_KARTEN",
                          "NVIDIA GeForce RTX 4090;Intel(R) Arc(tm) A770 Graphics (DG2)");
    EXPECT_EQ(realesrgan_karten(exe, echte_uhr()),
              (std::vector<GrafikKarte>{{0, "NVIDIA GeForce RTX 4090"},
                                        {1, "Intel(R) Arc(tm) A770 Graphics (DG2)"}}));
  }
  EXPECT_TRUE(realesrgan_karten(exe, echte_uhr()).empty()) << "no device lines, no cards";
  EXPECT_TRUE(realesrgan_karten(ordner / "fehlt" / "realesrgan-ncnn-vulkan", echte_uhr()).empty());
  EXPECT_FALSE(fs::exists(ordner / "aufrufe.txt"));
}

}  // namespace
}  // namespace zivi
