// The encoder families beside NVENC: the rule that chooses one, the commands each family gets,
// the start checks that read its row, and the test of a machine against the FFmpeg stand-in,
// which lists the families it is told to and records the arguments it is given.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "basis/plattform.h"
#include "basis/texte.h"
#include "clips.h"
#include "jobs/klassisch.h"
#include "jobs/start_pruefung.h"
#include "planning/encoder_familien.h"
#include "planning/encoder_wahl.h"
#include "planning/werte.h"
#include "temp_ordner.h"
#include "umgebung.h"

namespace zivi {
namespace {

namespace fs = std::filesystem;
using test::Umgebung;

const fs::path STANDIN = fs::path(ZIVI_STANDIN_BIN) / "ffmpeg";

std::uint32_t bits(std::initializer_list<std::string_view> namen) {
  std::uint32_t b = 0;
  for (auto name : namen)
    for (std::size_t i = 0; i < KODIERER.size(); ++i)
      if (KODIERER[i].name == name) b |= std::uint32_t{1} << i;
  return b;
}

EncoderFaehigkeiten ohne_nvenc(std::initializer_list<std::string_view> familien) {
  EncoderFaehigkeiten f;
  f.familien = bits(familien);
  return f;
}

// NVENC first, then the families in the table's order (AMF, Quick Sync, VAAPI), then software;
// each codec on its own.
TEST(EncoderWahl, NvencDannFamilieDannSoftware) {
  using G = EncoderWahl::Grund;
  struct Fall {
    const char* name;
    std::string_view nvenc;
    EncoderFaehigkeiten f;
    std::string encoder;
    G grund;
  };
  EncoderFaehigkeiten nvenc_und_vaapi = ALLES_DA;
  nvenc_und_vaapi.familien = bits({"hevc_vaapi"});
  const Fall faelle[] = {
      {"NVENC geht vor", "hevc_nvenc", nvenc_und_vaapi, "hevc_nvenc", G::nvenc},
      {"VAAPI", "hevc_nvenc", ohne_nvenc({"hevc_vaapi", "h264_vaapi"}), "hevc_vaapi", G::familie},
      {"Quick Sync vor VAAPI", "hevc_nvenc", ohne_nvenc({"hevc_vaapi", "hevc_qsv"}), "hevc_qsv", G::familie},
      {"AMF vor Quick Sync", "h264_nvenc", ohne_nvenc({"h264_qsv", "h264_amf"}), "h264_amf", G::familie},
      {"AV1 bei VAAPI", "av1_nvenc", ohne_nvenc({"av1_vaapi", "hevc_qsv"}), "av1_vaapi", G::familie},
      {"Familie ohne diesen Codec", "h264_nvenc", ohne_nvenc({"hevc_vaapi"}), "libx264", G::software},
      {"nichts", "av1_nvenc", EncoderFaehigkeiten{}, "libsvtav1", G::software},
  };
  for (const auto& f : faelle) {
    const EncoderWahl w = encoder_wahl(f.nvenc, f.f);
    EXPECT_EQ(w.encoder, f.encoder) << f.name;
    EXPECT_EQ(w.grund, f.grund) << f.name;
    EXPECT_EQ(encoder_waehlen(f.nvenc, f.f), f.encoder) << f.name;
  }
}

QuellInfo quelle(std::string transfer = "", bool hdr = false) {
  QuellDaten d;
  d.breite = 1920;
  d.hoehe = 1080;
  d.codec = "h264";
  d.fps = 25;
  d.dauer = 10;
  d.transfer = std::move(transfer);
  d.hdr = hdr;
  return QuellInfo(d);
}

std::string verbunden(const std::vector<std::string>& befehl) {
  std::string s;
  for (const auto& a : befehl) s += (s.empty() ? "" : " ") + a;
  return s;
}

// Each family's classic command for 8 bits, 10 bits, HDR10 and AV1: the device before the
// input, the upload for VAAPI, the constant-quality mode of the quality row (CQ 17), Main 10 and
// P010 where the family takes them, the HDR10 tags and bitstream filter as with NVENC.
TEST(FamilienBefehl, JedeFamilieJederFarbmodus) {
  const std::string EIN = "ff -y -hide_banner ";
  const std::string SKALIEREN = "-i /v/in.mp4 -vf scale=3840:2160:flags=lanczos";
  const std::string PQ = " -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc";
  const std::string BSF =
      " -bsf:v hevc_metadata=colour_primaries=9:transfer_characteristics=16:matrix_coefficients=9";
  const std::string HDR10_FILTER = "," + std::string(ZSCALE_SDR_ZU_PQ_YUV);
  const std::string ENDE =
      " -map 0:v:0 -map 0:a? -map_metadata 0 -map_chapters 0 -c:a copy -progress pipe:1 -nostats "
      "/v/.out.zivi-tmp.mp4";
  const std::string VAAPI = "-vaapi_device /dev/dri/renderD128 ";
  struct Fall {
    std::string encoder;
    Farbmodus modus;
    int gpu;
    std::string erwartet;
  };
  const Fall faelle[] = {
      {"hevc_vaapi", Farbmodus::sdr8, -1,
       EIN + VAAPI + SKALIEREN + ",format=nv12,hwupload -c:v hevc_vaapi -rc_mode CQP -qp 21 -tag:v hvc1" +
           ENDE},
      {"hevc_vaapi", Farbmodus::sdr10, 1,
       EIN + "-vaapi_device /dev/dri/renderD129 " + SKALIEREN +
           ",format=p010le,hwupload -c:v hevc_vaapi -rc_mode CQP -qp 21 -profile:v main10 -tag:v hvc1" +
           ENDE},
      {"hevc_vaapi", Farbmodus::hdr10, -1,
       EIN + VAAPI + SKALIEREN + HDR10_FILTER + ",hwupload -c:v hevc_vaapi -rc_mode CQP -qp 21" + PQ +
           " -profile:v main10" + BSF + " -tag:v hvc1" + ENDE},
      {"av1_vaapi", Farbmodus::sdr10, -1,
       EIN + VAAPI + SKALIEREN + ",format=p010le,hwupload -c:v av1_vaapi -rc_mode CQP -qp 88" + ENDE},
      {"h264_vaapi", Farbmodus::sdr8, -1,
       EIN + VAAPI + SKALIEREN + ",format=nv12,hwupload -c:v h264_vaapi -rc_mode CQP -qp 21" + ENDE},
      {"hevc_qsv", Farbmodus::sdr10, -1,
       EIN + SKALIEREN +
           ",format=p010le -c:v hevc_qsv -preset slower -global_quality 21 -profile:v main10 -pix_fmt p010le "
           "-tag:v hvc1" +
           ENDE},
      {"hevc_qsv", Farbmodus::hdr10, 2,
       EIN + "-qsv_device /dev/dri/renderD130 " + SKALIEREN + HDR10_FILTER +
           " -c:v hevc_qsv -preset slower -global_quality 21" + PQ + " -profile:v main10 -pix_fmt p010le" +
           BSF + " -tag:v hvc1" + ENDE},
      {"h264_qsv", Farbmodus::sdr8, -1,
       EIN + SKALIEREN + ",format=yuv420p -c:v h264_qsv -preset slower -global_quality 21" + ENDE},
      {"hevc_amf", Farbmodus::sdr10, -1,
       EIN + SKALIEREN +
           ",format=p010le -c:v hevc_amf -quality quality -rc cqp -qp_i 21 -qp_p 21 -profile:v main10 "
           "-pix_fmt "
           "p010le -tag:v hvc1" +
           ENDE},
      {"av1_amf", Farbmodus::sdr10, -1,
       EIN + SKALIEREN +
           ",format=p010le -c:v av1_amf -quality quality -rc cqp -qp_i 88 -qp_p 88 -pix_fmt p010le" + ENDE},
      {"h264_amf", Farbmodus::sdr8, -1,
       EIN + SKALIEREN + ",format=yuv420p -c:v h264_amf -quality quality -rc cqp -qp_i 21 -qp_p 21 -qp_b 21" +
           ENDE},
  };
  for (const auto& f : faelle) {
    // Every classic command keeps the source's timestamps, whichever encoder runs.
    std::string erwartet = f.erwartet;
    erwartet.insert(erwartet.find(" -c:v "), " -fps_mode passthrough");
    AuftragsEinstellungen e;
    e.eingabe_datei = "/v/in.mp4";
    e.quell_info = quelle();
    e.modus = f.modus;
    e.farben = farb_bausteine(f.encoder, f.modus, e.quell_info, "yuv");
    e.cq = 17;
    e.gpu = f.gpu;
    EXPECT_EQ(verbunden(_befehl_bauen("ff", e, {"/v/out.mp4", 3840, 2160, f.encoder}, true)), erwartet)
        << f.encoder << " " << farbmodus_text(f.modus);
  }
}

// The start checks read the row of the encoder that will run: H.264 of a family has no 10 bits
// and no 5K (its own message, which does not blame NVENC), AV1 carries no HDR10; HEVC of every
// family takes HDR10.
TEST(FamilienStart, GrenzenAusDerTabelle) {
  const std::string HEVC{ENCODER[0].de}, AV1{ENCODER[1].de}, H264{ENCODER[2].de};
  const std::string UHD{AUFLOESUNGEN[2].de}, K5{AUFLOESUNGEN[3].de};
  const std::string SDR10{FARBMODI[1].de}, HDR10{FARBMODI[2].de}, SDR8{FARBMODI[3].de};
  struct Fall {
    const char* name;
    std::string encoder, aufloesung, farbmodus;
    EncoderFaehigkeiten f;
    std::optional<Ablehnung> erwartet;
  };
  const auto vaapi = ohne_nvenc({"hevc_vaapi", "av1_vaapi", "h264_vaapi"});
  const auto qsv = ohne_nvenc({"hevc_qsv", "h264_qsv"});
  const Fall faelle[] = {
      {"H.264 VAAPI 10 Bit", H264, UHD, SDR10, vaapi, Ablehnung::familie_10bit},
      {"H.264 QSV 5K", H264, K5, SDR8, qsv, Ablehnung::familie_4096},
      {"H.264 QSV 8 Bit 4K", H264, UHD, SDR8, qsv, std::nullopt},
      {"AV1 VAAPI HDR10", AV1, UHD, HDR10, vaapi, Ablehnung::hdr10_hevc},
      {"HEVC VAAPI HDR10", HEVC, UHD, HDR10, vaapi, std::nullopt},
      {"HEVC QSV 10 Bit", HEVC, K5, SDR10, qsv, std::nullopt},
      {"H.264 ohne Familie: libx264 nimmt 10 Bit", H264, UHD, SDR10, EncoderFaehigkeiten{}, std::nullopt},
  };
  for (const auto& f : faelle) {
    StartEingaben e;
    e.eingabe_datei = fs::path("/v/in.mp4");
    e.quell_info = quelle();
    e.auswahl.encoder = f.encoder;
    e.auswahl.aufloesung = f.aufloesung;
    e.auswahl.farbmodus = f.farbmodus;
    e.faehigkeiten = f.f;
    EXPECT_EQ(start_ablehnung(e, [] { return true; }), f.erwartet) << f.name;
  }
  set_sprache("en");
  EXPECT_EQ(T("familie_limit_10bit").find("NVENC"), std::string::npos);
  set_sprache("de");
}

// The test of a machine through the stand-in: only listed encoders are tried, a listed one whose
// test encode fails is not used, and the choice falls to the next family or to software.
TEST(FamilienPruefung, StandinListetUndProbt) {
  if (!test::echtes_werkzeug("ffmpeg")) GTEST_SKIP() << "no real FFmpeg on this machine";
  test::TempOrdner ordner;
  Umgebung protokoll("ZIVI_STANDIN_PROTOKOLL", pfad_text(ordner / "aufrufe.txt"));
  Umgebung nvenc("ZIVI_STANDIN_NVENC_FEHLT", "alle");
  Umgebung cuda("ZIVI_STANDIN_CUDA_FEHLT", "1");
  Umgebung familien("ZIVI_STANDIN_FAMILIEN", "vaapi,hevc_qsv");
  Umgebung fehlt("ZIVI_STANDIN_FAMILIEN_FEHLT", "h264_vaapi,hevc_qsv");
  const EncoderFaehigkeiten f = karten_faehigkeiten_pruefen(STANDIN, echte_uhr());
  // (The Vulkan scaler's bit depends on this machine's Vulkan device.)
  EXPECT_EQ(f.familien & ~(std::uint32_t{1} << BIT_VULKAN), bits({"hevc_vaapi", "av1_vaapi"}));
  EXPECT_FALSE(f.hevc_nvenc);
  EXPECT_EQ(encoder_waehlen("hevc_nvenc", f), "hevc_vaapi");  // Quick Sync failed its test
  EXPECT_EQ(encoder_waehlen("h264_nvenc", f), "libx264");     // H.264 of VAAPI failed
  EXPECT_EQ(encoder_waehlen("av1_nvenc", f), "av1_vaapi");

  // The listing first, then one test encode per listed family encoder (none for AMF, which is
  // not listed), on the device of the first card.
  std::ifstream ein(ordner / "aufrufe.txt");
  std::stringstream alles;
  alles << ein.rdbuf();
  const std::string aufrufe = alles.str();
  EXPECT_NE(aufrufe.find("ffmpeg -hide_banner -encoders\n"), std::string::npos);
  EXPECT_NE(aufrufe.find("-vaapi_device /dev/dri/renderD128 -f lavfi -i color=c=black:s=256x256:r=25:d=0.04 "
                         "-frames:v 1 -vf format=nv12,hwupload -c:v hevc_vaapi -f null -"),
            std::string::npos);
  EXPECT_NE(aufrufe.find("-c:v hevc_qsv"), std::string::npos);
  EXPECT_EQ(aufrufe.find("_amf"), std::string::npos);
  EXPECT_EQ(aufrufe.find("h264_qsv"), std::string::npos);
}

}  // namespace
}  // namespace zivi
