/*
 * Tests for the batch helpers. stapel_ziel picks each job's output path from its source, an
 * optional target and a name suggestion. ziel_konflikt finds the first clash between jobs under
 * the platform's naming rule. videos_im_ordner lists a folder's videos.
 */
#include "jobs/stapel.h"

#include <gtest/gtest.h>

#include <fstream>

#include "jobs/start_pruefung.h"
#include "temp_ordner.h"

namespace zivi {
namespace {

namespace fs = std::filesystem;
using plattform::NamensRegel;

TEST(StapelZiel, DateiOrdnerOderNebenDerQuelle) {
  test::TempOrdner ordner;
  const auto quelle = fs::path("/videos/urlaub.mov");
  const auto vorschlag = ziel_vorschlag(quelle, 2160);
  // Without a target the suggestion lands beside the source, so /videos/urlaub.mov at 2160 lines
  // gives /videos/urlaub_upscaled_2160p.mp4.
  EXPECT_EQ(stapel_ziel(quelle, std::nullopt, vorschlag), "/videos/urlaub_upscaled_2160p.mp4");
  EXPECT_EQ(stapel_ziel(quelle, ordner.pfad(), vorschlag), ordner.pfad() / "urlaub_upscaled_2160p.mp4");
  // A path that is not an existing folder is taken as the file itself, even though neu.mkv was
  // never created.
  EXPECT_EQ(stapel_ziel(quelle, ordner.pfad() / "neu.mkv", vorschlag), ordner.pfad() / "neu.mkv");
  // From the settings and the probe: the output height of the chosen resolution.
  QuellDaten d;
  d.breite = 640;
  d.hoehe = 360;
  Auswahl full_hd;
  full_hd.aufloesung = "Full HD (1920 x 1080)";
  // The height comes from the chosen resolution, not from the 640 x 360 probe: Full HD puts 1080p
  // in the name.
  EXPECT_EQ(stapel_ziel(quelle, std::nullopt, full_hd, QuellInfo(d)), "/videos/urlaub_upscaled_1080p.mp4");
}

// The first conflict of a run, and none where every job writes its own file.
TEST(StapelZiel, KonflikteInDerReihenfolge) {
  using Art = ZielKonflikt::Art;
  struct Fall {
    const char* name;
    std::vector<fs::path> eingaben, ziele;
    NamensRegel regel;
    std::optional<ZielKonflikt> erwartet;
  };
  // The two numbers are job indexes. For ist_eingabe, {1, 0} means input 1 is job 0's target.
  // Duplicate targets win over an input clash found earlier in the list. Two equal inputs count as
  // a duplicate, not as an input clash.
  const Fall faelle[] = {
      {"alle verschieden",
       {"/a.mp4", "/b.mp4"},
       {"/a_up.mp4", "/b_up.mp4"},
       NamensRegel::exakt,
       std::nullopt},
      {"gleiches Ziel",
       {"/a.mp4", "/b.mp4", "/c.mp4"},
       {"/x.mp4", "/b_up.mp4", "/x.mp4"},
       NamensRegel::exakt,
       ZielKonflikt{Art::doppelt, 0, 2}},
      {"nur in der Schreibweise",
       {"/a.mp4", "/b.mp4"},
       {"/X.mp4", "/x.mp4"},
       NamensRegel::exakt,
       std::nullopt},
      {"Schreibweise egal",
       {"/a.mp4", "/b.mp4"},
       {"/X.mp4", "/x.mp4"},
       NamensRegel::gross_klein_egal,
       ZielKonflikt{Art::doppelt, 0, 1}},
      {"Ziel ist ein anderes Video",
       {"/a.mp4", "/b.mp4"},
       {"/b.mp4", "/c.mp4"},
       NamensRegel::exakt,
       ZielKonflikt{Art::ist_eingabe, 1, 0}},
      {"doppelt vor Eingabe",
       {"/a.mp4", "/b.mp4", "/c.mp4"},
       {"/b.mp4", "/z.mp4", "/z.mp4"},
       NamensRegel::exakt,
       ZielKonflikt{Art::doppelt, 1, 2}},
      {"dasselbe Video zweimal",
       {"/a.mp4", "/a.mp4"},
       {"/a_up.mp4", "/a_up.mp4"},
       NamensRegel::exakt,
       ZielKonflikt{Art::doppelt, 0, 1}},
  };
  for (const auto& f : faelle) {
    const auto k = ziel_konflikt(f.eingaben, f.ziele, f.regel);
    ASSERT_EQ(k.has_value(), f.erwartet.has_value()) << f.name;
    if (!k) continue;
    EXPECT_EQ(k->art, f.erwartet->art) << f.name;
    EXPECT_EQ(k->frueher, f.erwartet->frueher) << f.name;
    EXPECT_EQ(k->spaeter, f.erwartet->spaeter) << f.name;
  }
}

// A folder gives its videos by name, in any letter case of the extension; no sub-folder, no
// other file.
TEST(StapelZiel, VideosImOrdner) {
  test::TempOrdner ordner;
  // Only b.mkv, A.MP4 and e.webm carry a video extension; d.mov.part ends in .part and "ohne" has
  // none.
  for (const char* name : {"b.mkv", "A.MP4", "c.txt", "ohne", "d.mov.part", "e.webm"})
    std::ofstream(ordner.pfad() / name) << "x";
  // A folder named like a video is left out, and the file inside it is not found either.
  fs::create_directories(ordner.pfad() / "unter.mp4");
  std::ofstream(ordner.pfad() / "unter.mp4" / "f.mp4") << "x";
  const std::vector<fs::path> erwartet{ordner.pfad() / "A.MP4", ordner.pfad() / "b.mkv",
                                       ordner.pfad() / "e.webm"};
  EXPECT_EQ(videos_im_ordner(ordner.pfad()), erwartet);
  // A folder that does not exist gives an empty list rather than an error.
  EXPECT_TRUE(videos_im_ordner(ordner.pfad() / "gibtsnicht").empty());
}

}  // namespace
}  // namespace zivi
