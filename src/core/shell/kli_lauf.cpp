#include "shell/kli_lauf.h"

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <vector>

#include "basis/plattform.h"
#include "basis/produkt.h"
#include "basis/text_werte.h"
#include "basis/texte.h"
#include "jobs/auftrag.h"
#include "jobs/ki.h"
#include "jobs/ki_ordner.h"
#include "jobs/ki_rest.h"
#include "jobs/klassisch.h"
#include "jobs/realesrgan_lauf.h"
#include "jobs/restzeit.h"
#include "jobs/stapel.h"
#include "jobs/start_pruefung.h"
#include "planning/encoder_familien.h"
#include "planning/groesse.h"
#include "planning/hinweis.h"
#include "provisioning/realesrgan_setup.h"
#include "shell/start.h"
#include "thermal/waechter.h"
#include "tools/encoder_pruefung.h"
#include "tools/kindprozess.h"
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
  const fs::path ziel = stapel_ziel(eingabe, aufruf.ausgabe, vorschlag);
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

// The output the run writes for `eingabe`, named as the save question's answer names it.
fs::path lauf_ziel(const KliAufruf& aufruf, const fs::path& eingabe, const QuellInfo& info) {
  return stapel_ziel(eingabe, aufruf.ausgabe, aufruf.auswahl, info);
}

// Whether the call's jobs would write over each other's work (see ziel_konflikt, with the
// outputs as the run chooses them from the probe's answers): the message of the first such
// case; nothing when every job writes a file of its own that no other job reads.
std::optional<std::string> ziel_konflikt(const KliAufruf& aufruf, const std::vector<QuellInfo>& infos) {
  const auto& eingaben = aufruf.eingaben;
  std::vector<fs::path> ziele;
  for (std::size_t i = 0; i < eingaben.size(); ++i) ziele.push_back(lauf_ziel(aufruf, eingaben[i], infos[i]));
  const auto konflikt = zivi::ziel_konflikt(eingaben, ziele, plattform::namens_regel());
  if (!konflikt) return std::nullopt;
  const fs::path& pfad = ziele[konflikt->spaeter];
  if (konflikt->art == ZielKonflikt::Art::doppelt)
    return T("kli_ziel_doppelt", {{"a", pfad_text(eingaben[konflikt->frueher])},
                                  {"b", pfad_text(eingaben[konflikt->spaeter])},
                                  {"pfad", pfad_text(pfad)}});
  return T("kli_ziel_ist_eingabe",
           {{"a", pfad_text(eingaben[konflikt->spaeter])}, {"pfad", pfad_text(pfad)}});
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

namespace {

// The lines that head input `i` in the plan and in the run: its number and the probe's summary.
void eingabe_kopf(TerminalOberflaeche& ui, const KliAufruf& aufruf, std::size_t i, const QuellInfo& info) {
  ui.zeile(kopf(i + 1, aufruf.eingaben.size(), aufruf.eingaben[i]));
  ui.zeile("  " + quell_info_zeile(info));
}

// The settings of the job that `bereit` prepared, with what the call sets beyond the window.
AuftragsEinstellungen lauf_einstellungen(const KliAufruf& aufruf, const StartBereit& bereit) {
  AuftragsEinstellungen einstellungen = bereit.einstellungen;
  if (aufruf.chunk_frames) einstellungen.chunk_n = *aufruf.chunk_frames;
  if (aufruf.gpu) einstellungen.gpu = *aufruf.gpu;
  return einstellungen;
}

// A job that a killed run left behind: continued with --resume; without it, it is named.
KiReste lauf_reste(const KliAufruf& aufruf, const KliWerkzeuge& werkzeuge, const AuftragsEinstellungen& e,
                   const StartBereit& bereit) {
  return ki_reste_fuer_start(
      e, bereit.ziel, werkzeuge.ffprobe.has_value(), [&](const KiRest&) { return aufruf.fortsetzen; },
      "rest_grund_ohne_resume");
}

void befehl_zeigen(TerminalOberflaeche& ui, const std::vector<std::string>& befehl) {
  std::string zeile = "  $";
  for (const auto& arg : befehl) zeile += " " + shell_zitat(arg);
  ui.zeile(zeile);
}

// The plan's hint for one input, indented, for the container its output will be (named as the
// run names it).
void plan_hinweis(TerminalOberflaeche& ui, const KliAufruf& aufruf, const KliWerkzeuge& werkzeuge,
                  const fs::path& eingabe, const QuellInfo& info, const EncoderFaehigkeiten& faehigkeiten) {
  const fs::path ziel_name = lauf_ziel(aufruf, eingabe, info);
  const Hinweis hinweis = hinweis_berechnen(aufruf.auswahl, info, stand_fuer(werkzeuge), faehigkeiten,
                                            aufruf.chunk_frames, behaelter_von(ziel_name));
  std::string eingerueckt = "  " + hinweis.text;
  for (std::size_t p = 0; (p = eingerueckt.find('\n', p)) != std::string::npos; p += 3)
    eingerueckt.insert(p + 1, "  ");
  ui.zeile(eingerueckt);
}

// The AI method's plan: per chunk of chunk_n frames an extraction, a Real-ESRGAN run and an
// encode (shown for the next chunk), then the join. A job that a killed run left behind is
// continued in its folder, with its chunk length, after its finished segments (as far as they
// prove sound).
void ki_plan_zeigen(TerminalOberflaeche& ui, const KliAufruf& aufruf, const KliWerkzeuge& werkzeuge,
                    const AuftragsEinstellungen& einstellungen, const StartBereit& bereit) {
  const KiReste reste = lauf_reste(aufruf, werkzeuge, einstellungen, bereit);
  for (const auto& zeile : reste.meldungen)
    ui.zeile("  " + zeile.substr(0, zeile.find_last_not_of('\n') + 1));
  fs::path temp = ki_temp_ordner(fs::absolute(bereit.ziel.ziel));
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
  ui.zeile(T("kli_plan_ki", {{"chunk_n", chunk_n}}));
  // With the steps overlapping, each chunk works in a folder of its own.
  const bool ueberlappt = ki_ueberlappt(einstellungen, chunk_n);
  ui.zeile(T(ueberlappt ? "kli_plan_ueberlappen" : "kli_plan_nacheinander"));
  const fs::path ffmpeg = werkzeuge.ffmpeg.value_or(fs::path("ffmpeg"));
  const KiBefehle befehle(ffmpeg, einstellungen, bereit.ziel,
                          ueberlappt ? ki_haeppchen_ordner(temp, nr) : temp, chunk_n);
  befehl_zeigen(ui, befehle.extraktion(start_frame));
  befehl_zeigen(ui,
                _realesrgan_befehl(
                    werkzeuge.realesrgan.value_or(fs::path(plattform::exe_name("realesrgan-ncnn-vulkan"))),
                    befehle.roh(), befehle.ki(), einstellungen.modell, einstellungen.faktor,
                    std::max(0, einstellungen.gpu), einstellungen.kachel, einstellungen.faeden));
  befehl_zeigen(ui, befehle.kodierung(nr));
  befehl_zeigen(ui, KiBefehle(ffmpeg, einstellungen, bereit.ziel, temp, chunk_n).fuegen());
}

// Starts the job that `bereit` prepared on `auftrag`, the temperature guard with it. False when a
// worker that outlived its end (see job_abwarten) still holds the job: then it has said so.
bool job_starten(const std::shared_ptr<Auftrag>& auftrag, TemperaturWaechter& waechter,
                 const std::shared_ptr<TerminalOberflaeche>& ui, Uhr& uhr, const KliWerkzeuge& werkzeuge,
                 const StartBereit& bereit, const AuftragsEinstellungen& einstellungen, KiReste reste) {
  const fs::path ffmpeg = werkzeuge.ffmpeg.value_or(fs::path("ffmpeg"));
  const auto werte = bereit.temperatur;
  const bool gestartet = auftrag->starten(
      [&] {
        waechter.starten({auftrag->prozess, auftrag->waechter_stopp, auftrag->bewachte_nebenslots()}, *ui,
                         uhr, temperatur_quelle(werkzeuge.nvidia_smi, einstellungen.gpu),
                         waechter_werte(werte.schutz_aktiv, werte.grenze, werte.weiter));
      },
      [ffmpeg, probe = werkzeuge.ffprobe, ki = werkzeuge.realesrgan.value_or(fs::path()), einstellungen,
       ziel = bereit.ziel, reste = std::move(reste)](Auftrag& a) mutable {
        if (einstellungen.ki_methode)
          _ki_arbeiten(a, ffmpeg, ki, einstellungen, ziel, probe, std::move(reste));
        else
          _arbeiten(a, ffmpeg, einstellungen, ziel, probe);
      });
  if (!gestartet) ui->fehler_dialog(T("fehler_titel"), T("kli_start_fehler"));
  return gestartet;
}

// Waits for the job's end, cancelling it at Ctrl-C, and gives its outcome.
Auftrag::Ausgang job_abwarten(Auftrag& auftrag, TemperaturWaechter& waechter, TerminalOberflaeche& ui,
                              const Ereignis& abbruch) {
  bool abgebrochen = false;
  ui.abarbeiten([&] {
    if (abbruch.gesetzt() && !abgebrochen) {
      abgebrochen = true;
      auftrag.abbrechen();
    }
    return !auftrag.laeuft();
  });
  waechter.stoppen();
  auftrag.beenden(std::chrono::seconds(5));
  ui.zeile_abschliessen();
  return auftrag.ausgang();
}

}  // namespace

KliStatus kli_planen(const KliAufruf& aufruf, const KliWerkzeuge& werkzeuge, TerminalOberflaeche& ui,
                     Uhr& uhr) {
  const std::vector<QuellInfo> infos = *alle_proben(aufruf, werkzeuge, uhr, nullptr);
  if (const auto konflikt = ziel_konflikt(aufruf, infos)) {
    ui.fehler_dialog(T("fehler_titel"), *konflikt);
    return KliStatus::aufruf;
  }
  ZscaleCache cache;
  auto zscale = [&] { return zscale_verfuegbar(cache, werkzeuge.ffmpeg, uhr); };
  const EncoderFaehigkeiten faehigkeiten =
      karten_faehigkeiten_pruefen(werkzeuge.ffmpeg, uhr, aufruf.gpu.value_or(-1));
  KliStatus status = KliStatus::ok;
  for (std::size_t i = 0; i < aufruf.eingaben.size(); ++i) {
    const fs::path& eingabe = aufruf.eingaben[i];
    eingabe_kopf(ui, aufruf, i, infos[i]);
    plan_hinweis(ui, aufruf, werkzeuge, eingabe, infos[i], faehigkeiten);

    // The window's own checks and snapshot; the plan downloads nothing and replaces nothing.
    ui.speichern_antwort(
        [&](const fs::path& vorschlag) { return stapel_ziel(eingabe, aufruf.ausgabe, vorschlag); });
    const auto bereit = start_vorbereiten(ui, eingaben_fuer(aufruf, eingabe, infos[i], faehigkeiten), zscale,
                                          plattform::namens_regel(), {});
    ui.speichern_antwort({});
    if (!bereit) {
      status = KliStatus::abgelehnt;
      continue;
    }
    AuftragsEinstellungen einstellungen = bereit->einstellungen;
    if (aufruf.chunk_frames) einstellungen.chunk_n = *aufruf.chunk_frames;
    if (aufruf.gpu) einstellungen.gpu = *aufruf.gpu;
    ui.zeile("  -> " + pfad_text(bereit->ziel.ziel));
    if (einstellungen.ki_methode)
      ki_plan_zeigen(ui, aufruf, werkzeuge, einstellungen, *bereit);
    else
      befehl_zeigen(ui, _befehl_bauen(werkzeuge.ffmpeg.value_or(fs::path("ffmpeg")), einstellungen,
                                      bereit->ziel, einstellungen.cuda || einstellungen.vulkan));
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
  const EncoderFaehigkeiten faehigkeiten =
      karten_faehigkeiten_pruefen(werkzeuge.ffmpeg, uhr, aufruf.gpu.value_or(-1));
  // The log is standard error: the failure dialog says so.
  auto auftrag = std::make_shared<Auftrag>(ui, Auftrag::Knoepfe{}, uhr, "kli_verarbeitung_fehlgeschlagen");
  TemperaturWaechter waechter;
  bool abgelehnt = false;
  bool fehlgeschlagen = false;

  for (std::size_t i = 0; i < aufruf.eingaben.size(); ++i) {
    if (abbruch.gesetzt()) return KliStatus::abgebrochen;
    const fs::path& eingabe = aufruf.eingaben[i];
    eingabe_kopf(*ui, aufruf, i, (*infos)[i]);
    ui->speichern_antwort(
        [&](const fs::path& vorschlag) { return ziel_waehlen(aufruf, eingabe, vorschlag, *ui); });
    const auto bereit = start_vorbereiten(
        *ui, eingaben_fuer(aufruf, eingabe, (*infos)[i], faehigkeiten), zscale, plattform::namens_regel(),
        [&] { return realesrgan_bereit(aufruf, werkzeuge, *ui, uhr, abbruch); });
    ui->speichern_antwort({});
    if (!bereit) {
      if (abbruch.gesetzt()) return KliStatus::abgebrochen;
      abgelehnt = true;
      continue;
    }
    const AuftragsEinstellungen einstellungen = lauf_einstellungen(aufruf, *bereit);
    KiReste reste =
        einstellungen.ki_methode ? lauf_reste(aufruf, werkzeuge, einstellungen, *bereit) : KiReste{};
    // A Ctrl-C during the probe, the encoder test or the checks starts nothing.
    if (abbruch.gesetzt()) return KliStatus::abgebrochen;
    // A job that does not start (a worker outlived its end) or fails is this video's failure,
    // never the previous one's outcome.
    if (!job_starten(auftrag, waechter, ui, uhr, werkzeuge, *bereit, einstellungen, std::move(reste))) {
      fehlgeschlagen = true;
      continue;
    }
    switch (job_abwarten(*auftrag, waechter, *ui, abbruch)) {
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

namespace {

using json = nlohmann::json;

KliStatus status_fuer(Auftrag::Ausgang ausgang) {
  switch (ausgang) {
    case Auftrag::Ausgang::erfolg:
      return KliStatus::ok;
    case Auftrag::Ausgang::abgebrochen:
      return KliStatus::abgebrochen;
    default:
      return KliStatus::fehlgeschlagen;
  }
}

void melden(TerminalOberflaeche& ui, const std::string& text) { ui.fehler_dialog(T("fehler_titel"), text); }

// The stale interval of claims: --stale-after, else ZIVI_STALE_AFTER (seconds), else the
// standard.
std::chrono::seconds verfall_fuer(const KliAufruf& aufruf) {
  if (aufruf.verfall) return std::chrono::seconds(*aufruf.verfall);
  if (const auto wert = plattform::umgebung("ZIVI_STALE_AFTER"))
    if (const auto zahl = ganzzahl_lesen(*wert); zahl && *zahl > 0) return std::chrono::seconds(*zahl);
  return KI_VERFALL_STANDARD;
}

// One job through `auftrag` with the thermal guard, as kli_ausfuehren runs one, until it has
// ended; Ctrl-C cancels it.
KliStatus auftrag_laufen(const std::shared_ptr<TerminalOberflaeche>& ui, Uhr& uhr, const Ereignis& abbruch,
                         const KliWerkzeuge& werkzeuge, const TemperaturWerte& werte,
                         std::function<void(Auftrag&)> arbeit) {
  auto auftrag = std::make_shared<Auftrag>(ui, Auftrag::Knoepfe{}, uhr, "kli_verarbeitung_fehlgeschlagen");
  TemperaturWaechter waechter;
  const bool gestartet = auftrag->starten(
      [&] {
        waechter.starten({auftrag->prozess, auftrag->waechter_stopp, auftrag->bewachte_nebenslots()}, *ui,
                         uhr, temperatur_quelle(werkzeuge.nvidia_smi),
                         waechter_werte(werte.schutz_aktiv, werte.grenze, werte.weiter));
      },
      std::move(arbeit));
  if (!gestartet) return KliStatus::fehlgeschlagen;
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
  return status_fuer(auftrag->ausgang());
}

// A job folder's job as this machine makes it.
struct OrdnerAuftrag {
  KiManifest manifest;
  StartBereit bereit;
};

// The first 20 chunks of `nummern`, for a message ("4, 7, ...").
std::string haeppchen_liste(const std::vector<std::size_t>& nummern) {
  std::string liste;
  for (std::size_t i = 0; i < nummern.size() && i < 20; ++i)
    liste += (i ? ", " : "") + std::to_string(nummern[i]);
  if (nummern.size() > 20) liste += ", ...";
  return liste;
}

// The manifest of a job folder; nothing (and the reason told) when `ordner` is none.
std::optional<KiManifest> ordner_manifest(const fs::path& ordner, TerminalOberflaeche& ui) {
  std::string grund;
  auto manifest = ki_manifest_lesen(ordner, &grund);
  if (manifest && manifest->format != KI_MANIFEST_FORMAT) grund = "rest_grund_format";
  if (manifest && grund.empty()) return manifest;
  std::error_code ec;
  if (!fs::exists(ordner, ec))
    melden(ui, T("kli_ordner_fehlt", {{"ordner", pfad_text(ordner)}}));
  else
    melden(ui, T("kli_ordner_kein_auftrag", {{"ordner", pfad_text(ordner)}, {"grund", T(grund)}}));
  return std::nullopt;
}

// The job that the folder's options, source and output make on this machine through the
// window's checks, compared with the folder's record: nothing (and the reason told) when the
// folder is no job folder of the command line or does not fit (other settings, a changed
// source). Reads the folder and changes nothing in it.
std::optional<OrdnerAuftrag> ordner_auftrag(const fs::path& ordner, const KliAufruf& aufruf,
                                            KliWerkzeuge& werkzeuge, TerminalOberflaeche& ui, Uhr& uhr,
                                            const Ereignis& abbruch, bool ki_noetig) {
  auto manifest = ordner_manifest(ordner, ui);
  if (!manifest) return std::nullopt;
  const json liste = json::parse(manifest->auftrag, nullptr, false);
  std::vector<std::string> argumente;
  bool lesbar = liste.is_array() && !liste.empty();
  for (const json& argument : liste) {
    if (argument.is_string())
      argumente.push_back(argument.get<std::string>());
    else
      lesbar = false;
  }
  argumente.insert(argumente.end(),
                   {aufruf.sprache == "en" ? std::string(SCHALTER_EN) : std::string(SCHALTER_DE), "--output",
                    manifest->ausgabe, "--", manifest->quelle});
  const KliLesung lesung = kli_lesen(argumente, [] { return std::string("de"); });
  if (!lesbar || !lesung.fehler.empty()) {
    melden(ui,
           T("kli_ordner_kein_auftrag",
             {{"ordner", pfad_text(ordner)},
              {"grund", T(manifest->auftrag.empty() ? "kli_grund_fenster" : "rest_grund_vermerk_werte")}}));
    return std::nullopt;
  }
  const fs::path quelle = fs::u8path(manifest->quelle);
  const QuellInfo info = video_info_lesen(werkzeuge.ffprobe, quelle, uhr);
  if (abbruch.gesetzt()) return std::nullopt;
  ZscaleCache cache;
  auto zscale = [&] { return zscale_verfuegbar(cache, werkzeuge.ffmpeg, uhr); };
  const EncoderFaehigkeiten faehigkeiten =
      karten_faehigkeiten_pruefen(werkzeuge.ffmpeg, uhr, aufruf.gpu.value_or(-1));
  ui.speichern_antwort(
      [&](const fs::path&) { return std::optional<fs::path>(fs::u8path(manifest->ausgabe)); });
  std::function<bool()> ki_bereit;
  if (ki_noetig) ki_bereit = [&] { return realesrgan_bereit(lesung.aufruf, werkzeuge, ui, uhr, abbruch); };
  auto bereit = start_vorbereiten(ui, eingaben_fuer(lesung.aufruf, quelle, info, faehigkeiten), zscale,
                                  plattform::namens_regel(), ki_bereit);
  ui.speichern_antwort({});
  if (!bereit) return std::nullopt;
  bereit->einstellungen.chunk_n = static_cast<int>(manifest->chunk_n);
  if (aufruf.gpu) bereit->einstellungen.gpu = *aufruf.gpu;
  if (const auto grund =
          ki_manifest_abweichung(*manifest, ki_manifest_fuer(bereit->einstellungen, bereit->ziel))) {
    melden(ui, T("kli_ordner_passt_nicht", {{"ordner", pfad_text(ordner)}, {"grund", T(*grund)}}));
    return std::nullopt;
  }
  return OrdnerAuftrag{std::move(*manifest), std::move(*bereit)};
}

// The folder's lock, shared (a worker) or exclusive (a join); nothing (and why told) when it is
// held the other way.
std::shared_ptr<plattform::DateiSperre> ordner_sperre(const fs::path& ordner, bool geteilt,
                                                      TerminalOberflaeche& ui) {
  plattform::DateiSperre::Stand stand{};
  std::shared_ptr<plattform::DateiSperre> sperre =
      plattform::DateiSperre::nehmen(ordner / KI_SPERRE_NAME, &stand, false, geteilt);
  if (!sperre)
    melden(ui, T(stand == plattform::DateiSperre::Stand::besetzt
                     ? (geteilt ? "kli_ordner_besetzt" : "kli_arbeiter_laufen")
                     : "kli_ordner_gesperrt",
                 {{"ordner", pfad_text(ordner)}}));
  return sperre;
}

// --prepare (into `ordner`) and the first step of --gpus (into a folder beside the output):
// the input's checks as a job's start makes them, then the folder with its plan.
KliStatus vorbereiten(const KliAufruf& aufruf, KliWerkzeuge& werkzeuge, TerminalOberflaeche& ui, Uhr& uhr,
                      const Ereignis& abbruch, std::optional<fs::path> ordner,
                      std::optional<OrdnerAuftrag>& aus, fs::path* angelegt = nullptr) {
  const fs::path& eingabe = aufruf.eingaben.front();
  ui.zeile(kopf(1, 1, eingabe));
  const QuellInfo info = video_info_lesen(werkzeuge.ffprobe, eingabe, uhr);
  if (abbruch.gesetzt()) return KliStatus::abgebrochen;
  ui.zeile("  " + quell_info_zeile(info));
  ZscaleCache cache;
  auto zscale = [&] { return zscale_verfuegbar(cache, werkzeuge.ffmpeg, uhr); };
  const EncoderFaehigkeiten faehigkeiten =
      karten_faehigkeiten_pruefen(werkzeuge.ffmpeg, uhr, aufruf.gpu.value_or(-1));
  ui.speichern_antwort(
      [&](const fs::path& vorschlag) { return ziel_waehlen(aufruf, eingabe, vorschlag, ui); });
  // Preparing needs no Real-ESRGAN here: the workers need it where they run.
  std::function<bool()> ki_bereit;
  if (!ordner) ki_bereit = [&] { return realesrgan_bereit(aufruf, werkzeuge, ui, uhr, abbruch); };
  auto bereit = start_vorbereiten(ui, eingaben_fuer(aufruf, eingabe, info, faehigkeiten), zscale,
                                  plattform::namens_regel(), ki_bereit);
  ui.speichern_antwort({});
  if (!bereit) return abbruch.gesetzt() ? KliStatus::abgebrochen : KliStatus::abgelehnt;
  if (aufruf.chunk_frames) bereit->einstellungen.chunk_n = *aufruf.chunk_frames;
  if (aufruf.gpu) bereit->einstellungen.gpu = *aufruf.gpu;

  std::error_code ec;
  if (!ordner) {
    // --gpus: the folder that a cancelled run of this job kept beside the output goes on with
    // --resume; without it, it is named and a new one prepared.
    KiReste reste = ki_reste_suchen(bereit->einstellungen, bereit->ziel);
    std::optional<KiManifest> alt;
    if (reste.passend) {
      alt = ki_manifest_lesen(reste.passend->ordner);
      if (!aufruf.fortsetzen)
        reste.ablehnen("rest_grund_ohne_resume");
      else if (!alt || alt->auftrag.empty())
        reste.ablehnen("kli_grund_fenster");  // its workers could not read the job
    }
    for (const auto& zeile : reste.meldungen) ui.protokoll_schreiben(zeile);
    if (reste.passend) {
      // The workers share its lock.
      reste.passend->sperre->freigeben();
      std::size_t fertig = 0;
      try {
        fertig = ki_ordner_stand(reste.passend->ordner, *alt).vermerke.size();
      } catch (const std::exception&) {
      }
      ui.zeile(T("kli_gpus_fortsetzung", {{"ordner", pfad_text(reste.passend->ordner)}, {"n", fertig}}));
      if (angelegt) *angelegt = reste.passend->ordner;
      aus = OrdnerAuftrag{std::move(*alt), std::move(*bereit)};
      return KliStatus::ok;
    }
    ordner = ki_freier_temp_ordner(bereit->ziel.ziel);
  }
  if (fs::exists(*ordner, ec) && !fs::is_empty(*ordner, ec)) {
    // A folder prepared for this very job (a script run again) is taken as it is, with what its
    // workers did; one that holds another job is refused, and its job named.
    if (auto alt = ki_manifest_lesen(*ordner)) {
      auto grund = ki_manifest_abweichung(*alt, ki_manifest_fuer(bereit->einstellungen, bereit->ziel));
      if (!grund && alt->auftrag.empty()) grund = "kli_grund_fenster";
      if (!grund) {
        std::size_t fertig = 0;
        try {
          fertig = ki_ordner_stand(*ordner, *alt).vermerke.size();
        } catch (const std::exception&) {
        }
        ui.zeile(T("kli_schon_vorbereitet", {{"ordner", pfad_text(*ordner)}, {"n", fertig}}));
        aus = OrdnerAuftrag{std::move(*alt), std::move(*bereit)};
        if (angelegt) *angelegt = *ordner;
        return KliStatus::ok;
      }
      melden(ui, T("kli_ordner_anderer_auftrag", {{"ordner", pfad_text(*ordner)},
                                                  {"quelle", alt->quelle},
                                                  {"ausgabe", alt->ausgabe},
                                                  {"grund", T(*grund)}}));
      return KliStatus::aufruf;
    }
    melden(ui, T("kli_ordner_besteht", {{"ordner", pfad_text(*ordner)}}));
    return KliStatus::aufruf;
  }
  KiManifest manifest;
  try {
    manifest = ki_ordner_anlegen(*ordner, bereit->einstellungen, bereit->ziel,
                                 json(kli_auftrag_argumente(aufruf)).dump());
  } catch (const std::exception& fehler) {
    melden(ui, T("log_unerwartet", {{"fehler", fehler}}));
    return KliStatus::fehlgeschlagen;
  }
  ui.zeile(T("kli_vorbereitet",
             {{"ordner", pfad_text(*ordner)}, {"n", manifest.haeppchen}, {"chunk_n", manifest.chunk_n}}));
  aus = OrdnerAuftrag{std::move(manifest), std::move(*bereit)};
  if (angelegt) *angelegt = *ordner;
  return KliStatus::ok;
}

// --join: every chunk recorded, then the join in the foreground.
KliStatus fuegen(const fs::path& ordner, const OrdnerAuftrag& oa, const KliAufruf& aufruf,
                 KliWerkzeuge& werkzeuge, const std::shared_ptr<TerminalOberflaeche>& ui, Uhr& uhr,
                 const Ereignis& abbruch, Uhr::Dauer verfall) {
  auto sperre = ordner_sperre(ordner, false, *ui);
  if (!sperre) return KliStatus::fehlgeschlagen;
  const KiOrdnerStand stand = ki_ordner_stand(ordner, oa.manifest);
  std::error_code ec;
  // A recorded chunk whose segment is gone (removed by hand, lost by the file system) is done
  // again: its record goes, so that a worker takes it (no worker runs while this lock is held).
  std::vector<std::size_t> ohne_segment;
  for (const auto& [nr, vermerk] : stand.vermerke)
    if (nr <= stand.grenze && vermerk.bilder > 0 && !fs::exists(ki_segment_datei(ordner, nr), ec))
      ohne_segment.push_back(nr);
  if (!ohne_segment.empty()) {
    for (std::size_t nr : ohne_segment) fs::remove(ki_vermerk_datei(ordner, nr), ec);
    melden(*ui, T("kli_fuegen_segment_fehlt", {{"ordner", pfad_text(ordner)},
                                               {"n", ohne_segment.size()},
                                               {"liste", haeppchen_liste(ohne_segment)}}));
    return KliStatus::fehlgeschlagen;
  }
  if (const auto fehlend = stand.fehlend(); !fehlend.empty()) {
    melden(*ui,
           T("kli_fuegen_fehlt",
             {{"ordner", pfad_text(ordner)}, {"n", fehlend.size()}, {"liste", haeppchen_liste(fehlend)}}));
    return KliStatus::fehlgeschlagen;
  }
  // An output that appeared since the job was prepared is replaced only with --overwrite (given
  // then, or now).
  const bool ersetzen =
      aufruf.ueberschreiben || oa.manifest.auftrag.find("\"--overwrite\"") != std::string::npos;
  if (!ersetzen && fs::exists(oa.bereit.ziel.ziel, ec)) {
    melden(*ui, T("kli_ziel_existiert", {{"pfad", pfad_text(oa.bereit.ziel.ziel)}}));
    return KliStatus::fehlgeschlagen;
  }
  KiOrdnerArbeit arbeit{ordner, oa.manifest, std::move(sperre), verfall};
  const KliStatus status =
      auftrag_laufen(ui, uhr, abbruch, werkzeuge, oa.bereit.temperatur,
                     [ffmpeg = werkzeuge.ffmpeg.value_or(fs::path("ffmpeg")), probe = werkzeuge.ffprobe,
                      e = oa.bereit.einstellungen, ziel = oa.bereit.ziel, arbeit](Auftrag& a) mutable {
                       _ki_ordner_fuegen(a, ffmpeg, e, ziel, probe, std::move(arbeit));
                     });
  // The folder stays as it was: the join can be done again.
  if (status == KliStatus::abgebrochen)
    ui->protokoll_schreiben(
        T("kli_fuegen_abgebrochen",
          {{"ordner", pfad_text(ordner)}, {"befehl", "zivi-cli --join " + shell_zitat(pfad_text(ordner))}}));
  return status;
}

std::string ueberblick_zeile(const KiOrdnerUeberblick& u) {
  const std::string rest = u.rest_sekunden
                               ? restzeit_text(std::chrono::seconds(static_cast<long long>(*u.rest_sekunden)))
                               : T("kli_stand_unbekannt");
  return T("kli_stand",
           {{"fertig", u.fertig}, {"laufend", u.laufend}, {"wartend", u.wartend}, {"rest", rest}});
}

// How long the workers of --gpus may take to cancel before they are killed.
constexpr std::chrono::seconds GPUS_ABBRUCH_FRIST{10};

// --gpus: the folder beside the output, one worker per GPU as a child process with one
// progress line for them all, then the join here. A worker's log lines come with its GPU.
KliStatus mit_gpus(const KliAufruf& aufruf, KliWerkzeuge& werkzeuge,
                   const std::shared_ptr<TerminalOberflaeche>& ui, Uhr& uhr, const Ereignis& abbruch,
                   const fs::path& programm, std::chrono::seconds verfall) {
  std::optional<OrdnerAuftrag> oa;
  fs::path ordner;
  {
    const KliStatus vorbereitet =
        vorbereiten(aufruf, werkzeuge, *ui, uhr, abbruch, std::nullopt, oa, &ordner);
    if (vorbereitet != KliStatus::ok) return vorbereitet;
  }
  std::vector<std::shared_ptr<Kindprozess>> arbeiter;
  for (int gpu : aufruf.gpus) {
    const std::string vorsatz = "[GPU " + std::to_string(gpu) + "] ";
    try {
      arbeiter.push_back(Kindprozess::starten(
          {pfad_text(programm), aufruf.sprache == "en" ? std::string(SCHALTER_EN) : std::string(SCHALTER_DE),
           "--work", pfad_text(ordner), "--gpu", std::to_string(gpu), "--stale-after",
           std::to_string(verfall.count())},
          {}, [ui, vorsatz](std::string&& zeile) { ui->protokoll_schreiben(vorsatz + zeile); }));
    } catch (const StartFehler& fehler) {
      melden(*ui, fehler.what());
      break;
    }
  }
  const std::size_t n = aufruf.gpus.size();
  bool abgebrochen = false, beendet = false;
  Uhr::Zeitpunkt abbruch_zeit{};
  ui->abarbeiten(
      [&] {
        // Ctrl-C: each worker is asked to cancel, which ends its FFmpeg and Real-ESRGAN (they run
        // in groups of their own, out of reach of a kill of the worker) and drops its claim; a
        // worker that has not ended after GPUS_ABBRUCH_FRIST is killed.
        if (abbruch.gesetzt() && !abgebrochen) {
          abgebrochen = true;
          abbruch_zeit = uhr.jetzt();
          for (auto& kind : arbeiter) kind->zum_ende_bitten();
        }
        if (abgebrochen && !beendet && uhr.jetzt() - abbruch_zeit >= GPUS_ABBRUCH_FRIST) {
          beendet = true;
          for (auto& kind : arbeiter) kind->beenden();
        }
        try {
          const KiOrdnerUeberblick u = ki_ordner_ueberblick(ordner, oa->manifest, verfall);
          const std::size_t gesamt = u.fertig + u.laufend + u.wartend;
          ui->fortschritt_setzen(95.0 * static_cast<double>(u.fertig) /
                                 static_cast<double>(std::max<std::size_t>(1, gesamt)));
          ui->status_setzen(T("st_gpus", {{"n", n}, {"fertig", u.fertig}, {"gesamt", gesamt}}));
        } catch (const std::exception&) {
        }
        return std::none_of(arbeiter.begin(), arbeiter.end(), [](const auto& k) { return k->laeuft(); });
      },
      std::chrono::milliseconds(500));
  for (auto& kind : arbeiter) kind->warten();
  if (abgebrochen) {
    ui->zeile_abschliessen();
    // The folder stays for --resume when a chunk was recorded; else it goes (under its lock,
    // so that no worker started meanwhile loses its folder).
    std::size_t fertig = 0;
    try {
      fertig = ki_ordner_stand(ordner, oa->manifest).vermerke.size();
    } catch (const std::exception&) {
      fertig = 1;  // a damaged record: the folder is left for a look
    }
    if (fertig > 0) {
      ui->protokoll_schreiben(T("kli_gpus_abgebrochen", {{"ordner", pfad_text(ordner)}, {"n", fertig}}));
    } else if (auto sperre = plattform::DateiSperre::nehmen(ordner / KI_SPERRE_NAME, nullptr, false)) {
      std::error_code ec;
      fs::remove(ordner / KI_MANIFEST_NAME, ec);
      sperre->freigeben();
      fs::remove_all(ordner, ec);
    }
    return KliStatus::abgebrochen;
  }
  const KiOrdnerStand stand = ki_ordner_stand(ordner, oa->manifest);
  if (const auto fehlend = stand.fehlend(); !fehlend.empty() || arbeiter.size() != n) {
    ui->zeile_abschliessen();
    melden(*ui, T("kli_gpus_unvollstaendig",
                  {{"liste", haeppchen_liste(fehlend)}, {"ordner", pfad_text(ordner)}}));
    return KliStatus::fehlgeschlagen;
  }
  return fuegen(ordner, *oa, aufruf, werkzeuge, ui, uhr, abbruch, verfall);
}

}  // namespace

KliStatus kli_verteilt(const KliAufruf& aufruf, KliWerkzeuge& werkzeuge,
                       const std::shared_ptr<TerminalOberflaeche>& ui, Uhr& uhr, const Ereignis& abbruch,
                       const fs::path& programm) {
  const auto verfall = verfall_fuer(aufruf);
  if (aufruf.vorbereiten) {
    std::optional<OrdnerAuftrag> oa;
    return vorbereiten(aufruf, werkzeuge, *ui, uhr, abbruch, aufruf.vorbereiten, oa);
  }
  if (!aufruf.gpus.empty()) return mit_gpus(aufruf, werkzeuge, ui, uhr, abbruch, programm, verfall);
  if (aufruf.stand) {
    const auto manifest = ordner_manifest(*aufruf.stand, *ui);
    if (!manifest) return KliStatus::fehlgeschlagen;
    try {
      ui->zeile(ueberblick_zeile(ki_ordner_ueberblick(*aufruf.stand, *manifest, verfall)));
    } catch (const std::exception& fehler) {
      melden(*ui, T("kli_ordner_kein_auftrag",
                    {{"ordner", pfad_text(*aufruf.stand)}, {"grund", T("rest_grund_vermerk_werte")}}));
      return KliStatus::fehlgeschlagen;
    }
    return KliStatus::ok;
  }
  const fs::path ordner = aufruf.arbeiten ? *aufruf.arbeiten : *aufruf.fuegen;
  const auto oa = ordner_auftrag(ordner, aufruf, werkzeuge, *ui, uhr, abbruch, aufruf.arbeiten.has_value());
  if (!oa) return abbruch.gesetzt() ? KliStatus::abgebrochen : KliStatus::fehlgeschlagen;
  if (aufruf.fuegen) return fuegen(ordner, *oa, aufruf, werkzeuge, ui, uhr, abbruch, verfall);

  auto sperre = ordner_sperre(ordner, true, *ui);
  if (!sperre) return KliStatus::fehlgeschlagen;
  // The overlap is this machine's matter: a worker whose disk or CPU cannot take it turns it off
  // for itself, whatever the folder says.
  AuftragsEinstellungen einstellungen = oa->bereit.einstellungen;
  if (!aufruf.auswahl.ueberlappen) einstellungen.ueberlappen = false;
  ui->zeile(T(einstellungen.ueberlappen ? "kli_plan_ueberlappen" : "kli_plan_nacheinander"));
  KiOrdnerArbeit arbeit{ordner, oa->manifest, std::move(sperre), verfall};
  return auftrag_laufen(
      ui, uhr, abbruch, werkzeuge, oa->bereit.temperatur,
      [ffmpeg = werkzeuge.ffmpeg.value_or(fs::path("ffmpeg")), ki = werkzeuge.realesrgan.value_or(fs::path()),
       e = einstellungen, ziel = oa->bereit.ziel,
       arbeit](Auftrag& a) mutable { _ki_ordner_arbeiten(a, ffmpeg, ki, e, ziel, std::move(arbeit)); });
}

}  // namespace zivi
