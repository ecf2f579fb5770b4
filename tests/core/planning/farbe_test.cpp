/*
 * Tests the colour planning: the decision table that turns the chosen colour mode, the source's
 * HDR flag and the AI method into an effective Farbmodus; farb_bausteine, which gives for each
 * encoder, mode and source kind a filter suffix, colour arguments and a bitstream filter; and the
 * preprocessing filter list built from the chosen row and interlacing. Sources come from the
 * planung_hilfe helpers, and a default QuellInfo stands for a source about which nothing is known.
 */
#include "planning/farbe.h"

#include <gtest/gtest.h>

#include "basis/optionen.h"
#include "planung_hilfe.h"

namespace zivi {
namespace {

using namespace testhilfe;
using Liste = std::vector<std::string>;

// Fixes the size at 3840x2160 so that the HDR rows below need only the transfer. Calls with three
// arguments go to the testhilfe helper.
QuellInfo hdr_quelle(const std::string& transfer) { return testhilfe::hdr_quelle(3840, 2160, transfer); }

// zeile indexes FARBMODI. Rows 1, 2 and 3 force 10-bit SDR, HDR10 and 8-bit SDR whatever the
// source. Row 0 gives 10-bit SDR for an SDR or unknown source. For an HDR source it keeps HDR with
// the classic method and converts to HDR10 with AI.
TEST(Farbmodus, Entscheidungstabelle) {
  struct Fall {
    int zeile;
    std::optional<bool> hdr;  // nothing: empty record
    bool ki;
    Farbmodus erwartet;
  };
  const Fall faelle[] = {
      {3, true, false, Farbmodus::sdr8},          {3, false, true, Farbmodus::sdr8},
      {1, true, false, Farbmodus::sdr10},         {1, std::nullopt, true, Farbmodus::sdr10},
      {2, false, false, Farbmodus::hdr10},        {2, true, true, Farbmodus::hdr10},
      {0, false, false, Farbmodus::sdr10},        {0, false, true, Farbmodus::sdr10},
      {0, std::nullopt, false, Farbmodus::sdr10}, {0, std::nullopt, true, Farbmodus::sdr10},
      {0, true, false, Farbmodus::hdr_erhalt},    {0, true, true, Farbmodus::hdr10},
  };
  for (const auto& f : faelle) {
    Auswahl a = auswahl(UHD_4K, f.ki);
    a.farbmodus = FARBMODI[f.zeile].de;
    // Without a value the source is an empty record, which the table treats like SDR.
    QuellInfo q = f.hdr ? testhilfe::hdr_quelle(1920, 1080, *f.hdr ? "smpte2084" : "") : QuellInfo{};
    EXPECT_EQ(farbmodus_effektiv(a, q), f.erwartet) << "zeile " << f.zeile << " ki " << f.ki;
  }
  Auswahl unbekannt;
  unbekannt.farbmodus = "Automatic (recommended)";  // not a key: counts as row 0
  // An HLG source under the unknown label falls back to row 0 and keeps its HDR with the classic
  // method.
  EXPECT_EQ(farbmodus_effektiv(unbekannt, hdr_quelle("arib-std-b67")), Farbmodus::hdr_erhalt);
  EXPECT_EQ(farbmodus_text(Farbmodus::hdr_erhalt), "hdr_erhalt");
  EXPECT_EQ(farbmodus_text(Farbmodus::sdr8), "sdr8");
}

// Read down the rows: 8-bit SDR only adds yuv420p. 10-bit SDR adds p010le, and of the NVENC
// encoders only HEVC gets the main10 profile. HDR10 adds the SDR-to-PQ zscale chain and PQ tags,
// with main10 and the bitstream filter for HEVC only. Kept HDR takes its tags from the source's
// transfer.
TEST(FarbBausteine, Tabelle) {
  const std::string pq_yuv = "," + std::string(ZSCALE_SDR_ZU_PQ_YUV);
  const std::string pq_rgb = "," + std::string(ZSCALE_SDR_ZU_PQ_RGB);
  const Liste bsf = {"-bsf:v", std::string(BSF_HEVC_HDR10)};
  const Liste tags_pq = {"-color_primaries", "bt2020", "-color_trc", "smpte2084", "-colorspace", "bt2020nc"};
  const Liste tags_hlg = {"-color_primaries", "bt2020",      "-color_trc",
                          "arib-std-b67",     "-colorspace", "bt2020nc"};
  // These helpers append at the end because the lists are compared in order: tags first, then the
  // profile, then -pix_fmt last.
  auto mit_main10 = [](Liste l) {
    l.insert(l.end(), {"-profile:v", "main10"});
    return l;
  };
  auto mit_high10 = [](Liste l) {
    l.insert(l.end(), {"-profile:v", "high10"});
    return l;
  };
  auto mit_pix = [](Liste l) {
    l.insert(l.end(), {"-pix_fmt", "yuv420p10le"});
    return l;
  };
  struct Fall {
    const char* encoder;
    Farbmodus modus;
    QuellInfo quelle;
    const char* art;
    FarbBausteine erwartet;
  };
  const QuellInfo sdr = quelle(1920, 1080);
  // The HDR10 row with an empty source record gives the same PQ chain and tags, so HDR10 does not
  // depend on what is known about the source.
  const Fall faelle[] = {
      {"hevc_nvenc", Farbmodus::sdr8, sdr, "yuv", {",format=yuv420p", {}, {}}},
      {"av1_nvenc", Farbmodus::sdr8, sdr, "rgb", {",format=yuv420p", {}, {}}},
      {"h264_nvenc", Farbmodus::sdr8, sdr, "yuv", {",format=yuv420p", {}, {}}},
      {"hevc_nvenc", Farbmodus::sdr10, sdr, "yuv", {",format=p010le", {"-profile:v", "main10"}, {}}},
      {"av1_nvenc", Farbmodus::sdr10, sdr, "yuv", {",format=p010le", {}, {}}},
      {"h264_nvenc", Farbmodus::sdr10, sdr, "rgb", {",format=p010le", {}, {}}},
      {"hevc_nvenc", Farbmodus::hdr10, sdr, "yuv", {pq_yuv, mit_main10(tags_pq), bsf}},
      {"hevc_nvenc", Farbmodus::hdr10, sdr, "rgb", {pq_rgb, mit_main10(tags_pq), bsf}},
      {"av1_nvenc", Farbmodus::hdr10, sdr, "yuv", {pq_yuv, tags_pq, {}}},
      {"h264_nvenc", Farbmodus::hdr10, QuellInfo{}, "rgb", {pq_rgb, tags_pq, {}}},
      // Kept HDR: the source's own transfer; only PQ on HEVC gets the bitstream filter.
      {"hevc_nvenc",
       Farbmodus::hdr_erhalt,
       hdr_quelle("smpte2084"),
       "yuv",
       {",format=p010le", mit_main10(tags_pq), bsf}},
      {"hevc_nvenc",
       Farbmodus::hdr_erhalt,
       hdr_quelle("arib-std-b67"),
       "yuv",
       {",format=p010le", mit_main10(tags_hlg), {}}},
      {"av1_nvenc", Farbmodus::hdr_erhalt, hdr_quelle("smpte2084"), "yuv", {",format=p010le", tags_pq, {}}},
      {"av1_nvenc",
       Farbmodus::hdr_erhalt,
       hdr_quelle("arib-std-b67"),
       "yuv",
       {",format=p010le", tags_hlg, {}}},
      // No transfer known: PQ is assumed.
      {"hevc_nvenc",
       Farbmodus::hdr_erhalt,
       hdr_quelle(""),
       "yuv",
       {",format=p010le", mit_main10(tags_pq), bsf}},
      {"hevc_nvenc", Farbmodus::hdr_erhalt, QuellInfo{}, "yuv", {",format=p010le", mit_main10(tags_pq), bsf}},
      // The software encoders: the same tags and bitstream filter as NVENC of their codec, the
      // 10-bit profile of their codec (High 10 for H.264) and the planar 10-bit format they take.
      {"libx265", Farbmodus::sdr8, sdr, "yuv", {",format=yuv420p", {}, {}}},
      {"libx264", Farbmodus::sdr8, sdr, "yuv", {",format=yuv420p", {}, {}}},
      {"libx265", Farbmodus::sdr10, sdr, "yuv", {",format=p010le", mit_pix(mit_main10({})), {}}},
      {"libx264", Farbmodus::sdr10, sdr, "yuv", {",format=p010le", mit_pix({"-profile:v", "high10"}), {}}},
      {"libsvtav1", Farbmodus::sdr10, sdr, "rgb", {",format=p010le", mit_pix({}), {}}},
      {"libx265", Farbmodus::hdr10, sdr, "yuv", {pq_yuv, mit_pix(mit_main10(tags_pq)), bsf}},
      {"libx264", Farbmodus::hdr10, sdr, "yuv", {pq_yuv, mit_pix(mit_high10(tags_pq)), {}}},
      {"libx265",
       Farbmodus::hdr_erhalt,
       hdr_quelle("smpte2084"),
       "yuv",
       {",format=p010le", mit_pix(mit_main10(tags_pq)), bsf}},
      {"libx265",
       Farbmodus::hdr_erhalt,
       hdr_quelle("arib-std-b67"),
       "yuv",
       {",format=p010le", mit_pix(mit_main10(tags_hlg)), {}}},
      {"libsvtav1",
       Farbmodus::hdr_erhalt,
       hdr_quelle("smpte2084"),
       "yuv",
       {",format=p010le", mit_pix(tags_pq), {}}},
  };
  for (const auto& f : faelle) {
    FarbBausteine b = farb_bausteine(f.encoder, f.modus, f.quelle, f.art);
    // Names the encoder, mode and kind so that a failing row can be found among rows that
    // otherwise look alike.
    SCOPED_TRACE(std::string(f.encoder) + " " + std::string(farbmodus_text(f.modus)) + " " + f.art);
    EXPECT_EQ(b.vf_zusatz, f.erwartet.vf_zusatz);
    EXPECT_EQ(b.farb_args, f.erwartet.farb_args);
    EXPECT_EQ(b.bsf, f.erwartet.bsf);
  }
  // "yuv" is the default source kind.
  EXPECT_EQ(farb_bausteine("hevc_nvenc", Farbmodus::hdr10, sdr),
            farb_bausteine("hevc_nvenc", Farbmodus::hdr10, sdr, "yuv"));
}

// Only the first zscale step depends on the source kind: for yuv it also states the bt709 matrix
// and the tv range of the input, and rgb leaves both out. Everything from the first ",format="
// onward is shared.
TEST(FarbBausteine, PqSuffixeUnterscheidenSichNurImErstenSchritt) {
  const QuellInfo q = quelle(1920, 1080);
  std::string rgb = farb_bausteine("hevc_nvenc", Farbmodus::hdr10, q, "rgb").vf_zusatz;
  std::string yuv = farb_bausteine("hevc_nvenc", Farbmodus::hdr10, q, "yuv").vf_zusatz;
  auto erster = [](const std::string& s) { return s.substr(0, s.find(",format=")); };
  auto rest = [](const std::string& s) { return s.substr(s.find(",format=")); };
  EXPECT_EQ(erster(rgb), ",zscale=tin=bt709:t=linear:npl=203");
  EXPECT_EQ(erster(yuv), ",zscale=tin=bt709:min=bt709:rin=tv:t=linear:npl=203");
  EXPECT_EQ(rest(rgb), rest(yuv));
}

// zeile indexes VORVERARBEITUNG. Row 1 never filters, even when the source is interlaced. Row 0
// only deinterlaces, and only a source known to be interlaced. Rows 2 to 4 add deblock and hqdn3d
// at rising strength, with the deinterlace filter placed first when it is needed.
TEST(Vorverarbeitung, Tabelle) {
  const std::string di(DEINTERLACE);
  struct Fall {
    int zeile;
    std::optional<bool> interlaced;  // nothing: empty record
    Liste erwartet;
  };
  const Fall faelle[] = {
      {1, false, {}},
      {1, true, {}},
      {0, false, {}},
      {0, std::nullopt, {}},
      {0, true, {di}},
      {2, false, {"deblock=filter=weak:block=8,hqdn3d=1.5:1.5:3:3"}},
      {2, true, {di, "deblock=filter=weak:block=8,hqdn3d=1.5:1.5:3:3"}},
      {3, false, {"deblock=filter=strong:block=8,hqdn3d=3:2:4:4"}},
      {3, true, {di, "deblock=filter=strong:block=8,hqdn3d=3:2:4:4"}},
      {4, std::nullopt, {"deblock=filter=strong:block=8,hqdn3d=6:4:8:6"}},
      {4, true, {di, "deblock=filter=strong:block=8,hqdn3d=6:4:8:6"}},
  };
  for (const auto& f : faelle) {
    Auswahl a;
    a.vorverarbeitung = VORVERARBEITUNG[f.zeile].de;
    // An empty record counts as not interlaced: row 4 without a value gives no deinterlace step.
    QuellInfo q = f.interlaced ? interlaced_quelle(720, 576, *f.interlaced) : QuellInfo{};
    EXPECT_EQ(vorverarbeitung_filter(a, q), f.erwartet) << "zeile " << f.zeile;
  }
}

}  // namespace
}  // namespace zivi
