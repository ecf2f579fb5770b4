#include "jobs/klassisch.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "basis/plattform.h"
#include "basis/texte.h"
#include "clips.h"
#include "jobs/encoder_argumente.h"
#include "kinder.h"
#include "temp_ordner.h"
#include "test_oberflaeche.h"
#include "tools/ffmpeg_lauf.h"
#include "umgebung.h"

namespace zivi {
namespace {

namespace fs = std::filesystem;
using test::Umgebung;

QuellInfo quelle(std::string transfer = "", bool hdr = false) {
  QuellDaten d;
  d.breite = 1920;
  d.hoehe = 1080;
  d.transfer = std::move(transfer);
  d.hdr = hdr;
  return QuellInfo(d);
}

AuftragsEinstellungen einstellungen(Farbmodus modus, std::string_view encoder,
                                    const QuellInfo& q = quelle()) {
  AuftragsEinstellungen e;
  e.eingabe_datei = "/v/in.mp4";
  e.quell_info = q;
  e.modus = modus;
  e.farben = farb_bausteine(encoder, modus, q, "yuv");
  return e;
}

std::string verbunden(const std::vector<std::string>& befehl) {
  std::string s;
  for (const auto& a : befehl) s += (s.empty() ? "" : " ") + a;
  return s;
}

const std::string NVENC =
    " -preset p7 -tune hq -multipass fullres -rc vbr -cq 17 -b:v 0 -spatial-aq 1 -temporal-aq 1 -aq-strength "
    "12 "
    "-rc-lookahead 32";
// FFmpeg writes the temporary name; the output's own name is touched only by the final rename.
const std::string ENDE = " -progress pipe:1 -nostats /v/.out.zivi-tmp.mp4";
// A record that does not list its tracks: the video and every audio track, copied or as AAC.
const std::string KOPIE = " -map 0:v:0 -map 0:a? -map_metadata 0 -map_chapters 0 -c:a copy";
const std::string NEU = " -map 0:v:0 -map 0:a? -map_metadata 0 -map_chapters 0 -c:a aac -b:a 192k";

TEST(BefehlBauen, ZweigeUndFarben) {
  const std::string GPU_EIN =
      "ff -y -hide_banner -hwaccel cuda -hwaccel_output_format cuda -i /v/in.mp4 -vf ";
  const std::string CPU_EIN = "ff -y -hide_banner -i /v/in.mp4 -vf ";
  const std::string BSF =
      " -bsf:v hevc_metadata=colour_primaries=9:transfer_characteristics=16:matrix_coefficients=9";
  struct Fall {
    const char* name;
    AuftragsEinstellungen e;
    std::string encoder;
    bool gpu;
    std::string erwartet;
  };
  auto mit = [](AuftragsEinstellungen e, auto f) { return f(e), e; };
  const Fall faelle[] = {
      {"GPU sdr10", einstellungen(Farbmodus::sdr10, "hevc_nvenc"), "hevc_nvenc", true,
       GPU_EIN +
           "scale_cuda=3840:2160:interp_algo=lanczos:format=p010le -fps_mode passthrough -c:v hevc_nvenc" +
           NVENC + " -profile:v main10 -tag:v hvc1" + KOPIE + ENDE},
      {"ohne GPU-Dekodierung", einstellungen(Farbmodus::sdr10, "hevc_nvenc"), "hevc_nvenc", false,
       CPU_EIN + "scale=3840:2160:flags=lanczos,format=p010le -fps_mode passthrough -c:v hevc_nvenc" + NVENC +
           " -profile:v main10 -tag:v hvc1" + KOPIE + ENDE},
      {"GPU sdr8 ohne Format, H.264", einstellungen(Farbmodus::sdr8, "h264_nvenc"), "h264_nvenc", true,
       GPU_EIN + "scale_cuda=3840:2160:interp_algo=lanczos -fps_mode passthrough -c:v h264_nvenc" + NVENC +
           KOPIE + ENDE},
      {"GPU HDR erhalten, PQ", einstellungen(Farbmodus::hdr_erhalt, "hevc_nvenc", quelle("smpte2084", true)),
       "hevc_nvenc", true,
       GPU_EIN +
           "scale_cuda=3840:2160:interp_algo=lanczos:format=p010le -fps_mode passthrough -c:v hevc_nvenc" +
           NVENC + " -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc -profile:v main10" +
           BSF + " -tag:v hvc1" + KOPIE + ENDE},
      {"HDR10 immer CPU", einstellungen(Farbmodus::hdr10, "hevc_nvenc"), "hevc_nvenc", true,
       CPU_EIN + "scale=3840:2160:flags=lanczos," + std::string(ZSCALE_SDR_ZU_PQ_YUV) +
           " -fps_mode passthrough -c:v hevc_nvenc" + NVENC +
           " -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc -profile:v main10" + BSF +
           " -tag:v hvc1" + KOPIE + ENDE},
      {"Vorverarbeitung, Schaerfen, AV1, ohne Ton",
       mit(einstellungen(Farbmodus::sdr10, "av1_nvenc"),
           [](AuftragsEinstellungen& e) {
             e.vor_filter = {std::string(DEINTERLACE), "deblock=filter=weak:block=8,hqdn3d=1.5:1.5:3:3"};
             e.nachschaerfen = true;
             e.audio_kopieren = false;
           }),
       "av1_nvenc", true,
       CPU_EIN + std::string(DEINTERLACE) +
           ",deblock=filter=weak:block=8,hqdn3d=1.5:1.5:3:3,scale=3840:2160:flags=lanczos,cas=0.35,format="
           "p010le "
           "-fps_mode passthrough -c:v av1_nvenc" +
           NVENC + NEU + ENDE},
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(verbunden(_befehl_bauen("ff", f.e, {"/v/out.mp4", 3840, 2160, f.encoder}, f.gpu)), f.erwartet)
        << f.name;
  }
}

// Where NVENC does not work: the software encoder of the codec with its preset and CRF, the same
// colour tags and bitstream filter, always the CPU branch (it takes no CUDA frames).
TEST(BefehlBauen, SoftwareEncoder) {
  const std::string CPU_EIN = "ff -y -hide_banner -i /v/in.mp4 -vf scale=3840:2160:flags=lanczos";
  const std::string PQ = " -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc";
  const std::string BSF =
      " -bsf:v hevc_metadata=colour_primaries=9:transfer_characteristics=16:matrix_coefficients=9";
  struct Fall {
    std::string encoder;
    Farbmodus modus;
    QuellInfo q;
    std::string erwartet;
  };
  const Fall faelle[] = {
      {"libx265", Farbmodus::sdr10, quelle(),
       CPU_EIN +
           ",format=p010le -fps_mode passthrough -c:v libx265 -preset faster -crf 19 -x265-params "
           "log-level=error -profile:v "
           "main10 -pix_fmt yuv420p10le -tag:v hvc1" +
           KOPIE + ENDE},
      {"libx265", Farbmodus::hdr_erhalt, quelle("smpte2084", true),
       CPU_EIN +
           ",format=p010le -fps_mode passthrough -c:v libx265 -preset faster -crf 19 -x265-params "
           "log-level=error" +
           PQ + " -profile:v main10 -pix_fmt yuv420p10le" + BSF + " -tag:v hvc1" + KOPIE + ENDE},
      {"libsvtav1", Farbmodus::sdr8, quelle(),
       CPU_EIN + ",format=yuv420p -fps_mode passthrough -c:v libsvtav1 -preset 8 -crf 24" + KOPIE + ENDE},
      {"libx264", Farbmodus::sdr10, quelle(),
       CPU_EIN +
           ",format=p010le -fps_mode passthrough -c:v libx264 -preset medium -crf 18 -profile:v high10 "
           "-pix_fmt yuv420p10le" +
           KOPIE + ENDE},
  };
  for (const auto& f : faelle) {
    AuftragsEinstellungen e = einstellungen(f.modus, f.encoder, f.q);
    e.cq = 17;
    EXPECT_EQ(verbunden(_befehl_bauen("ff", e, {"/v/out.mp4", 3840, 2160, f.encoder}, true)), f.erwartet)
        << f.encoder;
  }
}

// The quality table of the software encoders: every row of the list, and values between and
// beyond the rows.
TEST(EncoderArgumente, CrfTabelle) {
  struct Fall {
    int cq, x265, x264, svtav1;
  };
  const Fall faelle[] = {{14, 16, 16, 20}, {17, 19, 18, 24}, {20, 22, 20, 28}, {24, 25, 23, 33},
                         {28, 28, 26, 38}, {15, 19, 18, 24}, {40, 28, 26, 38}, {0, 16, 16, 20}};
  for (const auto& f : faelle) {
    EXPECT_EQ(software_crf("libx265", f.cq), f.x265) << f.cq;
    EXPECT_EQ(software_crf("libx264", f.cq), f.x264) << f.cq;
    EXPECT_EQ(software_crf("libsvtav1", f.cq), f.svtav1) << f.cq;
  }
  // NVENC stays exactly as it is.
  EXPECT_EQ(verbunden(encoder_argumente("hevc_nvenc", 17)), "-c:v hevc_nvenc" + NVENC);
  EXPECT_TRUE(ist_hevc("libx265"));
  EXPECT_TRUE(ist_hevc("hevc_nvenc"));
  EXPECT_FALSE(ist_hevc("libx264"));
}

// ---- The worker, headless, with the FFmpeg stand-in and clips made by the real FFmpeg.

class Arbeiter : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!test::echtes_werkzeug("ffmpeg")) return;
    clips_ = new test::TempOrdner;
    test::clip_machen(*clips_ / "kurz.mp4", test::ClipArt().mit_dauer(2).mit_audio());
    test::ClipArt lang = test::ClipArt().mit_dauer(30);
    lang.breite = 640;
    lang.hoehe = 360;
    test::clip_machen(*clips_ / "lang.mp4", lang);
  }
  static void TearDownTestSuite() {
    delete clips_;
    clips_ = nullptr;
  }
  void SetUp() override {
    if (!clips_) GTEST_SKIP() << "no real FFmpeg";
    set_sprache("de");
    neu();
  }
  // A fresh job object and user interface.
  void neu() {
    if (auftrag) {
      EXPECT_TRUE(auftrag->beenden(std::chrono::seconds(30)));
    }
    ui = std::make_shared<test::TestOberflaeche>();
    start_an.clear();
    stop_an.clear();
    auftrag = std::make_shared<Auftrag>(ui, Auftrag::Knoepfe{[this](bool an) { start_an.push_back(an); },
                                                             [this](bool an) { stop_an.push_back(an); }});
  }
  void TearDown() override {
    if (auftrag) {
      EXPECT_TRUE(auftrag->beenden(std::chrono::seconds(30)));
    }
  }

  AuftragsEinstellungen fuer(const fs::path& clip, double dauer) {
    QuellDaten d;
    d.breite = 160;
    d.hoehe = 120;
    d.dauer = dauer;
    AuftragsEinstellungen e = einstellungen(Farbmodus::sdr10, "hevc_nvenc", QuellInfo(d));
    e.eingabe_datei = clip;
    return e;
  }
  // Starts the classic worker and returns at once.
  void starten(const AuftragsEinstellungen& e, fs::path ffmpeg = fs::path(ZIVI_STANDIN_BIN) / "ffmpeg",
               std::string encoder = "hevc_nvenc", std::optional<fs::path> ffprobe = std::nullopt) {
    ziel = {ordner / "aus.mp4", 320, 240, encoder};
    ASSERT_TRUE(auftrag->starten(
        [this] { ++waechter_gestartet; },
        [ffmpeg, e, z = ziel, ffprobe](Auftrag& a) { _arbeiten(a, ffmpeg, e, z, ffprobe); }));
  }
  // Runs the posted closures until the job has posted its button changes.
  void bis_fertig() {
    ASSERT_TRUE(ui->warten_bis([&] { return !auftrag->laeuft() && stop_an.size() >= 2; }));
    ui->abarbeiten();
  }
  // An older file at the output's name, which only a successful job may replace.
  void alte_ausgabe() { std::ofstream(ordner / "aus.mp4", std::ios::binary) << "alt"; }
  // The output's folder as alte_ausgabe left it: the older file unchanged, no temporary name.
  bool ordner_wie_vorher() const {
    std::ifstream datei(ordner / "aus.mp4", std::ios::binary);
    std::stringstream inhalt;
    inhalt << datei.rdbuf();
    return inhalt.str() == "alt" && std::distance(fs::directory_iterator(ordner.pfad()), {}) == 1;
  }
  std::size_t befehle() const {
    std::size_t n = 0;
    for (auto pos = ui->protokoll.find("Befehl: "); pos != std::string::npos;
         pos = ui->protokoll.find("Befehl: ", pos + 1))
      ++n;
    return n;
  }

  static test::TempOrdner* clips_;
  test::TempOrdner ordner;
  std::shared_ptr<test::TestOberflaeche> ui = std::make_shared<test::TestOberflaeche>();
  std::shared_ptr<Auftrag> auftrag;
  AuftragsZiel ziel;
  std::vector<bool> start_an, stop_an;
  int waechter_gestartet = 0;
};
test::TempOrdner* Arbeiter::clips_ = nullptr;

TEST_F(Arbeiter, GpuAuftragLaeuftDurch) {
  const auto e = fuer(*clips_ / "kurz.mp4", 2);
  alte_ausgabe();
  auftrag->waechter_stopp.setzen();  // the start's watcher hook clears it in the application
  starten(e);
  EXPECT_EQ(start_an, std::vector<bool>{false});
  EXPECT_EQ(stop_an, std::vector<bool>{true});
  EXPECT_EQ(waechter_gestartet, 1);
  bis_fertig();

  EXPECT_EQ(ui->protokoll_geleert, 1);
  EXPECT_EQ(ui->protokoll, befehl_zeile(_befehl_bauen(fs::path(ZIVI_STANDIN_BIN) / "ffmpeg", e, ziel, true)) +
                               T("log_pruefung_ohne_ffprobe"));
  ASSERT_EQ(ui->status.size(), 2u);
  EXPECT_EQ(ui->status[0], "Skaliere auf 320 x 240 (GPU-Pipeline) ...");
  const double mb = static_cast<double>(fs::file_size(ziel.ziel)) / 1024 / 1024;
  EXPECT_EQ(ui->status[1], T("st_fertig", {{"b", 320}, {"h", 240}, {"mb", mb}, {"name", "aus.mp4"}}));
  EXPECT_GT(ui->fortschritt.size(), 1u);
  EXPECT_EQ(ui->fortschritt.back(), 100.0);
  ASSERT_EQ(ui->dialoge.size(), 1u);
  EXPECT_EQ(ui->dialoge[0].art, "info");
  EXPECT_EQ(ui->dialoge[0].titel, "Fertig");
  EXPECT_EQ(ui->dialoge[0].text,
            T("dlg_fertig_text", {{"ziel", pfad_text(ziel.ziel)}, {"b", 320}, {"h", 240}, {"mb", mb}}));
  EXPECT_EQ(start_an, (std::vector<bool>{false, true}));
  EXPECT_EQ(stop_an, (std::vector<bool>{true, false}));
  EXPECT_TRUE(auftrag->waechter_stopp.gesetzt());
  // The success replaced the older file; its temporary name has gone.
  EXPECT_GT(fs::file_size(ziel.ziel), 100u);
  EXPECT_FALSE(fs::exists(ziel.schreib_datei()));
}

TEST_F(Arbeiter, CudaVerweigertDannCpuDekodierung) {
  Umgebung cuda("ZIVI_STANDIN_CUDA_FEHLT", "1");
  const auto e = fuer(*clips_ / "kurz.mp4", 2);
  starten(e);
  bis_fertig();
  const fs::path ff = fs::path(ZIVI_STANDIN_BIN) / "ffmpeg";
  const std::string erster = befehl_zeile(_befehl_bauen(ff, e, ziel, true));
  const std::string zweiter = befehl_zeile(_befehl_bauen(ff, e, ziel, false));
  const std::string& log = ui->protokoll;
  ASSERT_EQ(log.substr(0, erster.size()), erster);
  const auto banner = log.find(T("log_cpu_fallback"));
  ASSERT_NE(banner, std::string::npos);
  const std::string ende = log.substr(erster.size(), banner - erster.size());  // the error tail
  EXPECT_NE(ende.find("CUDA"), std::string::npos) << ende;
  EXPECT_EQ(log.substr(banner + T("log_cpu_fallback").size()), zweiter + T("log_pruefung_ohne_ffprobe"));
  EXPECT_EQ(ui->status[1], "Skaliere auf 320 x 240 (CPU-Dekodierung, GPU-Encoding) ...");
  ASSERT_EQ(ui->dialoge.size(), 1u);
  EXPECT_EQ(ui->dialoge[0].art, "info");
  EXPECT_TRUE(fs::exists(ziel.ziel));
}

// A failing run: a CPU-filter job has no second run, a GPU job one; the partial output goes and
// an older file of the output's name stays as it was, the error dialog shows, the log holds the
// tail.
TEST_F(Arbeiter, FehlschlagLaesstDenOrdnerWieErWar) {
  Umgebung abbruch("ZIVI_STANDIN_ABBRUCH_NACH", "2");
  for (bool cpu_filter : {true, false}) {
    neu();
    alte_ausgabe();
    auto e = fuer(*clips_ / "lang.mp4", 30);
    e.nachschaerfen = cpu_filter;
    starten(e);
    bis_fertig();
    EXPECT_EQ(befehle(), cpu_filter ? 1u : 2u);
    EXPECT_EQ(ui->protokoll.find("--- GPU") == std::string::npos, cpu_filter);
    EXPECT_EQ(ui->status.front(), cpu_filter ? "Skaliere auf 320 x 240 (CPU-Filter, GPU-Encoding) ..."
                                             : "Skaliere auf 320 x 240 (GPU-Pipeline) ...");
    EXPECT_EQ(ui->status.back(), "Fehler - Details siehe Protokoll unten.");
    ASSERT_EQ(ui->dialoge.size(), 1u);
    EXPECT_EQ(ui->dialoge[0].art, "fehler");
    EXPECT_EQ(ui->dialoge[0].titel, "Fehler");
    EXPECT_EQ(ui->dialoge[0].text, T("verarbeitung_fehlgeschlagen"));
    EXPECT_TRUE(ordner_wie_vorher());
    EXPECT_NE(ui->fortschritt.back(), 100.0);
  }
}

TEST_F(Arbeiter, AbbrechenMittenImLauf) {
  for (bool angehalten : {false, true}) {
    neu();
    alte_ausgabe();
    starten(fuer(*clips_ / "lang.mp4", 30));
    ASSERT_TRUE(ui->warten_bis([&] { return !ui->fortschritt.empty(); }));
    EXPECT_TRUE(fs::exists(ziel.schreib_datei()));
    auto kind = auftrag->prozess.holen();
    ASSERT_TRUE(kind && kind->laeuft());
    if (angehalten) {
      ASSERT_TRUE(kind->anhalten());  // as the thermal guard does
    }
    auftrag->abbrechen();
    auftrag->abbrechen();  // a second press changes nothing
    bis_fertig();
    EXPECT_FALSE(kind->laeuft());
    EXPECT_FALSE(kind->angehalten());
    EXPECT_EQ(befehle(), 1u) << "no second run after a cancel";
    EXPECT_EQ(ui->status.back(), "Abgebrochen.");
    EXPECT_TRUE(ui->dialoge.empty());
    EXPECT_TRUE(ordner_wie_vorher());
    EXPECT_NE(ui->fortschritt.back(), 100.0);
    const int gruppe = kind->pid();
    kind.reset();
    EXPECT_TRUE(auftrag->beenden(std::chrono::seconds(30)));
    auftrag.reset();  // the slot's child is released: nothing of the group is left
    EXPECT_EQ(test::lebende_in_gruppe(gruppe), 0);
  }
}

// Cancel between the worker's test of the flag and the moment its child is in the slot: the
// child is terminated as it is placed, and the job does not run on.
TEST_F(Arbeiter, AbbrechenBevorDasKindImSlotIst) {
  Ereignis los;
  const auto e = fuer(*clips_ / "lang.mp4", 30);
  ziel = {ordner / "aus.mp4", 320, 240, "hevc_nvenc"};
  ASSERT_TRUE(auftrag->starten({}, [&los, e, z = ziel](Auftrag& a) {
    los.warten_bis(std::chrono::steady_clock::now() + std::chrono::minutes(2));
    _arbeiten(a, fs::path(ZIVI_STANDIN_BIN) / "ffmpeg", e, z);
  }));
  auftrag->abbrechen();
  los.setzen();
  bis_fertig();
  EXPECT_EQ(befehle(), 1u);
  EXPECT_TRUE(ui->fortschritt.empty()) << "the child ran on";
  EXPECT_EQ(ui->status.back(), "Abgebrochen.");
  EXPECT_FALSE(auftrag->prozess.holen()->laeuft());
}

// The window closes during a job: the job is cancelled, its partial output deleted, its worker
// ended.
TEST_F(Arbeiter, BeendenWaehrendEinesAuftrags) {
  alte_ausgabe();
  starten(fuer(*clips_ / "lang.mp4", 30));
  ASSERT_TRUE(ui->warten_bis([&] { return !ui->fortschritt.empty(); }));
  auto kind = auftrag->prozess.holen();
  const auto anfang = std::chrono::steady_clock::now();
  EXPECT_TRUE(auftrag->beenden(std::chrono::seconds(2)));
  EXPECT_LT(std::chrono::steady_clock::now() - anfang, std::chrono::seconds(2));
  EXPECT_FALSE(auftrag->laeuft());
  EXPECT_FALSE(kind->laeuft());
  EXPECT_TRUE(ordner_wie_vorher());
}

TEST_F(Arbeiter, UnerwarteterFehlerUndNichtMessbareAusgabe) {
  // FFmpeg cannot be started: the error is logged and the job fails.
  starten(fuer(*clips_ / "kurz.mp4", 2), ordner / "gibt-es-nicht");
  bis_fertig();
  EXPECT_NE(ui->protokoll.find("\nUnerwarteter Fehler: "), std::string::npos) << ui->protokoll;
  EXPECT_EQ(ui->status.back(), "Fehler - Details siehe Protokoll unten.");
  ASSERT_EQ(ui->dialoge.size(), 1u);
  EXPECT_EQ(ui->dialoge[0].art, "fehler");

  // A run that ends well but leaves no file: the failure path.
  Umgebung zeigen("ZIVI_STANDIN_ZEIGEN", "1");
  ui->dialoge.clear();
  stop_an.clear();
  starten(fuer(*clips_ / "kurz.mp4", 2));
  bis_fertig();
  EXPECT_EQ(befehle(), 1u);
  EXPECT_EQ(ui->status.back(), "Fehler - Details siehe Protokoll unten.");
  ASSERT_EQ(ui->dialoge.size(), 1u);
  EXPECT_EQ(ui->dialoge[0].art, "fehler");
}

// Without CUDA a GPU job decodes on the CPU in its first and only run; a software encoder takes
// the CPU branch too, and the status names it.
TEST_F(Arbeiter, OhneCudaUndMitSoftwareEncoder) {
  const fs::path ff = fs::path(ZIVI_STANDIN_BIN) / "ffmpeg";
  auto e = fuer(*clips_ / "kurz.mp4", 2);
  e.cuda = false;
  starten(e);
  bis_fertig();
  EXPECT_EQ(ui->protokoll.find(befehl_zeile(_befehl_bauen(ff, e, ziel, false))), 0u) << ui->protokoll;
  EXPECT_EQ(befehle(), 1u);
  EXPECT_EQ(ui->status.front(), "Skaliere auf 320 x 240 (CPU-Dekodierung, GPU-Encoding) ...");
  EXPECT_EQ(ui->dialoge.at(0).art, "info");

  neu();
  e = fuer(*clips_ / "kurz.mp4", 2);
  e.farben = farb_bausteine("libx265", e.modus, e.quell_info, "yuv");
  starten(e, ff, "libx265");
  bis_fertig();
  const std::string befehl = befehl_zeile(_befehl_bauen(ff, e, ziel, false));
  // The log says first which encoder runs and why.
  const std::string warum = T("log_encoder_software", {{"encoder", "libx265"}});
  EXPECT_EQ(ui->protokoll.find(warum + befehl), 0u) << ui->protokoll;
  EXPECT_NE(befehl.find("-c:v libx265 -preset faster"), std::string::npos);
  EXPECT_EQ(befehl.find("-hwaccel"), std::string::npos);
  EXPECT_EQ(befehle(), 1u);
  EXPECT_EQ(ui->status.front(), "Skaliere auf 320 x 240 (CPU, Software-Encoding mit libx265) ...");
  EXPECT_EQ(ui->dialoge.at(0).art, "info");
}

// An encoder family beside NVENC (VAAPI here) through the stand-in, which records the
// arguments it was given: the device and the upload reach FFmpeg, the log and the status line
// name the encoder and its family, and the job succeeds.
TEST_F(Arbeiter, FamilienEncoderLaeuftDurch) {
  const fs::path ff = fs::path(ZIVI_STANDIN_BIN) / "ffmpeg";
  Umgebung familien("ZIVI_STANDIN_FAMILIEN", "vaapi");
  Umgebung protokoll("ZIVI_STANDIN_PROTOKOLL", pfad_text(ordner / "aufrufe.txt"));
  auto e = fuer(*clips_ / "kurz.mp4", 2);
  e.farben = farb_bausteine("hevc_vaapi", e.modus, e.quell_info, "yuv");
  e.gpu = 1;
  starten(e, ff, "hevc_vaapi");
  bis_fertig();
  const std::string warum = T("log_encoder_familie", {{"encoder", "hevc_vaapi"}, {"familie", "VAAPI"}});
  EXPECT_EQ(ui->protokoll.find(warum + befehl_zeile(_befehl_bauen(ff, e, ziel, false))), 0u) << ui->protokoll;
  EXPECT_EQ(ui->status.front(), "Skaliere auf 320 x 240 (CPU-Filter, VAAPI-Encoding mit hevc_vaapi) ...");
  EXPECT_EQ(ui->dialoge.at(0).art, "info");
  EXPECT_GT(fs::file_size(ziel.ziel), 100u);
  std::ifstream ein(ordner / "aufrufe.txt");
  std::string aufruf;
  std::getline(ein, aufruf);
  EXPECT_NE(aufruf.find("-vaapi_device /dev/dri/renderD129 "), std::string::npos) << aufruf;
  EXPECT_NE(aufruf.find(",format=p010le,hwupload -fps_mode passthrough -c:v hevc_vaapi -rc_mode CQP -qp "),
            std::string::npos)
      << aufruf;
}

// The output check after a successful run, with the real FFprobe: a complete output passes and
// the dialog says nothing more; an output the stand-in cut short (its run still ends with 0) is
// named in the success dialog.
TEST_F(Arbeiter, AusgabepruefungNachDemLauf) {
  auto ffprobe = test::echtes_werkzeug("ffprobe");
  if (!ffprobe) GTEST_SKIP() << "no real FFprobe";
  const fs::path ff = fs::path(ZIVI_STANDIN_BIN) / "ffmpeg";
  const auto e = fuer(*clips_ / "kurz.mp4", 2);
  starten(e, ff, "hevc_nvenc", ffprobe);
  bis_fertig();
  EXPECT_NE(ui->protokoll.find("\nAusgabepruefung: in Ordnung (50 Bilder, 320 x 240, hevc, yuv420p10le "),
            std::string::npos)
      << ui->protokoll;
  ASSERT_EQ(ui->dialoge.size(), 1u);
  const double mb = static_cast<double>(fs::file_size(ziel.ziel)) / 1024 / 1024;
  EXPECT_EQ(ui->dialoge[0].text,
            T("dlg_fertig_text", {{"ziel", pfad_text(ziel.ziel)}, {"b", 320}, {"h", 240}, {"mb", mb}}));

  Umgebung kurz("ZIVI_STANDIN_KURZ", "5");
  neu();
  starten(e, ff, "hevc_nvenc", ffprobe);
  bis_fertig();
  EXPECT_NE(ui->protokoll.find("\nAusgabepruefung: Abweichung - 5 Bilder statt 50"), std::string::npos)
      << ui->protokoll;
  EXPECT_EQ(ui->status.back().rfind("Fertig! ", 0), 0u);
  ASSERT_EQ(ui->dialoge.size(), 1u);
  EXPECT_EQ(ui->dialoge[0].art, "info");
  EXPECT_NE(ui->dialoge[0].text.find("\n\nWarnung - die Ausgabepruefung fand: 5 Bilder statt 50"),
            std::string::npos)
      << ui->dialoge[0].text;
}

TEST_F(Arbeiter, ZweiterStartWaehrendEinesAuftragsWirdAbgewiesen) {
  starten(fuer(*clips_ / "lang.mp4", 30));
  EXPECT_FALSE(auftrag->starten({}, [](Auftrag&) { ADD_FAILURE() << "a second worker"; }));
  auftrag->abbrechen();
  bis_fertig();
}

}  // namespace
}  // namespace zivi
