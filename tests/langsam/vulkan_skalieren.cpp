// The classic job's Vulkan scaler with the real FFmpeg: libplacebo on Mesa's software Vulkan
// device (lavapipe) against the CPU path, frame by frame within a PSNR tolerance, to Full HD and
// to 4K, for an SDR source and for an HDR10 source that becomes SDR (tone-mapped on the card,
// against the CPU tone mapping the program uses elsewhere). The clips are tiny: lavapipe runs on
// the processor. Skipped where FFmpeg has no libplacebo or no Vulkan device works.
#include <gtest/gtest.h>

#include <charconv>

#include "basis/plattform.h"
#include "clips.h"
#include "jobs/klassisch.h"
#include "planning/encoder_familien.h"
#include "temp_ordner.h"
#include "tools/erfassung.h"
#include "tools/ffmpeg_lauf.h"

namespace zivi {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto FRIST = 600s;

Erfassung laufen(const std::vector<std::string>& befehl) {
  return ausfuehren_und_erfassen(befehl, echte_uhr(), FRIST);
}

// The mean PSNR of the luma plane of `a` against `b` (same size), from FFmpeg's psnr filter.
double psnr_y(const fs::path& ffmpeg, const fs::path& a, const fs::path& b) {
  const Erfassung e =
      laufen({pfad_text(ffmpeg), "-hide_banner", "-i", pfad_text(a), "-i", pfad_text(b), "-lavfi",
              "[0:v]format=yuv420p[a];[1:v]format=yuv420p[b];[a][b]psnr", "-f", "null", "-"});
  const std::string& text = e.fehler;
  const auto pos = text.find(" y:");
  if (pos == std::string::npos) return -1;
  const std::string_view rest = std::string_view(text).substr(pos + 3);
  if (rest.starts_with("inf")) return 100;
  double wert = -1;
  std::from_chars(rest.data(), rest.data() + rest.size(), wert);
  return wert;
}

class VulkanSkalieren : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ffmpeg_ = test::echtes_werkzeug("ffmpeg");
    ffprobe_ = test::echtes_werkzeug("ffprobe");
    if (!ffmpeg_ || !ffprobe_) return;
    const ZusatzTest probe = vulkan_test(*ffmpeg_);
    const Erfassung e = laufen(probe.befehl);
    vulkan_da_ = e.exitstatus == 0;
    if (!vulkan_da_) return;
    ordner_ = new test::TempOrdner;
    test::ClipArt sdr = test::ClipArt().mit_dauer(0.08);
    sdr.breite = 64;
    sdr.hoehe = 36;
    test::clip_machen(*ordner_ / "sdr.mkv", sdr);
    // The same picture tagged as PAL television (BT.601): it keeps its tags and its values.
    const Erfassung pal =
        laufen({pfad_text(*ffmpeg_), "-hide_banner", "-v", "error", "-i", pfad_text(*ordner_ / "sdr.mkv"),
                "-c:v", "libx264", "-crf", "10", "-color_primaries", "bt470bg", "-color_trc", "bt709",
                "-colorspace", "bt470bg", pfad_text(*ordner_ / "pal.mkv")});
    ASSERT_EQ(pal.exitstatus, 0) << pal.fehler;
    // An HDR10 source: PQ and BT.2020 in 10 bits.
    const Erfassung hdr = laufen({pfad_text(*ffmpeg_),
                                  "-hide_banner",
                                  "-v",
                                  "error",
                                  "-f",
                                  "lavfi",
                                  "-i",
                                  "testsrc2=s=64x36:r=25:d=0.08",
                                  "-vf",
                                  "format=yuv420p10le",
                                  "-c:v",
                                  "libx265",
                                  "-preset",
                                  "ultrafast",
                                  "-x265-params",
                                  "log-level=error",
                                  "-color_primaries",
                                  "bt2020",
                                  "-color_trc",
                                  "smpte2084",
                                  "-colorspace",
                                  "bt2020nc",
                                  pfad_text(*ordner_ / "hdr.mkv")});
    ASSERT_EQ(hdr.exitstatus, 0) << hdr.fehler;
  }
  static void TearDownTestSuite() {
    delete ordner_;
    ordner_ = nullptr;
  }
  void SetUp() override {
    if (!ffmpeg_ || !ffprobe_) GTEST_SKIP() << "no real FFmpeg";
    if (!vulkan_da_) GTEST_SKIP() << "no libplacebo on a Vulkan device here";
  }

  static std::optional<fs::path> ffmpeg_, ffprobe_;
  static bool vulkan_da_;
  static test::TempOrdner* ordner_;
};
std::optional<fs::path> VulkanSkalieren::ffmpeg_, VulkanSkalieren::ffprobe_;
bool VulkanSkalieren::vulkan_da_ = false;
test::TempOrdner* VulkanSkalieren::ordner_ = nullptr;

TEST_F(VulkanSkalieren, WieDieCpuInnerhalbDerToleranz) {
  struct Fall {
    const char* name;
    const char* quelle;
    bool hdr;
    int breite, hoehe;
    double mindestens;   // dB
    const char* matrix;  // of the source and of both outputs, as the probe reads it
    const char* primaer;
  };
  const Fall faelle[] = {
      // Measured here: about 34 dB for SDR (a 30-fold enlargement of a sharp test pattern, EWA
      // against separable Lanczos; a source without colour tags converted from BT.601 to BT.709
      // gave 24 dB), 25 dB for HDR10 to SDR (libplacebo's tone mapping against zscale's);
      // unrelated frames give about 10 dB.
      {"Full HD, SDR ohne Farbangaben", "sdr.mkv", false, 1920, 1080, 30, "", ""},
      {"4K, SDR ohne Farbangaben", "sdr.mkv", false, 3840, 2160, 30, "", ""},
      {"Full HD, SDR als BT.601", "pal.mkv", false, 1920, 1080, 30, "bt470bg", "bt470bg"},
      {"Full HD, HDR10 zu SDR", "hdr.mkv", true, 1920, 1080, 20, nullptr, nullptr},
      {"4K, HDR10 zu SDR", "hdr.mkv", true, 3840, 2160, 20, nullptr, nullptr},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    QuellDaten d;
    d.breite = 64;
    d.hoehe = 36;
    d.dauer = 0.08;
    d.hdr = f.hdr;
    d.transfer = f.hdr ? "smpte2084" : f.matrix && *f.matrix ? "bt709" : "";
    if (f.matrix) {
      d.matrix = f.matrix;
      d.primaer = f.primaer;
    }
    AuftragsEinstellungen e;
    e.eingabe_datei = *ordner_ / f.quelle;
    e.quell_info = QuellInfo(d);
    e.modus = Farbmodus::sdr8;
    e.farben = farb_bausteine("libx264", e.modus, e.quell_info, "yuv");
    e.cq = 14;
    e.audio_kopieren = false;
    e.cuda = false;
    e.vulkan = true;
    const fs::path gpu_aus = *ordner_ / (std::to_string(f.breite) + (f.hdr ? "_hdr" : "_sdr") + "_gpu.mkv");
    const auto befehl = _befehl_bauen(*ffmpeg_, e, {gpu_aus, f.breite, f.hoehe, "libx264"}, true);
    ASSERT_NE(befehl_zeile(befehl).find("libplacebo="), std::string::npos);
    const Erfassung gpu = laufen(befehl);
    ASSERT_EQ(gpu.exitstatus, 0) << gpu.fehler;

    // The CPU path: the classic command without the card; for the HDR source, the CPU tone
    // mapping before it.
    const fs::path cpu_aus = *ordner_ / (std::to_string(f.breite) + (f.hdr ? "_hdr" : "_sdr") + "_cpu.mkv");
    std::vector<std::string> cpu_befehl =
        _befehl_bauen(*ffmpeg_, e, {cpu_aus, f.breite, f.hoehe, "libx264"}, false);
    if (f.hdr)
      for (std::size_t i = 0; i + 1 < cpu_befehl.size(); ++i)
        if (cpu_befehl[i] == "-vf")
          cpu_befehl[i + 1] = std::string(ZSCALE_HDR_ZU_SDR) + "," + cpu_befehl[i + 1];
    const Erfassung cpu = laufen(cpu_befehl);
    ASSERT_EQ(cpu.exitstatus, 0) << cpu.fehler;

    // The temporary names the commands wrote.
    const double psnr = psnr_y(*ffmpeg_, AuftragsZiel{gpu_aus, 0, 0, ""}.schreib_datei(),
                               AuftragsZiel{cpu_aus, 0, 0, ""}.schreib_datei());
    EXPECT_GE(psnr, f.mindestens);
    std::printf("%s: PSNR Y %.2f dB\n", f.name, psnr);
    if (f.matrix) {
      // The card leaves the tags as the processor does.
      for (const fs::path& aus : {gpu_aus, cpu_aus}) {
        const Erfassung tags = laufen({pfad_text(*ffprobe_), "-v", "error", "-show_entries",
                                       "stream=color_space,color_primaries", "-of", "default=nw=1",
                                       pfad_text(AuftragsZiel{aus, 0, 0, ""}.schreib_datei())});
        const std::string erwartet = std::string(*f.matrix ? "color_space=" : "color_space=unknown") +
                                     f.matrix + "\ncolor_primaries=" + (*f.primaer ? f.primaer : "unknown") +
                                     "\n";
        EXPECT_EQ(tags.ausgabe, erwartet) << aus;
      }
    }
  }
}

}  // namespace
}  // namespace zivi
