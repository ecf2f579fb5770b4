#include "tools/encoder_pruefung.h"

#include <gtest/gtest.h>

#include <atomic>

#include "clips.h"
#include "umgebung.h"

namespace zivi {
namespace {

namespace fs = std::filesystem;
using test::Umgebung;

const fs::path STANDIN = fs::path(ZIVI_STANDIN_BIN) / "ffmpeg";

// The stand-in plays a machine with a card, and one without each of the four paths.
TEST(EncoderFaehigkeiten, StandinMitUndOhneNvencUndCuda) {
  if (!test::echtes_werkzeug("ffmpeg")) GTEST_SKIP() << "no real FFmpeg on this machine";
  EXPECT_EQ(encoder_faehigkeiten_pruefen(STANDIN, echte_uhr()), ALLES_DA);
  {
    Umgebung fehlt("ZIVI_STANDIN_NVENC_FEHLT", "av1_nvenc");
    EncoderFaehigkeiten f = ALLES_DA;
    f.av1_nvenc = false;
    EXPECT_EQ(encoder_faehigkeiten_pruefen(STANDIN, echte_uhr()), f);
  }
  {
    Umgebung fehlt("ZIVI_STANDIN_NVENC_FEHLT", "alle");
    Umgebung cuda("ZIVI_STANDIN_CUDA_FEHLT", "1");
    EXPECT_EQ(encoder_faehigkeiten_pruefen(STANDIN, echte_uhr()), EncoderFaehigkeiten{});
  }
}

// Debian's FFmpeg lists hevc_nvenc and h264_nvenc but has no av1_nvenc; without a card none
// of them, and no CUDA, works.
TEST(EncoderFaehigkeiten, EchtesFfmpeg) {
  auto ffmpeg = test::echtes_werkzeug("ffmpeg");
  if (!ffmpeg) GTEST_SKIP() << "no real FFmpeg on this machine";
  const EncoderFaehigkeiten f = encoder_faehigkeiten_pruefen(ffmpeg, echte_uhr());
  EXPECT_FALSE(f.av1_nvenc);
  if (!fs::exists("/dev/nvidiactl")) {
    EXPECT_EQ(f, EncoderFaehigkeiten{});
  }
}

TEST(EncoderFaehigkeiten, OhneOderNichtStartbaresFfmpegGehtNichts) {
  EXPECT_EQ(encoder_faehigkeiten_pruefen(std::nullopt, echte_uhr()), EncoderFaehigkeiten{});
  EXPECT_EQ(encoder_faehigkeiten_pruefen(fs::path("/gibt/es/nicht/ffmpeg"), echte_uhr()),
            EncoderFaehigkeiten{});
  EXPECT_TRUE(ALLES_DA.nvenc("h264_nvenc"));
  EXPECT_FALSE(ALLES_DA.nvenc("libx264"));
}

// The test of the application run: nothing before its answer, the answer after, the callback
// once; a test never started counts as "nothing works" without waiting.
TEST(EncoderPruefung, AntwortAufDemFadenUndWarten) {
  if (!test::echtes_werkzeug("ffmpeg")) GTEST_SKIP() << "no real FFmpeg on this machine";
  EncoderPruefung nie;
  EXPECT_FALSE(nie.ergebnis());
  EXPECT_EQ(nie.abwarten(echte_uhr()), EncoderFaehigkeiten{});

  Umgebung fehlt("ZIVI_STANDIN_NVENC_FEHLT", "hevc_nvenc");
  std::atomic<int> gemeldet{0};
  auto p = std::make_unique<EncoderPruefung>();
  p->starten(STANDIN, echte_uhr(), [&] { ++gemeldet; });
  p->starten(STANDIN, echte_uhr(), [&] { gemeldet += 10; });  // only once
  EncoderFaehigkeiten f = ALLES_DA;
  f.hevc_nvenc = false;
  EXPECT_EQ(p->abwarten(echte_uhr()), f);
  EXPECT_EQ(p->ergebnis(), f);
  p.reset();  // joins the thread: the callback has run
  EXPECT_EQ(gemeldet.load(), 1);
}

// The start command waits for the answer on its clock. An answer that comes before the clock
// expires is used and the time does not move; a wait that expires first gives "nothing works"
// although the test later says every path works.
TEST(EncoderPruefung, WartenUeberDieUhr) {
  if (!test::echtes_werkzeug("ffmpeg")) GTEST_SKIP() << "no real FFmpeg on this machine";
  {
    EncoderPruefung p;
    p.starten(STANDIN, echte_uhr());
    TestUhr uhr;
    uhr.vor_ablauf([](const Ereignis& antwort) {
      EXPECT_TRUE(antwort.warten_bis(std::chrono::steady_clock::now() + std::chrono::minutes(2)));
    });
    const auto start = uhr.jetzt();
    EXPECT_EQ(p.abwarten(uhr), ALLES_DA);
    EXPECT_EQ(uhr.jetzt(), start);
  }
  {
    EncoderPruefung p;
    p.starten(STANDIN, echte_uhr());
    TestUhr uhr;  // expires after a real millisecond: far less than four FFmpeg runs take
    const auto start = uhr.jetzt();
    EXPECT_EQ(p.abwarten(uhr), EncoderFaehigkeiten{});
    EXPECT_EQ(uhr.jetzt() - start, ENCODER_PRUEFUNG_FRIST);
    EXPECT_EQ(p.abwarten(echte_uhr()), ALLES_DA);
  }
}

}  // namespace
}  // namespace zivi
