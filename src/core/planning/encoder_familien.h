// The video encoders the program can drive, as one table: each row names an FFmpeg encoder, its
// family (NVENC, AMF, Quick Sync, VAAPI, software), its codec and what it can write. Finding,
// choosing, the quality scale, bit depth, HDR10 and the device arguments all read this table;
// no job asks for a vendor.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/encoder_pruefung.h"

namespace zivi {

enum class Familie : std::uint8_t { nvenc, amf, qsv, vaapi, software };
enum class Codec : std::uint8_t { hevc, av1, h264 };

struct KodiererZeile {
  std::string_view name;  // the FFmpeg encoder after "-c:v"
  Familie familie;
  Codec codec;
  bool zehn_bit;       // writes 10 bits (Main 10, P010)
  bool hdr10;          // carries the HDR10 signalling
  int hoechste_kante;  // the largest width or height it takes; 0: no limit below 5K
};

// In the order of preference within a codec: NVENC, then the hardware families, then software.
// AMF is found in Windows builds of FFmpeg, VAAPI in Linux builds; Quick Sync in both.
inline constexpr std::array<KodiererZeile, 14> KODIERER{{
    {"hevc_nvenc", Familie::nvenc, Codec::hevc, true, true, 0},
    {"av1_nvenc", Familie::nvenc, Codec::av1, true, false, 0},
    {"h264_nvenc", Familie::nvenc, Codec::h264, false, false, 4096},
    {"hevc_amf", Familie::amf, Codec::hevc, true, true, 0},
    {"av1_amf", Familie::amf, Codec::av1, true, false, 0},
    {"h264_amf", Familie::amf, Codec::h264, false, false, 4096},
    {"hevc_qsv", Familie::qsv, Codec::hevc, true, true, 0},
    {"h264_qsv", Familie::qsv, Codec::h264, false, false, 4096},
    {"hevc_vaapi", Familie::vaapi, Codec::hevc, true, true, 0},
    {"av1_vaapi", Familie::vaapi, Codec::av1, true, false, 0},
    {"h264_vaapi", Familie::vaapi, Codec::h264, false, false, 4096},
    {"libx265", Familie::software, Codec::hevc, true, true, 0},
    {"libsvtav1", Familie::software, Codec::av1, true, false, 0},
    {"libx264", Familie::software, Codec::h264, true, true, 0},
}};

// The row of `encoder`; nothing for a name the table does not hold.
const KodiererZeile* kodierer_zeile(std::string_view encoder);

// The family's name as the hint line and the log show it: "NVENC", "AMF", "Quick Sync",
// "VAAPI", "Software".
std::string_view familien_name(Familie familie);

// Whether `encoder` runs on a graphics card (any family but software).
bool ist_hardware_encoder(std::string_view encoder);

// The encoder a job with the chosen NVENC encoder `nvenc` runs, and why: NVENC where it works;
// else the first hardware family of the same codec whose test passed (`f.familien`, one bit per
// row of the table);
// else the codec's software encoder.
struct EncoderWahl {
  std::string encoder;
  enum class Grund : std::uint8_t { nvenc, familie, software } grund = Grund::nvenc;
};
EncoderWahl encoder_wahl(std::string_view nvenc, const EncoderFaehigkeiten& f);

// ---- Scaling families: CUDA (scale_cuda, NVIDIA), libplacebo on any Vulkan card, the CPU.

enum class Skalierer : std::uint8_t { cuda, vulkan, cpu };

// The bit of EncoderFaehigkeiten::familien that says FFmpeg's libplacebo filter runs on a Vulkan
// device of this machine (beside the rows of KODIERER).
inline constexpr unsigned BIT_VULKAN = 31;
static_assert(KODIERER.size() < BIT_VULKAN);

// The scaler of a classic job that may use the card (no CPU-only filter in its chain): CUDA
// where CUDA decoding works and the encoder is NVENC, as it always was; else libplacebo where a
// Vulkan device works and the encoder takes frames from system memory (VAAPI uploads to a
// device of its own, so with it the CPU scales); else the CPU.
Skalierer skalierer_waehlen(bool cuda, bool vulkan, std::string_view encoder);

// The device arguments of the Vulkan scaler on card `karte` (-1: the first device).
std::vector<std::string> vulkan_geraet_argumente(int karte);

// The Vulkan scaling chain: upload, libplacebo to `breite` x `hoehe` with an EWA Lanczos filter
// into `format`, download. `sdr_aus_hdr` tone-maps an HDR source to BT.709 SDR on the card.
//
// A source without colour tags is read by libplacebo as its size suggests (BT.601 for a small
// frame, BT.709 for a large one) and converted between the two guesses, where the scalers on the
// processor and in CUDA keep the values as they are. With `ohne_angaben` (an SDR source that
// lacks its matrix, primaries or transfer) the frames are tagged BT.709 on their way through
// the card, so that libplacebo keeps the values too, and leave it without tags, as they came.
struct FehlendeFarbangaben {
  bool matrix = false, primaer = false, transfer = false;
  bool irgendeine() const { return matrix || primaer || transfer; }
};
std::string libplacebo_kette(int breite, int hoehe, std::string_view format, bool sdr_aus_hdr,
                             FehlendeFarbangaben ohne_angaben = {});

// The test that libplacebo runs on card `karte`'s Vulkan device: one small frame scaled. A
// software device (lavapipe) does not count: on it the CPU path is faster.
ZusatzTest vulkan_test(const std::filesystem::path& ffmpeg, int karte = -1);

// The log line that names the encoder a job runs and why, where it is not NVENC: NVENC does not
// work and the family's test passed, or nothing on the card passed. Empty for NVENC, whose jobs
// log as they always did.
std::string encoder_protokoll(std::string_view encoder);

// The one-frame test encodes of the hardware families beside NVENC, for
// `encoder_faehigkeiten_pruefen`: one per row, in the table's order, on the card's device; and
// the Vulkan scaler's test.
std::vector<ZusatzTest> familien_tests(const std::filesystem::path& ffmpeg, int karte = -1);

// The whole test of a machine: NVENC and CUDA, and the families' tests on card `karte`.
EncoderFaehigkeiten karten_faehigkeiten_pruefen(const std::optional<std::filesystem::path>& ffmpeg, Uhr& uhr,
                                                int karte = -1);

// Arguments before the input that give the encoder its device: "-vaapi_device NODE" for VAAPI,
// "-qsv_device D" for Quick Sync when a card is chosen (`karte` >= 0); nothing for the others.
std::vector<std::string> geraet_argumente(std::string_view encoder, int karte);

// The end of the filter chain for the encoder: VAAPI takes its frames in the card's memory
// (",hwupload" after an NV12 or P010 format), every other encoder takes them as they are.
std::string filter_ende(std::string_view encoder, std::string vf_zusatz);

// The rate control for the quality value `cq` of the quality list, in the family's own
// constant-quality mode (README, "Without an NVIDIA card"):
//
//   cq (NVENC)   VAAPI CQP qp   QSV ICQ global_quality   AMF CQP qp_i/qp_p   AV1 (VAAPI, AMF)
//      14            18                18                      18                  72
//      17            21                21                      21                  88
//      20            24                24                      24                 104
//      24            27                27                      27                 124
//      28            30                30                      30                 144
//
// A value between rows takes the next row of lower quality. Empty for NVENC and the software
// encoders (their arguments are `encoder_argumente`'s own).
std::vector<std::string> familien_qualitaet(std::string_view encoder, int cq);

// The pixel format for 10 bits that a hardware family takes from system memory: "-pix_fmt
// p010le" for Quick Sync and AMF. Empty for the others (VAAPI's frames are on the card already;
// NVENC and the software encoders have their own).
std::vector<std::string> familien_zehn_bit(std::string_view encoder);

}  // namespace zivi
