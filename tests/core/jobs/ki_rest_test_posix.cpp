// The resume's segment checks beside a hot GPU: the thermal guard never holds a check that runs
// against a time limit. Runs the real FFprobe behind a small wrapper script and the nvidia-smi
// stand-in.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <utility>

#include "basis/texte.h"
#include "clips.h"
#include "jobs/ki_rest.h"
#include "kinder.h"
#include "schritt_uhr.h"
#include "temp_ordner.h"
#include "test_oberflaeche.h"
#include "thermal/waechter.h"
#include "umgebung.h"

namespace zivi {
namespace {

namespace fs = std::filesystem;

TEST(KiSegmentePruefen, EineHeisseGpuLaesstDiePruefungUngehaltenUndUngekuerzt) {
  // The resume's check of a sound segment runs in the job's slot while the GPU is at 90 °C.
  // A guard that held it would let its 30 seconds run out: the segment would be killed,
  // counted as bad and dropped from the record. The check stays out of the guard's reach.
  using namespace std::chrono_literals;
  set_sprache("de");
  const auto ffprobe = test::echtes_werkzeug("ffprobe");
  ASSERT_TRUE(ffprobe);
  test::TempOrdner tmp;
  KiRest rest;
  rest.ordner = tmp / "rest";
  rest.manifest.chunk_n = 4;
  rest.manifest.fertig = {4};
  fs::create_directories(rest.ordner / "segmente");
  test::clip_machen(ki_segment_datei(rest.ordner, 1), test::ClipArt().mit_dauer(0.16));  // 4 frames

  // FFprobe behind a script that reports when it runs and waits for a file before it probes.
  const std::string meldung = (tmp / "meldung").string();
  ASSERT_TRUE(test::fifo_anlegen(meldung));
  const fs::path los = tmp / "los";
  const fs::path huelle = tmp / "ffprobe";
  std::ofstream(huelle) << "#!/bin/sh\necho x > '" << meldung << "'\nwhile [ ! -e '" << los.string()
                        << "' ]; do sleep 0.01; done\nexec '" << ffprobe->string() << "' \"$@\"\n";
  fs::permissions(huelle, fs::perms::owner_all);

  test::Umgebung heiss("ZIVI_STANDIN_TEMPERATUR", "90");
  ProzessSlot prozess;
  Ereignis waechter_stopp;
  test::SchrittUhr waechter_uhr;
  test::TestOberflaeche ui;
  TemperaturWaechter waechter;
  bool gehalten = false;
  TestUhr uhr;  // the check's 30 seconds pass as soon as nothing else happens
  bool erstes = true;
  uhr.vor_ablauf([&](const Ereignis& ereignis) {
    if (std::exchange(erstes, false)) {
      // FFprobe runs in the slot: one cycle of the guard at 90 °C.
      ASSERT_EQ(test::fifo_zeile(meldung), "x");
      waechter.starten({prozess, waechter_stopp}, ui, waechter_uhr, fs::path(ZIVI_STANDIN_BIN) / "nvidia-smi",
                       waechter_werte(true, 83, 70));
      ASSERT_TRUE(waechter_uhr.warten_auf_wartende(3s));
      auto kind = prozess.holen();
      gehalten = kind && kind->angehalten();
      if (gehalten) return;  // held, it cannot end: its time runs out
      std::ofstream{los};
    }
    echte_uhr().warten(ereignis, 60s);  // a hang guard; the probe takes a moment
  });
  const std::size_t gut = ki_segmente_pruefen(huelle, rest, uhr, &prozess);
  EXPECT_FALSE(gehalten) << "the guard held the check";
  EXPECT_EQ(gut, 1u) << "the sound segment was counted as bad";
  waechter_stopp.setzen();
  EXPECT_TRUE(waechter.warten_bis_beendet(echte_uhr(), 60s));
  ui.abarbeiten();
  ASSERT_FALSE(ui.temperatur.empty());
  EXPECT_EQ(ui.temperatur.back().first, "GPU: 90 \u00b0C") << "shown as paused";
  EXPECT_EQ(ui.protokoll, "");
}

}  // namespace
}  // namespace zivi
