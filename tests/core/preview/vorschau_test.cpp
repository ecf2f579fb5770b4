// The preview's stills with the real FFmpeg: a clip shorter than a second, and a still that
// FFmpeg does not write although it ends well.
#include <gtest/gtest.h>

#include <filesystem>

#include "basis/texte.h"
#include "clips.h"
#include "kinder.h"
#include "preview/vorschau.h"
#include "temp_ordner.h"
#include "test_oberflaeche.h"
#include "umgebung.h"

using namespace zivi;
namespace fs = std::filesystem;

namespace {

VorschauEinstellungen einstellungen(const fs::path& clip, double dauer, const fs::path& ffmpeg) {
  QuellDaten d;
  d.breite = 160;
  d.hoehe = 120;
  d.fps = 25;
  d.fps_bruch = "25/1";
  d.dauer = dauer;
  Auswahl klassisch;
  klassisch.methode = METHODEN[0].de;
  VorschauEinstellungen v;
  v.einstellungen = einstellungen_nehmen(klassisch, QuellInfo(d), clip, false);
  v.breite = 1920;
  v.hoehe = 1080;
  v.ffmpeg = ffmpeg;
  return v;
}

}  // namespace

TEST(Vorschau, KurzeClipsGebenIhrMittleresBild) {
  set_sprache("de");
  const auto ffmpeg = test::echtes_werkzeug("ffmpeg");
  ASSERT_TRUE(ffmpeg);
  // 0.4 s (ten frames) and 0.12 s: "at least 0.5 s" lies past the last frame of both.
  for (const double dauer : {0.4, 0.12, 1.0}) {
    SCOPED_TRACE(dauer);
    test::TempOrdner ordner;
    const fs::path clip = ordner / "kurz.mp4";
    test::clip_machen(clip, test::ClipArt().mit_dauer(dauer));
    const fs::path arbeit = ordner / "vorschau";
    fs::create_directory(arbeit);
    test::TestOberflaeche ui;
    ProzessSlot slot;
    const VorschauErgebnis e =
        _vorschau_rechnen(ui, slot, echte_uhr(), einstellungen(clip, dauer, *ffmpeg), arbeit);
    EXPECT_TRUE(fs::is_regular_file(arbeit / "roh.png"));
    EXPECT_TRUE(fs::is_regular_file(e.pfad_links));
    EXPECT_TRUE(fs::is_regular_file(e.pfad_rechts));
  }
}

TEST(Vorschau, EinFehlendesStandbildIstDerFehlerDesStandbilds) {
  // FFmpeg ends with 0 and writes nothing (as for a time past the last frame): the still has
  // failed, not the crops after it.
  set_sprache("de");
  test::TempOrdner ordner;
  test::Umgebung testkind("ZIVI_TESTKIND", "exit=0");
  test::TestOberflaeche ui;
  ProzessSlot slot;
  try {
    _vorschau_rechnen(ui, slot, echte_uhr(), einstellungen(ordner / "clip.mp4", 2.0, test::testkind()),
                      ordner.pfad());
    ADD_FAILURE() << "no failure";
  } catch (const std::exception& fehler) {
    EXPECT_EQ(std::string(fehler.what()), T("vs_still_fehler"));
  }
}
