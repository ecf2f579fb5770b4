/*
 * Checks the text catalogue. Each German and English table must hold exactly the expected keys,
 * with key names of lowercase letters, digits and underscores, only allowed characters, and the
 * same set of placeholders in both languages. katalog_pruefen applies these rules to one pair of
 * tables. It is run on the tables of the running platform and on both platform variants, each
 * built from the shared list plus the Windows or Linux list. Further tests cover the placeholder
 * and character checks themselves, the fallback from English to German to the bare key, the
 * replacement of an earlier entry by a later list, and lookups on several threads while the
 * language switches.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "basis/katalog_daten.h"
#include "basis/texte.h"

namespace zivi {
namespace {

// Every key the catalogue must hold, in catalogue order.
const std::vector<std::string_view> ERWARTETE_SCHLUESSEL = {
    // Main window
    "sprach_knopf", "rahmen_datei", "video_oeffnen", "keine_datei", "rahmen_opt", "lbl_methode",
    "lbl_ki_modell", "lbl_aufloesung", "lbl_encoder", "lbl_qualitaet", "lbl_farbe", "lbl_vorverarbeitung",
    "chk_nachschaerfen", "chk_audio", "chk_ueberlappen", "tip_ueberlappen", "chk_temp", "temp_fortsetzen",
    "grad", "rahmen_los", "knopf_start", "knopf_vorschau", "knopf_abbrechen", "bereit",
    // Missing FFmpeg
    "ffmpeg_fehlt_status",
    // Source probe
    "info_lesefehler", "quelle_info", "interlaced", "dlg_video_waehlen", "ft_videos", "ft_alle",
    "start_video_fehlt",
    // The window's queue
    "schlange_hoch", "schlange_runter", "schlange_entfernen", "schlange_zuruecksetzen", "schlange_ordner",
    "schlange_sp_datei", "schlange_sp_ziel", "schlange_sp_zustand", "schlange_sp_ausgabe", "z_wartet",
    "z_unterbrochen", "z_laeuft", "z_fertig", "z_fehlgeschlagen", "z_abgebrochen", "z_uebersprungen",
    "schlange_kein_video", "schlange_schon_drin", "schlange_ziel_doppelt", "schlange_ziel_ist_eingabe",
    "schlange_ersetzen_titel", "schlange_ersetzen_text", "schlange_stoppen_titel", "schlange_stoppen_text",
    "schlange_eintrag_start", "schlange_eintrag_fehler", "schlange_stand", "schlange_ende", "schlange_nichts",
    "schlange_unlesbar", "schlange_neuer", "schlange_beiseite", "schlange_eintrag_fehlerhaft",
    "schlange_grund_form", "schlange_grund_einstellung", "schlange_video_fehlt", "schlange_speichern_fehler",
    "schlange_grund_schreiben",
    // Command-line runner
    "kli_hilfe_kopf", "kli_hilfe_standard", "kli_hilfe_rest", "kli_unbekannt", "kli_wert_fehlt",
    "kli_wert_falsch", "kli_keine_eingabe", "kli_plan_ki", "kli_plan_ueberlappen", "kli_plan_nacheinander",
    "kli_plan_fortsetzung", "kli_ziel_existiert", "kli_ausgabe_ordner", "kli_ziel_doppelt",
    "kli_ziel_ist_eingabe", "kli_verarbeitung_fehlgeschlagen", "kli_start_fehler",
    // Hint line
    "farbe_sdr8", "farbe_sdr10", "farbe_hdr10", "farbe_hdr_erhalt", "ausgabe_info", "quelle_ist_hdr",
    "ki_faktor_info", "hdr_tonemap", "vv_deinterlacing", "vv_deblock", "vv_cas", "vorverarbeitung_prefix",
    "warn_interlaced", "warn_zu_klein", "warn_h264_4k", "resrgan_wird_geladen", "resrgan_fehlt_auto",
    "resrgan_fehlt_ordner",
    // End of a job
    "fehler_titel", "st_abgebrochen", "st_fertig", "st_fehler", "dlg_fertig_titel", "dlg_fertig_text",
    "verarbeitung_fehlgeschlagen",
    // Classic scaling
    "st_skaliere", "st_skaliere_cpu", "pipeline_cpu", "pipeline_gpu", "log_cpu_fallback", "log_unerwartet",
    "log_einsetzen_fehler",
    // AI upscaling in chunks
    "st_haeppchen_extrahiere", "st_haeppchen_enkodiere", "st_aufraeumen", "log_keine_bilder",
    "log_vorverarbeitung", "log_hdr_tonemap", "log_farbmodus", "st_haeppchen_ki", "log_zu_kurz",
    "st_zusammenfuegen", "log_platte_voll", "log_ordner_gesperrt",
    // Continuing an interrupted AI job
    "fortsetzen_titel", "fortsetzen_text", "log_fortsetzung", "log_fortsetzung_fuegen",
    "st_fortsetzung_pruefen", "log_rest_liegt", "rest_grund_kein_manifest", "rest_grund_format",
    "rest_grund_quelle", "rest_grund_quelle_geaendert", "rest_grund_ausgabe", "rest_grund_einstellungen",
    "rest_grund_doppelt", "rest_grund_nicht_schreibbar", "rest_grund_besetzt", "log_vermerk_fehler",
    "rest_grund_vermerk_werte", "log_ordner_behalten", "log_ordner_behalten_haeppchen",
    "rest_grund_ohne_ffprobe", "rest_grund_nein", "rest_grund_ohne_resume",
    // A job folder shared by several workers
    "st_arbeiter_fertig", "log_haeppchen_vergeben", "kli_modi", "kli_ordner_ohne_video",
    "kli_verteilt_ein_ki_video", "kli_ordner_fehlt", "kli_ordner_kein_auftrag", "kli_grund_fenster",
    "kli_ordner_passt_nicht", "kli_ordner_besetzt", "kli_arbeiter_laufen", "kli_ordner_gesperrt",
    "kli_ordner_besteht", "kli_vorbereitet", "kli_fuegen_fehlt", "kli_fuegen_segment_fehlt", "kli_stand",
    "kli_stand_unbekannt", "st_gpus", "kli_gpus_unvollstaendig",
    // Real-ESRGAN runs and their diagnosis
    "st_ki_upscaling", "log_nur_x_von_y", "log_befehl", "log_resrgan_exit", "log_keine_fehlerausgabe",
    "diag_kopf", "diag_vcomp", "diag_vulkan", "diag_vcruntime", "diag_unklar",
    // Checks before a job and the save dialog
    "dlg_speichern", "ft_mp4", "ft_mkv", "kein_video_titel", "kein_video_text", "encoder_limit_titel",
    "encoder_limit_4096", "encoder_limit_10bit", "familie_limit_4096", "familie_limit_10bit",
    "hdr10_hevc_titel", "hdr10_hevc_text", "zscale_titel", "zscale_text", "speicher_titel", "speicher_text",
    "fehler_gleiche_datei", "temp_keine_zahl",
    // Preview
    "st_vorschau_rechnet", "st_vorschau_fertig", "st_vorschau_fehler", "log_vorschau_fehler",
    "vs_still_fehler", "vs_vor_fehler", "vs_resrgan_fehler", "vs_keine_ausgabe", "vs_titel_ki",
    "vs_titel_lanczos", "vs_plus_vor", "vs_hinweis", "vs_hdr_hinweis", "vs_titel_bicubic", "vs_fenster_titel",
    // Temperature guard
    "temp_pausiert", "log_temp_pause", "log_temp_weiter", "nvidia_smi_fehlt", "log_kind_aufgegeben",
    // Real-ESRGAN download
    "resrgan_status", "resrgan_status_pct", "resrgan_dl_start", "resrgan_dl_ok", "resrgan_dl_fehler_log",
    "resrgan_dl_fehler_kurz", "resrgan_dl_fehler_titel", "resrgan_laedt_titel", "resrgan_laedt_text",
    "resrgan_fehlt_titel", "resrgan_fehlt_text",
    // Software encoding, time remaining, the output check
    "pipeline_software", "hinweis_software", "restzeit", "pruefung_bilder", "pruefung_ton",
    "pruefung_groesse", "pruefung_codec", "pruefung_farbe", "pruefung_nicht_lesbar", "log_pruefung_ok",
    "log_pruefung_warnung", "log_pruefung_ohne_ffprobe", "dlg_pruefung_warnung",
    // Every track of the source
    "warn_bild_untertitel_eins", "warn_bild_untertitel", "warn_untertitel_fremd", "log_bild_untertitel_weg",
    "log_untertitel_fremd_weg", "pruefung_tonspuren", "pruefung_untertitel", "pruefung_anhaenge",
    "pruefung_kapitel",
    // Real-ESRGAN's own settings: tile size, processes per GPU, threads
    "lbl_ki_erweitert", "knopf_ki_erweitert", "tip_ki_erweitert", "lbl_kachel", "kachel_auto", "lbl_pro_gpu",
    "lbl_faeden", "log_kachel_kleiner",
    // Shared job folders: cancelled joins, --gpus --resume, a folder of another job
    "kli_fuegen_abgebrochen", "kli_gpus_abgebrochen", "kli_gpus_fortsetzung", "kli_ordner_anderer_auftrag",
    "kli_schon_vorbereitet", "log_segment_unbrauchbar",
    // Graphics cards beside NVIDIA's
    "hinweis_familie", "pipeline_familie", "log_encoder_familie", "log_encoder_software", "pipeline_vulkan",
    "log_vulkan_fallback", "temp_unbekannt", "lbl_karte", "tip_karte", "karten_log"};

// The one key the diagnosis needs beyond the list: the missing "models" folder.
constexpr std::string_view ZUSATZ_SCHLUESSEL = "diag_modelle";

// Allowed in key names and placeholder names: lowercase ASCII letters, digits and underscore, so
// "{B}" is rejected.
bool name_zeichen(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

// The placeholders of a text ("{b}", "{s:02d}", ...), or nullopt when a brace is not part of a
// well-formed placeholder.
std::optional<std::set<std::string>> platzhalter(std::string_view text) {
  // Holds each placeholder whole, braces and format included, so "{gb:.1f}" and "{gb:.0f}" count
  // as two placeholders, and a repeated one counts once.
  std::set<std::string> gefunden;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Each placeholder's closing brace is skipped by the jump at the end of the loop, so a '}'
    // seen here is stray, as in "b}".
    if (text[i] == '}') return std::nullopt;
    if (text[i] != '{') continue;
    // The first '}' after the '{' ends the placeholder: "{a {b}" yields the inner text "a {b",
    // whose space and brace fail the name check below.
    std::size_t zu = text.find('}', i);
    if (zu == std::string_view::npos) return std::nullopt;
    std::string_view inneres = text.substr(i + 1, zu - i - 1);
    // The name is the text before the first colon, or the whole inner text when there is no colon,
    // because substr with npos takes everything.
    std::string_view name = inneres.substr(0, inneres.find(':'));
    // "{}" and "{:02d}" fail here.
    if (name.empty()) return std::nullopt;
    for (char c : name)
      if (!name_zeichen(c)) return std::nullopt;
    // Only when a colon is present: the format after it must be one of three. "{x:}" leaves an
    // empty format and fails, and so does "{gb:.2f}".
    if (name.size() < inneres.size()) {
      std::string_view format = inneres.substr(name.size() + 1);
      if (format != "02d" && format != ".1f" && format != ".0f") return std::nullopt;
    }
    gefunden.emplace(text.substr(i, zu - i + 1));
    // Together with the loop's ++i, scanning resumes just after the closing brace.
    i = zu;
  }
  return gefunden;
}

// Only printable ASCII, line breaks, and the degree sign in UTF-8.
bool zeichen_erlaubt(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // Newline and 0x20 to 0x7e pass; a tab (0x09) and other control bytes do not.
    if (c == '\n' || (c >= 0x20 && c <= 0x7e)) continue;
    // The degree sign is the two bytes 0xc2 0xb0 and both are consumed. A lone 0xb0, or any other
    // multibyte sequence, falls through to false.
    if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xb0) {
      ++i;
      continue;
    }
    return false;
  }
  return true;
}

// Duplicate keys collapse in the set, so comparing its size with the list's size shows whether a
// key is repeated.
std::set<std::string_view> schluessel_von(const std::vector<TextEintrag>& tabelle) {
  std::set<std::string_view> s;
  for (const auto& e : tabelle) s.insert(e.schluessel);
  return s;
}

// Checks one pair of tables (German, English) as a whole catalogue.
void katalog_pruefen(const std::vector<TextEintrag>& de, const std::vector<TextEintrag>& en) {
  // The extra diagnosis key joins the list. The set comparison reports missing and unexpected keys
  // alike, but it checks neither order nor repetition.
  std::set<std::string_view> erwartet(ERWARTETE_SCHLUESSEL.begin(), ERWARTETE_SCHLUESSEL.end());
  erwartet.insert(ZUSATZ_SCHLUESSEL);
  EXPECT_EQ(schluessel_von(de), erwartet);
  EXPECT_EQ(schluessel_von(en), erwartet);

  // The English table is built once so it can be looked up by key, while the German entries drive
  // the loop.
  katalog::Tabelle en_tabelle = katalog::tabelle_bauen({&en});
  for (const auto& e : de) {
    // Every failure in this iteration is tagged with the key.
    SCOPED_TRACE(std::string(e.schluessel));
    for (char c : e.schluessel) EXPECT_TRUE(name_zeichen(c));
    const std::string_view* englisch = en_tabelle.suchen(e.schluessel);
    // A key missing from English has already failed the set comparison, and skipping it avoids
    // dereferencing a null pointer.
    if (!englisch) continue;  // reported above
    EXPECT_TRUE(zeichen_erlaubt(e.text));
    EXPECT_TRUE(zeichen_erlaubt(*englisch));
    auto p_de = platzhalter(e.text);
    auto p_en = platzhalter(*englisch);
    EXPECT_TRUE(p_de.has_value()) << e.text;
    EXPECT_TRUE(p_en.has_value()) << *englisch;
    // Placeholders are compared as sets: order and count may differ between the languages, but
    // every placeholder, format included, must appear in both.
    if (p_de && p_en) {
      EXPECT_EQ(*p_de, *p_en);
    }
  }
}

// TEXTE gives the merged tables built for the platform this test runs on.
TEST(Katalog, TabellenDieserPlattform) { katalog_pruefen(TEXTE(Sprache::de), TEXTE(Sprache::en)); }

TEST(Katalog, BeideVariantenDerPlattformtexte) {
  // variante points to a text function. Each variant is merged with the shared list through
  // tabelle_bauen and then checked as a whole catalogue.
  for (auto variante : {&katalog::windows_texte, &katalog::linux_texte}) {
    SCOPED_TRACE(variante == &katalog::windows_texte ? "Windows" : "Linux");
    auto de = katalog::tabelle_bauen({&katalog::gemeinsam(Sprache::de), &variante(Sprache::de)});
    auto en = katalog::tabelle_bauen({&katalog::gemeinsam(Sprache::en), &variante(Sprache::en)});
    katalog_pruefen(de.eintraege, en.eintraege);
    // The platform texts stand only in the platform data, and no list names a key twice.
    for (auto s : {Sprache::de, Sprache::en}) {
      // Neither source list may repeat a key, and no platform key may also sit in the shared list,
      // so merging them never replaces an entry.
      for (const auto* liste : {&katalog::gemeinsam(s), &variante(s)})
        EXPECT_EQ(liste->size(), schluessel_von(*liste).size()) << "a key stands twice";
      auto gemeinsame = schluessel_von(katalog::gemeinsam(s));
      for (const auto& e : variante(s)) EXPECT_EQ(gemeinsame.count(e.schluessel), 0u) << e.schluessel;
    }
  }

  // Windows and Linux give the same keys with the same placeholders.
  for (auto s : {Sprache::de, Sprache::en}) {
    const auto& win = katalog::windows_texte(s);
    // The Linux list goes through tabelle_bauen only to gain suchen; the Windows list is walked as
    // it stands.
    auto lin = katalog::tabelle_bauen({&katalog::linux_texte(s)});
    EXPECT_EQ(schluessel_von(win), schluessel_von(lin.eintraege));
    for (const auto& e : win) {
      if (const std::string_view* l = lin.suchen(e.schluessel)) {
        // The compared values are optionals, so texts that are malformed on both sides compare
        // equal here; malformed texts are caught by katalog_pruefen above.
        EXPECT_EQ(platzhalter(e.text), platzhalter(*l)) << e.schluessel;
      }
    }
  }
}

TEST(Katalog, PlatzhalterPruefungErkenntFehler) {
  const std::pair<const char*, bool> faelle[] = {
      {"{b} x {h}", true}, {"{s:02d} {gb:.1f} {gb:.0f}", true},
      {"{}", false},       {"{b", false},
      {"b}", false},       {"{B}", false},
      {"{gb:.2f}", false}, {"{a {b}", false},
      {"{x:}", false},     {"Ohne Platzhalter", true},
  };
  // Only whether a text parses is checked here, not which placeholders it yields.
  for (const auto& [text, gut] : faelle) EXPECT_EQ(platzhalter(text).has_value(), gut) << text;
  EXPECT_TRUE(zeichen_erlaubt("20 \u00b0C\n"));
  // The literal is split because a hex escape takes every following hex digit, so a directly
  // following "e" would join the last \x escape.
  EXPECT_FALSE(
      zeichen_erlaubt("Gr\xc3\xb6\xc3\x9f"
                      "e"));
  EXPECT_FALSE(zeichen_erlaubt("Tab\tStop"));
  // The second byte of the degree sign alone, without its leading 0xc2, is refused.
  EXPECT_FALSE(zeichen_erlaubt("\xb0"));
}

TEST(Katalog, NurDeutscherSchluesselFaelltAufDeutschZurueck) {
  const std::vector<TextEintrag> de = {{"beide", "Deutsch"}, {"nur_deutsch", "Nur hier {n}"}};
  const std::vector<TextEintrag> en = {{"beide", "English"}};
  auto t_de = katalog::tabelle_bauen({&de});
  auto t_en = katalog::tabelle_bauen({&en});
  // Lookup order: the English table first, then the German one, and finally the key itself, as
  // "nirgends" shows.
  EXPECT_EQ(katalog::text_mit_rueckfall(t_en, t_de, "beide"), "English");
  EXPECT_EQ(katalog::text_mit_rueckfall(t_en, t_de, "nur_deutsch"), "Nur hier {n}");
  EXPECT_EQ(katalog::text_mit_rueckfall(t_en, t_de, "nirgends"), "nirgends");
  EXPECT_EQ(katalog::text_mit_rueckfall(t_de, t_de, "nur_deutsch"), "Nur hier {n}");

  // A later list replaces an earlier entry of the same key in place.
  const std::vector<TextEintrag> ersatz = {{"beide", "Ersetzt"}};
  // The replacement keeps the entry's place, so the table still has two entries and "beide" stays
  // first.
  auto t = katalog::tabelle_bauen({&de, &ersatz});
  ASSERT_EQ(t.eintraege.size(), 2u);
  EXPECT_EQ(t.eintraege[0].text, "Ersetzt");
  EXPECT_EQ(*t.suchen("beide"), "Ersetzt");
}

// Run under ThreadSanitizer: lookups on several threads while the language flips.
TEST(Katalog, NachschlagenWaehrendDieSpracheWechselt) {
  // This test starts in German, and the flip loop below ends on German too, which the last check
  // relies on.
  set_sprache("de");
  std::atomic<bool> fertig{false};
  std::atomic<int> falsch{0};
  // Counts readers that have finished at least one pair of lookups, so the flipping starts only
  // once all three are reading.
  std::atomic<int> gestartet{0};
  std::vector<std::thread> leser;
  for (int i = 0; i < 3; ++i) {
    leser.emplace_back([&] {
      bool gezaehlt = false;
      while (!fertig.load()) {
        std::string bereit = T("bereit");
        std::string info = T("st_zusammenfuegen", {{"n", 3}});
        // The language may flip between or during calls, so either language's text is accepted,
        // but never a mix or anything else.
        if (bereit != "Bereit." && bereit != "Ready.") ++falsch;
        if (info != "Fuege 3 Segmente zusammen (+ Ton) ..." && info != "Joining 3 segments (+ audio) ...")
          ++falsch;
        if (!gezaehlt) {
          gezaehlt = true;
          ++gestartet;
        }
      }
    });
  }
  while (gestartet.load() < 3) std::this_thread::yield();
  // Even i selects English and odd i German; the last pass, i = 19999, sets German.
  for (int i = 0; i < 20000; ++i) set_sprache(i % 2 == 0 ? "en" : "de");
  fertig = true;
  // Readers stop after their current pass, and joining them before falsch is read makes every
  // increment visible.
  for (auto& t : leser) t.join();
  EXPECT_EQ(falsch.load(), 0);
  EXPECT_EQ(SPRACHE(), Sprache::de);
}

}  // namespace
}  // namespace zivi
