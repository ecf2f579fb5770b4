/*
 * Checks the zscale probe. filterliste_hat_zscale accepts zscale only as a name with spaces on
 * both sides, so "zscale_cuda", plain "scale" and a line starting with "zscale" do not count.
 * zscale_verfuegbar stores its answer in a ZscaleCache and, once filled, answers from it without
 * running anything. It is false without FFmpeg, for a path that cannot start, for a list without
 * zscale, and when the list never ends within 15 seconds.
 */
#include "tools/zscale.h"

#include <gtest/gtest.h>

#include "clips.h"
#include "kinder.h"
#include "umgebung.h"

namespace zivi {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Umgebung;

TEST(FilterlisteHatZscale, NurDerNameZwischenLeerzeichen) {
  EXPECT_TRUE(
      filterliste_hat_zscale(" ... zscale            V->V       Apply resizing, colorspace and bit depth"));
  EXPECT_FALSE(filterliste_hat_zscale(" ... zscale_cuda       V->V       Longer name"));
  EXPECT_FALSE(filterliste_hat_zscale("zscale V->V at the very start"));
  EXPECT_FALSE(filterliste_hat_zscale(" ... scale            V->V       Scale the input video size"));
}

TEST(ZscaleVerfuegbar, EchtesFfmpegUndDerCache) {
  auto ffmpeg = test::echtes_werkzeug("ffmpeg");
  if (!ffmpeg) GTEST_SKIP() << "no real FFmpeg on this machine";
  ZscaleCache cache;
  EXPECT_TRUE(zscale_verfuegbar(cache, ffmpeg, echte_uhr()));
  EXPECT_EQ(cache, true);
  // Cached: a later call runs nothing, whatever the path says now.
  EXPECT_TRUE(zscale_verfuegbar(cache, fs::path("/gibt/es/nicht/ffmpeg"), echte_uhr()));
}

TEST(ZscaleVerfuegbar, OhneFfmpegNichtStartbarOderOhneFilterFalschUndGemerkt) {
  ZscaleCache ohne;
  EXPECT_FALSE(zscale_verfuegbar(ohne, std::nullopt, echte_uhr()));
  EXPECT_EQ(ohne, false);

  ZscaleCache kaputt;
  EXPECT_FALSE(zscale_verfuegbar(kaputt, fs::path("/gibt/es/nicht/ffmpeg"), echte_uhr()));
  EXPECT_EQ(kaputt, false);

  // The test child prints a filter list with scale and zscale_x but no zscale.
  Umgebung kind("ZIVI_TESTKIND", "out= ... scale            V->V       Scale\\n ... zscale_x  V->V\\n");
  ZscaleCache liste;
  EXPECT_FALSE(zscale_verfuegbar(liste, fs::path(test::testkind()), echte_uhr()));
  EXPECT_EQ(liste, false);
}

TEST(ZscaleVerfuegbar, EndloseFilterlisteGibtEinmalFalschNach15Sekunden) {
  // The list names zscale but never ends: the time-out decides, and only once.
  test::Meldung meldung;
  Umgebung kind("ZIVI_TESTKIND",
                "out= ... zscale            V->V       Apply resizing\\n|" + meldung.aktion() + "|haengen");
  ZscaleCache cache;
  TestUhr uhr;
  uhr.vor_ablauf([&](const Ereignis&) { meldung.abwarten(); });
  const auto start = uhr.jetzt();
  EXPECT_FALSE(zscale_verfuegbar(cache, fs::path(test::testkind()), uhr));
  EXPECT_TRUE(meldung.abwarten()) << "the child never listed zscale";
  EXPECT_EQ(uhr.jetzt() - start, 15s);
  EXPECT_FALSE(zscale_verfuegbar(cache, fs::path(test::testkind()), uhr));
  // Still 15 seconds, so the cached false answered without a second time-out.
  EXPECT_EQ(uhr.jetzt() - start, 15s) << "the second call must not run FFmpeg again";
}

}  // namespace
}  // namespace zivi
