// The AI worker headless, with chunk lengths chosen by the test: the stand-ins for FFmpeg with
// NVENC and for Real-ESRGAN, clips made and outputs probed by the real FFmpeg.
#include "jobs/ki.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "basis/optionen.h"
#include "basis/plattform.h"
#include "basis/texte.h"
#include "clips.h"
#include "jobs/realesrgan_lauf.h"
#include "ki_einstellungen.h"
#include "kinder.h"
#include "planning/werte.h"
#include "temp_ordner.h"
#include "test_oberflaeche.h"
#include "tools/erfassung.h"
#include "umgebung.h"

namespace zivi {
namespace {

namespace fs = std::filesystem;
using test::Umgebung;

TEST(SegmentListe, ZeilenMitCrLfRelativZumOrdnerDerListe) {
  EXPECT_EQ(segment_liste(2),
            "file 'segmente/segment_00001.mkv'\r\n"
            "file 'segmente/segment_00002.mkv'\r\n");
  EXPECT_EQ(segment_liste(0), "");
}

// Where an extraction seeks and trims: on the constant rate's grid, a second (in whole ticks)
// before the chunk's first tick, which lies as many ticks after the picture's first frame's tick
// as the chunk's first frame number.
TEST(KiBefehle, ExtraktionSuchtAufDemRasterUndSchneidetAufDenErstenTakt) {
  struct Fall {
    const char* name;
    std::string bruch;
    double bild_start;
    long long start_frame;
    std::string ss;
    int trim;
  };
  const Fall faelle[] = {
      {"Anfang", "25/1", 0.0, 0, "0.000000", 0},
      {"spaeter Start: Takt 1", "25/1", 0.023, 0, "0.000000", 1},
      {"spaeter Start, zweites Haeppchen", "25/1", 0.023, 30, "0.240000", 25},
      {"NTSC-Film, Bild 1000", "24000/1001", 0.023, 1000, "40.749042", 24},
      {"keine Sekunde vor dem Haeppchen", "30000/1001", 0.0, 12, "0.000000", 12},
  };
  for (const auto& f : faelle) {
    AuftragsEinstellungen e = test::ki_einstellungen("/v/q.mkv", 32, 24, 100);
    QuellDaten d = e.quell_info.daten();
    d.fps_bruch = f.bruch;
    d.bild_start = f.bild_start;
    e.quell_info = QuellInfo(d);
    const auto befehl =
        KiBefehle("/bin/ffmpeg", e, {"/v/aus.mp4", 128, 96, "libx265"}, "/t", 30).extraktion(f.start_frame);
    auto nach = [&](const std::string& name) {
      auto it = std::find(befehl.begin(), befehl.end(), name);
      return it == befehl.end() || it + 1 == befehl.end() ? std::string() : *(it + 1);
    };
    EXPECT_EQ(nach("-ss"), f.ss) << f.name;
    EXPECT_EQ(nach("-vf"),
              "fps=" + f.bruch + ",trim=start_pts=" + std::to_string(f.trim) + ",setpts=PTS-STARTPTS")
        << f.name;
    EXPECT_EQ(nach("-fps_mode"), "passthrough") << f.name;
    EXPECT_EQ(nach("-frames:v"), "30") << f.name;
  }
}

TEST(PngsLoeschen, NurDieBilder) {
  test::TempOrdner o;
  for (const char* name : {"a.png", "b.png", "c.txt", "d.png.teil"}) std::ofstream(o / name) << "x";
  _pngs_loeschen(o.pfad());
  std::vector<std::string> rest;
  for (const auto& e : fs::directory_iterator(o.pfad())) rest.push_back(e.path().filename().string());
  std::sort(rest.begin(), rest.end());
  EXPECT_EQ(rest, (std::vector<std::string>{"c.txt", "d.png.teil"}));
  _pngs_loeschen(o / "gibt-es-nicht");  // silently nothing
}

TEST(KiTempOrdner, nebenDerAusgabeMitDerProzessId) {
  EXPECT_EQ(ki_temp_ordner("/v/aus.mp4"), fs::path("/v/_upscale_temp_" + std::to_string(::getpid())));
}

// What the real FFprobe says of a file: the video's size and frame count, the audio's duration.
struct Probe {
  int breite = 0, hoehe = 0, frames = 0;
  std::string tag;
  std::optional<double> audio_dauer;
};

Probe probe(const fs::path& datei) {
  auto ffprobe = test::echtes_werkzeug("ffprobe");
  Erfassung e =
      ausfuehren_und_erfassen({ffprobe->string(), "-v", "error", "-count_frames", "-show_entries",
                               "stream=codec_type,width,height,nb_read_frames,codec_tag_string,duration",
                               "-of", "default=nw=1", pfad_text(datei)},
                              echte_uhr(), std::chrono::minutes(1));
  Probe p;
  std::string art;
  std::istringstream zeilen(e.ausgabe);
  for (std::string z; std::getline(zeilen, z);) {
    const auto gleich = z.find('=');
    if (gleich == std::string::npos) continue;
    const std::string k = z.substr(0, gleich), v = z.substr(gleich + 1);
    if (k == "codec_type") art = v;
    if (art == "video" && k == "width") p.breite = std::atoi(v.c_str());
    if (art == "video" && k == "height") p.hoehe = std::atoi(v.c_str());
    if (art == "video" && k == "nb_read_frames") p.frames = std::atoi(v.c_str());
    if (art == "video" && k == "codec_tag_string") p.tag = v;
    if (art == "audio" && k == "duration") p.audio_dauer = std::atof(v.c_str());
  }
  return p;
}

void skript(const fs::path& pfad, const std::string& rumpf) {
  fs::create_directories(pfad.parent_path());
  std::ofstream(pfad) << "#!/bin/sh\n" << rumpf << "\n";
  fs::permissions(pfad, fs::perms::owner_all, fs::perm_options::add);
}

// A stand-in behind a script that, when ZIVI_TEST_HAENGT names an argument of the call, reports
// through the named pipe ZIVI_TEST_MELDEN and hangs (or, when ZIVI_TEST_WEITER names a named
// pipe, waits for a line there and then goes on); when ZIVI_TEST_LEER names one, ends at once
// with status 0 and does nothing.
void huelle(const fs::path& pfad, const fs::path& standin) {
  skript(pfad,
         "if [ -n \"$ZIVI_TEST_HAENGT\" ]; then case \" $* \" in *\" $ZIVI_TEST_HAENGT \"*)\n"
         "  echo x > \"$ZIVI_TEST_MELDEN\"\n"
         "  if [ -z \"$ZIVI_TEST_WEITER\" ]; then exec sleep 600; fi\n"
         "  read weiter < \"$ZIVI_TEST_WEITER\";; esac; fi\n"
         "if [ -n \"$ZIVI_TEST_LEER\" ]; then case \" $* \" in *\" $ZIVI_TEST_LEER \"*) exit 0;; esac; fi\n"
         "exec \"" +
             standin.string() + "\" \"$@\"");
}

class KiArbeiter : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!test::echtes_werkzeug("ffmpeg") || !test::echtes_werkzeug("ffprobe")) return;
    clips_ = new test::TempOrdner;
    test::ClipArt art = test::ClipArt().mit_dauer(0.4);
    art.breite = 32;
    art.hoehe = 24;
    test::clip_machen(*clips_ / "ton.mp4", test::ClipArt(art).mit_audio());
    test::clip_machen(*clips_ / "stumm.mp4", art);
    test::clip_machen(*clips_ / "pq.mp4", test::ClipArt(art).mit_transfer("smpte2084").mit_audio());
    test::ClipArt gross = test::ClipArt().mit_dauer(2);
    test::clip_machen(*clips_ / "gross.mp4", gross);
    // Sound that MP4 cannot take by copying.
    Erfassung e = ausfuehren_und_erfassen(
        {test::echtes_werkzeug("ffmpeg")->string(), "-v", "error", "-f", "lavfi", "-i",
         "testsrc=size=32x24:rate=25", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t",
         "0.4", "-c:v", "libx264", "-c:a", "pcm_s16le", pfad_text(*clips_ / "pcm.mkv")},
        echte_uhr(), std::chrono::minutes(1));
    if (e.exitstatus != 0) ADD_FAILURE() << e.fehler;
    huelle(*clips_ / "werkzeuge" / "ffmpeg", fs::path(ZIVI_STANDIN_BIN) / "ffmpeg");
    huelle(*clips_ / "werkzeuge" / "realesrgan-ncnn-vulkan",
           fs::path(ZIVI_STANDIN_BIN) / "realesrgan-ncnn-vulkan");
  }
  static void TearDownTestSuite() {
    delete clips_;
    clips_ = nullptr;
  }
  void SetUp() override {
    if (!clips_) GTEST_SKIP() << "no real FFmpeg";
    set_sprache("de");
    start_an.clear();
    stop_an.clear();
    ui = std::make_shared<test::TestOberflaeche>();
    auftrag = std::make_shared<Auftrag>(ui, Auftrag::Knoepfe{[this](bool an) { start_an.push_back(an); },
                                                             [this](bool an) { stop_an.push_back(an); }});
  }
  void TearDown() override {
    if (auftrag) {
      EXPECT_TRUE(auftrag->beenden(std::chrono::seconds(30)));
    }
  }

  // The settings of an AI job on `clip` (32 x 24 at 25 fps, 10 frames) to Full HD: factor 4,
  // output 128 x 96.
  // One step after the other unless `ueberlappen`: the order of the commands is the reference.
  AuftragsEinstellungen fuer(const char* clip, int chunk_n, bool hdr = false, bool ueberlappen = false) {
    AuftragsEinstellungen e = test::ki_einstellungen(*clips_ / clip, 32, 24, 0.4, hdr);
    e.chunk_n = chunk_n;
    e.ueberlappen = ueberlappen;
    return e;
  }
  void starten(const AuftragsEinstellungen& e, fs::path aus = {}) {
    ziel = {aus.empty() ? ordner / "aus.mp4" : aus, 128, 96, "hevc_nvenc"};
    const fs::path werkzeuge = *clips_ / "werkzeuge";
    ASSERT_TRUE(auftrag->starten({}, [werkzeuge, e, z = ziel](Auftrag& a) {
      _ki_arbeiten(a, werkzeuge / "ffmpeg", werkzeuge / "realesrgan-ncnn-vulkan", e, z);
    }));
  }
  void bis_fertig() {
    ASSERT_TRUE(ui->warten_bis([&] { return !auftrag->laeuft() && stop_an.size() >= 2; }));
    ui->abarbeiten();
  }
  // The arguments of every logged command that holds `teil`.
  std::vector<std::string> befehle(const std::string& teil) const {
    std::vector<std::string> aus;
    std::istringstream zeilen(ui->protokoll);
    for (std::string z; std::getline(zeilen, z);)
      if (z.rfind("Befehl: ", 0) == 0 && z.find(teil) != std::string::npos) aus.push_back(z.substr(8));
    return aus;
  }
  fs::path temp() const { return ki_temp_ordner(ziel.ziel); }

  static test::TempOrdner* clips_;
  test::TempOrdner ordner;
  std::shared_ptr<test::TestOberflaeche> ui;
  std::shared_ptr<Auftrag> auftrag;
  AuftragsZiel ziel;
  std::vector<bool> start_an, stop_an;
};
test::TempOrdner* KiArbeiter::clips_ = nullptr;

TEST_F(KiArbeiter, HaeppchenUndZusammenfuegen) {
  struct Fall {
    const char* name;
    const char* clip;
    int chunk_n;
    std::function<void(AuftragsEinstellungen&)> aendern;
    const char* ordner;                  // the output's folder below the test's
    std::vector<int> starts;             // the first tick (trim) of every extraction
    std::vector<std::string> protokoll;  // lines the log holds, in order
    bool ton;
  };
  const auto nichts = [](AuftragsEinstellungen&) {};
  const std::string FARBE = "Farbmodus: sdr10  |  Haeppchen zu ";
  const Fall faelle[] = {
      {"kuerzer als ein Haeppchen",
       "ton.mp4",
       24,
       nichts,
       "",
       {0},
       {FARBE + "24 Bildern (ca. 10 gesamt)"},
       true},
      {"genau zwei Haeppchen: die dritte Extraktion bleibt leer",
       "ton.mp4",
       5,
       nichts,
       "",
       {0, 5, 10},
       {FARBE + "5 Bildern (ca. 10 gesamt)"},
       true},
      {"ein Rest-Haeppchen, Bruch ohne Nenner",
       "ton.mp4",
       4,
       [](AuftragsEinstellungen& e) {
         e.quell_info = [&] {
           QuellDaten d = e.quell_info.daten();
           d.fps_bruch = "25";
           return QuellInfo(d);
         }();
       },
       "",
       {0, 4, 8},
       {FARBE + "4 Bildern (ca. 10 gesamt)"},
       true},
      {"ohne Ton, Ton neu kodiert",
       "stumm.mp4",
       24,
       [](AuftragsEinstellungen& e) { e.audio_kopieren = false; },
       "",
       {0},
       {},
       false},
      {"HDR-Quelle mit Vorverarbeitung und Schaerfen",
       "pq.mp4",
       24,
       [](AuftragsEinstellungen& e) {
         e.vor_filter = {std::string(DEINTERLACE), "deblock=filter=weak:block=8,hqdn3d=1.5:1.5:3:3"};
         e.nachschaerfen = true;
       },
       "",
       {0},
       {"Vorverarbeitung: " + std::string(DEINTERLACE) + ",deblock=filter=weak:block=8,hqdn3d=1.5:1.5:3:3",
        "HDR-Quelle erkannt - Frames werden fuer die KI tonegemappt (Hable).",
        "Farbmodus: hdr10  |  Haeppchen zu 24 Bildern (ca. 10 gesamt)"},
       true},
      {"Ordner mit Anfuehrungszeichen und Umlaut",
       "ton.mp4",
       5,
       nichts,
       "Sommer's \xc3\x84nde",
       {0, 5, 10},
       {},
       true},
      {"Quelle viel kuerzer als gemeldet",
       "ton.mp4",
       5,
       [](AuftragsEinstellungen& e) {
         e.quell_info = [&] {
           QuellDaten d = e.quell_info.daten();
           d.dauer = 1e300;  // far beyond any count: the estimate is capped, nothing overflows
           return QuellInfo(d);
         }();
       },
       "",
       {0, 5, 10},
       {FARBE + "5 Bildern (ca. 1125899906842624 gesamt)",
        "ACHTUNG: nur 10 von etwa 1125899906842624 Bildern verarbeitet (0 %). Das Ergebnis ist "
        "wahrscheinlich zu "
        "kurz - bitte die Quelldatei an dieser Stelle pruefen."},
       true},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    TearDown();
    SetUp();
    auto e = fuer(f.clip, f.chunk_n, std::string(f.clip) == "pq.mp4");
    f.aendern(e);
    fs::create_directories(ordner / f.ordner);
    starten(e, ordner / f.ordner / "aus.mp4");
    bis_fertig();

    // The extractions, each sought from a second before its chunk (here: the clip's start), its
    // first tick trimmed to, and its chunk length.
    const auto extraktionen = befehle(" -ss ");
    ASSERT_EQ(extraktionen.size(), f.starts.size()) << ui->protokoll;
    std::string vf = e.vor_filter.empty() ? "" : e.vor_filter[0] + "," + e.vor_filter[1] + ",";
    vf += "fps=" + e.quell_info->fps_bruch;
    for (std::size_t i = 0; i < f.starts.size(); ++i) {
      EXPECT_EQ(extraktionen[i],
                pfad_text(*clips_ / "werkzeuge" / "ffmpeg") + " -y -hide_banner -ss 0.000000" + " -i " +
                    pfad_text(e.eingabe_datei) + " -vf " + vf +
                    ",trim=start_pts=" + std::to_string(f.starts[i]) + ",setpts=PTS-STARTPTS" +
                    (e.quell_info->hdr ? "," + std::string(ZSCALE_HDR_ZU_SDR) : "") +
                    " -fps_mode passthrough -frames:v " + std::to_string(f.chunk_n) + " " +
                    pfad_text(temp() / "roh" / "frame_%08d.png") + " -progress pipe:1 -nostats");
    }
    const std::size_t segmente = std::min<std::size_t>(f.starts.size(), (10 + f.chunk_n - 1) / f.chunk_n);
    const auto kodierungen = befehle(" -framerate ");
    ASSERT_EQ(kodierungen.size(), segmente);
    EXPECT_NE(
        kodierungen[0].find(" -vf scale=128:96:flags=lanczos" +
                            std::string(e.nachschaerfen ? ",cas=0.35" : "") + e.farben.vf_zusatz + " -c:v "),
        std::string::npos)
        << kodierungen[0];
    EXPECT_NE(kodierungen.back().find(pfad_text(temp() / "segmente" / "segment_0000") +
                                      std::to_string(segmente) + ".mkv"),
              std::string::npos);
    EXPECT_EQ(befehle(" -n realesrgan-x4plus -s 4 ").size(), segmente);
    const auto fuegen = befehle(" concat ");
    ASSERT_EQ(fuegen.size(), 1u);
    EXPECT_EQ(fuegen[0], pfad_text(*clips_ / "werkzeuge" / "ffmpeg") + " -y -hide_banner -f concat -i " +
                             pfad_text(temp() / "segmente.txt") + " -i " + pfad_text(e.eingabe_datei) +
                             " -c:v copy -tag:v hvc1 -map 0:v:0 -map 1:a? -map_metadata 1 -map_chapters 1 " +
                             (e.audio_kopieren ? "-c:a copy" : "-c:a aac -b:a 192k") +
                             " -progress pipe:1 -nostats " + pfad_text(ziel.schreib_datei()));
    std::size_t pos = 0;
    for (const auto& zeile : f.protokoll) {
      const auto da = ui->protokoll.find(zeile + "\n", pos);
      EXPECT_NE(da, std::string::npos) << zeile << "\n" << ui->protokoll;
      if (da != std::string::npos) pos = da;
    }

    // The statuses of the first chunk, the join, the cleanup, the finish.
    const std::vector<std::string>& st = ui->status;
    EXPECT_EQ(st.front(), "Haeppchen 1: extrahiere Bilder ...");
    EXPECT_NE(std::find(st.begin(), st.end(), "Haeppchen 1: KI-Upscaling (x4, realesrgan-x4plus) ..."),
              st.end());
    EXPECT_NE(std::find(st.begin(), st.end(), "Haeppchen 1: enkodiere Segment ..."), st.end());
    ASSERT_GE(st.size(), 3u);
    EXPECT_EQ(st[st.size() - 3], "Fuege " + std::to_string(segmente) + " Segmente zusammen (+ Ton) ...");
    EXPECT_EQ(st[st.size() - 2], "Raeume temporaere Dateien auf ...");
    EXPECT_EQ(st.back().rfind("Fertig! 128 x 96, ", 0), 0u) << st.back();
    ASSERT_EQ(ui->dialoge.size(), 1u);
    EXPECT_EQ(ui->dialoge[0].art, "info");
    EXPECT_FALSE(fs::exists(temp()));
    // The bar only rises, chunk by chunk and step by step.
    for (std::size_t i = 1; i < ui->fortschritt.size(); ++i) {
      EXPECT_GE(ui->fortschritt[i], ui->fortschritt[i - 1]) << i;
    }
    EXPECT_EQ(ui->fortschritt.back(), 100.0);

    // The output: the planned size, every frame, the source's sound within one frame.
    const Probe aus = probe(ziel.ziel);
    EXPECT_EQ(aus.breite, 128);
    EXPECT_EQ(aus.hoehe, 96);
    EXPECT_EQ(aus.frames, 10);
    EXPECT_EQ(aus.tag, "hvc1");
    const Probe ein = probe(e.eingabe_datei);
    ASSERT_EQ(aus.audio_dauer.has_value(), f.ton);
    if (f.ton) {
      EXPECT_LE(std::abs(*aus.audio_dauer - *ein.audio_dauer), 1.0 / 25);
    }
  }
}

// A step fails: the job ends as failed, later steps are not tried, the temporary folder goes;
// after a failed join it stays with its finished segments and record, named in the log.
TEST_F(KiArbeiter, Fehlschlaege) {
  struct Fall {
    const char* name;
    const char* clip;
    const char* leer;  // the stand-in that ends at once with nothing (an argument of its call)
    std::string log;   // a line the log holds
    std::size_t kodierungen, fuegen;
  };
  const Fall faelle[] = {
      {"Ton laesst sich nicht kopieren", "pcm.mkv", nullptr, "codec not currently supported in container", 2,
       1},
      {"erstes Haeppchen ohne Bilder", "ton.mp4", "-ss", "Keine Einzelbilder extrahiert.", 0, 0},
      {"Real-ESRGAN ohne Bilder", "ton.mp4", "-n", "Nur 0 von 5 Bildern hochskaliert.", 0, 0},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    TearDown();
    SetUp();
    std::optional<Umgebung> leer;
    if (f.leer) leer.emplace("ZIVI_TEST_LEER", f.leer);
    starten(fuer(f.clip, 5));
    bis_fertig();
    EXPECT_NE(ui->protokoll.find(f.log), std::string::npos) << ui->protokoll;
    EXPECT_EQ(befehle(" -framerate ").size(), f.kodierungen);
    EXPECT_EQ(befehle(" concat ").size(), f.fuegen);
    EXPECT_EQ(ui->status.back(), "Fehler - Details siehe Protokoll unten.");
    ASSERT_EQ(ui->dialoge.size(), 1u);
    EXPECT_EQ(ui->dialoge[0].art, "fehler");
    if (f.fuegen == 0) {
      EXPECT_EQ(ui->status[ui->status.size() - 2], "Raeume temporaere Dateien auf ...");
      EXPECT_FALSE(fs::exists(temp()));
      continue;
    }
    EXPECT_NE(ui->protokoll.find("die 2 fertigen Segmente bleiben mit ihrem Vermerk in " + pfad_text(temp())),
              std::string::npos)
        << ui->protokoll;
    const auto manifest = ki_manifest_lesen(temp());
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->fertig, std::vector<long long>({5, 5}));
    EXPECT_TRUE(manifest->vollstaendig);
    EXPECT_TRUE(fs::exists(ki_segment_datei(temp(), 2)));
    EXPECT_EQ(pngs_zaehlen(temp() / "roh") + pngs_zaehlen(temp() / "ki"), 0);
    fs::remove_all(temp());
  }
}

TEST_F(KiArbeiter, WerkzeugNichtStartbar) {
  auto e = fuer("ton.mp4", 5);
  ziel = {ordner / "aus.mp4", 128, 96, "hevc_nvenc"};
  ASSERT_TRUE(auftrag->starten({}, [this, e, z = ziel](Auftrag& a) {
    _ki_arbeiten(a, *clips_ / "werkzeuge" / "ffmpeg", ordner / "gibt-es-nicht", e, z);
  }));
  bis_fertig();
  EXPECT_NE(ui->protokoll.find("\nUnerwarteter Fehler: "), std::string::npos) << ui->protokoll;
  EXPECT_EQ(ui->status.back(), "Fehler - Details siehe Protokoll unten.");
  EXPECT_FALSE(fs::exists(temp()));
}

// Cancel while each kind of child runs, and while the thermal guard holds Real-ESRGAN
// suspended: the child is gone, the temporary folder and the partial output too, no dialog.
TEST_F(KiArbeiter, AbbrechenInJedemSchritt) {
  struct Fall {
    const char* name;
    const char* haengt;  // an argument of the call that hangs
    bool angehalten;
  };
  const Fall faelle[] = {
      {"Extraktion", "-ss", false},
      {"Real-ESRGAN", "-n", false},
      {"Real-ESRGAN, vom Waechter angehalten", "-n", true},
      {"Segment", "-framerate", false},
      {"Zusammenfuegen", "concat", false},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    TearDown();
    SetUp();
    test::Meldung meldung;
    Umgebung haengt("ZIVI_TEST_HAENGT", f.haengt);
    Umgebung melden("ZIVI_TEST_MELDEN", meldung.pfad());
    ziel.ziel = ordner / "aus.mp4";
    std::ofstream(ziel.ziel) << "von frueher";  // the save dialog's overwrite was answered yes
    starten(fuer("ton.mp4", 5));
    ASSERT_TRUE(meldung.abwarten());
    if (f.angehalten) {
      // The runner counts only once its child is in the slot.
      ASSERT_TRUE(ui->warten_bis([&] { return ui->status.back().rfind("KI-Upscaling ...", 0) == 0; }));
      auto k = auftrag->prozess.holen();
      ASSERT_TRUE(k->anhalten());
    }
    // The child may not be in the slot yet: then it is terminated as it is placed.
    auftrag->abbrechen();
    bis_fertig();
    auto kind = auftrag->prozess.holen();
    EXPECT_FALSE(kind->laeuft());
    EXPECT_FALSE(kind->angehalten());
    EXPECT_EQ(ui->status[ui->status.size() - 2], "Raeume temporaere Dateien auf ...");
    EXPECT_EQ(ui->status.back(), "Abgebrochen.");
    EXPECT_TRUE(ui->dialoge.empty());
    EXPECT_FALSE(fs::exists(temp()));
    // The older file of the output's name is as it was; the join's temporary output has gone.
    std::ifstream alt(ziel.ziel);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(alt), {}), "von frueher");
    EXPECT_FALSE(fs::exists(ziel.schreib_datei()));
    EXPECT_EQ(befehle(" concat ").size(), std::string(f.haengt) == "concat" ? 1u : 0u);
    const int gruppe = kind->pid();
    kind.reset();
    EXPECT_TRUE(meldung.alle_weg());
    EXPECT_EQ(test::lebende_in_gruppe(gruppe), 0);
  }
}

// A folder of the job stops taking files during a chunk (here the frames' folder becomes a
// file while the second extraction starts): the log names the folder, the temporary folder goes.
TEST_F(KiArbeiter, OrdnerNimmtWaehrendEinesHaeppchensNichtsMehr) {
  test::Meldung meldung;
  const std::string weiter = (ordner / "weiter").string();
  ASSERT_TRUE(test::fifo_anlegen(weiter));
  Umgebung haengt("ZIVI_TEST_HAENGT", "fps=25/1,trim=start_pts=5,setpts=PTS-STARTPTS");
  Umgebung melden("ZIVI_TEST_MELDEN", meldung.pfad());
  Umgebung weiter_pfad("ZIVI_TEST_WEITER", weiter);
  starten(fuer("ton.mp4", 5));
  ASSERT_TRUE(meldung.abwarten());
  const fs::path roh = temp() / "roh";
  fs::remove_all(roh);
  std::ofstream(roh) << "kein Ordner";
  test::fifo_schreiben(weiter, "los");
  bis_fertig();
  EXPECT_NE(ui->protokoll.find("\nIn den Ordner " + pfad_text(roh) + " kann nicht geschrieben werden ("),
            std::string::npos)
      << ui->protokoll;
  EXPECT_EQ(befehle(" -framerate ").size(), 1u);
  EXPECT_EQ(ui->status.back(), "Fehler - Details siehe Protokoll unten.");
  // The first chunk's segment stays for a later start.
  EXPECT_NE(ui->protokoll.find("Die 1 fertigen Segmente bleiben mit ihrem Vermerk in " + pfad_text(temp())),
            std::string::npos)
      << ui->protokoll;
  EXPECT_TRUE(fs::exists(ki_segment_datei(temp(), 1)));
  fs::remove_all(temp());
}

// The output folder's disk fills during a chunk: the log names the folder, the temporary
// folder goes. (A small memory file system, mounted where the machine allows it.)
TEST_F(KiArbeiter, VollePlatteWaehrendEinesHaeppchens) {
  const fs::path platte = ordner / "platte";
  fs::create_directories(platte);
  if (::mount("tmpfs", platte.c_str(), "tmpfs", 0, "size=16m") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here";
  struct Aushaengen {
    fs::path p;
    ~Aushaengen() { ::umount2(p.c_str(), MNT_DETACH); }
  } aushaengen{platte};
  // Ballast leaves 1.5 MB: more than the 1 MB that counts as full, less than the job needs.
  {
    const auto frei = fs::space(platte).available;
    std::ofstream ballast(platte / "ballast", std::ios::binary);
    const std::string block(65536, 'x');
    for (std::uintmax_t n = 0; n + 1536 * 1024 + block.size() <= frei; n += block.size()) ballast << block;
  }
  ASSERT_GT(fs::space(platte).available, 1024u * 1024u);
  auto e = test::ki_einstellungen(*clips_ / "gross.mp4", 160, 120, 2);
  starten(e, platte / "aus.mp4");
  bis_fertig();
  EXPECT_NE(ui->protokoll.find("\nDer Datentraeger des Ordners " + pfad_text(platte) + " ist voll ("),
            std::string::npos)
      << ui->protokoll;
  EXPECT_EQ(ui->status.back(), "Fehler - Details siehe Protokoll unten.");
  EXPECT_FALSE(fs::exists(temp()));
}

}  // namespace
}  // namespace zivi
