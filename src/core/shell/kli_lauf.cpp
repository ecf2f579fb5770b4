#include "shell/kli_lauf.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "basis/plattform.h"
#include "basis/texte.h"
#include "jobs/auftrag.h"
#include "jobs/klassisch.h"
#include "jobs/start_pruefung.h"
#include "planning/groesse.h"
#include "planning/hinweis.h"
#include "planning/werte.h"
#include "thermal/waechter.h"
#include "tools/quell_probe.h"
#include "tools/zscale.h"

namespace zivi {

namespace fs = std::filesystem;

namespace {

StartEingaben eingaben_fuer(const KliAufruf& aufruf, const fs::path& eingabe, const QuellInfo& info) {
  StartEingaben e;
  e.eingabe_datei = eingabe;
  e.quell_info = info;
  e.auswahl = aufruf.auswahl;
  e.audio_kopieren = aufruf.audio_kopieren;
  e.temp_schutz = aufruf.temp_schutz;
  e.temp_grenze = std::to_string(aufruf.temp_grenze);
  e.temp_weiter = std::to_string(aufruf.temp_weiter);
  return e;
}

RealesrganStand stand_fuer(const KliWerkzeuge& w) {
  RealesrganStand stand;
  if (w.realesrgan) stand.realesrgan = pfad_text(*w.realesrgan);
  stand.REALESRGAN_SETUP_OK = false;  // the plan downloads nothing
  return stand;
}

std::string kopf(std::size_t nr, std::size_t anzahl, const fs::path& eingabe) {
  return "[" + std::to_string(nr) + "/" + std::to_string(anzahl) + "] " + pfad_text(eingabe);
}

// The save dialog's answer for one input: the output path, or nothing when a file is there
// already (the runner never overwrites without being asked).
std::optional<fs::path> ziel_waehlen(const KliAufruf& aufruf, const fs::path& eingabe,
                                     const fs::path& vorschlag, TerminalOberflaeche& ui) {
  fs::path ziel;
  std::error_code ec;
  if (!aufruf.ausgabe)
    ziel = eingabe.parent_path() / vorschlag;
  else if (fs::is_directory(*aufruf.ausgabe, ec))
    ziel = *aufruf.ausgabe / vorschlag;
  else
    ziel = *aufruf.ausgabe;
  if (!aufruf.ueberschreiben && fs::exists(ziel, ec)) {
    ui.fehler_dialog(T("fehler_titel"), T("kli_ziel_existiert", {{"pfad", pfad_text(ziel)}}));
    return std::nullopt;
  }
  return ziel;
}

}  // namespace

std::string shell_zitat(const std::string& argument) {
  const bool sicher = !argument.empty() && std::all_of(argument.begin(), argument.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("/._-+:=,%@").find(c) != std::string_view::npos;
  });
  if (sicher) return argument;
  std::string z = "'";
  for (char c : argument) {
    if (c == '\'')
      z += "'\\''";
    else
      z += c;
  }
  return z + "'";
}

KliStatus kli_planen(const KliAufruf& aufruf, const KliWerkzeuge& werkzeuge, TerminalOberflaeche& ui,
                     Uhr& uhr) {
  ZscaleCache cache;
  auto zscale = [&] { return zscale_verfuegbar(cache, werkzeuge.ffmpeg, uhr); };
  KliStatus status = KliStatus::ok;
  for (std::size_t i = 0; i < aufruf.eingaben.size(); ++i) {
    const fs::path& eingabe = aufruf.eingaben[i];
    const QuellInfo info = video_info_lesen(werkzeuge.ffprobe, eingabe, uhr);
    ui.zeile(kopf(i + 1, aufruf.eingaben.size(), eingabe));
    ui.zeile("  " + quell_info_zeile(info));
    const Hinweis hinweis = hinweis_berechnen(aufruf.auswahl, info, stand_fuer(werkzeuge));
    std::string eingerueckt = "  " + hinweis.text;
    for (std::size_t p = 0; (p = eingerueckt.find('\n', p)) != std::string::npos; p += 3)
      eingerueckt.insert(p + 1, "  ");
    ui.zeile(eingerueckt);

    const StartEingaben e = eingaben_fuer(aufruf, eingabe, info);
    if (const auto nein = start_ablehnung(e, zscale)) {
      ablehnung_zeigen(ui, *nein);
      status = KliStatus::abgelehnt;
      continue;
    }
    const auto [breite, hoehe] = ziel_groesse(aufruf.auswahl, info);
    const fs::path ziel = kli_ziel(eingabe, aufruf.ausgabe, hoehe);
    const AuftragsZiel auftrags_ziel{ziel, breite, hoehe, std::string(encoder_wert(aufruf.auswahl.encoder))};
    const AuftragsEinstellungen einstellungen =
        einstellungen_nehmen(aufruf.auswahl, info, eingabe, aufruf.audio_kopieren);
    ui.zeile("  -> " + pfad_text(ziel));
    const fs::path ffmpeg = werkzeuge.ffmpeg.value_or(fs::path("ffmpeg"));
    std::vector<std::string> befehl = _befehl_bauen(ffmpeg, einstellungen, auftrags_ziel, true);
    std::string zeile = "  $";
    for (const auto& arg : befehl) zeile += " " + shell_zitat(arg);
    ui.zeile(zeile);
  }
  return status;
}

KliStatus kli_ausfuehren(const KliAufruf& aufruf, KliWerkzeuge& werkzeuge,
                         const std::shared_ptr<TerminalOberflaeche>& ui, Uhr& uhr, const Ereignis& abbruch) {
  ZscaleCache cache;
  auto zscale = [&] { return zscale_verfuegbar(cache, werkzeuge.ffmpeg, uhr); };
  auto auftrag = std::make_shared<Auftrag>(ui, Auftrag::Knoepfe{}, uhr);
  TemperaturWaechter waechter;
  bool abgelehnt = false;
  bool fehlgeschlagen = false;

  for (std::size_t i = 0; i < aufruf.eingaben.size(); ++i) {
    if (abbruch.gesetzt()) return KliStatus::abgebrochen;
    const fs::path& eingabe = aufruf.eingaben[i];
    ui->zeile(kopf(i + 1, aufruf.eingaben.size(), eingabe));
    const QuellInfo info = video_info_lesen(werkzeuge.ffprobe, eingabe, uhr);
    ui->zeile("  " + quell_info_zeile(info));

    ui->speichern_antwort(
        [&](const fs::path& vorschlag) { return ziel_waehlen(aufruf, eingabe, vorschlag, *ui); });
    const auto bereit = start_vorbereiten(*ui, eingaben_fuer(aufruf, eingabe, info), zscale);
    ui->speichern_antwort({});
    if (!bereit) {
      abgelehnt = true;
      continue;
    }

    const fs::path ffmpeg = werkzeuge.ffmpeg.value_or(fs::path("ffmpeg"));
    const auto werte = bereit->temperatur;
    auftrag->starten(
        [&] {
          waechter.starten({auftrag->prozess, auftrag->prozess_angehalten, auftrag->waechter_stopp}, *ui, uhr,
                           werkzeuge.nvidia_smi,
                           waechter_werte(werte.schutz_aktiv, werte.grenze, werte.weiter));
        },
        [ffmpeg, b = *bereit](Auftrag& a) { _arbeiten(a, ffmpeg, b.einstellungen, b.ziel); });

    bool abgebrochen = false;
    ui->abarbeiten([&] {
      if (abbruch.gesetzt() && !abgebrochen) {
        abgebrochen = true;
        auftrag->abbrechen();
      }
      return !auftrag->laeuft();
    });
    waechter.stoppen();
    auftrag->beenden(std::chrono::seconds(5));
    ui->zeile_abschliessen();

    switch (auftrag->ausgang()) {
      case Auftrag::Ausgang::erfolg:
        break;
      case Auftrag::Ausgang::abgebrochen:
        return KliStatus::abgebrochen;
      default:
        fehlgeschlagen = true;
    }
  }
  if (fehlgeschlagen) return KliStatus::fehlgeschlagen;
  return abgelehnt ? KliStatus::abgelehnt : KliStatus::ok;
}

}  // namespace zivi
