#include "jobs/ausgabe_pruefung.h"

#include <gtest/gtest.h>

#include "basis/texte.h"

namespace zivi {
namespace {

// FFprobe's answers as the check reads them: an MP4 with stream durations, a Matroska file
// with duration tags only.
const char* const MP4 = R"({"programs": [], "streams": [
  {"codec_name": "hevc", "codec_type": "video", "width": 1920, "height": 1080, "pix_fmt": "yuv420p10le",
   "color_primaries": "bt2020", "color_transfer": "smpte2084", "avg_frame_rate": "25/1",
   "duration": "2.000000", "nb_read_packets": "50"},
  {"codec_name": "aac", "codec_type": "audio", "avg_frame_rate": "0/0", "duration": "2.021333",
   "nb_read_packets": "96"}],
 "format": {"duration": "2.021333"}})";
const char* const MKV = R"({"programs": [], "streams": [
  {"codec_name": "h264", "codec_type": "video", "width": 160, "height": 120, "pix_fmt": "yuv420p",
   "avg_frame_rate": "30000/1001", "nb_read_packets": "25", "tags": {"DURATION": "00:00:01.023000000"}}],
 "format": {"duration": "1.023000"}})";

TEST(AusgabePruefung, ProbeLesen) {
  auto mp4 = pruef_daten_aus_json(MP4);
  ASSERT_TRUE(mp4);
  EXPECT_EQ(mp4->codec, "hevc");
  EXPECT_EQ(mp4->pix_fmt, "yuv420p10le");
  EXPECT_EQ(mp4->primaries, "bt2020");
  EXPECT_EQ(mp4->transfer, "smpte2084");
  EXPECT_EQ(mp4->breite, 1920);
  EXPECT_EQ(mp4->bilder, 50);
  EXPECT_DOUBLE_EQ(mp4->fps, 25.0);
  EXPECT_DOUBLE_EQ(*mp4->bild_dauer, 2.0);
  EXPECT_DOUBLE_EQ(*mp4->ton_dauer, 2.021333);

  auto mkv = pruef_daten_aus_json(MKV);
  ASSERT_TRUE(mkv);
  EXPECT_DOUBLE_EQ(*mkv->bild_dauer, 1.023);
  EXPECT_FALSE(mkv->ton_dauer);
  EXPECT_NEAR(*soll_bilder(*mkv), 1.023 * 30000 / 1001, 1e-9);

  EXPECT_FALSE(pruef_daten_aus_json("kein json"));
  EXPECT_FALSE(pruef_daten_aus_json(R"({"streams": [{"codec_type": "audio"}]})"));
}

// Numbers beyond their sane range, as a damaged file or a broken tool gives them, are unknown:
// never converted, never shown as a number.
TEST(AusgabePruefung, ZahlenJenseitsIhrerGrenzenSindUnbekannt) {
  auto lesen = [](const std::string& video, const std::string& format = R"("duration": "2.0")") {
    return pruef_daten_aus_json(R"({"streams": [{"codec_type": "video", )" + video + R"(}], "format": {)" +
                                format + "}}");
  };
  for (const char* breite :
       {R"("width": 3e9)", R"("width": "1e19")", R"("width": -4)", R"("width": 1920.5)"}) {
    const auto d = lesen(std::string(breite) + R"(, "height": 3e9)");
    ASSERT_TRUE(d) << breite;
    EXPECT_EQ(d->breite, 0) << breite;
    EXPECT_EQ(d->hoehe, 0) << breite;
  }
  EXPECT_EQ(lesen(R"("width": "1920", "height": 1080)")->breite, 1920);
  for (const char* pakete : {R"("1e19")", "3e19", R"("-5")", R"("nan")"})
    EXPECT_EQ(lesen(std::string(R"("nb_read_packets": )") + pakete)->bilder, -1) << pakete;
  for (const char* dauer : {"00:00:inf", "00:00:nan", "00:00:1e300", "-1:00:00.0", "99999999999:00:00"}) {
    const auto d = lesen(std::string(R"("avg_frame_rate": "25/1", "tags": {"DURATION": ")") + dauer + "\"}",
                         R"("duration": "1e300")");
    ASSERT_TRUE(d) << dauer;
    EXPECT_FALSE(d->bild_dauer) << dauer;
    EXPECT_FALSE(d->datei_dauer) << dauer;
    EXPECT_FALSE(soll_bilder(*d)) << dauer;
  }
  EXPECT_EQ(lesen(R"("avg_frame_rate": "1e300/1")")->fps, 0.0);
  // A rate near zero would make a duration of the frame count beyond every video.
  EXPECT_FALSE(lesen(R"("avg_frame_rate": "30000/1e62", "nb_read_packets": "25")", R"("x": 1)")->bild_dauer);

  // A source whose duration is unknown gives no frame count due: no warning with a wild number.
  set_sprache("de");
  const auto quelle = lesen(R"("avg_frame_rate": "25/1", "tags": {"DURATION": "00:00:inf"})", R"("x": 1)");
  AusgabeDaten aus = *pruef_daten_aus_json(MP4);
  AuftragsEinstellungen e;
  e.modus = Farbmodus::hdr10;
  EXPECT_TRUE(ausgabe_vergleichen(aus, quelle, e, {"/v/aus.mp4", 1920, 1080, "libx265"}).empty());
}

// The frames due: a classic output holds the source's frames (counted, or as its container
// states them), an AI output the frames of its constant rate over the picture's span; exactly,
// where that is known. Only an estimate from durations leaves a frame's tolerance.
TEST(AusgabePruefung, BilderGenauWoDieQuelleSieKennt) {
  set_sprache("de");
  auto quelle = [](const std::string& video, const std::string& format) {
    return pruef_daten_aus_json(
        R"({"streams": [{"codec_type": "video", "codec_name": "h264", "avg_frame_rate": "25/1", )" + video +
        R"(}], "format": {)" + format + "}}");
  };
  // Matroska: the picture 0.023 s after the sound, its end as a tag, no count stated.
  const auto mkv = quelle(R"("start_time": "0.023000", "tags": {"DURATION": "00:00:04.023000000"})",
                          R"("start_time": "0.000000", "duration": "4.023000")");
  const auto gezaehlt = quelle(
      R"("start_time": "0.023000", "nb_read_packets": "100", "tags": {"DURATION": "00:00:04.023000000"})",
      R"("start_time": "0.000000", "duration": "4.023000")");
  // 25 fps, then 30 fps: 110 frames in 4 s, stated by MP4, its nominal rate 55/2.
  const auto vfr = quelle(R"("start_time": "0.033008", "duration": "4.000000", "nb_frames": "110")",
                          R"("start_time": "0.000000", "duration": "4.034000")");
  struct Fall {
    const char* name;
    std::optional<AusgabeDaten> quelle;
    bool ki;
    std::string bruch;
    std::int64_t ist;
    std::vector<std::string> erwartet;
  };
  const Fall faelle[] = {
      {"klassisch, gezaehlt, ein Bild zu viel", gezaehlt, false, "25/1", 101, {"101 Bilder statt 100"}},
      {"klassisch, gezaehlt", gezaehlt, false, "25/1", 100, {}},
      {"klassisch, variable Rate: die angegebenen Bilder", vfr, false, "55/2", 110, {}},
      {"klassisch, nur geschaetzt: ein Bild Toleranz", mkv, false, "25/1", 101, {}},
      {"klassisch, nur geschaetzt, zu viele", mkv, false, "25/1", 103, {"103 Bilder statt 101"}},
      {"KI, spaeter Start", mkv, true, "25/1", 100, {}},
      {"KI, spaeter Start, ein Bild zu viel", mkv, true, "25/1", 101, {"101 Bilder statt 100"}},
      {"KI, variable Rate", vfr, true, "55/2", 110, {}},
      {"KI, variable Rate auf 30/1", vfr, true, "30/1", 110, {"110 Bilder statt 120"}},
  };
  for (const auto& f : faelle) {
    ASSERT_TRUE(f.quelle) << f.name;
    QuellDaten d;
    d.breite = 64;
    d.hoehe = 36;
    d.fps_bruch = f.bruch;
    AuftragsEinstellungen e;
    e.quell_info = QuellInfo(d);
    e.ki_methode = f.ki;
    e.modus = Farbmodus::sdr8;
    AusgabeDaten aus;
    aus.codec = "h264";
    aus.pix_fmt = "yuv420p";
    aus.breite = 64;
    aus.hoehe = 36;
    aus.bilder = f.ist;
    EXPECT_EQ(ausgabe_vergleichen(aus, f.quelle, e, {"/v/aus.mkv", 64, 36, "libx264"}), f.erwartet) << f.name;
  }
  // Without a probe of the source, the record's count and span serve alike.
  QuellDaten d;
  d.breite = 64;
  d.hoehe = 36;
  d.fps_bruch = "25/1";
  d.dauer = 4.023;
  d.bild_start = 0.023;
  d.bild_dauer = 4.0;
  d.bilder = 99;
  AuftragsEinstellungen e;
  e.quell_info = QuellInfo(d);
  const auto klassisch = soll_bilder_fuer(std::nullopt, e);
  ASSERT_TRUE(klassisch);
  EXPECT_EQ(klassisch->n, 99);
  EXPECT_TRUE(klassisch->genau);
  e.ki_methode = true;
  const auto ki = soll_bilder_fuer(std::nullopt, e);
  ASSERT_TRUE(ki);
  EXPECT_EQ(ki->n, 100);
  EXPECT_TRUE(ki->genau);
}

// Each deviation in its own words; one frame and 100 ms of audio are within the tolerance.
TEST(AusgabePruefung, Vergleich) {
  set_sprache("de");
  const AusgabeDaten gut = *pruef_daten_aus_json(MP4);
  AusgabeDaten quelle = gut;  // 2 s at 25 fps
  AuftragsEinstellungen e;
  e.modus = Farbmodus::hdr10;
  const AuftragsZiel ziel{"/v/aus.mp4", 1920, 1080, "libx265"};
  auto mit = [](AusgabeDaten d, auto f) { return f(d), d; };
  struct Fall {
    const char* name;
    AusgabeDaten aus;
    Farbmodus modus;
    std::vector<std::string> erwartet;
  };
  const Fall faelle[] = {
      {"passt", gut, Farbmodus::hdr10, {}},
      {"ein Bild weniger als gezaehlt",
       mit(gut, [](auto& d) { d.bilder = 49; }),
       Farbmodus::hdr10,
       {"49 Bilder statt 50"}},
      {"Ton 100 ms laenger", mit(gut, [](auto& d) { d.ton_dauer = 2.1; }), Farbmodus::hdr10, {}},
      {"Ton 150 ms laenger",
       mit(gut, [](auto& d) { d.ton_dauer = 2.15; }),
       Farbmodus::hdr10,
       {"Ton und Bild 150 ms auseinander"}},
      {"Groesse und Codec",
       mit(gut, [](auto& d) { d.breite = 1280, d.hoehe = 720, d.codec = "h264"; }),
       Farbmodus::hdr10,
       {"1280 x 720 statt 1920 x 1080", "Codec h264 statt hevc"}},
      {"HDR10 ohne PQ",
       mit(gut, [](auto& d) { d.transfer = "bt709"; }),
       Farbmodus::hdr10,
       {"Farbe yuv420p10le bt2020/bt709 statt 10 Bit bt2020/smpte2084"}},
      {"10 Bit als 8 Bit",
       mit(gut, [](auto& d) { d.pix_fmt = "yuv420p", d.primaries = d.transfer = ""; }),
       Farbmodus::sdr10,
       {"Farbe yuv420p ?/? statt 10 Bit, SDR"}},
      {"8 Bit passt",
       mit(gut, [](auto& d) { d.pix_fmt = "yuv420p", d.primaries = d.transfer = ""; }),
       Farbmodus::sdr8,
       {}},
      {"SDR mit HDR-Kennung",
       mit(gut, [](auto& d) { d.pix_fmt = "yuv420p"; }),
       Farbmodus::sdr8,
       {"Farbe yuv420p bt2020/smpte2084 statt yuv420p, SDR"}},
  };
  for (const auto& f : faelle) {
    e.modus = f.modus;
    EXPECT_EQ(ausgabe_vergleichen(f.aus, quelle, e, ziel), f.erwartet) << f.name;
  }

  // HDR kept: the source's own transfer is expected.
  QuellDaten d;
  d.breite = 960;
  d.hoehe = 540;
  d.transfer = "arib-std-b67";
  d.dauer = 2.0;
  d.fps_bruch = "25/1";
  e.quell_info = QuellInfo(d);
  e.modus = Farbmodus::hdr_erhalt;
  EXPECT_EQ(ausgabe_vergleichen(gut, quelle, e, ziel),
            std::vector<std::string>{"Farbe yuv420p10le bt2020/smpte2084 statt 10 Bit bt2020/arib-std-b67"});
  // Without a probe of the source the record's duration and rate give the frames.
  e.modus = Farbmodus::hdr10;
  e.quell_info = QuellInfo([&] {
    d.dauer = 3.0;
    return d;
  }());
  EXPECT_EQ(ausgabe_vergleichen(gut, std::nullopt, e, ziel), std::vector<std::string>{"50 Bilder statt 75"});

  set_sprache("en");
  EXPECT_EQ(ausgabe_vergleichen(mit(gut, [](auto& d) { d.bilder = 10; }), quelle, e, ziel),
            std::vector<std::string>{"10 frames instead of 50"});
  set_sprache("de");
}

TEST(AusgabePruefung, OhneFfprobeUebersprungenUnlesbarIstEineAbweichung) {
  set_sprache("de");
  AuftragsEinstellungen e;
  const AuftragsZiel ziel{"/gibt/es/nicht.mp4", 1920, 1080, "libx265"};
  AusgabeBefund ohne = ausgabe_pruefen(std::nullopt, e, ziel, echte_uhr());
  EXPECT_FALSE(ohne.geprueft);
  EXPECT_TRUE(ohne.warnung().empty());
  EXPECT_EQ(ohne.protokoll, T("log_pruefung_ohne_ffprobe"));

  AusgabeBefund kaputt =
      ausgabe_pruefen(std::filesystem::path("/gibt/es/nicht/ffprobe"), e, ziel, echte_uhr());
  EXPECT_FALSE(kaputt.geprueft);
  EXPECT_EQ(kaputt.warnung(), "Ausgabe nicht lesbar");
  EXPECT_EQ(kaputt.protokoll, "\nAusgabepruefung: Abweichung - Ausgabe nicht lesbar\n");
}

}  // namespace
}  // namespace zivi
