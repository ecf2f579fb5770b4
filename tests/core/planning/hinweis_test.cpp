/*
 * Checks the hint text that hinweis_berechnen builds from a selection, a source record, the
 * Real-ESRGAN state and, optionally, the encoder test's answer, and the provisioning line that
 * _realesrgan_hinweis gives alone. The language is global state set with set_sprache and read at
 * the time of each call, so every check sets it first and the fixture puts it back to German
 * afterwards. Small builders make the Real-ESRGAN states and change a selection's encoder,
 * preprocessing and sharpening by row number. The expected texts also fix the order of the lines:
 * output, AI line, provisioning, preprocessing, then the warnings.
 */
#include "planning/hinweis.h"

#include <gtest/gtest.h>

#include "basis/optionen.h"
#include "basis/texte.h"
#include "planung_hilfe.h"
#include "tools/quell_probe.h"

namespace zivi {
namespace {

using namespace testhilfe;

// Every test leaves the language German, as the program starts.
class Hinweiszeile : public ::testing::Test {
 protected:
  // set_sprache changes process-wide state; without this reset a test that ends in English would
  // change the language of the German expectations in the next test.
  void TearDown() override { set_sprache("de"); }

  // Sets the language before computing, so one call gives the text in exactly that language; the
  // language stays set afterwards, which TearDown or the caller undoes.
  static std::string text_in(const char* sprache, const Auswahl& a, const QuellInfo& q,
                             const RealesrganStand& s) {
    set_sprache(sprache);
    return hinweis_berechnen(a, q, s).text;
  }
};

// Real-ESRGAN found and set up: in the expected texts this state adds no provisioning line.
RealesrganStand vorhanden() {
  RealesrganStand s;
  s.realesrgan = "/opt/zivi/realesrgan/realesrgan-ncnn-vulkan";
  s.REALESRGAN_SETUP_OK = true;
  return s;
}
// Real-ESRGAN not found. setup_ok picks between "downloaded automatically" and "folder missing";
// laeuft marks a running download; a non-empty status is a stored text that, per the cases below,
// replaces the line as it stands.
RealesrganStand fehlt(bool setup_ok, bool laeuft = false, std::string status = "") {
  RealesrganStand s;
  s.REALESRGAN_SETUP_OK = setup_ok;
  s.realesrgan_download_laeuft = laeuft;
  s.realesrgan_dl_status = std::move(status);
  return s;
}

// Works on a copy; the rows are stored by their German label, since that label is the key the
// selection holds.
Auswahl mit(Auswahl a, int encoder = ENCODER_STANDARD, int vorverarbeitung = VORVERARBEITUNG_STANDARD,
            bool schaerfen = false) {
  a.encoder = ENCODER[encoder].de;
  a.vorverarbeitung = VORVERARBEITUNG[vorverarbeitung].de;
  a.nachschaerfen = schaerfen;
  return a;
}

// Row numbers in the ENCODER and VORVERARBEITUNG lists; the expectations show VV_AUS as no
// deinterlacing and VV_STARK as deinterlacing, deblock and denoise.
constexpr int AV1 = 1, H264 = 2, VV_AUS = 1, VV_STARK = 4;

// A running download without status shows the generic download text whatever setup_ok is; a stored
// status wins over both the language and a stopped download; only then does setup_ok choose
// between the two missing lines.
TEST_F(Hinweiszeile, ProvisionierungsZeileInVierZustaenden) {
  struct Fall {
    RealesrganStand stand;
    const char *de, *en;
  };
  const Fall faelle[] = {
      {fehlt(true, true), "Real-ESRGAN wird heruntergeladen ...", "Downloading Real-ESRGAN ..."},
      {fehlt(false, true), "Real-ESRGAN wird heruntergeladen ...", "Downloading Real-ESRGAN ..."},
      // A stored status text is shown as it was made, in its own language.
      {fehlt(true, true, "Real-ESRGAN: Lade herunter (42 %)"), "Real-ESRGAN: Lade herunter (42 %)",
       "Real-ESRGAN: Lade herunter (42 %)"},
      {fehlt(true, false, "Real-ESRGAN: Download fehlgeschlagen"), "Real-ESRGAN: Download fehlgeschlagen",
       "Real-ESRGAN: Download fehlgeschlagen"},
      {fehlt(true), "Real-ESRGAN fehlt - wird bei Start/Vorschau automatisch geladen.",
       "Real-ESRGAN missing - downloaded automatically on start/preview."},
      {fehlt(false), "Real-ESRGAN nicht gefunden (Ordner 'realesrgan' fehlt)!",
       "Real-ESRGAN not found (folder 'realesrgan' missing)!"},
  };
  // Each state is checked in both languages, switching before each call because the text is chosen
  // when the function runs.
  for (const auto& f : faelle) {
    set_sprache("de");
    EXPECT_EQ(_realesrgan_hinweis(f.stand), f.de);
    set_sprache("en");
    EXPECT_EQ(_realesrgan_hinweis(f.stand), f.en);
  }
}

// Without a video the text is empty unless the AI method meets a missing Real-ESRGAN;
// ki_modelle_nutzbar follows the method, not whether Real-ESRGAN is there.
TEST_F(Hinweiszeile, OhneVideo) {
  const Auswahl klassisch = auswahl(UHD_4K, false), ki = auswahl(UHD_4K, true);
  Hinweis h = hinweis_berechnen(klassisch, QuellInfo{}, fehlt(true));
  EXPECT_EQ(h.text, "");
  EXPECT_FALSE(h.ki_modelle_nutzbar);
  h = hinweis_berechnen(ki, QuellInfo{}, vorhanden());
  EXPECT_EQ(h.text, "");
  EXPECT_TRUE(h.ki_modelle_nutzbar);
  // The line is the provisioning line alone; a record of width 0 counts as no video.
  for (const QuellInfo& q : {QuellInfo{}, quelle(0, 1080)}) {
    // A missing Real-ESRGAN is reported even with no video, so the user learns of it before
    // choosing a file.
    h = hinweis_berechnen(ki, q, fehlt(true));
    EXPECT_EQ(h.text, "Real-ESRGAN fehlt - wird bei Start/Vorschau automatisch geladen.");
    EXPECT_TRUE(h.ki_modelle_nutzbar);
    EXPECT_EQ(text_in("en", ki, q, fehlt(false)), "Real-ESRGAN not found (folder 'realesrgan' missing)!");
    // text_in left the language English; back to German so the next record's German expectation
    // holds.
    set_sprache("de");
  }
}

TEST_F(Hinweiszeile, FaelleInBeidenSprachen) {
  struct Fall {
    const char* name;
    Auswahl auswahl;
    QuellInfo quelle;
    RealesrganStand stand;
    const char *de, *en;
  };
  // Sizes follow the height: 720 x 576 to a 2160 target scales by 3.75, so 2700 x 2160; a source
  // as large as the target or larger adds the size note.
  const Fall faelle[] = {
      {"SDR-Quelle, Vorgaben", auswahl(UHD_4K, false), quelle(1920, 1080), fehlt(true),
       "Ausgabe: 3840 x 2160 Pixel  |  Farbe: 10 Bit SDR",
       "Output: 3840 x 2160 pixels  |  Color: 10-bit SDR"},
      {"8 Bit gewaehlt",
       [] {
         // FARBMODI row 3 is the mode the expectation shows as 8 Bit SDR.
         Auswahl a = auswahl(FULL_HD, false);
         a.farbmodus = FARBMODI[3].de;
         return a;
       }(),
       quelle(1280, 720), vorhanden(), "Ausgabe: 1920 x 1080 Pixel  |  Farbe: 8 Bit SDR",
       "Output: 1920 x 1080 pixels  |  Color: 8-bit SDR"},
      {"gleich gross", auswahl(UHD_4K, false), quelle(3840, 2160), vorhanden(),
       "Ausgabe: 3840 x 2160 Pixel  |  Farbe: 10 Bit SDR\nAchtung: Quelle ist bereits gleich gross oder "
       "groesser.",
       "Output: 3840 x 2160 pixels  |  Color: 10-bit SDR\nNote: source is already the same size or larger."},
      {"groesser, verkleinert", auswahl(FULL_HD, false), quelle(3840, 2160), vorhanden(),
       "Ausgabe: 1920 x 1080 Pixel  |  Farbe: 10 Bit SDR\nAchtung: Quelle ist bereits gleich gross oder "
       "groesser.",
       "Output: 1920 x 1080 pixels  |  Color: 10-bit SDR\nNote: source is already the same size or larger."},
      {"HDR klassisch", auswahl(UHD_4K, false), hdr_quelle(1920, 1080, "arib-std-b67"), vorhanden(),
       "Ausgabe: 3840 x 2160 Pixel  |  Farbe: HDR erhalten  |  Quelle ist HDR (arib-std-b67)",
       "Output: 3840 x 2160 pixels  |  Color: HDR preserved  |  Source is HDR (arib-std-b67)"},
      // 11.976 shows as 12.0, with a point in German as well.
      {"HDR mit KI", auswahl(UHD_4K, true),
       [] {
         // 600 s at 25 fps, the same source as the first row of the size table: 11.976 GB and 228
         // frames per chunk.
         Quelle q = masse(1920, 1080, 600, 25);
         q.hdr = true;
         q.transfer = "smpte2084";
         return q.info();
       }(),
       vorhanden(),
       "Ausgabe: 3840 x 2160 Pixel  |  Farbe: HDR10 (PQ)  |  Quelle ist HDR (smpte2084)"
       "\nKI-Faktor: x4  |  Temp-Speicherbedarf: ca. 12.0 GB (haeppchenweise, 228 Bilder je Haeppchen)"
       "  |  HDR wird fuer die KI tonegemappt, Ausgabe siehe Farbmodus",
       "Output: 3840 x 2160 pixels  |  Color: HDR10 (PQ)  |  Source is HDR (smpte2084)"
       "\nAI factor: x4  |  Temp storage: approx. 12.0 GB (in chunks, 228 frames per chunk)"
       "  |  HDR is tone-mapped for the AI; output per color mode"},
      {"kurze Quelle mit KI", auswahl(K5, true, ANIMEVIDEO), quelle(640, 480, 2, 25), vorhanden(),
       "Ausgabe: 2560 x 1920 Pixel  |  Farbe: 10 Bit SDR"
       "\nKI-Faktor: x4  |  Temp-Speicherbedarf: ca. 0.4 GB (haeppchenweise, 1542 Bilder je Haeppchen)",
       "Output: 2560 x 1920 pixels  |  Color: 10-bit SDR"
       "\nAI factor: x4  |  Temp storage: approx. 0.4 GB (in chunks, 1542 frames per chunk)"},
      {"interlaced, automatisch", auswahl(UHD_4K, false), interlaced_quelle(720, 576), vorhanden(),
       "Ausgabe: 2700 x 2160 Pixel  |  Farbe: 10 Bit SDR\nVorverarbeitung: Deinterlacing",
       "Output: 2700 x 2160 pixels  |  Color: 10-bit SDR\nPreprocessing: Deinterlacing"},
      {"interlaced, aus", mit(auswahl(UHD_4K, false), ENCODER_STANDARD, VV_AUS), interlaced_quelle(720, 576),
       vorhanden(),
       "Ausgabe: 2700 x 2160 Pixel  |  Farbe: 10 Bit SDR"
       "\nAchtung: Quelle ist interlaced - ohne Vorverarbeitung bleiben Kammartefakte stehen!",
       "Output: 2700 x 2160 pixels  |  Color: 10-bit SDR"
       "\nNote: source is interlaced - without preprocessing, comb artifacts remain!"},
      {"nur Schaerfen", mit(auswahl(UHD_4K, false), ENCODER_STANDARD, VV_AUS, true), quelle(1920, 1080),
       vorhanden(), "Ausgabe: 3840 x 2160 Pixel  |  Farbe: 10 Bit SDR\nVorverarbeitung: Nachschaerfen (CAS)",
       "Output: 3840 x 2160 pixels  |  Color: 10-bit SDR\nPreprocessing: Sharpen (CAS)"},
      {"stark, interlaced, Schaerfen", mit(auswahl(UHD_4K, false), ENCODER_STANDARD, VV_STARK, true),
       interlaced_quelle(1920, 1080), vorhanden(),
       "Ausgabe: 3840 x 2160 Pixel  |  Farbe: 10 Bit SDR"
       "\nVorverarbeitung: Deinterlacing, Deblock + Entrauschen, Nachschaerfen (CAS)",
       "Output: 3840 x 2160 pixels  |  Color: 10-bit SDR"
       "\nPreprocessing: Deinterlacing, Deblock + denoise, Sharpen (CAS)"},
      {"H.264 ueber 4K", mit(auswahl(K5, false), H264), quelle(2560, 1440), vorhanden(),
       "Ausgabe: 5120 x 2880 Pixel  |  Farbe: 10 Bit SDR\nH.264 unterstuetzt maximal 4K! Bitte HEVC oder AV1 "
       "waehlen.",
       "Output: 5120 x 2880 pixels  |  Color: 10-bit SDR\nH.264 supports 4K at most! Please choose HEVC or "
       "AV1."},
      {"H.264 mit 4K", mit(auswahl(UHD_4K, false), H264), quelle(2560, 1440), vorhanden(),
       "Ausgabe: 3840 x 2160 Pixel  |  Farbe: 10 Bit SDR",
       "Output: 3840 x 2160 pixels  |  Color: 10-bit SDR"},
      // An output exactly 4096 wide is still within what H.264 takes.
      {"H.264 genau 4096", mit(auswahl(K5, false), H264), quelle(2048, 1440), vorhanden(),
       "Ausgabe: 4096 x 2880 Pixel  |  Farbe: 10 Bit SDR",
       "Output: 4096 x 2880 pixels  |  Color: 10-bit SDR"},
      // Everything at once, in the order of the lines: output with HDR note, AI line with
      // tone-mapping note, provisioning, preprocessing, then the three warnings.
      {"alles", mit(auswahl(K5, true), H264, VV_AUS, true),
       [] {
         // Built to trip every line: 5120 x 2880 is already the K5 size, H.264 is asked for above
         // 4K, the source is interlaced with preprocessing off, and sharpening still lists itself
         // as preprocessing.
         Quelle q = masse(5120, 2880, 60, 25);
         q.hdr = true;
         q.transfer = "arib-std-b67";
         q.interlaced = true;
         return q.info();
       }(),
       fehlt(true, true, "Real-ESRGAN: Lade herunter (5 %)"),
       "Ausgabe: 5120 x 2880 Pixel  |  Farbe: HDR10 (PQ)  |  Quelle ist HDR (arib-std-b67)"
       "\nKI-Faktor: x4  |  Temp-Speicherbedarf: ca. 12.0 GB (haeppchenweise, 32 Bilder je Haeppchen)"
       "  |  HDR wird fuer die KI tonegemappt, Ausgabe siehe Farbmodus"
       "\nReal-ESRGAN: Lade herunter (5 %)"
       "\nVorverarbeitung: Nachschaerfen (CAS)"
       "\nAchtung: Quelle ist interlaced - ohne Vorverarbeitung bleiben Kammartefakte stehen!"
       "\nAchtung: Quelle ist bereits gleich gross oder groesser."
       "\nH.264 unterstuetzt maximal 4K! Bitte HEVC oder AV1 waehlen.",
       "Output: 5120 x 2880 pixels  |  Color: HDR10 (PQ)  |  Source is HDR (arib-std-b67)"
       "\nAI factor: x4  |  Temp storage: approx. 12.0 GB (in chunks, 32 frames per chunk)"
       "  |  HDR is tone-mapped for the AI; output per color mode"
       "\nReal-ESRGAN: Lade herunter (5 %)"
       "\nPreprocessing: Sharpen (CAS)"
       "\nNote: source is interlaced - without preprocessing, comb artifacts remain!"
       "\nNote: source is already the same size or larger."
       "\nH.264 supports 4K at most! Please choose HEVC or AV1."},
  };
  // The case name goes with each failure, since the same loop checks every case.
  for (const auto& f : faelle) {
    EXPECT_EQ(text_in("de", f.auswahl, f.quelle, f.stand), f.de) << f.name;
    EXPECT_EQ(text_in("en", f.auswahl, f.quelle, f.stand), f.en) << f.name;
  }
}

// With the AI method and a missing Real-ESRGAN the provisioning line follows the AI line rather
// than standing alone.
TEST_F(Hinweiszeile, KiOhneRealesrganHaengtDieProvisionierungsZeileAn) {
  Hinweis h = hinweis_berechnen(auswahl(UHD_4K, true), quelle(1920, 1080, 600, 25), fehlt(false));
  EXPECT_EQ(h.text,
            "Ausgabe: 3840 x 2160 Pixel  |  Farbe: 10 Bit SDR"
            "\nKI-Faktor: x4  |  Temp-Speicherbedarf: ca. 12.0 GB (haeppchenweise, 228 Bilder je Haeppchen)"
            "\nReal-ESRGAN nicht gefunden (Ordner 'realesrgan' fehlt)!");
  EXPECT_TRUE(h.ki_modelle_nutzbar);
  // The classic method shows nothing of the provisioning.
  h = hinweis_berechnen(auswahl(UHD_4K, false), quelle(1920, 1080, 600, 25), fehlt(false));
  EXPECT_EQ(h.text, "Ausgabe: 3840 x 2160 Pixel  |  Farbe: 10 Bit SDR");
  EXPECT_FALSE(h.ki_modelle_nutzbar);
}

// Probe answers with numbers that fit no video never reach the hint: no "nan", no "inf" and
// no negative disk need, however the probe answer was made.
TEST_F(Hinweiszeile, FremdeZahlenDerProbeErreichenDieZeileNicht) {
  // A NaN rate, a negative duration and an infinite rate, each read through quell_info_aus_json as
  // a real probe answer would be.
  const std::string antworten[] = {
      R"({"streams": [{"codec_type": "video", "width": 1920, "height": 1080, "avg_frame_rate": "nan/1"}], "format": {"duration": "60"}})",
      R"({"streams": [{"codec_type": "video", "width": 1920, "height": 1080, "avg_frame_rate": "25/1"}], "format": {"duration": "-600"}})",
      R"({"streams": [{"codec_type": "video", "width": 1920, "height": 1080, "avg_frame_rate": "inf/1"}], "format": {"duration": "60"}})",
  };
  for (const auto& a : antworten) {
    std::string text = text_in("de", auswahl(UHD_4K, true), quell_info_aus_json(a), vorhanden());
    // "nan" and "inf" are the forms such doubles take when printed; "ca. -" would be a negative
    // disk estimate.
    EXPECT_EQ(text.find("nan"), std::string::npos) << text;
    EXPECT_EQ(text.find("inf"), std::string::npos) << text;
    EXPECT_EQ(text.find("ca. -"), std::string::npos) << text;
  }
}

// With the encoder test's answer: a codec whose NVENC does not work is encoded in software, and
// the line says so in both languages; the H.264 4K warning belongs to NVENC alone.
TEST_F(Hinweiszeile, SoftwareEncodingWoNvencFehlt) {
  // A copy of ALLES_DA with only AV1 NVENC off, so H.264 and HEVC keep their NVENC.
  EncoderFaehigkeiten ohne_av1 = ALLES_DA;
  ohne_av1.av1_nvenc = false;
  // Value-initialised capabilities; the cases treat it as no NVENC for any codec.
  const EncoderFaehigkeiten nichts{};
  struct Fall {
    const char* name;
    Auswahl auswahl;
    // nullopt stands for an encoder test whose answer has not come yet; the case with it expects
    // no software line.
    std::optional<EncoderFaehigkeiten> f;
    std::string de, en;
  };
  const std::string de_aus = "Ausgabe: 5120 x 2880 Pixel  |  Farbe: 10 Bit SDR";
  const std::string en_aus = "Output: 5120 x 2880 pixels  |  Color: 10-bit SDR";
  // Without NVENC the line names the software encoder of the chosen codec; H.264 at 5K warns about
  // 4K only when its NVENC is present, so ohne_av1, which keeps H.264 NVENC, brings the warning
  // back.
  const Fall faelle[] = {
      {"HEVC mit NVENC", auswahl(K5, false), ALLES_DA, de_aus, en_aus},
      {"HEVC, Test noch offen", auswahl(K5, false), std::nullopt, de_aus, en_aus},
      {"HEVC ohne NVENC", auswahl(K5, false), nichts,
       de_aus + "\nKein NVENC fuer diesen Codec auf diesem Rechner: Software-Encoding mit libx265 (deutlich "
                "langsamer).",
       en_aus + "\nNo NVENC for this codec on this machine: software encoding with libx265 (much slower)."},
      {"AV1 ohne AV1-NVENC", mit(auswahl(K5, false), AV1), ohne_av1,
       de_aus +
           "\nKein NVENC fuer diesen Codec auf diesem Rechner: Software-Encoding mit libsvtav1 (deutlich "
           "langsamer).",
       en_aus + "\nNo NVENC for this codec on this machine: software encoding with libsvtav1 (much slower)."},
      {"H.264 5K mit libx264: keine 4K-Warnung", mit(auswahl(K5, false), H264), nichts,
       de_aus + "\nKein NVENC fuer diesen Codec auf diesem Rechner: Software-Encoding mit libx264 (deutlich "
                "langsamer).",
       en_aus + "\nNo NVENC for this codec on this machine: software encoding with libx264 (much slower)."},
      {"H.264 5K mit NVENC: die Warnung", mit(auswahl(K5, false), H264), ohne_av1,
       de_aus + "\nH.264 unterstuetzt maximal 4K! Bitte HEVC oder AV1 waehlen.",
       en_aus + "\nH.264 supports 4K at most! Please choose HEVC or AV1."},
  };
  // One source for all cases: 2560 x 1440 to K5 is a factor of two, 5120 x 2880, as de_aus and
  // en_aus say.
  for (const auto& f : faelle) {
    set_sprache("de");
    EXPECT_EQ(hinweis_berechnen(f.auswahl, quelle(2560, 1440), vorhanden(), f.f).text, f.de) << f.name;
    set_sprache("en");
    EXPECT_EQ(hinweis_berechnen(f.auswahl, quelle(2560, 1440), vorhanden(), f.f).text, f.en) << f.name;
  }
}

}  // namespace
}  // namespace zivi
