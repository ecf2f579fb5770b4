// The whole AI pipeline with the real Real-ESRGAN tool (on the CPU through lavapipe, so only
// three frames of 32 x 24): extraction, upscaling, the segment through the FFmpeg stand-in,
// the join; the joined output is probed by the real FFprobe.
#include <gtest/gtest.h>

#include <fstream>

#include "basis/plattform.h"
#include "basis/texte.h"
#include "clips.h"
#include "jobs/ki.h"
#include "ki_einstellungen.h"
#include "planning/werte.h"
#include "temp_ordner.h"
#include "test_oberflaeche.h"
#include "tools/erfassung.h"
#include "tools/realesrgan_karten.h"
#include "umgebung.h"

namespace zivi {
namespace {

namespace fs = std::filesystem;

TEST(KiEcht, DreiBilderDurchDieGanzeKette) {
  auto ffmpeg = test::echtes_werkzeug("ffmpeg");
  auto ffprobe = test::echtes_werkzeug("ffprobe");
  if (!ffmpeg || !ffprobe) GTEST_SKIP() << "no real FFmpeg";
  if (!fs::is_regular_file(ZIVI_UPSCAYL_BIN))
    GTEST_SKIP() << "the npm test dependency is missing (scripts/setup.sh)";
  set_sprache("de");
  test::TempOrdner ordner;

  // The tool as an installation lays it out: the executable under its own name, "models" beside it.
  const fs::path werkzeug = ordner / "realesrgan" / "realesrgan-ncnn-vulkan";
  fs::create_directories(werkzeug.parent_path() / "models");
  fs::copy_file(ZIVI_UPSCAYL_BIN, werkzeug);
  fs::permissions(werkzeug, fs::perms::owner_all, fs::perm_options::add);
  for (const char* endung : {".bin", ".param"})
    fs::create_symlink(fs::path(ZIVI_UPSCAYL_MODELLE) / (std::string("realesrgan-x4plus") + endung),
                       werkzeug.parent_path() / "models" / (std::string("realesrgan-x4plus") + endung));

  // Asked for its cards, the tool names the device it runs on (lavapipe here).
  const auto karten = realesrgan_karten(werkzeug, echte_uhr());
  ASSERT_FALSE(karten.empty());
  EXPECT_EQ(karten[0].nummer, 0);
  EXPECT_FALSE(karten[0].name.empty());

  test::ClipArt art = test::ClipArt().mit_dauer(0.12).mit_audio();
  art.breite = 32;
  art.hoehe = 24;
  test::clip_machen(ordner / "quelle.mp4", art);

  const AuftragsEinstellungen e = test::ki_einstellungen(ordner / "quelle.mp4", 32, 24, 0.12);
  ASSERT_EQ(e.modell, "realesrgan-x4plus");
  ASSERT_EQ(e.faktor, 4);
  const AuftragsZiel ziel{ordner / "aus.mp4", 128, 96, "hevc_nvenc"};

  auto ui = std::make_shared<test::TestOberflaeche>();
  auto auftrag = std::make_shared<Auftrag>(ui, Auftrag::Knoepfe{});
  test::Umgebung echt("ZIVI_ECHTES_FFMPEG", ffmpeg->string());
  ASSERT_TRUE(auftrag->starten(
      {}, [&](Auftrag& a) { _ki_arbeiten(a, fs::path(ZIVI_STANDIN_BIN) / "ffmpeg", werkzeug, e, ziel); }));
  ASSERT_TRUE(ui->warten_bis([&] { return !auftrag->laeuft(); }, std::chrono::minutes(20)));
  ui->abarbeiten();
  ASSERT_TRUE(auftrag->beenden(std::chrono::seconds(30)));

  EXPECT_NE(ui->protokoll.find(" -m " + pfad_text(werkzeug.parent_path() / "models")), std::string::npos)
      << ui->protokoll;
  ASSERT_EQ(ui->dialoge.size(), 1u) << ui->protokoll;
  EXPECT_EQ(ui->dialoge[0].art, "info") << ui->protokoll;
  EXPECT_FALSE(fs::exists(ki_temp_ordner(ziel.ziel)));
  Erfassung p = ausfuehren_und_erfassen(
      {ffprobe->string(), "-v", "error", "-count_frames", "-select_streams", "v", "-show_entries",
       "stream=width,height,nb_read_frames", "-of", "csv=p=0", pfad_text(ziel.ziel)},
      echte_uhr(), std::chrono::minutes(1));
  EXPECT_EQ(p.ausgabe, "128,96,3\n");
}

}  // namespace
}  // namespace zivi
