// The source's tracks beside its picture: what the hint line, the commands and the output check
// make of a probe's answer, and real jobs whose outputs are probed against their sources.
#include "planning/spuren.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "basis/optionen.h"
#include "basis/plattform.h"
#include "basis/texte.h"
#include "clips.h"
#include "jobs/ausgabe_pruefung.h"
#include "jobs/ki.h"
#include "jobs/klassisch.h"
#include "planning/hinweis.h"
#include "temp_ordner.h"
#include "test_oberflaeche.h"
#include "tools/erfassung.h"
#include "tools/quell_probe.h"

namespace zivi {
namespace {

namespace fs = std::filesystem;

// A probe answer: a 1280 x 720 picture and these streams after it (JSON objects, comma
// separated), with two chapters.
QuellInfo antwort(const std::string& stroeme) {
  return quell_info_aus_json(
      R"({"streams": [{"codec_type": "video", "codec_name": "h264", "width": 1280, "height": 720,
      "avg_frame_rate": "25/1", "tags": {"language": "ger"}})" +
      (stroeme.empty() ? "" : ", " + stroeme) + R"(], "chapters": [{"id": 0}, {"id": 1}],
      "format": {"duration": "60"}})");
}

const std::string TON = R"({"codec_type": "audio", "codec_name": "ac3", "channels": 6,
    "tags": {"language": "ger", "title": "Deutsch"}},
  {"codec_type": "audio", "codec_name": "aac", "channels": 2, "disposition": {"default": 1},
    "tags": {"language": "eng"}})";
const std::string TEXT = R"({"codec_type": "subtitle", "codec_name": "subrip", "disposition": {"forced": 1},
    "tags": {"language": "ger"}},
  {"codec_type": "subtitle", "codec_name": "mov_text", "tags": {"handler_name": "Kommentar"}})";
const std::string BILD = R"({"codec_type": "subtitle", "codec_name": "hdmv_pgs_subtitle",
    "tags": {"language": "fre"}},
  {"codec_type": "subtitle", "codec_name": "dvd_subtitle"},
  {"codec_type": "attachment", "codec_name": "ttf"})";

// What each answer gives for an output container: the maps, the hint's line (German, English),
// the log lines of the tracks left out, and the counts the output check expects.
TEST(SpurenPlan, HinweisProtokollUndPruefungJeProbeAntwort) {
  struct Fall {
    const char* name;
    std::string stroeme;
    Behaelter behaelter;
    std::string maps;  // the "-map" values
    std::string de, en, protokoll;
    std::size_t ton, untertitel, anhaenge;
  };
  const std::string mp4_zwei =
      "\n2 Bild-Untertitel passen nicht in MP4 - als MKV speichern, um sie zu behalten.";
  const Fall faelle[] = {
      {"keine Spuren", "", Behaelter::mp4, "0:v:0", "", "", "", 0, 0, 0},
      {"Ton und Text in MP4", TON + "," + TEXT, Behaelter::mp4, "0:v:0 0:a:0 0:a:1 0:s:0 0:s:1", "", "", "",
       2, 2, 0},
      {"Bild in MP4", TON + "," + TEXT + "," + BILD, Behaelter::mp4, "0:v:0 0:a:0 0:a:1 0:s:0 0:s:1",
       mp4_zwei, "\n2 bitmap subtitles do not fit into MP4 - save as MKV to keep them.",
       "Untertitelspur 3 (hdmv_pgs_subtitle, fre) weggelassen: MP4 nimmt keine Bild-Untertitel auf.\n"
       "Untertitelspur 4 (dvd_subtitle) weggelassen: MP4 nimmt keine Bild-Untertitel auf.\n",
       2, 2, 0},
      {"Bild in MKV", TON + "," + TEXT + "," + BILD, Behaelter::mkv,
       "0:v:0 0:a:0 0:a:1 0:s:0 0:s:1 0:s:2 0:s:3 0:t", "", "", "", 2, 4, 1},
      {"ein Bild-Untertitel und Videotext", BILD.substr(0, BILD.find("},") + 1) + R"(,
         {"codec_type": "subtitle", "codec_name": "dvb_teletext"}, {"codec_type": "subtitle"})",
       Behaelter::mp4, "0:v:0",
       "\n1 Bild-Untertitel passt nicht in MP4 - als MKV speichern, um ihn zu behalten."
       "\nUntertitel, die weder MP4 noch MKV aufnimmt, entfallen: dvb_teletext, ?",
       "\n1 bitmap subtitle does not fit into MP4 - save as MKV to keep it."
       "\nSubtitles that neither MP4 nor MKV can hold are left out: dvb_teletext, ?",
       "Untertitelspur 1 (hdmv_pgs_subtitle, fre) weggelassen: MP4 nimmt keine Bild-Untertitel auf.\n"
       "Untertitelspur 2 (dvb_teletext) weggelassen: weder MP4 noch MKV nimmt sie auf.\n"
       "Untertitelspur 3 (?) weggelassen: weder MP4 noch MKV nimmt sie auf.\n",
       0, 0, 0},
  };
  RealesrganStand stand;
  Auswahl auswahl;
  auswahl.aufloesung = AUFLOESUNGEN[0].de;
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    const QuellInfo quelle = antwort(f.stroeme);
    ASSERT_TRUE(quelle.vollstaendig());
    std::string maps;
    const auto args = spuren_argumente(quelle, f.behaelter, 0, true);
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
      if (args[i] == "-map") maps += (maps.empty() ? "" : " ") + args[i + 1];
    EXPECT_EQ(maps, f.maps);

    set_sprache("de");
    const std::string kopf = "Ausgabe: 1920 x 1080 Pixel  |  Farbe: 10 Bit SDR";
    EXPECT_EQ(hinweis_berechnen(auswahl, quelle, stand, std::nullopt, std::nullopt, f.behaelter).text,
              kopf + f.de);
    set_sprache("en");
    EXPECT_EQ(hinweis_berechnen(auswahl, quelle, stand, std::nullopt, std::nullopt, f.behaelter).text,
              "Output: 1920 x 1080 pixels  |  Color: 10-bit SDR" + f.en);
    set_sprache("de");

    // The check: an output with the planned tracks passes; one with a track or chapter more or
    // less is named.
    AuftragsEinstellungen e;
    e.quell_info = quelle;
    const AuftragsZiel ziel{f.behaelter == Behaelter::mkv ? "aus.mkv" : "aus.mp4", 1920, 1080, "hevc_nvenc"};
    AusgabeDaten aus;
    aus.codec = "hevc";
    aus.pix_fmt = "yuv420p10le";
    aus.breite = 1920;
    aus.hoehe = 1080;
    aus.tonspuren = f.ton;
    aus.untertitel = f.untertitel;
    aus.anhaenge = f.anhaenge;
    aus.kapitel = 2;
    EXPECT_EQ(ausgabe_vergleichen(aus, std::nullopt, e, ziel), std::vector<std::string>{});
    AusgabeDaten falsch = aus;
    ++falsch.tonspuren;
    ++falsch.untertitel;
    ++falsch.anhaenge;
    falsch.kapitel = 0;
    EXPECT_EQ(ausgabe_vergleichen(falsch, std::nullopt, e, ziel),
              (std::vector<std::string>{
                  T("pruefung_tonspuren", {{"n", f.ton + 1}, {"soll", f.ton}}),
                  T("pruefung_untertitel", {{"n", f.untertitel + 1}, {"soll", f.untertitel}}),
                  T("pruefung_anhaenge", {{"n", f.anhaenge + 1}, {"soll", f.anhaenge}}),
                  "0 Kapitel statt 2",
              }));
    // The log names what was left out (here after the note that the check could not run).
    EXPECT_EQ(ausgabe_pruefen(std::nullopt, e, ziel, echte_uhr()).protokoll,
              T("log_pruefung_ohne_ffprobe") + f.protokoll);
  }
  // A record that does not list its tracks plans none, and the check counts none.
  QuellDaten ohne;
  ohne.breite = 1280;
  ohne.hoehe = 720;
  AuftragsEinstellungen e;
  e.quell_info = QuellInfo(ohne);
  AusgabeDaten aus;
  aus.codec = "hevc";
  aus.pix_fmt = "yuv420p10le";
  aus.breite = 1920;
  aus.hoehe = 1080;
  aus.tonspuren = 3;
  EXPECT_TRUE(ausgabe_vergleichen(aus, std::nullopt, e, {"aus.mkv", 1920, 1080, "hevc_nvenc"}).empty());
}

// The whole argument list for one source: the tags and flags of every stream, the subtitles'
// codecs, the attachments' own tags, AAC by channels; MP4 holds the titles as handler names.
TEST(SpurenPlan, ArgumenteMitTagsUndMerkmalen) {
  const QuellInfo quelle = antwort(TON + "," + TEXT + "," + BILD);
  auto verbunden = [](const std::vector<std::string>& args) {
    std::string s;
    for (const auto& a : args) s += (s.empty() ? "" : " ") + a;
    return s;
  };
  EXPECT_EQ(verbunden(spuren_argumente(quelle, Behaelter::mkv, 1, false)),
            "-map 0:v:0 -map 1:a:0 -map 1:a:1 -map 1:s:0 -map 1:s:1 -map 1:s:2 -map 1:s:3 -map 1:t "
            "-map_metadata 1 -map_metadata:s -1 -map_chapters 1 -c:a aac -b:a:0 384k -b:a:1 192k "
            "-c:s:0 copy -c:s:1 srt -c:s:2 copy -c:s:3 copy "
            "-metadata:s:v:0 language=ger -disposition:v:0 0 "
            "-metadata:s:a:0 language=ger -metadata:s:a:0 title=Deutsch -disposition:a:0 0 "
            "-metadata:s:a:1 language=eng -disposition:a:1 default "
            "-metadata:s:s:0 language=ger -disposition:s:0 forced "
            "-metadata:s:s:1 title=Kommentar -disposition:s:1 0 "
            "-metadata:s:s:2 language=fre -disposition:s:2 0 -disposition:s:3 0 "
            "-map_metadata:s:t:0 1:s:t:0");
  EXPECT_EQ(verbunden(spuren_argumente(quelle, Behaelter::mp4, 0, true)),
            "-map 0:v:0 -map 0:a:0 -map 0:a:1 -map 0:s:0 -map 0:s:1 "
            "-map_metadata 0 -map_metadata:s -1 -map_chapters 0 -c:a copy -c:s:0 mov_text -c:s:1 copy "
            "-metadata:s:v:0 language=ger -disposition:v:0 0 "
            "-metadata:s:a:0 language=ger -metadata:s:a:0 handler_name=Deutsch -disposition:a:0 0 "
            "-metadata:s:a:1 language=eng -disposition:a:1 default "
            "-metadata:s:s:0 language=ger -disposition:s:0 forced "
            "-metadata:s:s:1 handler_name=Kommentar -disposition:s:1 0");
  // "Keep audio" copies what MP4 takes; a track it cannot hold (PCM here) is encoded to AAC
  // there, and copied into Matroska.
  const QuellInfo pcm =
      antwort(TON + R"(, {"codec_type": "audio", "codec_name": "pcm_s16le", "channels": 2})");
  const std::string mp4_ton = verbunden(spuren_argumente(pcm, Behaelter::mp4, 0, true));
  EXPECT_NE(mp4_ton.find("-c:a copy -c:a:2 aac -b:a:2 192k -metadata"), std::string::npos) << mp4_ton;
  const std::string mkv_ton = verbunden(spuren_argumente(pcm, Behaelter::mkv, 0, true));
  EXPECT_NE(mkv_ton.find("-c:a copy -metadata"), std::string::npos) << mkv_ton;
  // What the FFmpeg at hand answered decides over the list: FLAC (experimental in MP4 for
  // FFmpeg 5.1) becomes AAC unasked and when refused, and is copied where FFmpeg takes it.
  const QuellInfo flac = antwort(TON + R"(, {"codec_type": "audio", "codec_name": "flac", "channels": 6})");
  auto gefragt = [&](std::optional<bool> antwort) {
    QuellDaten d = flac.daten();
    for (auto& spur : d.spuren.ton)
      spur.mp4_kopierbar = spur.codec == "flac" ? antwort : std::optional<bool>(true);
    return verbunden(spuren_argumente(QuellInfo(d), Behaelter::mp4, 0, true));
  };
  for (const auto& argumente : {verbunden(spuren_argumente(flac, Behaelter::mp4, 0, true)), gefragt(false)})
    EXPECT_NE(argumente.find("-c:a copy -c:a:2 aac -b:a:2 384k -metadata"), std::string::npos) << argumente;
  EXPECT_NE(gefragt(true).find("-c:a copy -metadata"), std::string::npos) << gefragt(true);
  EXPECT_NE(gefragt(std::nullopt).find("-c:a:2 aac"), std::string::npos);
  // Without a list of tracks: the video and whatever audio there is.
  EXPECT_EQ(verbunden(spuren_argumente(QuellInfo(), Behaelter::mkv, 1, false)),
            "-map 0:v:0 -map 1:a? -map_metadata 1 -map_chapters 1 -c:a aac -b:a 192k");
}

// ---- Real jobs on clips made by the real FFmpeg, their outputs probed -----------------------

class SpurenAuftrag : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!test::echtes_werkzeug("ffmpeg") || !test::echtes_werkzeug("ffprobe")) return;
    clips_ = new test::TempOrdner;
    test::spuren_clip_machen(*clips_ / "quelle.mkv", true);
    test::spuren_clip_machen(*clips_ / "quelle.mp4");
  }
  static void TearDownTestSuite() {
    delete clips_;
    clips_ = nullptr;
  }
  void SetUp() override {
    if (!clips_) GTEST_SKIP() << "no real FFmpeg";
    ffprobe = test::echtes_werkzeug("ffprobe");
    set_sprache("de");
  }

  // Runs one job to its end and gives the log; `dialog` gets the finish dialog's text.
  std::string laufen(const std::function<void(Auftrag&)>& arbeit, std::string& dialog) {
    auto ui = std::make_shared<test::TestOberflaeche>();
    int stop = 0;
    auto auftrag = std::make_shared<Auftrag>(ui, Auftrag::Knoepfe{{}, [&](bool) { ++stop; }});
    EXPECT_TRUE(auftrag->starten({}, arbeit));
    EXPECT_TRUE(ui->warten_bis([&] { return !auftrag->laeuft() && stop >= 2; }));
    ui->abarbeiten();
    EXPECT_TRUE(auftrag->beenden(std::chrono::seconds(30)));
    EXPECT_EQ(ui->dialoge.size(), 1u);
    if (!ui->dialoge.empty()) {
      EXPECT_EQ(ui->dialoge[0].art, "info") << ui->protokoll;
      dialog = ui->dialoge[0].text;
    }
    return ui->protokoll;
  }
  std::string titel(const fs::path& datei) const {
    Erfassung e = ausfuehren_und_erfassen({ffprobe->string(), "-v", "error", "-show_entries",
                                           "format_tags=title", "-of", "default=nw=1:nk=1", datei.string()},
                                          echte_uhr(), std::chrono::minutes(1));
    return e.ausgabe.substr(0, e.ausgabe.find('\n'));
  }

  static test::TempOrdner* clips_;
  test::TempOrdner ordner;
  std::optional<fs::path> ffprobe;
};
test::TempOrdner* SpurenAuftrag::clips_ = nullptr;

// Each job keeps every audio track, the subtitles its container takes, the attachments in
// Matroska, the chapters and the title, with each track's language, title and flags.
TEST_F(SpurenAuftrag, AusgabeWieDieQuelle) {
  enum class Weg { gpu, cpu_filter, software, ki };
  struct Fall {
    const char* name;
    Weg weg;
    const char* quelle;
    const char* ausgabe;
    bool audio_kopieren;
  };
  const Fall faelle[] = {
      {"GPU, Bild-Untertitel in MP4", Weg::gpu, "quelle.mkv", "aus.mp4", true},
      {"GPU, alles in MKV, Ton neu", Weg::gpu, "quelle.mkv", "aus.mkv", false},
      {"CPU-Filter, MP4 nach MKV", Weg::cpu_filter, "quelle.mp4", "aus.mkv", true},
      {"Software, MP4 nach MP4, Ton neu", Weg::software, "quelle.mp4", "aus.mp4", false},
      {"KI, alles in MKV", Weg::ki, "quelle.mkv", "aus.mkv", true},
      {"KI, Bild-Untertitel in MP4, Ton neu", Weg::ki, "quelle.mkv", "aus.mp4", false},
  };
  const fs::path standin = fs::path(ZIVI_STANDIN_BIN) / "ffmpeg";
  int nr = 0;
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    const fs::path eingabe = *clips_ / f.quelle;
    const QuellInfo quelle = video_info_lesen(ffprobe, eingabe, echte_uhr());
    ASSERT_TRUE(quelle.vollstaendig());
    Auswahl auswahl;
    auswahl.aufloesung = AUFLOESUNGEN[0].de;
    auswahl.methode = METHODEN[f.weg == Weg::ki ? METHODE_KI : 0].de;
    auswahl.nachschaerfen = f.weg == Weg::cpu_filter;
    const std::string encoder = f.weg == Weg::software ? "libx264" : "hevc_nvenc";
    AuftragsEinstellungen e = einstellungen_nehmen(auswahl, quelle, eingabe, f.audio_kopieren, encoder);
    const AuftragsZiel ziel{ordner / (std::to_string(++nr) + f.ausgabe), 256, 144, encoder};
    const fs::path ffmpeg = f.weg == Weg::software ? *test::echtes_werkzeug("ffmpeg") : standin;
    std::string dialog;
    const std::string log = laufen(
        [&, ffmpeg, e, ziel](Auftrag& a) {
          if (e.ki_methode)
            _ki_arbeiten(a, ffmpeg, fs::path(ZIVI_STANDIN_BIN) / "realesrgan-ncnn-vulkan", e, ziel, ffprobe);
          else
            _arbeiten(a, ffmpeg, e, ziel, ffprobe);
        },
        dialog);
    EXPECT_EQ(dialog.find("Warnung"), std::string::npos) << dialog;

    const bool mkv = ziel.ziel.extension() == ".mkv";
    const QuellInfo aus = video_info_lesen(ffprobe, ziel.ziel, echte_uhr());
    ASSERT_TRUE(aus.vollstaendig());
    const QuellSpuren& soll = quelle->spuren;
    const QuellSpuren& ist = aus->spuren;
    // MP4 marks the first track of a kind as the default when none is.
    auto gleich = [mkv](const QuellSpur& a, const std::vector<QuellSpur>& art, std::size_t i) {
      const QuellSpur& b = art[i];
      EXPECT_EQ(a.sprache, b.sprache);
      EXPECT_EQ(a.titel, b.titel);
      const bool erste_ohne = !mkv && i == 0 && std::none_of(art.begin(), art.end(), [](const auto& s) {
        return s.hat("default");
      });
      EXPECT_EQ(a.hat("default"), b.hat("default") || erste_ohne) << i;
      EXPECT_EQ(a.hat("forced"), b.hat("forced")) << i;
    };
    ASSERT_EQ(ist.ton.size(), soll.ton.size());
    for (std::size_t i = 0; i < soll.ton.size(); ++i) {
      gleich(ist.ton[i], soll.ton, i);
      EXPECT_EQ(ist.ton[i].codec, f.audio_kopieren ? soll.ton[i].codec : "aac");
    }
    std::vector<QuellSpur> untertitel;
    for (const auto& u : soll.untertitel)
      if (mkv || untertitel_art(u.codec) == UntertitelArt::text) untertitel.push_back(u);
    ASSERT_EQ(ist.untertitel.size(), untertitel.size());
    for (std::size_t i = 0; i < untertitel.size(); ++i) {
      gleich(ist.untertitel[i], untertitel, i);
      const std::string& codec = untertitel[i].codec;
      EXPECT_EQ(ist.untertitel[i].codec, !mkv ? "mov_text" : codec == "mov_text" ? "subrip" : codec);
    }
    EXPECT_EQ(ist.anhaenge, mkv ? soll.anhaenge : 0);
    EXPECT_EQ(ist.kapitel, 2);
    EXPECT_EQ(titel(ziel.ziel), "Der Film");
    const bool bild_weg = !mkv && soll.untertitel.size() > untertitel.size();
    EXPECT_EQ(log.find("Untertitelspur 3 (hdmv_pgs_subtitle, fre) weggelassen") != std::string::npos,
              bild_weg)
        << log;
  }
}

}  // namespace
}  // namespace zivi
