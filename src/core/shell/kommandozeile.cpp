#include "shell/kommandozeile.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <span>
#include <system_error>

#include "basis/optionen.h"
#include "basis/plattform.h"
#include "basis/text_werte.h"
#include "basis/texte.h"
#include "jobs/start_pruefung.h"
#include "planning/groesse.h"
#include "planning/werte.h"
#include "shell/start.h"

namespace zivi {

namespace {

namespace fs = std::filesystem;

// One row of a list setting: its canonical key, its English label and its short names.
struct Wahl {
  std::string_view de, en;
  std::vector<std::string_view> kurz;
};

// A list setting: its option names and rows, and the field of Auswahl it fills.
struct ListenOption {
  std::string_view name;     // "--method"
  std::string_view deutsch;  // "--methode"
  std::string Auswahl::*feld;
  std::vector<Wahl> zeilen;
};

template <typename Zeilen>
std::vector<Wahl> wahlen(const Zeilen& zeilen, std::vector<std::vector<std::string_view>> kurz) {
  std::vector<Wahl> w;
  for (std::size_t i = 0; i < zeilen.size(); ++i) w.push_back({zeilen[i].de, zeilen[i].en, kurz.at(i)});
  return w;
}

const std::vector<ListenOption>& listen_optionen() {
  static const std::vector<ListenOption> optionen = {
      {"--method", "--methode", &Auswahl::methode,
       wahlen(METHODEN, {{"classic", "klassisch"}, {"ai", "ki"}})},
      {"--resolution", "--aufloesung", &Auswahl::aufloesung,
       wahlen(AUFLOESUNGEN, {{"fullhd", "1080p"}, {"qhd", "1440p"}, {"4k", "2160p"}, {"5k", "2880p"}})},
      {"--model", "--modell", &Auswahl::ki_modell,
       wahlen(KI_MODELLE, {{"realesrgan-x4plus", "x4plus"},
                           {"realesr-animevideov3", "animevideov3"},
                           {"realesrgan-x4plus-anime", "x4plus-anime"}})},
      {"--encoder", "--encoder", &Auswahl::encoder, wahlen(ENCODER, {{"hevc", "h265"}, {"av1"}, {"h264"}})},
      {"--quality", "--qualitaet", &Auswahl::qualitaet,
       wahlen(QUALITAET, {{"max", "maximum", "14"},
                          {"very-high", "sehr-hoch", "17"},
                          {"high", "hoch", "20"},
                          {"medium", "mittel", "24"},
                          {"compact", "kompakt", "28"}})},
      {"--color", "--farbmodus", &Auswahl::farbmodus,
       wahlen(FARBMODI, {{"auto", "automatisch"}, {"sdr10"}, {"hdr10"}, {"sdr8"}})},
      {"--preprocess", "--vorverarbeitung", &Auswahl::vorverarbeitung,
       wahlen(VORVERARBEITUNG, {{"auto", "automatisch"},
                                {"off", "aus"},
                                {"light", "leicht"},
                                {"medium", "mittel"},
                                {"strong", "stark"}})},
  };
  return optionen;
}

std::optional<std::string_view> wahl_finden(const ListenOption& option, std::string_view wert) {
  for (const auto& z : option.zeilen) {
    if (wert == z.de || wert == z.en) return z.de;
    for (const auto& k : z.kurz)
      if (klein(wert) == k) return z.de;
  }
  return std::nullopt;
}

std::optional<bool> schalter_wert(std::string_view wert) {
  const std::string k = klein(wert);
  if (k == "on" || k == "an" || k == "ja" || k == "yes" || k == "1") return true;
  if (k == "off" || k == "aus" || k == "nein" || k == "no" || k == "0") return false;
  return std::nullopt;
}

}  // namespace

KliLesung kli_lesen(const std::vector<std::string>& argumente,
                    const std::function<std::string()>& os_sprache) {
  KliLesung lesung;
  KliAufruf& a = lesung.aufruf;

  // The language first, so that every message below is in it.
  const bool en = std::find(argumente.begin(), argumente.end(), SCHALTER_EN) != argumente.end();
  const bool de = std::find(argumente.begin(), argumente.end(), SCHALTER_DE) != argumente.end();
  a.sprache = en ? "en" : de ? "de" : (os_sprache() == "en" ? "en" : "de");
  const Sprache sprache = a.sprache == "en" ? Sprache::en : Sprache::de;
  auto fehler = [&](std::string_view schluessel, std::initializer_list<Benannt> werte) {
    lesung.fehler = T_in(sprache, schluessel, werte);
    return lesung;
  };

  bool nur_dateien = false;
  for (std::size_t i = 0; i < argumente.size(); ++i) {
    const std::string& arg = argumente[i];
    if (nur_dateien || arg.empty() || arg[0] != '-' || arg == "-") {
      a.eingaben.emplace_back(fs::u8path(arg));
      continue;
    }
    if (arg == "--") {
      nur_dateien = true;
      continue;
    }
    std::string name = arg;
    std::optional<std::string> wert;
    if (const auto gleich = arg.find('='); gleich != std::string::npos && arg.rfind("--", 0) == 0) {
      name = arg.substr(0, gleich);
      wert = arg.substr(gleich + 1);
    }
    // The value of an option that needs one: after "=" or the next argument.
    auto wert_holen = [&]() -> std::optional<std::string> {
      if (wert) return wert;
      if (i + 1 < argumente.size()) return argumente[++i];
      return std::nullopt;
    };
    auto ohne_wert = [&] { return !wert.has_value(); };

    // Switches without a value, each setting one field; the language was taken above.
    struct Schalter {
      std::array<std::string_view, 3> namen;
      bool* feld;
      bool wert;
    };
    const Schalter schalter[] = {
        {{SCHALTER_DE, SCHALTER_EN}, nullptr, false},
        {{"--help", "-h", "--hilfe"}, &a.hilfe, true},
        {{"--plan"}, &a.plan, true},
        {{"--resume", "--fortsetzen"}, &a.fortsetzen, true},
        {{"--no-download", "--kein-download"}, &a.kein_download, true},
        {{"--overwrite", "--ueberschreiben"}, &a.ueberschreiben, true},
        {{"--sharpen", "--schaerfen"}, &a.auswahl.nachschaerfen, true},
        {{"--no-sharpen", "--nicht-schaerfen"}, &a.auswahl.nachschaerfen, false},
        {{"--no-overlap", "--nicht-ueberlappen"}, &a.auswahl.ueberlappen, false},
    };
    const auto sch = std::find_if(std::begin(schalter), std::end(schalter), [&](const Schalter& x) {
      return std::find(x.namen.begin(), x.namen.end(), name) != x.namen.end();
    });
    if (sch != std::end(schalter) && ohne_wert()) {
      if (sch->feld) *sch->feld = sch->wert;
      continue;
    }

    const auto liste =
        std::find_if(listen_optionen().begin(), listen_optionen().end(),
                     [&](const ListenOption& o) { return name == o.name || name == o.deutsch; });
    const bool bekannt = liste != listen_optionen().end() || name == "-o" || name == "--output" ||
                         name == "--ausgabe" || name == "--audio" || name == "--temp-guard" ||
                         name == "--temp-schutz" || name == "--temp-limit" || name == "--temp-grenze" ||
                         name == "--temp-resume" || name == "--temp-weiter" || name == "--chunk-frames" ||
                         name == "--haeppchen" || name == "--prepare" || name == "--vorbereiten" ||
                         name == "--work" || name == "--arbeiten" || name == "--join" || name == "--fuegen" ||
                         name == "--status" || name == "--stand" || name == "--gpu" || name == "--gpus" ||
                         name == "--stale-after" || name == "--verfall";
    if (!bekannt) return fehler("kli_unbekannt", {{"option", arg}});
    const auto w = wert_holen();
    if (!w) return fehler("kli_wert_fehlt", {{"option", name}});

    if (liste != listen_optionen().end()) {
      const auto zeile = wahl_finden(*liste, *w);
      if (!zeile) return fehler("kli_wert_falsch", {{"option", name}, {"wert", *w}});
      a.auswahl.*(liste->feld) = std::string(*zeile);
    } else if (name == "-o" || name == "--output" || name == "--ausgabe") {
      a.ausgabe = fs::u8path(*w);
    } else if (name == "--audio") {
      const std::string k = klein(*w);
      if (k != "copy" && k != "kopieren" && k != "aac")
        return fehler("kli_wert_falsch", {{"option", name}, {"wert", *w}});
      a.audio_kopieren = k != "aac";
    } else if (name == "--temp-guard" || name == "--temp-schutz") {
      const auto an = schalter_wert(*w);
      if (!an) return fehler("kli_wert_falsch", {{"option", name}, {"wert", *w}});
      a.temp_schutz = *an;
    } else if (name == "--prepare" || name == "--vorbereiten") {
      a.vorbereiten = fs::u8path(*w);
    } else if (name == "--work" || name == "--arbeiten") {
      a.arbeiten = fs::u8path(*w);
    } else if (name == "--join" || name == "--fuegen") {
      a.fuegen = fs::u8path(*w);
    } else if (name == "--status" || name == "--stand") {
      a.stand = fs::u8path(*w);
    } else if (name == "--gpu" || name == "--gpus") {
      std::vector<int> nummern;
      for (const auto& teil : liste_teilen<char>(*w, ',')) {
        const auto zahl = ganzzahl_lesen(teil);
        if (!zahl || *zahl < 0 || *zahl > 63 || std::count(nummern.begin(), nummern.end(), *zahl))
          return fehler("kli_wert_falsch", {{"option", name}, {"wert", *w}});
        nummern.push_back(*zahl);
      }
      if (name == "--gpus")
        a.gpus = nummern;
      else if (nummern.size() == 1)
        a.gpu = nummern[0];
      else
        return fehler("kli_wert_falsch", {{"option", name}, {"wert", *w}});
    } else if (name == "--stale-after" || name == "--verfall") {
      const auto zahl = ganzzahl_lesen(*w);
      if (!zahl || *zahl < 1) return fehler("kli_wert_falsch", {{"option", name}, {"wert", *w}});
      a.verfall = *zahl;
    } else if (name == "--chunk-frames" || name == "--haeppchen") {
      const auto zahl = ganzzahl_lesen(*w);
      if (!zahl || *zahl < 1 || *zahl > KI_CHUNK_MAX)
        return fehler("kli_wert_falsch", {{"option", name}, {"wert", *w}});
      a.chunk_frames = *zahl;
    } else {
      const auto zahl = ganzzahl_lesen(*w);
      if (!zahl || *zahl < 0 || *zahl > 150)
        return fehler("kli_wert_falsch", {{"option", name}, {"wert", *w}});
      (name == "--temp-limit" || name == "--temp-grenze" ? a.temp_grenze : a.temp_weiter) = *zahl;
    }
  }

  if (a.hilfe) return lesung;
  // One mode at a time; a job folder's workers, join and status take the job from the folder.
  const int modi = a.plan + a.vorbereiten.has_value() + a.arbeiten.has_value() + a.fuegen.has_value() +
                   a.stand.has_value() + !a.gpus.empty();
  if (modi > 1) return fehler("kli_modi", {});
  if (a.arbeiten || a.fuegen || a.stand) {
    if (!a.eingaben.empty()) return fehler("kli_ordner_ohne_video", {{"pfad", pfad_text(a.eingaben[0])}});
    return lesung;
  }
  if ((a.vorbereiten || !a.gpus.empty()) && (!ist_ki_methode(a.auswahl) || a.eingaben.size() != 1))
    return fehler("kli_verteilt_ein_ki_video", {});
  if (a.eingaben.empty()) return fehler("kli_keine_eingabe", {});
  if (a.eingaben.size() > 1 && a.ausgabe) {
    std::error_code ec;
    if (!fs::is_directory(*a.ausgabe, ec))
      return fehler("kli_ausgabe_ordner", {{"pfad", pfad_text(*a.ausgabe)}});
  }
  return lesung;
}

std::string kli_hilfe() {
  std::string text = T("kli_hilfe_kopf");
  for (const auto& o : listen_optionen()) {
    text += "  " + std::string(o.name);
    if (o.deutsch != o.name) text += ", " + std::string(o.deutsch);
    text += "\n";
    for (std::size_t i = 0; i < o.zeilen.size(); ++i) {
      const auto& z = o.zeilen[i];
      std::string kurz;
      for (const auto& k : z.kurz) kurz += (kurz.empty() ? "" : " | ") + std::string(k);
      kurz.resize(std::max<std::size_t>(kurz.size() + 2, 40), ' ');
      text += "      " + kurz + std::string(SPRACHE() == Sprache::en ? z.en : z.de);
      if (z.de == Auswahl{}.*(o.feld)) text += T("kli_hilfe_standard");
      text += "\n";
    }
  }
  return text + T("kli_hilfe_rest");
}

std::vector<std::string> kli_auftrag_argumente(const KliAufruf& a) {
  std::vector<std::string> args;
  for (const auto& o : listen_optionen()) args.insert(args.end(), {std::string(o.name), a.auswahl.*(o.feld)});
  args.push_back(a.auswahl.nachschaerfen ? "--sharpen" : "--no-sharpen");
  if (!a.auswahl.ueberlappen) args.push_back("--no-overlap");
  args.insert(args.end(), {"--audio", a.audio_kopieren ? "copy" : "aac", "--temp-guard",
                           a.temp_schutz ? "on" : "off", "--temp-limit", std::to_string(a.temp_grenze),
                           "--temp-resume", std::to_string(a.temp_weiter)});
  if (a.chunk_frames) args.insert(args.end(), {"--chunk-frames", std::to_string(*a.chunk_frames)});
  if (a.ueberschreiben) args.push_back("--overwrite");
  return args;
}

}  // namespace zivi
