// The guard on a real child at work: the FFmpeg stand-in encodes (the real FFmpeg does the
// work), the guard holds it while the stand-in nvidia-smi reports a hot GPU, lets it go on when
// the GPU has cooled down, and Cancel ends it while it is held.
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "basis/texte.h"
#include "kinder.h"
#include "schritt_uhr.h"
#include "temp_ordner.h"
#include "test_oberflaeche.h"
#include "thermal/waechter.h"
#include "tools/kindprozess.h"
#include "umgebung.h"

using namespace zivi;
using namespace std::chrono_literals;

namespace {

// The highest "out_time_us=" that the child's progress output has reached.
class Fortschritt {
 public:
  void melden(long long us) {
    {
      std::lock_guard lock(mutex_);
      stand_ = std::max(stand_, us);
    }
    cv_.notify_all();
  }
  long long stand() {
    std::lock_guard lock(mutex_);
    return stand_;
  }
  // True once the progress is beyond `wert`; a minute of real time as the hang guard.
  bool ueber(long long wert) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, 60s, [&] { return stand_ > wert; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  long long stand_ = -1;
};

}  // namespace

TEST(WaechterMitKind, HaeltDieArbeitAnUndAbbrechenBeendetDasGehalteneKind) {
  set_sprache("de");
  test::TempOrdner ordner;
  {
    std::ofstream aus(ordner / "messungen.txt");
    for (const char* m : {"50", "83", "82", "71", "70", "50", "90"}) aus << m << "\n";
  }
  test::Umgebung skript("ZIVI_STANDIN_TEMPERATUREN", (ordner / "messungen.txt").string());

  // An hour of test picture, encoded with the stand-in's CPU encoder: far longer than the test.
  // Its progress lines feed `fortschritt` (which outlives the child); its error output is dropped.
  Fortschritt fortschritt;
  auto fortschritt_zeile = [&fortschritt](std::string&& z) {
    if (z.rfind("out_time_us=", 0) == 0 && z.size() > 13 && z[12] != '-' && z[12] != 'N')
      fortschritt.melden(std::stoll(z.substr(12)));
  };
  auto kind = Kindprozess::starten({std::string(ZIVI_STANDIN_BIN) + "/ffmpeg",
                                    "-hide_banner",
                                    "-nostats",
                                    "-progress",
                                    "pipe:1",
                                    "-stats_period",
                                    "0.05",
                                    "-f",
                                    "lavfi",
                                    "-i",
                                    "testsrc2=size=320x240:rate=25",
                                    "-t",
                                    "3600",
                                    "-c:v",
                                    "hevc_nvenc",
                                    "-preset",
                                    "p4",
                                    "-cq",
                                    "20",
                                    "-f",
                                    "null",
                                    "-"},
                                   fortschritt_zeile);
  const int pid = kind->pid();
  // However the test ends: the child goes, and its companion with it.
  struct Ende {
    std::function<void()> f;
    ~Ende() { f(); }
  } ende{[&] {
    kind->beenden();
    kind->warten();
  }};
  ASSERT_TRUE(fortschritt.ueber(0)) << "the encoding never started";

  ProzessSlot prozess;
  Ereignis waechter_stopp;
  prozess.setzen(kind);
  test::SchrittUhr uhr;
  test::TestOberflaeche ui;
  TemperaturWaechter waechter;
  waechter.starten({prozess, waechter_stopp}, ui, uhr, std::filesystem::path(ZIVI_STANDIN_BIN) / "nvidia-smi",
                   waechter_werte(true, 83, 70));
  auto zyklus = [&] {
    uhr.vorstellen(3s);
    ASSERT_TRUE(uhr.warten_auf_wartende(3s));
  };

  ASSERT_TRUE(uhr.warten_auf_wartende(3s));  // 50
  EXPECT_FALSE(kind->angehalten());
  zyklus();  // 83: held
  ASSERT_TRUE(kind->angehalten());
  ASSERT_TRUE(test::warten_bis_angehalten(pid));
  const long long cpu_gehalten = test::prozess_zustand(pid)->cpu_ticks;
  zyklus();  // 82
  zyklus();  // 71
  // Held over two cycles, and for a moment of real time that a working encoder would fill with
  // processor time (an observation, not a synchronisation).
  echte_uhr().schlafen(300ms);
  auto zustand = test::prozess_zustand(pid);
  ASSERT_TRUE(zustand);
  EXPECT_EQ(zustand->zustand, 'T');
  EXPECT_EQ(zustand->cpu_ticks, cpu_gehalten) << "the held child went on working";
  EXPECT_TRUE(kind->angehalten());
  const long long stand_gehalten = fortschritt.stand();

  zyklus();  // 70: goes on
  EXPECT_FALSE(kind->angehalten());
  EXPECT_TRUE(test::warten_bis_fortgesetzt(pid));
  EXPECT_TRUE(fortschritt.ueber(stand_gehalten)) << "no progress after the resume";

  zyklus();  // 50
  zyklus();  // 90: held again
  ASSERT_TRUE(kind->angehalten());
  ASSERT_TRUE(test::warten_bis_angehalten(pid));

  // Cancel as the job does it: the held child is resumed, then ended; then the job's finish.
  if (auto k = prozess.abbrechen(); k && k->laeuft()) {
    if (k->angehalten()) k->fortsetzen();
    k->beenden();
  }
  waechter_stopp.setzen();
  EXPECT_TRUE(waechter.warten_bis_beendet(echte_uhr(), 60s));
  EXPECT_EQ(kind->warten(), 137);
  EXPECT_FALSE(kind->angehalten());
  EXPECT_EQ(test::lebende_in_gruppe(pid), 0) << "a process of the child is left behind";

  ui.abarbeiten();
  EXPECT_EQ(ui.protokoll,
            "\n[Temperaturschutz] 83 \u00b0C erreicht - Verarbeitung pausiert (weiter unter 70 \u00b0C)\n"
            "[Temperaturschutz] Abgekuehlt auf 70 \u00b0C - Verarbeitung laeuft weiter\n"
            "\n[Temperaturschutz] 90 \u00b0C erreicht - Verarbeitung pausiert (weiter unter 70 \u00b0C)\n");
}
