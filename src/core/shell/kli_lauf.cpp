#include "shell/kli_lauf.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "basis/plattform.h"
#include "basis/produkt.h"
#include "basis/texte.h"
#include "jobs/auftrag.h"
#include "jobs/ki.h"
#include "jobs/ki_rest.h"
#include "jobs/klassisch.h"
#include "jobs/realesrgan_lauf.h"
#include "jobs/start_pruefung.h"
#include "planning/groesse.h"
#include "planning/hinweis.h"
#include "provisioning/realesrgan_setup.h"
#include "shell/start.h"
#include "thermal/waechter.h"
#include "tools/encoder_pruefung.h"
#include "tools/quell_probe.h"
#include "tools/zscale.h"

namespace zivi {

namespace fs = std::filesystem;

namespace {

StartEingaben eingaben_fuer(const KliAufruf& aufruf, const fs::path& eingabe, const QuellInfo& info,
                            const EncoderFaehigkeiten& faehigkeiten) {
  StartEingaben e;
  e.faehigkeiten = faehigkeiten;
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
  const fs::path ziel = kli_ziel(eingabe, aufruf.ausgabe, vorschlag);
  std::error_code ec;
  if (!aufruf.ueberschreiben && fs::exists(ziel, ec)) {
    ui.fehler_dialog(T("fehler_titel"), T("kli_ziel_existiert", {{"pfad", pfad_text(ziel)}}));
    return std::nullopt;
  }
  return ziel;
}

// Every input probed, in order; nothing when Ctrl-C came meanwhile.
std::optional<std::vector<QuellInfo>> alle_proben(const KliAufruf& aufruf, const KliWerkzeuge& werkzeuge,
                                                  Uhr& uhr, const Ereignis* abbruch) {
  std::vector<QuellInfo> infos;
  for (const auto& eingabe : aufruf.eingaben) {
    infos.push_back(video_info_lesen(werkzeuge.ffprobe, eingabe, uhr));
    if (abbruch && abbruch->gesetzt()) return std::nullopt;
  }
  return infos;
}

// Whether the call's jobs would write over each other's work: two inputs whose outputs (as the
// run chooses them, from the probe's answer) are one file, or an output that is another input
// of the call (its own input is the start checks' refusal). The message of the first such
// case; nothing when every job writes a file of its own that no other job reads.
std::optional<std::string> ziel_konflikt(const KliAufruf& aufruf, const std::vector<QuellInfo>& infos) {
  const auto regel = plattform::namens_regel();
  const auto& eingaben = aufruf.eingaben;
  std::vector<fs::path> ziele;
  for (std::size_t i = 0; i < eingaben.size(); ++i) {
    const int hoehe = ziel_groesse(aufruf.auswahl, infos[i]).second;
    ziele.push_back(kli_ziel(eingaben[i], aufruf.ausgabe, ziel_vorschlag(eingaben[i], hoehe)));
  }
  for (std::size_t i = 0; i < ziele.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (gleiche_datei(ziele[i], ziele[j], regel))
        return T(
            "kli_ziel_doppelt",
            {{"a", pfad_text(eingaben[j])}, {"b", pfad_text(eingaben[i])}, {"pfad", pfad_text(ziele[i])}});
  for (std::size_t i = 0; i < ziele.size(); ++i)
    for (std::size_t k = 0; k < eingaben.size(); ++k)
      if (k != i && gleiche_datei(ziele[i], eingaben[k], regel))
        return T("kli_ziel_ist_eingabe", {{"a", pfad_text(eingaben[i])}, {"pfad", pfad_text(ziele[i])}});
  return std::nullopt;
}

// The AI method's readiness: the tool is there, or it is installed now (the download's progress on
// the status line), unless --no-download refuses it.
bool realesrgan_bereit(const KliAufruf& aufruf, KliWerkzeuge& werkzeuge, TerminalOberflaeche& ui, Uhr& uhr,
                       const Ereignis& abbruch) {
  if (werkzeuge.realesrgan) return true;
  if (aufruf.kein_download || !REALESRGAN_SETUP_OK) {
    ui.fehler_dialog(T("resrgan_fehlt_titel"), T("resrgan_fehlt_text"));
    return false;
  }
  ui.protokoll_schreiben(T("resrgan_dl_start"));
  realesrgan_setup::Rahmen rahmen;
  rahmen.uhr = &uhr;
  rahmen.abbruch = &abbruch;
  rahmen.protokoll = [&](const std::string& zeile) { ui.protokoll_schreiben(zeile); };
  try {
    werkzeuge.realesrgan = realesrgan_setup::ensure_realesrgan(
        SKRIPT_ORDNER(),
        [&](int pct, const std::string& msg) {
          ui.status_setzen(pct < 0 ? T("resrgan_status", {{"msg", msg}})
                                   : T("resrgan_status_pct", {{"msg", msg}, {"pct", pct}}));
          if (pct >= 0) ui.fortschritt_setzen(pct);
        },
        rahmen);
  } catch (const std::exception& fehler) {
    ui.zeile_abschliessen();
    if (!abbruch.gesetzt()) ui.fehler_dialog(T("resrgan_dl_fehler_titel"), fehler.what());
    return false;
  }
  ui.zeile_abschliessen();
  ui.protokoll_schreiben(T("resrgan_dl_ok"));
  return true;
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
  const std::vector<QuellInfo> infos = *alle_proben(aufruf, werkzeuge, uhr, nullptr);
  if (const auto konflikt = ziel_konflikt(aufruf, infos)) {
    ui.fehler_dialog(T("fehler_titel"), *konflikt);
    return KliStatus::aufruf;
  }
  ZscaleCache cache;
  auto zscale = [&] { return zscale_verfuegbar(cache, werkzeuge.ffmpeg, uhr); };
  const EncoderFaehigkeiten faehigkeiten = encoder_faehigkeiten_pruefen(werkzeuge.ffmpeg, uhr);
  KliStatus status = KliStatus::ok;
  for (std::size_t i = 0; i < aufruf.eingaben.size(); ++i) {
    const fs::path& eingabe = aufruf.eingaben[i];
    const QuellInfo& info = infos[i];
    ui.zeile(kopf(i + 1, aufruf.eingaben.size(), eingabe));
    ui.zeile("  " + quell_info_zeile(info));
    // The hint for the container the job will write (its output named as the run names it).
    const fs::path ziel_name =
        kli_ziel(eingabe, aufruf.ausgabe, ziel_vorschlag(eingabe, ziel_groesse(aufruf.auswahl, info).second));
    const Hinweis hinweis = hinweis_berechnen(aufruf.auswahl, info, stand_fuer(werkzeuge), faehigkeiten,
                                              aufruf.chunk_frames, behaelter_von(ziel_name));
    std::string eingerueckt = "  " + hinweis.text;
    for (std::size_t p = 0; (p = eingerueckt.find('\n', p)) != std::string::npos; p += 3)
      eingerueckt.insert(p + 1, "  ");
    ui.zeile(eingerueckt);

    // The window's own checks and snapshot; the plan downloads nothing and replaces nothing.
    ui.speichern_antwort(
        [&](const fs::path& vorschlag) { return kli_ziel(eingabe, aufruf.ausgabe, vorschlag); });
    const auto bereit = start_vorbereiten(ui, eingaben_fuer(aufruf, eingabe, info, faehigkeiten), zscale,
                                          plattform::namens_regel(), {});
    ui.speichern_antwort({});
    if (!bereit) {
      status = KliStatus::abgelehnt;
      continue;
    }
    AuftragsEinstellungen einstellungen = bereit->einstellungen;
    if (aufruf.chunk_frames) einstellungen.chunk_n = *aufruf.chunk_frames;
    const fs::path& ziel = bereit->ziel.ziel;
    ui.zeile("  -> " + pfad_text(ziel));
    auto zeigen = [&](const std::vector<std::string>& befehl) {
      std::string zeile = "  $";
      for (const auto& arg : befehl) zeile += " " + shell_zitat(arg);
      ui.zeile(zeile);
    };
    const fs::path ffmpeg = werkzeuge.ffmpeg.value_or(fs::path("ffmpeg"));
    if (!einstellungen.ki_methode) {
      zeigen(_befehl_bauen(ffmpeg, einstellungen, bereit->ziel, einstellungen.cuda));
      continue;
    }
    // What a run would do with a job that a killed run left behind: continue in its folder,
    // with its chunk length, after its finished segments (as far as they prove sound).
    const KiReste reste = ki_reste_fuer_start(
        einstellungen, bereit->ziel, werkzeuge.ffprobe.has_value(),
        [&](const KiRest&) { return aufruf.fortsetzen; }, "rest_grund_ohne_resume");
    for (const auto& zeile : reste.meldungen)
      ui.zeile("  " + zeile.substr(0, zeile.find_last_not_of('\n') + 1));
    fs::path temp = ki_temp_ordner(fs::absolute(ziel));
    long long chunk_n = einstellungen.chunk_n;
    long long start_frame = 0;
    std::size_t nr = 1;
    if (reste.passend) {
      const KiManifest& m = reste.passend->manifest;
      ui.zeile(
          T("kli_plan_fortsetzung", {{"ordner", pfad_text(reste.passend->ordner)}, {"n", m.fertig.size()}}));
      temp = reste.passend->ordner;
      chunk_n = m.chunk_n;
      start_frame = m.bilder();
      nr = m.fertig.size() + 1;
    }
    // The AI method: per chunk of chunk_n frames an extraction, a Real-ESRGAN run and an
    // encode (shown for the next chunk), then the join.
    ui.zeile(T("kli_plan_ki", {{"chunk_n", chunk_n}}));
    const KiBefehle befehle(ffmpeg, einstellungen, bereit->ziel, temp, chunk_n);
    zeigen(befehle.extraktion(start_frame));
    zeigen(_realesrgan_befehl(
        werkzeuge.realesrgan.value_or(fs::path(plattform::exe_name("realesrgan-ncnn-vulkan"))), befehle.roh(),
        befehle.ki(), einstellungen.modell, einstellungen.faktor));
    zeigen(befehle.kodierung(nr));
    zeigen(befehle.fuegen());
  }
  return status;
}

KliStatus kli_ausfuehren(const KliAufruf& aufruf, KliWerkzeuge& werkzeuge,
                         const std::shared_ptr<TerminalOberflaeche>& ui, Uhr& uhr, const Ereignis& abbruch) {
  // Every output is known before anything runs: a call whose jobs would overwrite each other's
  // work runs none of them, with or without --overwrite.
  const auto infos = alle_proben(aufruf, werkzeuge, uhr, &abbruch);
  if (!infos) return KliStatus::abgebrochen;
  if (const auto konflikt = ziel_konflikt(aufruf, *infos)) {
    ui->fehler_dialog(T("fehler_titel"), *konflikt);
    return KliStatus::aufruf;
  }
  ZscaleCache cache;
  auto zscale = [&] { return zscale_verfuegbar(cache, werkzeuge.ffmpeg, uhr); };
  const EncoderFaehigkeiten faehigkeiten = encoder_faehigkeiten_pruefen(werkzeuge.ffmpeg, uhr);
  // The log is standard error: the failure dialog says so.
  auto auftrag = std::make_shared<Auftrag>(ui, Auftrag::Knoepfe{}, uhr, "kli_verarbeitung_fehlgeschlagen");
  TemperaturWaechter waechter;
  bool abgelehnt = false;
  bool fehlgeschlagen = false;

  for (std::size_t i = 0; i < aufruf.eingaben.size(); ++i) {
    if (abbruch.gesetzt()) return KliStatus::abgebrochen;
    const fs::path& eingabe = aufruf.eingaben[i];
    ui->zeile(kopf(i + 1, aufruf.eingaben.size(), eingabe));
    const QuellInfo& info = (*infos)[i];
    ui->zeile("  " + quell_info_zeile(info));

    ui->speichern_antwort(
        [&](const fs::path& vorschlag) { return ziel_waehlen(aufruf, eingabe, vorschlag, *ui); });
    const auto bereit = start_vorbereiten(
        *ui, eingaben_fuer(aufruf, eingabe, info, faehigkeiten), zscale, plattform::namens_regel(),
        [&] { return realesrgan_bereit(aufruf, werkzeuge, *ui, uhr, abbruch); });
    ui->speichern_antwort({});
    if (!bereit) {
      if (abbruch.gesetzt()) return KliStatus::abgebrochen;
      abgelehnt = true;
      continue;
    }

    auto einstellungen = bereit->einstellungen;
    if (aufruf.chunk_frames) einstellungen.chunk_n = *aufruf.chunk_frames;
    // A job that a killed run left behind continues with --resume; without it, it is named.
    KiReste reste;
    if (einstellungen.ki_methode)
      reste = ki_reste_fuer_start(
          einstellungen, bereit->ziel, werkzeuge.ffprobe.has_value(),
          [&](const KiRest&) { return aufruf.fortsetzen; }, "rest_grund_ohne_resume");

    // A Ctrl-C during the probe, the encoder test or the checks starts nothing.
    if (abbruch.gesetzt()) return KliStatus::abgebrochen;
    const fs::path ffmpeg = werkzeuge.ffmpeg.value_or(fs::path("ffmpeg"));
    const auto werte = bereit->temperatur;
    const bool gestartet = auftrag->starten(
        [&] {
          waechter.starten({auftrag->prozess, auftrag->waechter_stopp}, *ui, uhr, werkzeuge.nvidia_smi,
                           waechter_werte(werte.schutz_aktiv, werte.grenze, werte.weiter));
        },
        [ffmpeg, probe = werkzeuge.ffprobe, ki = werkzeuge.realesrgan.value_or(fs::path()), einstellungen,
         ziel = bereit->ziel, reste = std::move(reste)](Auftrag& a) mutable {
          if (einstellungen.ki_methode)
            _ki_arbeiten(a, ffmpeg, ki, einstellungen, ziel, probe, std::move(reste));
          else
            _arbeiten(a, ffmpeg, einstellungen, ziel, probe);
        });
    // A worker that outlived its end (see beenden below) holds the job: this video has failed,
    // and the outcome of the previous one is not this one's.
    if (!gestartet) {
      ui->fehler_dialog(T("fehler_titel"), T("kli_start_fehler"));
      fehlgeschlagen = true;
      continue;
    }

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
