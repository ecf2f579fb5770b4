// The seven choice lists of the settings panel, their values and default rows, and the fixed
// filter and bitstream texts that go into FFmpeg command lines.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace zivi {

// Every row: its canonical key (the German label) and its English label.
struct Aufloesung {
  // de is the row's key as well as its German label, so no two rows of a list may share it.
  std::string_view de, en;
  // Target size in pixels; the label repeats these numbers, so the two are kept in step by hand.
  int breite, hoehe;
};
struct Methode {
  std::string_view de, en;
};
struct KiModell {
  std::string_view de, en;
  std::string_view modell;  // the name handed to Real-ESRGAN with "-n"
  std::array<int, 3> faktoren_daten;
  int faktoren_anzahl;
  // Views only the used entries: animevideov3's {2,3,4} with count 3 gives 2, 3 and 4; x4plus's
  // {4,0,0} with count 1 gives only 4. A count above 3 would reach past the array.
  std::span<const int> faktoren() const {
    return {faktoren_daten.data(), static_cast<std::size_t>(faktoren_anzahl)};
  }
};
struct EncoderZeile {
  std::string_view de, en;
  std::string_view encoder;  // the FFmpeg encoder after "-c:v"
};
struct QualitaetZeile {
  std::string_view de, en;
  int cq;  // the number after "-cq"; lower is better
};
struct Zeile {
  std::string_view de, en;
};

inline constexpr std::array<Aufloesung, 4> AUFLOESUNGEN{{
    {"Full HD (1920 x 1080)", "Full HD (1920 x 1080)", 1920, 1080},
    {"2.5K / QHD (2560 x 1440)", "2.5K / QHD (2560 x 1440)", 2560, 1440},
    {"4K / UHD (3840 x 2160)", "4K / UHD (3840 x 2160)", 3840, 2160},
    {"5K (5120 x 2880) - Maximum", "5K (5120 x 2880) - Maximum", 5120, 2880},
}};
// Index into AUFLOESUNGEN, as each *_STANDARD is an index into its list: row 2, 4K / UHD.
inline constexpr int AUFLOESUNG_STANDARD = 2;

inline constexpr std::array<Methode, 2> METHODEN{{
    {"Klassisch - Lanczos (sehr schnell)", "Classic - Lanczos (very fast)"},
    {"KI - Real-ESRGAN (langsam, beste Qualitaet)", "AI - Real-ESRGAN (slow, best quality)"},
}};
inline constexpr int METHODE_STANDARD = 0;
// Row 1 of METHODEN, the Real-ESRGAN one; the default row 0 is Lanczos.
inline constexpr int METHODE_KI = 1;

// Both x4plus models scale only by 4; animevideov3 offers 2, 3 or 4.
inline constexpr std::array<KiModell, 3> KI_MODELLE{{
    {"Fotos / Realfilm (realesrgan-x4plus)",
     "Photos / real film (realesrgan-x4plus)",
     "realesrgan-x4plus",
     {4, 0, 0},
     1},
    {"Anime / Zeichentrick Video (realesr-animevideov3)",
     "Anime / cartoon video (realesr-animevideov3)",
     "realesr-animevideov3",
     {2, 3, 4},
     3},
    {"Anime Standbilder (realesrgan-x4plus-anime)",
     "Anime stills (realesrgan-x4plus-anime)",
     "realesrgan-x4plus-anime",
     {4, 0, 0},
     1},
}};
inline constexpr int KI_MODELL_STANDARD = 0;

// Every row is an NVENC hardware encoder; the RTX and 4K notes in the labels are advice only,
// nothing here enforces them.
inline constexpr std::array<EncoderZeile, 3> ENCODER{{
    {"HEVC / H.265 (empfohlen)", "HEVC / H.265 (recommended)", "hevc_nvenc"},
    {"AV1 (beste Kompression, RTX 40/50)", "AV1 (best compression, RTX 40/50)", "av1_nvenc"},
    {"H.264 (max. 4K, beste Kompatibilitaet)", "H.264 (max. 4K, best compatibility)", "h264_nvenc"},
}};
inline constexpr int ENCODER_STANDARD = 0;

// Best quality first: CQ rises 14, 17, 20, 24, 28, and each label repeats its number.
inline constexpr std::array<QualitaetZeile, 5> QUALITAET{{
    {"Maximum (CQ 14, grosse Datei)", "Maximum (CQ 14, large file)", 14},
    {"Sehr hoch (CQ 17)", "Very high (CQ 17)", 17},
    {"Hoch (CQ 20)", "High (CQ 20)", 20},
    {"Mittel (CQ 24)", "Medium (CQ 24)", 24},
    {"Kompakt (CQ 28)", "Compact (CQ 28)", 28},
}};
inline constexpr int QUALITAET_STANDARD = 1;

// Rows are not in the order of the modes: 8-bit SDR is the last row.
inline constexpr std::array<Zeile, 4> FARBMODI{{
    {"Automatisch (empfohlen)", "Automatic (recommended)"},
    {"10 Bit SDR (feine Verlaeufe, kein Banding)", "10-bit SDR (fine gradients, no banding)"},
    {"HDR10 erzeugen (PQ - fuer 4K-HDR-Displays)", "Create HDR10 (PQ - for 4K HDR displays)"},
    {"8 Bit SDR (wie v1, maximale Kompatibilitaet)", "8-bit SDR (like v1, maximum compatibility)"},
}};
inline constexpr int FARBMODUS_STANDARD = 0;

inline constexpr std::array<Zeile, 5> VORVERARBEITUNG{{
    {"Automatisch (Deinterlacing bei Bedarf)", "Automatic (deinterlacing if needed)"},
    {"Aus", "Off"},
    {"Leicht - Deblock + sanftes Entrauschen", "Light - deblock + gentle denoise"},
    {"Mittel - sichtbar verrauschte/verpixelte Quelle", "Medium - visibly noisy/blocky source"},
    {"Stark - stark gestoerte Quelle (VHS, alte Rips)", "Strong - heavily degraded source (VHS, old rips)"},
}};
// Row 0, the same row as VV_AUTO.
inline constexpr int VORVERARBEITUNG_STANDARD = 0;
// Rows of the preprocessing list that the planning treats apart.
inline constexpr std::size_t VV_AUTO = 0, VV_AUS = 1;

// ---- Filter and bitstream texts -------------------------------------------------------------

struct DeblockStufe {
  // deblock_denoise compares exactly, so callers pass these lowercase words, not the
  // VORVERARBEITUNG labels.
  std::string_view staerke;  // "leicht", "mittel", "stark"
  std::string_view filter;
};
// Each filter deblocks in 8-pixel blocks, then denoises with hqdn3d; weak versus strong deblocking
// and rising hqdn3d values set the three strengths apart.
inline constexpr std::array<DeblockStufe, 3> DEBLOCK_DENOISE{{
    {"leicht", "deblock=filter=weak:block=8,hqdn3d=1.5:1.5:3:3"},
    {"mittel", "deblock=filter=strong:block=8,hqdn3d=3:2:4:4"},
    {"stark", "deblock=filter=strong:block=8,hqdn3d=6:4:8:6"},
}};
// The filter of one strength; empty for an unknown strength.
constexpr std::string_view deblock_denoise(std::string_view staerke) {
  // Linear, case-sensitive search: "Leicht" finds nothing, while "leicht" gives the weak filter.
  for (const auto& s : DEBLOCK_DENOISE)
    if (s.staerke == staerke) return s.filter;
  return {};
}

// send_frame keeps one output frame per input frame, so the frame rate stays; deint=all treats
// every frame, not just those flagged as interlaced.
inline constexpr std::string_view DEINTERLACE = "bwdif=mode=send_frame:parity=auto:deint=all";
// Contrast-adaptive sharpening at strength 0.35 on cas's 0-to-1 scale.
inline constexpr std::string_view CAS_SCHAERFEN = "cas=0.35";
// SDR BT.709 to HDR10: linearise with npl=203, work in 32-bit float planar RGB, then convert to
// BT.2020 primaries and the PQ curve, dithering into 10-bit p010le.
inline constexpr std::string_view ZSCALE_SDR_ZU_PQ_RGB =
    "zscale=tin=bt709:t=linear:npl=203,format=gbrpf32le,"
    "zscale=pin=bt709:p=bt2020:t=smpte2084:m=bt2020nc:r=tv:npl=203:d=error_diffusion,format=p010le";
// For YUV input: this chain also names the source matrix and limited range (min, rin), which the
// RGB chain leaves out.
inline constexpr std::string_view ZSCALE_SDR_ZU_PQ_YUV =
    "zscale=tin=bt709:min=bt709:rin=tv:t=linear:npl=203,format=gbrpf32le,"
    "zscale=pin=bt709:p=bt2020:t=smpte2084:m=bt2020nc:r=tv:npl=203:d=error_diffusion,format=p010le";
inline constexpr std::string_view ZSCALE_HDR_ZU_SDR =
    "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap=hable:desat=0,"
    "zscale=t=bt709:m=bt709:r=tv,format=rgb24";
// Rewrites the colour fields in an HEVC stream's headers without re-encoding, so it applies only
// to HEVC output.
inline constexpr std::string_view BSF_HEVC_HDR10 =
    "hevc_metadata=colour_primaries=9:transfer_characteristics=16:matrix_coefficients=9";

// ---- Further constants -------------------------------------------------------------------------

inline constexpr int MAX_BREITE_5K = 5120;
// Matches the 5K row of AUFLOESUNGEN; change both together.
inline constexpr int MAX_HOEHE_5K = 2880;

// The open dialog's file patterns.
struct VideoFormate {
  std::string_view videos;
  std::string_view alle;
};
inline constexpr VideoFormate VIDEO_FORMATE{
    "*.mp4 *.mkv *.avi *.mov *.wmv *.flv *.webm *.m4v *.mpg *.mpeg *.ts *.m2ts *.vob *.3gp", "*.*"};

}  // namespace zivi
