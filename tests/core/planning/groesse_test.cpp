#include "planning/groesse.h"

#include <gtest/gtest.h>

#include <optional>

#include "planning/werte.h"
#include "planung_hilfe.h"

namespace zivi {
namespace {

using namespace testhilfe;

struct Beispiel {
  std::optional<Quelle> quelle;  // nothing: the empty record
  int ziel, modell;
  int faktor;
  std::pair<int, int> ki_groesse, klassisch_groesse;
  double bytes_pro_frame;  // unused for the empty record
  int chunk;
  std::optional<double> schaetzung;  // to three decimals
  int chunk_ueberlappt;              // with the overlap: two chunks on the disk at once
};

TEST(Groesse, BeispielTabelle) {
  const Beispiel faelle[] = {
      {masse(1920, 1080, 600, 25), UHD_4K, X4PLUS, 4, {3840, 2160}, {3840, 2160}, 56401920, 228, 11.976, 114},
      {masse(3840, 2160, 600, 23.98),
       UHD_4K,
       X4PLUS,
       4,
       {3840, 2160},
       {3840, 2160},
       225607680,
       57,
       11.976,
       28},
      {masse(720, 576, 5400, 25),
       UHD_4K,
       ANIMEVIDEO,
       4,
       {2700, 2160},
       {2700, 2160},
       11280384,
       1142,
       11.997,
       571},
      {masse(1280, 720, 60, 29.97),
       UHD_4K,
       ANIMEVIDEO,
       3,
       {3840, 2160},
       {3840, 2160},
       14745600,
       873,
       11.989,
       436},
      {masse(853, 480, 0, 25),
       UHD_4K,
       X4PLUS,
       4,
       {3412, 1920},
       {3838, 2160},
       11136768,
       1156,
       std::nullopt,
       578},
      {masse(7680, 4320, 10, 60), K5, X4PLUS, 4, {5120, 2880}, {5120, 2880}, 902430720, 24, 20.171, 24},
      {masse(640, 480, 2, 25), K5, ANIMEVIDEO, 4, {2560, 1920}, {3840, 2880}, 8355840, 1542, 0.389, 771},
      {std::nullopt, UHD_4K, X4PLUS, 4, {3840, 2160}, {3840, 2160}, 0, 24, 0.0, 24},
      {std::nullopt, UHD_4K, ANIMEVIDEO, 2, {3840, 2160}, {3840, 2160}, 0, 24, 0.0, 24},
  };
  for (const auto& f : faelle) {
    QuellInfo q = f.quelle ? f.quelle->info() : QuellInfo{};
    Auswahl ki = auswahl(f.ziel, true, f.modell);
    Auswahl klassisch = auswahl(f.ziel, false, f.modell);
    SCOPED_TRACE(f.quelle ? std::to_string(f.quelle->breite) + "x" + std::to_string(f.quelle->hoehe)
                          : "leer");
    EXPECT_EQ(ki_faktor(ki, q), f.faktor);
    EXPECT_EQ(ziel_groesse(ki, q), f.ki_groesse);
    EXPECT_EQ(ziel_groesse(klassisch, q), f.klassisch_groesse);
    if (f.quelle) {
      EXPECT_DOUBLE_EQ(_ki_bytes_pro_frame(ki, q), f.bytes_pro_frame);
    }
    EXPECT_EQ(ki_chunk_frames(ki, q), f.chunk);
    if (f.schaetzung) {
      EXPECT_NEAR(speicher_schaetzung_gb(ki, q), *f.schaetzung, 0.0005);
    }
    // The overlap holds two chunks' frames: half the length, and the need as the disk sees it,
    // no more frames than the video has (a video that fits in one chunk holds that one).
    Auswahl zusammen = auswahl(f.ziel, true, f.modell, true);
    EXPECT_EQ(ki_chunk_frames(zusammen, q), f.chunk_ueberlappt);
    if (f.quelle && f.quelle->dauer > 0) {
      const double frames = std::min(f.quelle->dauer * f.quelle->fps, 2.0 * f.chunk_ueberlappt);
      EXPECT_NEAR(speicher_schaetzung_gb(zusammen, q), frames * f.bytes_pro_frame / BYTES_PRO_GB, 1e-9);
      if (f.chunk_ueberlappt > KI_CHUNK_MIN) {
        EXPECT_LE(speicher_schaetzung_gb(zusammen, q), KI_TEMP_BUDGET_GB);
      }
    }
  }
}

TEST(Groesse, BruchteileWerdenVorDemGeradeRundenAbgeschnitten) {
  // 853 x 4.5 = 3838.5 -> 3838; 1279 x 3 = 3837 -> 3836; 1774 x 2.16 = 3831.84 -> 3831 -> 3830.
  EXPECT_EQ(ziel_groesse(auswahl(UHD_4K, false), quelle(853, 480)), std::make_pair(3838, 2160));
  EXPECT_EQ(ziel_groesse(auswahl(UHD_4K, false), quelle(1279, 720)), std::make_pair(3836, 2160));
  EXPECT_EQ(ziel_groesse(auswahl(UHD_4K, true), quelle(1279, 720)), std::make_pair(3836, 2160));
  EXPECT_EQ(ziel_groesse(auswahl(UHD_4K, false), quelle(1774, 1000)), std::make_pair(3830, 2160));
}

TEST(Groesse, GroessereQuelleWirdMitBeidenMethodenVerkleinert) {
  for (bool ki : {false, true}) {
    EXPECT_EQ(ziel_groesse(auswahl(FULL_HD, ki), quelle(3840, 2160)), std::make_pair(1920, 1080));
    EXPECT_EQ(ki_faktor(auswahl(FULL_HD, ki), quelle(3840, 2160)), 4);
  }
}

TEST(Groesse, AusgabeBleibtGeradeUndInnerhalbVon5K) {
  const std::pair<int, int> quellen[] = {{1, 1},       {3, 2},      {853, 480},  {1279, 719}, {1919, 1081},
                                         {7680, 4320}, {100, 2000}, {4000, 100}, {5121, 2881}};
  for (auto [b, h] : quellen)
    for (int ziel = 0; ziel < static_cast<int>(AUFLOESUNGEN.size()); ++ziel)
      for (int modell = 0; modell < static_cast<int>(KI_MODELLE.size()); ++modell)
        for (bool ki : {false, true}) {
          auto [ab, ah] = ziel_groesse(auswahl(ziel, ki, modell), quelle(b, h));
          SCOPED_TRACE(std::to_string(b) + "x" + std::to_string(h) + " ziel " + std::to_string(ziel));
          EXPECT_LE(ab, MAX_BREITE_5K);
          EXPECT_LE(ah, MAX_HOEHE_5K);
          EXPECT_EQ(ab % 2, 0);
          EXPECT_EQ(ah % 2, 0);
        }
}

TEST(Groesse, ChunkGrenzenUndSchaetzung) {
  Auswahl ki = auswahl(UHD_4K, true);
  // Tiny frames: far more than 2000 frames would fit.
  EXPECT_EQ(ki_chunk_frames(ki, quelle(64, 36)), KI_CHUNK_MAX);
  // fps 0 counts 30 frames per second: 1 s of a 640 x 480 source is 30 frames, below a chunk.
  double pro_frame = _ki_bytes_pro_frame(ki, quelle(640, 480));
  EXPECT_NEAR(speicher_schaetzung_gb(ki, quelle(640, 480, 1.0, 0.0)), 30 * pro_frame / BYTES_PRO_GB, 1e-12);
  // Fractional frame counts are not cut: 0.5 s at 25 fps is 12.5 frames.
  EXPECT_NEAR(speicher_schaetzung_gb(ki, quelle(640, 480, 0.5, 25)), 12.5 * pro_frame / BYTES_PRO_GB, 1e-12);
}

// The frames the AI path's constant rate gives: from the tick of the picture's first frame to
// the tick of its end, not the container's duration times the rate.
TEST(Groesse, QuellBilderAusDerSpanneDesBildes) {
  struct Fall {
    const char* name;
    std::string bruch;
    double dauer, start;
    std::optional<double> spanne;
    double bilder;
  };
  const Fall faelle[] = {
      // Matroska with AAC: the picture starts 0.023 s late; the container says 4.023 s.
      {"spaeter Start", "25/1", 4.023, 0.023, 4.0, 100},
      {"ohne Spanne: Dauer mal Rate", "25/1", 4.023, 0.023, std::nullopt, 100.575},
      // 25 fps, then 30 fps, converted to a nominal 30 fps: 4 s of picture.
      {"variable Rate", "30/1", 4.023, 0.023, 4.0, 120},
      {"NTSC", "30000/1001", 10.01, 0.0, 10.01, 300},
      {"Start auf halbem Takt", "25/1", 2.0, 0.02, 1.0, 25},
  };
  for (const auto& f : faelle) {
    QuellDaten d;
    d.breite = 64;
    d.hoehe = 36;
    d.fps_bruch = f.bruch;
    d.dauer = f.dauer;
    d.bild_start = f.start;
    d.bild_dauer = f.spanne;
    EXPECT_NEAR(quell_bilder(QuellInfo(d)), f.bilder, 1e-9) << f.name;
  }
  EXPECT_EQ(quell_bilder(QuellInfo()), 0.0);
}

// With the overlap, a video that fits in one chunk needs the disk of its own frames, not of two
// chunks.
TEST(Groesse, SchaetzungZaehltNichtMehrBilderAlsDasVideoHat) {
  QuellDaten d;
  d.breite = 64;
  d.hoehe = 36;
  d.fps = 25;
  d.fps_bruch = "25/1";
  d.dauer = 4.023;
  d.bild_start = 0.023;
  d.bild_dauer = 4.0;
  const QuellInfo q(d);
  const Auswahl zusammen = auswahl(UHD_4K, true, X4PLUS, true);
  const double pro_frame = _ki_bytes_pro_frame(zusammen, q);
  EXPECT_NEAR(speicher_schaetzung_gb(zusammen, q, 2000), 100 * pro_frame / BYTES_PRO_GB, 1e-12);
  EXPECT_NEAR(speicher_schaetzung_gb(zusammen, q, 20), 40 * pro_frame / BYTES_PRO_GB, 1e-12);
  EXPECT_NEAR(speicher_schaetzung_gb(auswahl(UHD_4K, true, X4PLUS, false), q, 20),
              20 * pro_frame / BYTES_PRO_GB, 1e-12);
}

TEST(Groesse, BreiteOderHoeheNullGiltAlsLeer) {
  Auswahl ki = auswahl(UHD_4K, true, ANIMEVIDEO);
  for (const QuellInfo& q : {quelle(0, 1080, 600), quelle(1920, 0, 600), quelle(0, 0, 600)}) {
    EXPECT_TRUE(q.leer());
    EXPECT_EQ(ki_faktor(ki, q), 2);
    EXPECT_EQ(ziel_groesse(ki, q), std::make_pair(3840, 2160));
    EXPECT_EQ(_ki_bytes_pro_frame(ki, q), 0.0);
    EXPECT_EQ(ki_chunk_frames(ki, q), KI_CHUNK_MIN);
    EXPECT_EQ(speicher_schaetzung_gb(ki, q), 0.0);
  }
}

TEST(Groesse, SchaetzungNieNegativ) {
  // A record made in code is not checked by the probe: a negative duration or rate still
  // needs no negative disk space.
  Auswahl ki = auswahl(UHD_4K, true);
  EXPECT_EQ(speicher_schaetzung_gb(ki, quelle(1920, 1080, -600.0, 25.0)), 0.0);
  EXPECT_EQ(speicher_schaetzung_gb(ki, quelle(1920, 1080, 600.0, -25.0)), 0.0);
}

TEST(Werte, VorgabenBeimStart) {
  const Auswahl a;
  EXPECT_EQ(aufloesung_wert(a.aufloesung).breite, 3840);
  EXPECT_EQ(qualitaet_wert(a.qualitaet), 17);
  EXPECT_FALSE(ist_ki_methode(a));
  EXPECT_EQ(ki_modell_wert(a.ki_modell).modell, "realesrgan-x4plus");
  EXPECT_EQ(encoder_wert(a.encoder), "hevc_nvenc");
  EXPECT_EQ(a.farbmodus, "Automatisch (empfohlen)");
  EXPECT_EQ(a.vorverarbeitung, "Automatisch (Deinterlacing bei Bedarf)");
  EXPECT_FALSE(a.nachschaerfen);
}

TEST(Werte, UnbekannterSchluesselGiltAlsZeileNull) {
  EXPECT_EQ(aufloesung_wert("gibt es nicht").breite, 1920);
  EXPECT_EQ(aufloesung_wert("5K (5120 x 2880) - Maximum").hoehe, 2880);
  EXPECT_EQ(ki_modell_wert("gibt es nicht").modell, "realesrgan-x4plus");
  EXPECT_EQ(encoder_wert("H.264 (max. 4K, beste Kompatibilitaet)"), "h264_nvenc");
  EXPECT_EQ(encoder_wert("H.264"), "hevc_nvenc");
  EXPECT_EQ(qualitaet_wert(Auswahl{}.qualitaet), 17);
  EXPECT_EQ(qualitaet_wert(""), 14);
  Auswahl a;
  EXPECT_FALSE(ist_ki_methode(a));
  a.methode = "AI - Real-ESRGAN (slow, best quality)";  // a shown English label is no key
  EXPECT_FALSE(ist_ki_methode(a));
  a.methode = METHODEN[METHODE_KI].de;
  EXPECT_TRUE(ist_ki_methode(a));
}

}  // namespace
}  // namespace zivi
