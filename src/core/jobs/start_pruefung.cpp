/*
 * Checks whether a job may start, shows the reason when it may not, and assembles the ready job.
 * start_ablehnung runs its checks in a fixed order and returns the first refusal.
 * start_vorbereiten shows that refusal, then handles the AI readiness and memory questions and
 * opens the save dialog with a proposed name. It refuses an output equal to the input, and only
 * then fills the target, the settings and the temperature guard. gleiche_datei compares normalised
 * absolute paths, folding letter case where names ignore it and otherwise asking the file system.
 */
#include "jobs/start_pruefung.h"

#include <system_error>

#include "basis/texte.h"
#include "planning/encoder_familien.h"
#include "planning/encoder_wahl.h"
#include "planning/farbe.h"
#include "planning/groesse.h"
#include "planning/werte.h"

namespace zivi {

namespace fs = std::filesystem;

std::optional<Ablehnung> start_ablehnung(const StartEingaben& e,
                                         const std::function<bool()>& zscale_verfuegbar) {
  // A missing or empty input is refused before anything else, which lets start_vorbereiten
  // dereference eingabe_datei afterwards.
  if (!e.eingabe_datei || e.eingabe_datei->empty()) return Ablehnung::kein_video;
  // The limits of the encoder that will run, from its row of the table: H.264's 4096 pixels and
  // 8 bits are the hardware encoders'; libx264 takes 5K and 10 bits. HDR10 is tagged through the
  // HEVC bitstream and is refused for AV1.
  const std::string encoder = encoder_waehlen(encoder_wert(e.auswahl.encoder), e.faehigkeiten);
  const KodiererZeile* zeile = kodierer_zeile(encoder);
  const auto [breite, hoehe] = ziel_groesse(e.auswahl, e.quell_info);
  // Without a table row, or with a hoechste_kante of 0, no size limit is checked. Either side
  // above the limit refuses, e.g. a 5120×2880 output against a limit of 4096.
  if (zeile && zeile->hoechste_kante > 0 && (breite > zeile->hoechste_kante || hoehe > zeile->hoechste_kante))
    return zeile->familie == Familie::nvenc ? Ablehnung::encoder_4096 : Ablehnung::familie_4096;
  const Farbmodus modus = farbmodus_effektiv(e.auswahl, e.quell_info);
  // Every mode other than 8-bit SDR needs an encoder whose row allows ten bits.
  if (modus != Farbmodus::sdr8 && zeile && !zeile->zehn_bit)
    return zeile->familie == Familie::nvenc ? Ablehnung::encoder_10bit : Ablehnung::familie_10bit;
  if (modus == Farbmodus::hdr10 && zeile && !zeile->hdr10) return Ablehnung::hdr10_hevc;
  const bool quelle_hdr = e.quell_info.vollstaendig() && e.quell_info->hdr;
  // zscale is needed for HDR10 output, and for an AI method on a source whose complete probe says
  // HDR. The availability callback is only called in those cases.
  const bool zscale_noetig = modus == Farbmodus::hdr10 || (ist_ki_methode(e.auswahl) && quelle_hdr);
  if (zscale_noetig && !zscale_verfuegbar()) return Ablehnung::zscale_fehlt;
  // Both temperature fields must parse as integers, because start_vorbereiten dereferences the
  // parsed values without checking again.
  if (!ganzzahl_lesen(e.temp_grenze) || !ganzzahl_lesen(e.temp_weiter))
    return Ablehnung::temperatur_keine_zahl;
  return std::nullopt;
}

void ablehnung_zeigen(Oberflaeche& ui, Ablehnung ablehnung) {
  switch (ablehnung) {
    case Ablehnung::kein_video:
      ui.warnung_dialog(T("kein_video_titel"), T("kein_video_text"));
      break;
    case Ablehnung::encoder_4096:
      ui.fehler_dialog(T("encoder_limit_titel"), T("encoder_limit_4096"));
      break;
    case Ablehnung::encoder_10bit:
      ui.fehler_dialog(T("encoder_limit_titel"), T("encoder_limit_10bit"));
      break;
    case Ablehnung::familie_4096:
      ui.fehler_dialog(T("encoder_limit_titel"), T("familie_limit_4096"));
      break;
    case Ablehnung::familie_10bit:
      ui.fehler_dialog(T("encoder_limit_titel"), T("familie_limit_10bit"));
      break;
    case Ablehnung::hdr10_hevc:
      ui.fehler_dialog(T("hdr10_hevc_titel"), T("hdr10_hevc_text"));
      break;
    case Ablehnung::zscale_fehlt:
      ui.fehler_dialog(T("zscale_titel"), T("zscale_text"));
      break;
    case Ablehnung::temperatur_keine_zahl:
      ui.fehler_dialog(T("fehler_titel"), T("temp_keine_zahl"));
      break;
    case Ablehnung::gleiche_datei:
      ui.fehler_dialog(T("fehler_titel"), T("fehler_gleiche_datei"));
      break;
  }
}

fs::path ziel_vorschlag(const fs::path& eingabe_datei, int hoehe) {
  fs::path name = eingabe_datei.filename().stem();
  name += "_upscaled_" + std::to_string(hoehe) + "p.mp4";
  return name;
}

namespace {

// Letter case folded as Windows compares file names: ASCII and the Latin-1 letters (the
// common accented ones); other characters stay as they are.
std::string gefaltet(const std::string& utf8) {
  std::string aus;
  aus.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c >= 'A' && c <= 'Z') {
      // ASCII capitals become lowercase by adding 32.
      aus += static_cast<char>(c + 32);
    } else if (c == 0xC3 && i + 1 < utf8.size()) {
      // U+00C0 to U+00DE are the capitals of U+00E0 to U+00FE, except U+00D7 (multiplication).
      auto d = static_cast<unsigned char>(utf8[i + 1]);
      // Worked: "Ä" is C3 84 and becomes C3 A4 ("ä"); C3 97 ("×") stays as it is.
      if (d >= 0x80 && d <= 0x9E && d != 0x97) d = static_cast<unsigned char>(d + 0x20);
      aus += static_cast<char>(c);
      aus += static_cast<char>(d);
      // The second byte is consumed here so it is never read again as a lead byte.
      ++i;
    } else {
      aus += static_cast<char>(c);
    }
  }
  return aus;
}

fs::path normalisiert(const fs::path& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  // When no absolute form can be built, the path as given is normalised instead, so the comparison
  // still runs.
  if (ec) abs = p;
  return abs.lexically_normal();
}

// The path in UTF-8 with "/" between its parts, whatever the platform writes.
std::string generisch(const fs::path& p) {
  const std::u8string u8 = p.generic_u8string();
  // The char8_t bytes are copied unchanged into a std::string for the byte-wise folding.
  return std::string(u8.begin(), u8.end());
}

}  // namespace

bool gleiche_datei(const fs::path& ziel, const fs::path& eingabe_datei, plattform::NamensRegel regel) {
  const fs::path a = normalisiert(ziel);
  const fs::path b = normalisiert(eingabe_datei);
  if (regel == plattform::NamensRegel::gross_klein_egal)
    return gefaltet(generisch(a)) == gefaltet(generisch(b));
  if (a == b) return true;
  std::error_code ec;
  // fs::equivalent catches two spellings of one existing file, such as through a link. An error,
  // for example a target not yet created, counts as different.
  return fs::equivalent(a, b, ec) && !ec;
}

std::optional<StartBereit> start_vorbereiten(Oberflaeche& ui, const StartEingaben& e,
                                             const std::function<bool()>& zscale_verfuegbar,
                                             plattform::NamensRegel regel,
                                             const std::function<bool()>& ki_bereit) {
  if (auto nein = start_ablehnung(e, zscale_verfuegbar)) {
    ablehnung_zeigen(ui, *nein);
    return std::nullopt;
  }
  if (ist_ki_methode(e.auswahl)) {
    // A readiness callback that is set and answers false stops the start without any dialog from
    // here.
    if (ki_bereit && !ki_bereit()) return std::nullopt;
    const double gb = speicher_schaetzung_gb(e.auswahl, e.quell_info);
    if (gb > SPEICHER_FRAGE_AB_GB &&
        !ui.ja_nein_dialog(T("speicher_titel"), T("speicher_text", {{"gb", gb}})))
      return std::nullopt;
  }
  const auto [breite, hoehe] = ziel_groesse(e.auswahl, e.quell_info);
  auto ziel = ui.speichern_dialog(T("dlg_speichern"), {{T("ft_mp4"), "*.mp4"}, {T("ft_mkv"), "*.mkv"}},
                                  ziel_vorschlag(*e.eingabe_datei, hoehe), ".mp4");
  // A cancelled dialog or an empty name stops without a message.
  if (!ziel || ziel->empty()) return std::nullopt;
  if (gleiche_datei(*ziel, *e.eingabe_datei, regel)) {
    ablehnung_zeigen(ui, Ablehnung::gleiche_datei);
    return std::nullopt;
  }
  StartBereit bereit;
  // The encoder is chosen with the same expression as in start_ablehnung, so the limits checked
  // there belong to the encoder stored in the job.
  const std::string encoder = encoder_waehlen(encoder_wert(e.auswahl.encoder), e.faehigkeiten);
  bereit.ziel = {*ziel, breite, hoehe, encoder};
  bereit.einstellungen =
      einstellungen_nehmen(e.auswahl, e.quell_info, *e.eingabe_datei, e.audio_kopieren, encoder);
  bereit.einstellungen.cuda = e.faehigkeiten.cuda;
  // Vulkan is marked only when CUDA is absent and the family bits have BIT_VULKAN set, so at most
  // one of cuda and vulkan is true.
  bereit.einstellungen.vulkan = !e.faehigkeiten.cuda && ((e.faehigkeiten.familien >> BIT_VULKAN) & 1U);
  // These dereferences rely on start_ablehnung having confirmed that both fields parse.
  bereit.temperatur = {e.temp_schutz, *ganzzahl_lesen(e.temp_grenze), *ganzzahl_lesen(e.temp_weiter)};
  return bereit;
}

}  // namespace zivi
