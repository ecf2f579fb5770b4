/*
 * Tests for reading a video's facts from FFprobe: `quell_info_aus_json` turns FFprobe's JSON into
 * a `QuellInfo` record, and `quell_info_zeile` turns that record into the one-line summary.
 * `video_info_lesen` runs FFprobe under a clock, `ffprobe_befehl` builds its argument list,
 * `mp4_ton_erfragen` asks FFmpeg about audio tracks, and `video_waehlen` joins the open dialog,
 * the probe and the line. The parsing tests feed hand-built JSON. `EchteProbe` tests need real
 * FFmpeg and FFprobe and skip without them. The failure tests run the test child through
 * `ZIVI_TESTKIND`. Tests that switch the language set it back to "de".
 */
#include "tools/quell_probe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "basis/plattform.h"
#include "basis/texte.h"
#include "clips.h"
#include "kinder.h"
#include "temp_ordner.h"
#include "test_oberflaeche.h"
#include "tools/erfassung.h"
#include "umgebung.h"

namespace zivi {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TempOrdner;
using test::Umgebung;

// FFprobe's answer with these entries of the video stream (JSON members, without braces) and
// format entries.
std::string antwort(const std::string& strom, const std::string& format = R"("duration": "10.000000")") {
  // Puts the given members into the single video stream and the given entries into "format". So
  // `antwort(GROESSE)` carries duration 10 s, which is why the English line below reads "Length:
  // 0:10 min", and an empty `format` gives an empty object.
  return R"({"programs": [], "streams": [{"codec_type": "video", )" + strom + R"(}], "format": {)" + format +
         "}}";
}

// Width and height are both required: dropping either one, as the failure cases do, gives the
// empty record.
const std::string GROESSE = R"("width": 1920, "height": 1080)";

TEST(QuellInfoAusJson, BildrateAlsText) {
  struct Fall {
    // With no entry, the stream gets no `avg_frame_rate` member at all.
    std::string rate;  // "" for no entry
    double fps;
    bool ganzzahl;
    std::string bruch;
  };
  // The rows set the rules. Only a zero denominator marks `fps_ganzzahl`. A rate that comes out as
  // 0 (missing, 0/1, or 1/1000 = 0.001 rounded to two places) falls back to the fraction "30/1".
  // For 1/200, 0.005 rounds up to 0.01, and the fraction is kept as written.
  const Fall faelle[] = {
      {"30000/1001", 29.97, false, "30000/1001"},
      {"24000/1001", 23.98, false, "24000/1001"},
      {"25/1", 25.0, false, "25/1"},
      {"25", 25.0, false, "25"},  // no slash: the denominator is 1
      {"0/0", 0, true, "30/1"},   // zero denominator: the whole number 0
      {"x/0", 0, true, "30/1"},   // ... and the numerator is not looked at
      {"", 0.0, false, "30/1"},   // no entry: "0/1"
      {"0/1", 0.0, false, "30/1"},
      {"1/1000", 0.0, false, "30/1"},   // rounds to 0
      {"1/200", 0.01, false, "1/200"},  // 0.005 lies just above the half in binary
  };
  for (const auto& f : faelle) {
    std::string strom = GROESSE;
    if (!f.rate.empty()) strom += R"(, "avg_frame_rate": ")" + f.rate + "\"";
    QuellInfo info = quell_info_aus_json(antwort(strom));
    // No rate in this table may make the record incomplete; bad rates are tested among the
    // failures.
    ASSERT_TRUE(info.vollstaendig()) << f.rate;
    EXPECT_DOUBLE_EQ(info->fps, f.fps) << f.rate;
    EXPECT_EQ(info->fps_ganzzahl, f.ganzzahl) << f.rate;
    EXPECT_EQ(info->fps_bruch, f.bruch) << f.rate;
  }
}

TEST(QuellInfoAusJson, DauerUndFelder) {
  struct Fall {
    std::string format;
    double dauer;
  };
  // Surrounding spaces in the duration text are tolerated (" 3725.9 " gives 3725.9). A format
  // without a duration gives 0.
  const Fall faelle[] = {{R"("duration": "187.520000")", 187.52},
                         {R"("duration": " 3725.9 ")", 3725.9},
                         {R"("size": "100")", 0.0},
                         {"", 0.0}};
  for (const auto& f : faelle) {
    QuellInfo info = quell_info_aus_json(antwort(GROESSE, f.format));
    ASSERT_TRUE(info.vollstaendig()) << f.format;
    EXPECT_DOUBLE_EQ(info->dauer, f.dauer) << f.format;
  }
  // With no "format" object at all, the stream alone still makes a complete record: duration 0,
  // codec "?", transfer empty.
  QuellInfo ohne_format =
      quell_info_aus_json(R"({"streams": [{"codec_type": "video", "width": 64, "height": 48}]})");
  ASSERT_TRUE(ohne_format.vollstaendig());
  EXPECT_EQ(ohne_format->dauer, 0.0);
  EXPECT_EQ(ohne_format->codec, "?");
  EXPECT_EQ(ohne_format->transfer, "");

  struct Art {
    std::string felder;
    std::string transfer;
    bool hdr, interlaced;
    // The defaults let rows without colour-space or primaries entries expect empty strings.
    std::string matrix = "", primaer = "";
  };
  // The rows show the mapping. Transfer and primaries are lower-cased ("SMPTE2084" becomes
  // "smpte2084"). "unknown", "reserved" and null become "". HDR holds for smpte2084 and
  // arib-std-b67. Interlaced holds for tt, bb, tb and bt in any case, but not for progressive or
  // unknown.
  const Art arten[] = {
      {R"("color_transfer": "SMPTE2084", "field_order": "progressive", "color_space": "bt2020nc",
          "color_primaries": "BT2020")",
       "smpte2084", true, false, "bt2020nc", "bt2020"},
      {R"("color_transfer": "arib-std-b67", "field_order": "TT")", "arib-std-b67", true, true},
      {R"("color_transfer": "bt709", "field_order": "bb", "color_space": "unknown",
          "color_primaries": "reserved")",
       "bt709", false, true},
      {R"("color_transfer": null, "field_order": "tb", "color_space": "bt470bg")", "", false, true,
       "bt470bg"},
      {R"("field_order": "bt")", "", false, true},
      {R"("field_order": "unknown")", "", false, false},
  };
  for (const auto& a : arten) {
    QuellInfo info = quell_info_aus_json(antwort(GROESSE + ", " + a.felder));
    ASSERT_TRUE(info.vollstaendig()) << a.felder;
    EXPECT_EQ(info->transfer, a.transfer) << a.felder;
    EXPECT_EQ(info->hdr, a.hdr) << a.felder;
    EXPECT_EQ(info->interlaced, a.interlaced) << a.felder;
    EXPECT_EQ(info->matrix, a.matrix) << a.felder;
    EXPECT_EQ(info->primaer, a.primaer) << a.felder;
  }
}

TEST(QuellInfoAusJson, FehlerGebenDenLeerenDatensatz) {
  // Each entry lacks something the record needs: valid JSON, a streams array, a stream marked as
  // video, width or height, numeric rate parts, or a numeric duration. "N/A" fails, whereas a
  // missing duration gives 0.
  const std::string faelle[] = {
      "",
      "kein json",
      R"({"streams": []})",
      R"({"format": {"duration": "1.0"}})",
      // Sound alone, or a picture whose stream does not say it is one.
      R"({"streams": [{"codec_type": "audio", "channels": 2}]})",
      R"({"streams": [{"width": 1920, "height": 1080}]})",
      R"({"streams": {"0": {"codec_type": "video", "width": 1920, "height": 1080}}})",
      antwort(R"("height": 1080)"),
      antwort(R"("width": 1920)"),
      antwort(GROESSE + R"(, "avg_frame_rate": "abc/1")"),
      antwort(GROESSE + R"(, "avg_frame_rate": "25/x")"),
      antwort(GROESSE, R"("duration": "N/A")"),
  };
  for (const auto& f : faelle) EXPECT_TRUE(quell_info_aus_json(f).leer()) << f;
}

// Numbers that a program in FFprobe's place could write but that fit no video: each fails the
// probe instead of reaching a cast or the texts.
TEST(QuellInfoAusJson, ZahlenDieNichtPassenScheitern) {
  // Width and height must be JSON integers within int. Rate parts must be finite and their
  // quotient finite and not negative. Durations, as text or number, must be finite, not negative
  // and not huge.
  const std::string faelle[] = {
      // Width and height: a whole number within an int, nothing else.
      antwort(R"("width": 3000000000, "height": 1080)"),
      antwort(R"("width": 1920, "height": 3e9)"),
      antwort(R"("width": 99999999999999999999, "height": 1080)"),
      antwort(R"("width": -99999999999, "height": 1080)"),
      antwort(R"("width": 1920.5, "height": 1080)"),
      antwort(R"("width": "1920", "height": 1080)"),
      // Rate parts that are no finite number, a quotient beyond a double, a negative rate.
      antwort(GROESSE + R"(, "avg_frame_rate": "nan/1")"),
      antwort(GROESSE + R"(, "avg_frame_rate": "25/nan")"),
      antwort(GROESSE + R"(, "avg_frame_rate": "inf/1")"),
      antwort(GROESSE + R"(, "avg_frame_rate": "25/-infinity")"),
      antwort(GROESSE + R"(, "avg_frame_rate": "1e308/1e-308")"),
      antwort(GROESSE + R"(, "avg_frame_rate": "-25/1")"),
      // Durations: no number, negative, beyond FFmpeg's time stamps, as text or as JSON number.
      antwort(GROESSE, R"("duration": "nan")"),
      antwort(GROESSE, R"("duration": "inf")"),
      antwort(GROESSE, R"("duration": "1e30")"),
      antwort(GROESSE, R"("duration": 1e30)"),
      antwort(GROESSE, R"("duration": 1e400)"),
      antwort(GROESSE, R"("duration": "-100")"),
      antwort(GROESSE, R"("duration": -0.5)"),
  };
  for (const auto& f : faelle) EXPECT_TRUE(quell_info_aus_json(f).leer()) << f;

  // What lies just within the limits stays a complete record, and its texts stay numbers.
  set_sprache("de");
  // These sit just within the limits. Width is INT_MAX. The rate -1/1000 is not refused like
  // -25/1; it is shown as 0.0 fps with the fallback "30/1". The duration is INT64_MAX microseconds
  // cut to whole seconds: 9223372036854 / 60 = 153722867280 min, remainder 54 s.
  QuellInfo lang = quell_info_aus_json(antwort(
      R"("width": 2147483647, "height": 1, "avg_frame_rate": "-1/1000")", R"("duration": "9223372036854")"));
  ASSERT_TRUE(lang.vollstaendig());
  EXPECT_EQ(lang->fps_bruch, "30/1");
  EXPECT_EQ(quell_info_zeile(lang),
            "Quelle: 2147483647 x 1 Pixel  |  Codec: ? "
            " |  0.0 fps  |  Laenge: 153722867280:54 min");
  // "-0" is accepted and stored as positive zero, while -0.5 fails.
  QuellInfo null_dauer = quell_info_aus_json(antwort(GROESSE, R"("duration": "-0")"));
  ASSERT_TRUE(null_dauer.vollstaendig());
  EXPECT_FALSE(std::signbit(null_dauer->dauer));
}

// The tracks beside the picture: in file order, whatever comes first; their tags and flags are
// read as far as they are what FFprobe writes and never fail the probe.
TEST(QuellInfoAusJson, Spuren) {
  // The picture is the first video stream even though audio comes before it, so the later bare
  // video stream does not replace it. Data streams are not counted, attachments and chapters are.
  const QuellInfo info = quell_info_aus_json(R"({"streams": [
      {"codec_type": "audio", "codec_name": "ac3", "channels": 6,
       "disposition": {"default": 1, "forced": 0, "hearing_impaired": 1, "attached_pic": 1},
       "tags": {"language": "ger", "title": "Deutsch 5.1", "handler_name": "SoundHandler"}},
      {"codec_type": "video", "codec_name": "h264", "width": 64, "height": 36,
       "tags": {"language": "eng", "handler_name": "Kamera"}},
      {"codec_type": "subtitle", "codec_name": "mov_text", "disposition": {"default": "1", "forced": 1},
       "tags": {"handler_name": "SubtitleHandler"}},
      {"codec_type": "audio", "channels": 2.5, "disposition": [1], "tags": {"title": 7}},
      {"codec_type": "subtitle", "codec_name": "hdmv_pgs_subtitle", "tags": {"handler_name": "Core Media Text"}},
      {"codec_type": "data"}, {"codec_type": "video"}, {"codec_type": "attachment"}, {"codec_type": "attachment"}],
      "chapters": [{"id": 0}, {"id": 1}, {"id": 2}]})");
  ASSERT_TRUE(info.vollstaendig());
  EXPECT_EQ(info->breite, 64);
  EXPECT_EQ(info->codec, "h264");
  const QuellSpuren& s = info->spuren;
  EXPECT_TRUE(s.bekannt);
  EXPECT_EQ(s.video.sprache, "eng");
  EXPECT_EQ(s.video.titel, "Kamera");  // MP4's handler name, not the tool's
  ASSERT_EQ(s.ton.size(), 2u);
  EXPECT_EQ(s.ton[0].codec, "ac3");
  EXPECT_EQ(s.ton[0].sprache, "ger");
  EXPECT_EQ(s.ton[0].titel, "Deutsch 5.1");
  // Only the listed flags with the number 1 count. "forced": 0 does not, and "attached_pic" is not
  // reported.
  EXPECT_EQ(s.ton[0].merkmale, (std::vector<std::string>{"default", "hearing_impaired"}));
  EXPECT_EQ(s.ton[0].kanaele, 6);
  // The second audio track has no codec name, so it gets "?". Its numeric title 7 becomes the text
  // "7". A disposition array and 2.5 channels yield no flags and 0 channels.
  EXPECT_EQ(s.ton[1].codec, "?");
  EXPECT_EQ(s.ton[1].titel, "7");
  EXPECT_TRUE(s.ton[1].merkmale.empty());
  EXPECT_EQ(s.ton[1].kanaele, 0);
  ASSERT_EQ(s.untertitel.size(), 2u);
  EXPECT_EQ(s.untertitel[0].codec, "mov_text");
  EXPECT_EQ(s.untertitel[0].titel, "");
  // The string "1" for default is not taken as a flag; only the numeric forced flag is.
  EXPECT_EQ(s.untertitel[0].merkmale, std::vector<std::string>{"forced"});
  EXPECT_EQ(s.untertitel[1].titel, "");
  EXPECT_EQ(s.anhaenge, 2);
  EXPECT_EQ(s.kapitel, 3);
}

TEST(QuellInfoZeile, ZahlenformenUndSprachen) {
  struct Fall {
    std::string rate;
    double dauer;
    bool interlaced;
    std::string de;
  };
  // Rate text: 25 gives "25.0", 29.97 stays two places, a zero denominator gives the whole number
  // "0", and 0/25 gives "0.0". Length is truncated, not rounded: 187.52 s gives 3:07, and 59.99 s
  // gives 0:59. Minutes do not roll into hours: 3725.9 s gives 62:05.
  const Fall faelle[] = {
      {"25/1", 187.52, false, "Quelle: 1920 x 1080 Pixel  |  Codec: h264  |  25.0 fps  |  Laenge: 3:07 min"},
      {"30000/1001", 3725.9, false,
       "Quelle: 1920 x 1080 Pixel  |  Codec: h264  |  29.97 fps  |  Laenge: 62:05 min"},
      {"25/2", 0, true,
       "Quelle: 1920 x 1080 Pixel  |  Codec: h264  |  12.5 fps  |  Laenge: 0:00 min  |  interlaced"},
      {"0/0", 59.99, false, "Quelle: 1920 x 1080 Pixel  |  Codec: h264  |  0 fps  |  Laenge: 0:59 min"},
      {"0/25", 60, false, "Quelle: 1920 x 1080 Pixel  |  Codec: h264  |  0.0 fps  |  Laenge: 1:00 min"},
  };
  set_sprache("de");
  for (const auto& f : faelle) {
    std::string strom = GROESSE + R"(, "codec_name": "h264", "avg_frame_rate": ")" + f.rate + "\"" +
                        (f.interlaced ? R"(, "field_order": "tt")" : "");
    // `std::to_string` writes six decimals, for example "187.520000", which the parser reads back.
    QuellInfo info = quell_info_aus_json(antwort(strom, R"("duration": ")" + std::to_string(f.dauer) + "\""));
    EXPECT_EQ(quell_info_zeile(info), f.de);
  }
  // The empty record gets the failure sentence instead of a line.
  EXPECT_EQ(quell_info_zeile(QuellInfo()), "Video-Informationen konnten nicht gelesen werden.");

  set_sprache("en");
  QuellInfo info = quell_info_aus_json(
      antwort(GROESSE + R"(, "codec_name": "hevc", "avg_frame_rate": "50/1", "field_order": "bb")"));
  EXPECT_EQ(quell_info_zeile(info),
            "Source: 1920 x 1080 pixels  |  Codec: hevc  |  50.0 fps  |  Length: 0:10 min  |  interlaced");
  EXPECT_EQ(quell_info_zeile(QuellInfo()), "Could not read video information.");
  // Later tests expect German, so the language is set back.
  set_sprache("de");
}

// ---- With the real FFprobe ------------------------------------------------------------------

class EchteProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    ffprobe = test::echtes_werkzeug("ffprobe");
    // Both tools are needed, since `clip_machen` builds the clips with FFmpeg. `ffprobe` stays set
    // for `probe`.
    if (!ffprobe || !test::echtes_werkzeug("ffmpeg")) GTEST_SKIP() << "no real FFmpeg on this machine";
  }
  // Uses the real clock, so a stuck FFprobe counts against real time.
  QuellInfo probe(const fs::path& p) { return video_info_lesen(ffprobe, p, echte_uhr()); }

  // A fresh folder for each test; the clips are written there.
  TempOrdner tmp;
  std::optional<fs::path> ffprobe;
};

TEST_F(EchteProbe, ClipsIhrerArt) {
  struct Fall {
    std::string name;
    test::ClipArt art;
    std::string transfer;
    bool hdr, interlaced;
  };
  const Fall faelle[] = {
      {"sdr ton.mp4", test::ClipArt().mit_dauer(2).mit_audio(), "", false, false},
      {"sdr.mkv", test::ClipArt().mit_fps(30), "", false, false},
      {"interlaced.mp4", test::ClipArt().mit_interlaced(), "", false, true},
      {"pq.mp4", test::ClipArt().mit_transfer("smpte2084"), "smpte2084", true, false},
      {"hlg.mkv", test::ClipArt().mit_transfer("arib-std-b67").mit_audio(), "arib-std-b67", true, false},
  };
  for (const auto& f : faelle) {
    const fs::path p = tmp / f.name;
    test::clip_machen(p, f.art);
    QuellInfo info = probe(p);
    ASSERT_TRUE(info.vollstaendig()) << f.name;
    EXPECT_EQ(info->breite, 160) << f.name;
    EXPECT_EQ(info->hoehe, 120) << f.name;
    EXPECT_EQ(info->codec, "h264") << f.name;
    EXPECT_DOUBLE_EQ(info->fps, f.art.fps) << f.name;
    // The expected fraction is built from the clip's own frame rate plus "/1".
    EXPECT_EQ(info->fps_bruch, std::to_string(f.art.fps) + "/1") << f.name;
    // Container lengths differ slightly from the requested one, hence the tolerance of 0.1 s.
    EXPECT_NEAR(info->dauer, f.art.dauer, 0.1) << f.name;
    EXPECT_EQ(info->transfer, f.transfer) << f.name;
    EXPECT_EQ(info->hdr, f.hdr) << f.name;
    EXPECT_EQ(info->interlaced, f.interlaced) << f.name;
  }
}

// The picture's own timing, and which audio MP4 takes as it is, as the real tools say: Matroska
// (milliseconds, the picture 0.023 s after the AAC sound's start, no frame count) and MP4 (the
// stream's length and its frame count stated); FLAC goes into MP4 only experimentally.
TEST_F(EchteProbe, BildZeitenUndTonFuerMp4) {
  const auto ffmpeg = *test::echtes_werkzeug("ffmpeg");
  // Puts the shared inputs first: a 64x36 test picture at 25 fps and 4 s of sine sound at 44100
  // Hz. An ASSERT here leaves only the lambda, not the test.
  auto machen = [&](std::vector<std::string> argumente) {
    argumente.insert(argumente.begin(),
                     {pfad_text(ffmpeg), "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x36:rate=25",
                      "-f", "lavfi", "-i", "sine=sample_rate=44100:duration=4"});
    const Erfassung e = ausfuehren_und_erfassen(argumente, echte_uhr(), std::chrono::minutes(1));
    ASSERT_EQ(e.exitstatus, 0) << e.fehler;
  };
  // 100 frames at 25 fps last 4.0 s, the `bild_dauer` expected for both files. The Matroska file
  // gets the sound twice, as AAC and as FLAC.
  machen({"-map", "0:v", "-map", "1:a", "-map", "1:a", "-frames:v", "100", "-c:v", "libx264", "-c:a:0", "aac",
          "-c:a:1", "flac", pfad_text(tmp / "spaet.mkv")});
  machen({"-map", "0:v", "-frames:v", "100", "-c:v", "libx264", pfad_text(tmp / "genau.mp4")});

  const QuellInfo mkv = probe(tmp / "spaet.mkv");
  ASSERT_TRUE(mkv.vollstaendig());
  EXPECT_NEAR(mkv->bild_start, 0.023, 0.0005);
  ASSERT_TRUE(mkv->bild_dauer);
  EXPECT_NEAR(*mkv->bild_dauer, 4.0, 0.0005);
  // Matroska states no frame count, so the record keeps -1.
  EXPECT_EQ(mkv->bilder, -1);
  const QuellInfo mp4 = probe(tmp / "genau.mp4");
  ASSERT_TRUE(mp4.vollstaendig());
  EXPECT_EQ(mp4->bild_start, 0.0);
  ASSERT_TRUE(mp4->bild_dauer);
  EXPECT_NEAR(*mp4->bild_dauer, 4.0, 0.0005);
  EXPECT_EQ(mp4->bilder, 100);

  ASSERT_EQ(mkv->spuren.ton.size(), 2u);
  // The probe alone leaves MP4 copyability unknown; only `mp4_ton_erfragen` fills it, which is AAC
  // yes and FLAC no.
  EXPECT_EQ(mkv->spuren.ton[0].mp4_kopierbar, std::nullopt);
  const QuellInfo gefragt = mp4_ton_erfragen(ffmpeg, tmp / "spaet.mkv", mkv, echte_uhr());
  EXPECT_EQ(gefragt->spuren.ton[0].mp4_kopierbar, std::optional<bool>(true));
  EXPECT_EQ(gefragt->spuren.ton[1].mp4_kopierbar, std::optional<bool>(false));
  // Without FFmpeg nothing is asked.
  EXPECT_EQ(mp4_ton_erfragen(std::nullopt, tmp / "spaet.mkv", mkv, echte_uhr())->spuren.ton[1].mp4_kopierbar,
            std::nullopt);
}

// The tracks of real files: Matroska with picture subtitles and a font, MP4 with its titles as
// handler names.
TEST_F(EchteProbe, SpurenKapitelUndAnhaenge) {
  test::spuren_clip_machen(tmp / "spuren.mkv", true);
  test::spuren_clip_machen(tmp / "spuren.mp4");
  // The same expectations hold for both containers, except where `mkv` chooses.
  for (const std::string name : {"spuren.mkv", "spuren.mp4"}) {
    SCOPED_TRACE(name);
    const bool mkv = name == "spuren.mkv";
    const QuellInfo info = probe(tmp / name);
    ASSERT_TRUE(info.vollstaendig());
    EXPECT_NEAR(info->dauer, 1.0, 0.1);
    const QuellSpuren& s = info->spuren;
    ASSERT_EQ(s.ton.size(), 2u);
    EXPECT_EQ(s.ton[0].sprache, "ger");
    EXPECT_EQ(s.ton[0].titel, "Deutsch");
    EXPECT_FALSE(s.ton[0].hat("default"));
    EXPECT_EQ(s.ton[1].sprache, "eng");
    EXPECT_EQ(s.ton[1].titel, "English");
    EXPECT_TRUE(s.ton[1].hat("default"));
    EXPECT_EQ(s.ton[1].kanaele, 1);
    const std::vector<std::string> codecs =
        mkv ? std::vector<std::string>{"subrip", "subrip", "hdmv_pgs_subtitle", "dvd_subtitle"}
            : std::vector<std::string>{"mov_text", "mov_text"};
    ASSERT_EQ(s.untertitel.size(), codecs.size());
    for (std::size_t i = 0; i < codecs.size(); ++i) EXPECT_EQ(s.untertitel[i].codec, codecs[i]);
    // For Matroska the first subtitle has no default flag, but for MP4 it does.
    EXPECT_EQ(s.untertitel[0].hat("default"), !mkv);  // MP4 shows the first of a kind
    EXPECT_EQ(s.untertitel[0].titel, "");
    EXPECT_EQ(s.untertitel[1].merkmale, std::vector<std::string>{"forced"});
    EXPECT_EQ(s.untertitel[1].titel, "English forced");
    if (mkv) {
      // Only the Matroska file has a fourth subtitle.
      EXPECT_EQ(s.untertitel[3].titel, "Kommentar");
    }
    EXPECT_EQ(s.anhaenge, mkv ? 1 : 0);
    EXPECT_EQ(s.kapitel, 2);
  }
}

TEST_F(EchteProbe, NurTonUndAbgeschnitteneDateien) {
  // A file without any picture yields the empty record.
  test::clip_machen(tmp / "ton.m4a", test::ClipArt().mit_nur_audio());
  EXPECT_TRUE(probe(tmp / "ton.m4a").leer());

  // An MP4 cut in half has lost its index: unreadable. A Matroska file cut in half can still
  // be read in part, and that is enough.
  for (const std::string name : {"ganz.mp4", "ganz.mkv"}) {
    test::clip_machen(tmp / name, test::ClipArt().mit_dauer(4));
    const auto groesse = fs::file_size(tmp / name);
    // Halving the size keeps the Matroska header but loses the MP4 index, so the two files part
    // ways below.
    fs::resize_file(tmp / name, groesse / 2);
  }
  EXPECT_TRUE(probe(tmp / "ganz.mp4").leer());
  QuellInfo teil = probe(tmp / "ganz.mkv");
  ASSERT_TRUE(teil.vollstaendig());
  EXPECT_EQ(teil->breite, 160);

  // A file that does not exist gives the empty record, not an exception.
  EXPECT_TRUE(probe(tmp / "gibtsnicht.mp4").leer());
}

TEST_F(EchteProbe, DateinameMitLeerzeichenZitatKlammernUndUmlauten) {
  // Spaces, quotes, braces, umlauts and CJK must reach FFprobe intact as one argument.
  const fs::path p = tmp / fs::path(u8"Mein \"Urlaub\" {2024} Gr\u00fc\u00dfe \u65e5\u672c.mkv");
  test::clip_machen(p);
  QuellInfo info = probe(p);
  ASSERT_TRUE(info.vollstaendig());
  EXPECT_EQ(info->breite, 160);
}

// ---- Failures of FFprobe itself ---------------------------------------------------------------

TEST(VideoInfoLesen, OhneFfprobeOderNichtStartbarLeer) {
  EXPECT_TRUE(video_info_lesen(std::nullopt, "egal.mp4", echte_uhr()).leer());
  // Neither a missing FFprobe nor one that cannot start throws; both give the empty record.
  EXPECT_TRUE(video_info_lesen(fs::path("/gibt/es/nicht/ffprobe"), "egal.mp4", echte_uhr()).leer());
}

TEST(VideoInfoLesen, FehlerstatusMitVollstaendigemStromZaehltNicht) {
  // The test child writes a complete stream, then text on standard error, then exits 1. The record
  // is still used, because the JSON is whole.
  Umgebung kind(
      "ZIVI_TESTKIND",
      R"(out={"streams": [{"codec_type": "video", "width": 64, "height": 48}]}|err=kaputt\n|exit=1)");
  QuellInfo info = video_info_lesen(fs::path(test::testkind()), "egal.mp4", echte_uhr());
  ASSERT_TRUE(info.vollstaendig());
  EXPECT_EQ(info->breite, 64);
}

TEST(VideoInfoLesen, HaengendesFfprobeWirdNach30SekundenBeendet) {
  // The whole answer is there before the time runs out, but the child never ends: not used.
  test::Meldung meldung;
  Umgebung kind("ZIVI_TESTKIND", R"(out={"streams": [{"codec_type": "video", "width": 64, "height": 48}]}|)" +
                                     meldung.aktion() + "|haengen");
  TestUhr uhr;
  // Before the test clock runs out, this waits until the child has written its whole answer. The
  // record is empty only because the child never ended.
  uhr.vor_ablauf([&](const Ereignis&) { meldung.abwarten(); });
  const auto start = uhr.jetzt();
  EXPECT_TRUE(video_info_lesen(fs::path(test::testkind()), "egal.mp4", uhr).leer());
  EXPECT_TRUE(meldung.abwarten()) << "the child never answered";
  // The test clock advanced exactly the 30 s limit, not more.
  EXPECT_EQ(uhr.jetzt() - start, 30s);
}

TEST(FfprobeBefehl, GenauDieseArgumente) {
  // Stream entries, stream tags, disposition, chapter ids and format fields each get their own
  // `-show_entries`. The file path stays one argument despite its space.
  EXPECT_THAT(
      ffprobe_befehl("/usr/bin/ffprobe", "/v/mein film.mkv"),
      ::testing::ElementsAre("/usr/bin/ffprobe", "-v", "error", "-show_entries",
                             "stream=codec_type,width,height,codec_name,avg_frame_rate,color_transfer,"
                             "color_primaries,color_space,pix_fmt,field_order,channels,start_time,duration,"
                             "nb_frames:stream_tags=language,title,handler_name,DURATION:stream_disposition",
                             "-show_entries", "chapter=id", "-show_entries", "format=duration,start_time",
                             "-of", "json", "/v/mein film.mkv"));
}

// ---- The open-video command ------------------------------------------------------------------

TEST(VideoWaehlen, DialogAbbruchAendertNichtsSonstProbeUndInfozeile) {
  set_sprache("en");
  test::TestOberflaeche ui;
  // The first answer is a cancelled dialog, and the second is a path that cannot be probed.
  ui.datei_antworten = {std::nullopt, fs::path("/gibt/es/nicht/mein video.mp4")};

  // A cancel returns nothing, but the dialog was still shown once with its title and filters.
  EXPECT_EQ(video_waehlen(ui, fs::path("/gibt/es/nicht/ffprobe"), echte_uhr()), std::nullopt);
  ASSERT_EQ(ui.dialoge.size(), 1u);
  EXPECT_EQ(ui.dialoge[0].art, "oeffnen");
  EXPECT_EQ(ui.dialoge[0].titel, "Select video");
  ASSERT_EQ(ui.dialoge[0].typen.size(), 2u);
  EXPECT_EQ(ui.dialoge[0].typen[0].bezeichnung, "Videos");
  EXPECT_EQ(ui.dialoge[0].typen[0].muster,
            "*.mp4 *.mkv *.avi *.mov *.wmv *.flv *.webm *.m4v *.mpg *.mpeg *.ts *.m2ts *.vob *.3gp");
  EXPECT_EQ(ui.dialoge[0].typen[1].bezeichnung, "All files");
  EXPECT_EQ(ui.dialoge[0].typen[1].muster, "*.*");

  // A file FFprobe cannot read: the path is kept, the record is empty.
  auto wahl = video_waehlen(ui, fs::path("/gibt/es/nicht/ffprobe"), echte_uhr());
  ASSERT_TRUE(wahl.has_value());
  EXPECT_EQ(wahl->eingabe_datei, fs::path("/gibt/es/nicht/mein video.mp4"));
  EXPECT_EQ(wahl->datei_name, "mein video.mp4");
  // The path and name are kept even though the probe fails, and the info line carries the failure
  // sentence.
  EXPECT_TRUE(wahl->quell_info.leer());
  EXPECT_EQ(wahl->info_zeile, "Could not read video information.");
  set_sprache("de");
}

TEST_F(EchteProbe, VideoWaehlenMitEchtemClip) {
  test::clip_machen(tmp / "zeile.mp4", test::ClipArt().mit_interlaced());
  test::TestOberflaeche ui;
  ui.datei_antworten = {tmp / "zeile.mp4"};
  auto wahl = video_waehlen(ui, ffprobe, echte_uhr());
  ASSERT_TRUE(wahl.has_value());
  // A one-second interlaced clip gives "0:01 min" and the "interlaced" suffix.
  EXPECT_EQ(wahl->info_zeile,
            "Quelle: 160 x 120 Pixel  |  Codec: h264  |  25.0 fps  |  Laenge: 0:01 min  |  interlaced");
}

}  // namespace
}  // namespace zivi
