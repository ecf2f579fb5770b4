// The real Real-ESRGAN tool, provisioned the way the application does it: an archive in the
// release's layout (every file at the root, the samples beside the executable) made from the
// test dependency's build and model, served over HTTPS by the local test server, installed by
// ensure_realesrgan with its settings from the environment into the program folder, then run
// once on a tiny image. Nothing leaves the machine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "../core/provisioning/provisioning_hilfe.h"
#include "clips.h"
#include "jobs/realesrgan_lauf.h"
#include "shell/start.h"
#include "tools/finder.h"
#include "umgebung.h"

namespace zivi::test {
namespace {

namespace rs = realesrgan_setup;
using ::testing::Pair;

TEST(RealesrganEinrichtung, InstalliertVomServerUndSkaliert) {
  const auto ffmpeg = echtes_werkzeug("ffmpeg");
  const auto ffprobe = echtes_werkzeug("ffprobe");
  if (!ffmpeg || !ffprobe) GTEST_SKIP() << "no real FFmpeg on this machine";
  const fs::path bin = ZIVI_UPSCAYL_BIN, modelle = ZIVI_UPSCAYL_MODELLE;
  if (!fs::exists(bin)) GTEST_SKIP() << "the npm test dependency is missing (bash scripts/setup.sh)";

  TempOrdner t;
  TestServer server(true);
  const std::string name = "realesrgan-ncnn-vulkan-20220424-ubuntu.zip";
  zip_bauen(server.datei(name),
            {{"realesrgan-ncnn-vulkan", lesen(bin)},
             {"models/", ""},
             {"models/realesrgan-x4plus.bin", lesen(modelle / "realesrgan-x4plus.bin")},
             {"models/realesrgan-x4plus.param", lesen(modelle / "realesrgan-x4plus.param")},
             {"input.jpg", "beispiel"},
             {"input2.jpg", "beispiel"},
             {"onepiece_demo.mp4", "beispiel"}},
            true);
  Umgebung url(rs::UMGEBUNG_URL, server.url("/" + name));
  Umgebung sha(rs::UMGEBUNG_SHA256, sha256_von(server.datei(name)));
  Umgebung ca(rs::UMGEBUNG_CA_DATEI, TestCA::einmal().ca_pem.string());
  Umgebung daten("XDG_DATA_HOME", (t / "daten").string());
  fs::create_directories(t / "programm");
  skript_ordner_setzen(t / "programm");

  // As the window's provisioning thread calls it: the program folder, the settings of the
  // environment, a cancel event and the log.
  Ereignis abbruch;
  rs::Rahmen rahmen;
  rahmen.abbruch = &abbruch;
  std::string protokoll;
  rahmen.protokoll = [&](const std::string& zeile) { protokoll += zeile; };
  Berichte berichte;
  const fs::path exe = rs::ensure_realesrgan(SKRIPT_ORDNER(), berichte.report(), rahmen);

  EXPECT_EQ(exe, t / "programm" / "realesrgan" / "realesrgan-ncnn-vulkan");
  EXPECT_EQ(realesrgan_finden(SKRIPT_ORDNER()), exe);
  for (const char* probe : {"input.jpg", "input2.jpg", "onepiece_demo.mp4"})
    EXPECT_FALSE(fs::exists(exe.parent_path() / probe)) << probe;
  ASSERT_FALSE(berichte.liste.empty());
  EXPECT_THAT(berichte.liste.back(), Pair(100, "Real-ESRGAN erfolgreich eingerichtet."));
  EXPECT_TRUE(protokoll.empty());
  EXPECT_EQ(server.anfragen().size(), 1u);

  // The installed tool scales a 16 x 12 picture by 4, with the model beside it.
  const fs::path ein = t / "ein.png", aus = t / "aus.png";
  auto bild = ausfuehren_und_erfassen({ffmpeg->string(), "-v", "error", "-f", "lavfi", "-i",
                                       "testsrc2=size=16x12", "-frames:v", "1", ein.string()},
                                      echte_uhr(), std::chrono::seconds(60));
  ASSERT_EQ(bild.exitstatus, 0) << bild.fehler;
  auto lauf = ausfuehren_und_erfassen(_realesrgan_befehl(exe, ein, aus, "realesrgan-x4plus", 4), echte_uhr(),
                                      std::chrono::minutes(10));
  ASSERT_EQ(lauf.exitstatus, 0) << lauf.fehler;
  auto groesse = ausfuehren_und_erfassen({ffprobe->string(), "-v", "error", "-show_entries",
                                          "stream=width,height", "-of", "csv=p=0", aus.string()},
                                         echte_uhr(), std::chrono::seconds(30));
  EXPECT_EQ(groesse.ausgabe, "64,48\n");
}

}  // namespace
}  // namespace zivi::test
