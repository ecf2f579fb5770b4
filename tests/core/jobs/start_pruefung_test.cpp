/*
 * Tests the start checks: the order in which start_ablehnung refuses a selection, the number
 * parser, the suggested output name, the same-file test under each naming rule, and
 * start_vorbereiten, which shows every dialog through a TestOberflaeche. The test surface records
 * each dialog it is asked to show in dialoge and answers from queues (datei_antworten,
 * ja_nein_antworten) filled beforehand, so a case queues its answers, runs the start and then
 * compares the recorded dialogs. The zscale probe and the AI gate are lambdas that count or flag
 * their calls, which shows whether and how often the code under test consults them.
 */
#include "jobs/start_pruefung.h"

#include <gtest/gtest.h>

#include <fstream>

#include "basis/texte.h"
#include "planning/werte.h"
#include "temp_ordner.h"
#include "test_oberflaeche.h"

namespace zivi {
namespace {

namespace fs = std::filesystem;
using plattform::NamensRegel;

// Builds an h264 source with fixed 25 fps and 10 s. With only the size given, transfer is empty
// and hdr is false, which is the plain SDR source most cases start from.
QuellInfo quelle(int b, int h, std::string transfer = "", bool hdr = false) {
  QuellDaten d;
  d.breite = b;
  d.hoehe = h;
  d.codec = "h264";
  d.fps = 25;
  d.dauer = 10;
  d.transfer = std::move(transfer);
  d.hdr = hdr;
  return QuellInfo(d);
}

// One refusal per row, and rows that pass the step they touch. `zscale` is FFmpeg's answer.
TEST(StartAblehnung, JedeRegelInIhrerReihenfolge) {
  // The selection fields hold the displayed German labels, so the cases read them from the option
  // tables by index instead of writing the texts out.
  const std::string HEVC{ENCODER[0].de}, AV1{ENCODER[1].de}, H264{ENCODER[2].de};
  const std::string FULLHD{AUFLOESUNGEN[0].de}, UHD{AUFLOESUNGEN[2].de}, K5{AUFLOESUNGEN[3].de};
  const std::string AUTO{FARBMODI[0].de}, SDR10{FARBMODI[1].de}, HDR10{FARBMODI[2].de}, SDR8{FARBMODI[3].de};
  const std::string KI{METHODEN[1].de};
  // zscale is what the probe returns when it is called. zscale_gefragt says whether the probe must
  // be called at all, which checks that the probe is consulted only where a conversion needs
  // zscale.
  struct Fall {
    const char* name;
    bool mit_video;
    QuellInfo q;
    std::string encoder, aufloesung, farbmodus, methode;
    bool zscale;
    std::string grenze, weiter;
    std::optional<Ablehnung> erwartet;
    bool zscale_gefragt;
  };
  const QuellInfo sdr = quelle(1920, 1080);
  const QuellInfo pq = quelle(1920, 1080, "smpte2084", true);
  // With H.264 at UHD this row expects no refusal, so the width limit refuses only a width above
  // 4096.
  const QuellInfo breit = quelle(4096, 1716);  // exactly 4096 wide at 4K
  const std::string M0{METHODEN[0].de};
  // The missing-video row refuses without calling the probe, so that check comes before any zscale
  // question. The two temperature rows show that a field holding only a space counts as no number,
  // while spaces around a number and a leading plus sign are accepted.
  const Fall faelle[] = {
      {"kein Video", false, sdr, HEVC, UHD, AUTO, M0, true, "83", "70", Ablehnung::kein_video, false},
      {"H.264 bei 5K", true, sdr, H264, K5, SDR8, M0, true, "83", "70", Ablehnung::encoder_4096, false},
      {"H.264 genau 4096 breit", true, breit, H264, UHD, SDR8, M0, true, "83", "70", std::nullopt, false},
      {"H.264 mit 10 Bit (automatisch)", true, sdr, H264, UHD, AUTO, M0, true, "83", "70",
       Ablehnung::encoder_10bit, false},
      {"H.264 mit 8 Bit", true, sdr, H264, FULLHD, SDR8, M0, true, "83", "70", std::nullopt, false},
      {"AV1 mit HDR10", true, sdr, AV1, UHD, HDR10, M0, true, "83", "70", Ablehnung::hdr10_hevc, false},
      {"AV1 mit erhaltenem HDR", true, pq, AV1, UHD, AUTO, M0, false, "83", "70", std::nullopt, false},
      {"HDR10 ohne zscale", true, sdr, HEVC, UHD, HDR10, M0, false, "83", "70", Ablehnung::zscale_fehlt,
       true},
      {"HDR10 mit zscale", true, sdr, HEVC, UHD, HDR10, M0, true, "83", "70", std::nullopt, true},
      {"HDR-Quelle klassisch braucht kein zscale", true, pq, HEVC, UHD, AUTO, M0, false, "83", "70",
       std::nullopt, false},
      {"HDR-Quelle mit KI braucht zscale, auch fuer 10 Bit SDR", true, pq, HEVC, UHD, SDR10, KI, false, "83",
       "70", Ablehnung::zscale_fehlt, true},
      {"Grenze ohne Zahl", true, sdr, HEVC, UHD, AUTO, M0, true, "8x", "70", Ablehnung::temperatur_keine_zahl,
       false},
      {"Fortsetzen leer", true, sdr, HEVC, UHD, AUTO, M0, true, "83", " ", Ablehnung::temperatur_keine_zahl,
       false},
      {"Zahlen mit Leerraum", true, sdr, HEVC, UHD, AUTO, M0, true, " 85 ", "+60", std::nullopt, false},
  };
  for (const auto& f : faelle) {
    StartEingaben e;
    if (f.mit_video) e.eingabe_datei = "/videos/urlaub.mov";
    e.quell_info = f.q;
    e.auswahl.encoder = f.encoder;
    e.auswahl.aufloesung = f.aufloesung;
    e.auswahl.farbmodus = f.farbmodus;
    e.auswahl.methode = f.methode;
    e.temp_grenze = f.grenze;
    e.temp_weiter = f.weiter;
    bool gefragt = false;
    // The comma operator first sets gefragt and then returns the row's answer, so each call of the
    // probe is recorded.
    auto ergebnis = start_ablehnung(e, [&] { return gefragt = true, f.zscale; });
    EXPECT_EQ(ergebnis, f.erwartet) << f.name;
    EXPECT_EQ(gefragt, f.zscale_gefragt) << f.name;
  }
}

// The number parser ignores surrounding spaces and tabs and takes a sign. It refuses empty text,
// decimals, a space inside the digits and a value that does not fit, since 99999999999 is far
// above 2147483647.
TEST(StartAblehnung, GanzzahlLesen) {
  EXPECT_EQ(ganzzahl_lesen("83"), 83);
  EXPECT_EQ(ganzzahl_lesen(" -5\t"), -5);
  EXPECT_EQ(ganzzahl_lesen(""), std::nullopt);
  EXPECT_EQ(ganzzahl_lesen("83.5"), std::nullopt);
  EXPECT_EQ(ganzzahl_lesen("8 3"), std::nullopt);
  EXPECT_EQ(ganzzahl_lesen("99999999999"), std::nullopt);
}

// Only the folder and the last extension are dropped: film.part1.mkv keeps .part1 and gets
// _upscaled_2160p.mp4. A name without an extension is kept whole.
TEST(ZielVorschlag, NameOhneLetzteEndung) {
  EXPECT_EQ(ziel_vorschlag("/a/b/urlaub.mov", 2160), fs::path("urlaub_upscaled_2160p.mp4"));
  EXPECT_EQ(ziel_vorschlag("film.part1.mkv", 2160), fs::path("film.part1_upscaled_2160p.mp4"));
  EXPECT_EQ(ziel_vorschlag("/x/ohne", 1080), fs::path("ohne_upscaled_1080p.mp4"));
}

TEST(GleicheDatei, RegelnDerPlattformen) {
  test::TempOrdner ordner;
  const fs::path quelle_pfad = ordner / "Urlaub.MP4";
  // The source must exist on disk so that the link and the paths through ".." below can point at a
  // real file.
  std::ofstream(quelle_pfad) << "x";
  // unter has to exist for a path that goes through unter/.. to reach the source.
  fs::create_directories(ordner / "unter");
  struct Fall {
    fs::path ziel;
    NamensRegel regel;
    bool gleich;
  };
  const Fall faelle[] = {
      {quelle_pfad, NamensRegel::exakt, true},
      {ordner / "unter" / ".." / "Urlaub.MP4", NamensRegel::exakt, true},
      {ordner / "urlaub.mp4", NamensRegel::exakt, false},  // another file on Linux
      {ordner / "urlaub.mp4", NamensRegel::gross_klein_egal, true},
      {ordner / "unter" / ".." / "URLAUB.mp4", NamensRegel::gross_klein_egal, true},
      {ordner / "Urlaub_upscaled_2160p.mp4", NamensRegel::gross_klein_egal, false},
      {ordner / "Urlaub_upscaled_2160p.mp4", NamensRegel::exakt, false},
  };
  // The rule is printed as a number so that a failure shows which rule was in force.
  for (const auto& f : faelle)
    EXPECT_EQ(gleiche_datei(f.ziel, quelle_pfad, f.regel), f.gleich)
        << f.ziel << " " << static_cast<int>(f.regel);

  // Two names of one file under the exact rule: a link.
  fs::create_symlink(quelle_pfad, ordner / "verweis.mp4");
  // The link has a different name from its target, so only a comparison of the files, not of the
  // names, can report it as the same file.
  EXPECT_TRUE(gleiche_datei(ordner / "verweis.mp4", quelle_pfad, NamensRegel::exakt));
  // Accented capitals fold too under the Windows rule.
  EXPECT_TRUE(gleiche_datei("/v/GR\u00dc\u00c4.mp4", "/v/gr\u00fc\u00e4.mp4", NamensRegel::gross_klein_egal));
  // The /v paths are never created. Under the exact rule these two names stay different.
  EXPECT_FALSE(gleiche_datei("/v/GR\u00dc\u00c4.mp4", "/v/gr\u00fc\u00e4.mp4", NamensRegel::exakt));
}

// SetUp sets German so that the dialog titles and texts can be compared as literals. eingaben()
// gives a 1920x1080 source inside the temp folder and leaves every other field at its default.
class StartVorbereiten : public ::testing::Test {
 protected:
  void SetUp() override { set_sprache("de"); }
  StartEingaben eingaben() {
    StartEingaben e;
    e.eingabe_datei = ordner / "urlaub.mov";
    e.quell_info = quelle(1920, 1080);
    return e;
  }
  test::TempOrdner ordner;
  test::TestOberflaeche ui;
};

// With the default selection, one queued path answers the save dialog. The job then reaches UHD
// 3840x2160 with hevc_nvenc, CQ 17 and 10-bit SDR. The .mkv the user chose is kept even though the
// dialog suggests .mp4.
TEST_F(StartVorbereiten, SpeicherdialogUndAuftrag) {
  ui.datei_antworten.push_back(ordner / "aus.mkv");
  StartEingaben e = eingaben();
  e.audio_kopieren = false;
  e.temp_schutz = false;
  e.temp_grenze = "88";
  auto bereit = start_vorbereiten(ui, e, [] { return true; });
  ASSERT_TRUE(bereit);
  ASSERT_EQ(ui.dialoge.size(), 1u);
  const auto& d = ui.dialoge[0];
  EXPECT_EQ(d.art, "speichern");
  EXPECT_EQ(d.titel, "Hochskaliertes Video speichern unter");
  ASSERT_EQ(d.typen.size(), 2u);
  EXPECT_EQ(d.typen[0].bezeichnung, "MP4-Video");
  EXPECT_EQ(d.typen[0].muster, "*.mp4");
  EXPECT_EQ(d.typen[1].bezeichnung, "Matroska-Video");
  EXPECT_EQ(d.typen[1].muster, "*.mkv");
  EXPECT_EQ(d.vorschlag, fs::path("urlaub_upscaled_2160p.mp4"));
  EXPECT_EQ(d.standard_endung, ".mp4");

  EXPECT_EQ(bereit->ziel.ziel, ordner / "aus.mkv");
  EXPECT_EQ(bereit->ziel.breite, 3840);
  EXPECT_EQ(bereit->ziel.hoehe, 2160);
  EXPECT_EQ(bereit->ziel.encoder, "hevc_nvenc");
  EXPECT_EQ(bereit->einstellungen.eingabe_datei, ordner / "urlaub.mov");
  EXPECT_EQ(bereit->einstellungen.cq, 17);
  // Automatic colour mode with an SDR source gives 10-bit SDR, as in row 0 of the decision table
  // in the colour tests.
  EXPECT_EQ(bereit->einstellungen.modus, Farbmodus::sdr10);
  EXPECT_FALSE(bereit->einstellungen.audio_kopieren);
  EXPECT_EQ(bereit->temperatur.grenze, 88);
  EXPECT_FALSE(bereit->temperatur.schutz_aktiv);
}

// Where NVENC does not work the software encoder of the codec runs, with its own limits:
// libx264 takes 5K and 10 bits; HDR10 stays refused for AV1. The job gets the software encoder,
// its colour arguments, and no CUDA decoding when CUDA is missing.
TEST_F(StartVorbereiten, SoftwareEncoderUndSeineGrenzen) {
  // nichts leaves every capability at its value-initialised default. nur_h264 switches on only
  // H.264 NVENC, so H.264 keeps its NVENC limits while the other codecs fall back to software.
  const EncoderFaehigkeiten nichts{};
  EncoderFaehigkeiten nur_h264 = nichts;
  nur_h264.h264_nvenc = true;
  struct Fall {
    const char* name;
    EncoderFaehigkeiten f;
    int encoder, aufloesung, farbmodus;
    std::optional<Ablehnung> erwartet;
    std::string encoder_name;
  };
  const Fall faelle[] = {
      {"H.264 5K, 10 Bit mit libx264", nichts, 2, 3, 0, std::nullopt, "libx264"},
      {"H.264 HDR10 mit libx264", nichts, 2, 0, 2, std::nullopt, "libx264"},
      {"H.264 5K mit NVENC", nur_h264, 2, 3, 3, Ablehnung::encoder_4096, ""},
      {"H.264 10 Bit mit NVENC", nur_h264, 2, 0, 0, Ablehnung::encoder_10bit, ""},
      {"AV1 HDR10 mit libsvtav1", nichts, 1, 2, 2, Ablehnung::hdr10_hevc, ""},
      {"AV1 10 Bit mit libsvtav1", nichts, 1, 2, 0, std::nullopt, "libsvtav1"},
      {"HEVC HDR10 mit libx265", nichts, 0, 2, 2, std::nullopt, "libx265"},
  };
  for (const auto& f : faelle) {
    StartEingaben e = eingaben();
    e.faehigkeiten = f.f;
    e.auswahl.encoder = ENCODER[f.encoder].de;
    e.auswahl.aufloesung = AUFLOESUNGEN[f.aufloesung].de;
    e.auswahl.farbmodus = FARBMODI[f.farbmodus].de;
    // Each case is first checked for refusal. A refused case stops here, and only a passing case
    // goes on to the save dialog.
    EXPECT_EQ(start_ablehnung(e, [] { return true; }), f.erwartet) << f.name;
    if (f.erwartet) continue;
    ui.datei_antworten.push_back(ordner / "aus.mp4");
    auto bereit = start_vorbereiten(ui, e, [] { return true; });
    ASSERT_TRUE(bereit) << f.name;
    EXPECT_EQ(bereit->ziel.encoder, f.encoder_name) << f.name;
    // The job's colour arguments must equal what farb_bausteine builds for the encoder that was
    // actually chosen, so the software fallback also changes the colour arguments.
    EXPECT_EQ(bereit->einstellungen.farben,
              farb_bausteine(f.encoder_name, bereit->einstellungen.modus, e.quell_info, "yuv"))
        << f.name;
    // Every case that gets this far uses nichts: the nur_h264 rows are all refused above.
    EXPECT_FALSE(bereit->einstellungen.cuda) << f.name;
  }
  // A machine with every NVIDIA path keeps the NVENC encoder and CUDA.
  ui.datei_antworten.push_back(ordner / "aus.mp4");
  auto bereit = start_vorbereiten(ui, eingaben(), [] { return true; });
  ASSERT_TRUE(bereit);
  EXPECT_EQ(bereit->ziel.encoder, "hevc_nvenc");
  EXPECT_TRUE(bereit->einstellungen.cuda);
}

// Every refusal shows its dialog alone (no save dialog) and gives nothing.
TEST_F(StartVorbereiten, AblehnungenMitIhremDialog) {
  // aendern changes the default inputs just enough to set off one refusal. art, titel and text
  // describe the one dialog that is expected.
  struct Fall {
    std::function<void(StartEingaben&)> aendern;
    std::string art, titel, text;
  };
  const Fall faelle[] = {
      {[](StartEingaben& e) { e.eingabe_datei.reset(); }, "warnung", "Kein Video",
       "Bitte zuerst ein Video auswaehlen."},
      {[](StartEingaben& e) {
         e.auswahl.encoder = ENCODER[2].de;
         e.auswahl.aufloesung = AUFLOESUNGEN[3].de;
       },
       "fehler", "Encoder-Limit", T("encoder_limit_4096")},
      {[](StartEingaben& e) { e.auswahl.encoder = ENCODER[2].de; }, "fehler", "Encoder-Limit",
       T("encoder_limit_10bit")},
      {[](StartEingaben& e) {
         e.auswahl.encoder = ENCODER[1].de;
         e.auswahl.farbmodus = FARBMODI[2].de;
       },
       "fehler", "HDR10 nur mit HEVC", T("hdr10_hevc_text")},
      {[](StartEingaben& e) { e.auswahl.farbmodus = FARBMODI[2].de; }, "fehler", "FFmpeg ohne zscale",
       T("zscale_text")},
      {[](StartEingaben& e) { e.temp_weiter = "siebzig"; }, "fehler", "Fehler", T("temp_keine_zahl")},
  };
  for (const auto& f : faelle) {
    // The same surface serves every row, so the dialogs are cleared to count one per case.
    ui.dialoge.clear();
    StartEingaben e = eingaben();
    f.aendern(e);
    // The probe answers false, so HDR10 on HEVC with the default encoder is refused for the
    // missing zscale.
    EXPECT_FALSE(start_vorbereiten(ui, e, [] { return false; }));
    ASSERT_EQ(ui.dialoge.size(), 1u) << f.titel;
    EXPECT_EQ(ui.dialoge[0].art, f.art);
    EXPECT_EQ(ui.dialoge[0].titel, f.titel);
    EXPECT_EQ(ui.dialoge[0].text, f.text);
  }
  // The test surface processed nothing, so no refusal queued any other work.
  EXPECT_EQ(ui.abarbeiten(), 0u);  // no status, no log, nothing posted
}

// The AI start: the gate first (no means the end, nothing asked), then the disk question above
// 5 GB, shown without decimals. 2048 x 1024 to Full HD with the animation model runs at factor 2,
// so each frame counts 2^24 bytes: 320 frames are exactly 5 GB.
TEST_F(StartVorbereiten, KiTorUndSpeicherfrage) {
  // Frame count check: 12.8 s at 25 fps is 320 frames, and 320 × 2^24 bytes is exactly 5 × 2^30,
  // so no question is asked. 13.824 s gives 345.6 frames, which is 345.6 / 64 = 5.4 GB; that asks
  // the question and shows "5".
  struct Fall {
    const char* name;
    bool bereit;
    double dauer;                 // at 25 fps
    std::optional<bool> antwort;  // the answer to the disk question, when it is asked
    std::string gb;
    bool gestartet;
    bool ueberlappen = false;  // two chunks' frames on the disk at once
  };
  const Fall faelle[] = {
      {"Tor sagt nein", false, 13.824, std::nullopt, "", false},
      {"genau 5 GB fragt nicht", true, 12.8, std::nullopt, "", true},
      {"5,4 GB fragt, ja", true, 13.824, true, "5", true},
      {"5,4 GB fragt, nein", true, 13.824, false, "5", false},
      // The whole video fits in one chunk: the overlap holds no second one.
      {"ganz in einem Haeppchen, ueberlappt 5 GB: fragt nicht", true, 12.8, std::nullopt, "", true, true},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    ui.dialoge.clear();
    // One save answer is queued per case. The cases that never reach the save dialog simply leave
    // it unused.
    ui.datei_antworten = {ordner / "aus.mp4"};
    ui.ja_nein_antworten.clear();
    if (f.antwort) ui.ja_nein_antworten.push_back(*f.antwort);
    StartEingaben e = eingaben();
    QuellDaten d;
    d.breite = 2048;
    d.hoehe = 1024;
    d.fps = 25;
    d.dauer = f.dauer;
    e.quell_info = QuellInfo(d);
    e.auswahl.methode = METHODEN[1].de;
    e.auswahl.ki_modell = KI_MODELLE[1].de;
    e.auswahl.aufloesung = AUFLOESUNGEN[0].de;
    e.auswahl.ueberlappen = f.ueberlappen;
    // Counts gate calls. Every case expects exactly one, including those the gate stops.
    int tor = 0;
    auto bereit = start_vorbereiten(
        ui, e, [] { return true; }, NamensRegel::exakt,
        [&] {
          ++tor;
          return f.bereit;
        });
    EXPECT_EQ(tor, 1);
    EXPECT_EQ(bereit.has_value(), f.gestartet);
    std::vector<std::string> arten;
    for (const auto& dlg : ui.dialoge) arten.push_back(dlg.art);
    std::vector<std::string> erwartet;
    if (f.antwort) erwartet.push_back("ja_nein");
    // The save dialog follows only when the gate said yes and the disk question, if it was asked,
    // was answered yes.
    if (f.bereit && f.antwort.value_or(true)) erwartet.push_back("speichern");
    EXPECT_EQ(arten, erwartet);
    if (f.antwort) {
      EXPECT_EQ(ui.dialoge[0].titel, "Speicherbedarf");
      // The exact text is checked only without overlap. The text must show the value rounded down
      // to whole GB.
      if (!f.ueberlappen) {
        EXPECT_EQ(ui.dialoge[0].text, T("speicher_text", {{"gb", 5.4}}));
      }
      EXPECT_NE(ui.dialoge[0].text.find("ca. " + f.gb + " GB Festplattenplatz"), std::string::npos);
    }
  }
  // The classic method passes no gate.
  ui.datei_antworten = {ordner / "aus.mp4"};
  // The classic method starts even though the gate would say no, because no gate call is made for
  // it.
  EXPECT_TRUE(start_vorbereiten(
      ui, eingaben(), [] { return true; }, NamensRegel::exakt, [] { return false; }));
}

// The three queued answers are used in turn by the three starts below. A source path in capitals
// counts as the source only under the case-insensitive rule, and std::nullopt stands for a
// cancelled dialog.
TEST_F(StartVorbereiten, DieQuelleAlsZielOderKeinZiel) {
  // The source typed in other letter case: the same file under the Windows rule only.
  ui.datei_antworten = {ordner / "URLAUB.MOV", ordner / "URLAUB.MOV", std::nullopt};
  EXPECT_FALSE(start_vorbereiten(
      ui, eingaben(), [] { return true; }, NamensRegel::gross_klein_egal));
  // One save dialog plus the error, and no job.
  ASSERT_EQ(ui.dialoge.size(), 2u);
  EXPECT_EQ(ui.dialoge[1].art, "fehler");
  EXPECT_EQ(ui.dialoge[1].text, "Ausgabedatei darf nicht die Eingabedatei sein.");
  // The same capital path is accepted under the exact rule and becomes the target.
  EXPECT_TRUE(start_vorbereiten(
      ui, eingaben(), [] { return true; }, NamensRegel::exakt));
  // The dialog ends without a path: nothing, and no further dialog.
  ui.dialoge.clear();
  // No rule is passed here, and the cancelled dialog ends the start with only the save dialog
  // recorded.
  EXPECT_FALSE(start_vorbereiten(ui, eingaben(), [] { return true; }));
  EXPECT_EQ(ui.dialoge.size(), 1u);
}

}  // namespace
}  // namespace zivi
