#include "shell/kommandozeile.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>
#include <span>
#include <system_error>
#include <utility>

#include <CLI/CLI.hpp>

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

// ---- Real-ESRGAN's own settings (advanced): --tile, --per-gpu, --threads, each with its German
// name. They shape a job like the other settings and go into a job folder's options.

// Real-ESRGAN's "-j": three parts "load:proc:save", each a number or a list of numbers with ','
// (one per GPU), each number 1 to 64.
bool faeden_gueltig(std::string_view wert) {
  const auto teile = liste_teilen<char>(wert, ':');
  if (teile.size() != 3) return false;
  for (const auto& teil : teile)
    for (const auto& zahl : liste_teilen<char>(teil, ',')) {
      const auto n = ganzzahl_lesen(zahl);
      if (!n || *n < 1 || *n > 64) return false;
    }
  return true;
}

void ki_werkzeug_argumente(const Auswahl& auswahl, std::vector<std::string>& args) {
  if (auswahl.ki_kachel != 0) args.insert(args.end(), {"--tile", std::to_string(auswahl.ki_kachel)});
  if (auswahl.ki_pro_gpu != 1) args.insert(args.end(), {"--per-gpu", std::to_string(auswahl.ki_pro_gpu)});
  if (!auswahl.ki_faeden.empty()) args.insert(args.end(), {"--threads", auswahl.ki_faeden});
}
// ---- End of Real-ESRGAN's own settings.

// GPU numbers "0,1": each 0 to 63, none twice.
std::optional<std::vector<int>> gpu_nummern(std::string_view wert) {
  std::vector<int> nummern;
  for (const auto& teil : liste_teilen<char>(wert, ',')) {
    const auto zahl = ganzzahl_lesen(teil);
    if (!zahl || *zahl < 0 || *zahl > 63 || std::count(nummern.begin(), nummern.end(), *zahl))
      return std::nullopt;
    nummern.push_back(*zahl);
  }
  return nummern;
}

// The options as CLI11 reads them. Names are written as CLI11 takes them: "--resume,--fortsetzen"
// (English first), "!--no-x" for a name that switches off.
class Optionen {
 public:
  Optionen() {
    app_.set_help_flag();  // the help is the program's own text (kli_hilfe)
    app_.allow_extras();   // unknown options are reported in the user's language, see lesen
    app_.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  }

  void schalter(const std::string& namen, bool& feld) { app_.add_flag(namen, feld); }
  void ohne_wirkung(const std::string& namen) { app_.add_flag(namen); }

  // An option with a value: `nehmen` takes the value into the call, false when it is invalid.
  void wert(const std::string& namen, std::function<bool(const std::string&)> nehmen) {
    CLI::Option* option = app_.add_option(namen);
    option->check(CLI::Validator(
        [this, option, nehmen = std::move(nehmen)](std::string& w) {
          // Noted, not thrown: CLI11 goes on, and lesen reports the first wrong argument.
          if (!nehmen(w)) abgelehnt_.emplace_back(option, w);
          return std::string();
        },
        ""));
  }
  void pfad(const std::string& namen, std::optional<fs::path>& feld) {
    wert(namen, [&feld](const std::string& w) {
      feld = fs::u8path(w);
      return true;
    });
  }
  template <typename Feld>  // int or std::optional<int>
  void zahl(const std::string& namen, Feld& feld, int min, int max) {
    wert(namen, [&feld, min, max](const std::string& w) {
      const auto zahl = ganzzahl_lesen(w);
      if (!zahl || *zahl < min || *zahl > max) return false;
      feld = *zahl;
      return true;
    });
  }
  void liste(const ListenOption& o, std::string& feld) {
    const std::string namen = std::string(o.name) + (o.deutsch != o.name ? "," + std::string(o.deutsch) : "");
    wert(namen, [&o, &feld](const std::string& w) {
      const auto zeile = wahl_finden(o, w);
      if (zeile) feld = std::string(*zeile);
      return zeile.has_value();
    });
  }

  // Reads the options and the input files; the message for what is wrong, if anything.
  std::optional<std::string> lesen(const std::vector<std::string>& argumente, std::vector<fs::path>& eingaben,
                                   Sprache sprache);

 private:
  CLI::App app_;
  std::vector<std::pair<const CLI::Option*, std::string>> abgelehnt_;  // what the checks refused
};

// Where `option` stands in `argumente` with `wert` ("--qualitaet kompakt", "--quality=24"), and
// its name as written there.
std::pair<std::size_t, std::string> getippt(const CLI::Option& option, const std::string& wert,
                                            const std::vector<std::string>& argumente) {
  std::vector<std::string> namen;
  for (const auto& n : option.get_lnames()) namen.push_back("--" + n);
  for (const auto& n : option.get_snames()) namen.push_back("-" + n);
  for (std::size_t i = 0; i < argumente.size(); ++i)
    for (const auto& n : namen)
      if (argumente[i] == n + "=" + wert ||
          (argumente[i] == n && i + 1 < argumente.size() && argumente[i + 1] == wert))
        return {i, n};
  return {0, option.get_name()};
}

std::optional<std::string> Optionen::lesen(const std::vector<std::string>& argumente,
                                           std::vector<fs::path>& eingaben, Sprache sprache) {
  // The message for the first argument that is wrong, whichever step finds it.
  std::optional<std::pair<std::size_t, std::string>> erster;
  auto melden = [&](std::size_t stelle, std::string_view schluessel, std::initializer_list<Benannt> werte) {
    if (!erster || stelle < erster->first) erster = {stelle, T_in(sprache, schluessel, werte)};
  };
  std::vector<bool> ist_wert(argumente.size());  // an option's value, not an argument of its own
  auto stelle = [&](const std::string& arg) {
    std::size_t i = 0;
    while (i < argumente.size() && (ist_wert[i] || argumente[i] != arg)) ++i;
    return i;
  };

  // Where the options end, and what CLI11 reads otherwise than this command line always did: a
  // short option with something attached ("-ofilm.mkv"), a switch with a value ("--plan=false"),
  // an empty value after "=" and an option without a value before "--" (CLI11 would take the
  // next argument in both cases). An option's value is the next argument whatever it looks like.
  std::size_t ende = 0;
  for (; ende < argumente.size() && argumente[ende] != "--"; ++ende) {
    const std::string& arg = argumente[ende];
    const auto gleich = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
    const CLI::Option* o = app_.get_option_no_throw(arg.substr(0, gleich));
    const bool schalter = o && o->get_items_expected_max() == 0;
    if (o && !schalter && gleich == std::string::npos) {
      if (ende + 1 < argumente.size() && argumente[ende + 1] != "--") {
        ist_wert[++ende] = true;
        continue;
      }
      melden(ende, "kli_wert_fehlt", {{"option", arg}});
      break;
    }
    if (schalter && gleich != std::string::npos) melden(ende, "kli_unbekannt", {{"option", arg}});
    if (o && !schalter && gleich + 1 == arg.size())
      melden(ende, "kli_wert_falsch", {{"option", arg.substr(0, gleich)}, {"wert", ""}});
    if (!o && arg.size() > 2 && arg[0] == '-' && arg[1] != '-')
      melden(ende, "kli_unbekannt", {{"option", arg}});
  }
  // CLI11 reads what comes before the first of those.
  const std::vector<std::string> optionen(argumente.begin(),
                                          argumente.begin() + (erster ? erster->first : ende));

  std::vector<std::string> dateien;
  app_.add_option("dateien", dateien);
  try {
    app_.parse(std::vector<std::string>(optionen.rbegin(), optionen.rend()));
  } catch (const CLI::Error& e) {  // not expected after the checks above
    melden(0, "kli_unbekannt", {{"option", e.what()}});
  }
  for (const auto& [option, wert] : abgelehnt_) {
    const auto [wo, name] = getippt(*option, wert, optionen);
    melden(wo, "kli_wert_falsch", {{"option", name}, {"wert", wert}});
  }
  // What CLI11 set aside, and what it takes for a file though it starts with a dash ("-5").
  for (const auto& rest : app_.remaining()) melden(stelle(rest), "kli_unbekannt", {{"option", rest}});
  for (const auto& datei : app_.get_option("dateien")->results())
    if (datei.size() > 1 && datei[0] == '-') melden(stelle(datei), "kli_unbekannt", {{"option", datei}});
  if (erster) return erster->second;

  for (const auto& datei : dateien) eingaben.emplace_back(fs::u8path(datei));
  for (std::size_t i = ende + 1; i < argumente.size(); ++i) eingaben.emplace_back(fs::u8path(argumente[i]));
  return std::nullopt;
}

// Every option of the command line but the list settings (listen_optionen). A new option is a
// line here and its lines in the help (kli_hilfe_rest).
void optionen_anlegen(Optionen& o, KliAufruf& a) {
  for (const auto& l : listen_optionen()) o.liste(l, a.auswahl.*(l.feld));
  o.ohne_wirkung(std::string(SCHALTER_DE) + "," + std::string(SCHALTER_EN));  // read before, see kli_lesen
  o.schalter("-h,--help,--hilfe", a.hilfe);
  o.schalter("--plan", a.plan);
  o.schalter("--resume,--fortsetzen", a.fortsetzen);
  o.schalter("--no-download,--kein-download", a.kein_download);
  o.schalter("--overwrite,--ueberschreiben", a.ueberschreiben);
  o.schalter("--sharpen,--schaerfen,!--no-sharpen,!--nicht-schaerfen", a.auswahl.nachschaerfen);
  o.schalter("!--no-overlap,!--nicht-ueberlappen", a.auswahl.ueberlappen);
  o.pfad("-o,--output,--ausgabe", a.ausgabe);
  o.wert("--audio", [&a](const std::string& w) {
    const std::string k = klein(w);
    if (k != "copy" && k != "kopieren" && k != "aac") return false;
    a.audio_kopieren = k != "aac";
    return true;
  });
  o.wert("--temp-guard,--temp-schutz", [&a](const std::string& w) {
    const auto an = schalter_wert(w);
    if (an) a.temp_schutz = *an;
    return an.has_value();
  });
  o.zahl("--temp-limit,--temp-grenze", a.temp_grenze, 0, 150);
  o.zahl("--temp-resume,--temp-weiter", a.temp_weiter, 0, 150);
  o.zahl("--chunk-frames,--haeppchen", a.chunk_frames, 1, KI_CHUNK_MAX);
  o.pfad("--prepare,--vorbereiten", a.vorbereiten);
  o.pfad("--work,--arbeiten", a.arbeiten);
  o.pfad("--join,--fuegen", a.fuegen);
  o.pfad("--status,--stand", a.stand);
  o.wert("--gpu", [&a](const std::string& w) {
    const auto nummern = gpu_nummern(w);
    if (nummern && nummern->size() == 1) a.gpu = nummern->front();
    return nummern && nummern->size() == 1;
  });
  o.wert("--gpus", [&a](const std::string& w) {
    const auto nummern = gpu_nummern(w);
    if (nummern) a.gpus = *nummern;
    return nummern.has_value();
  });
  o.zahl("--stale-after,--verfall", a.verfall, 1, std::numeric_limits<int>::max());
  o.wert("--tile,--kachel", [&a](const std::string& w) {
    const auto zahl = ganzzahl_lesen(w);
    if (!zahl || (*zahl != 0 && (*zahl < KI_KACHEL_MIN || *zahl > KI_KACHEL_MAX))) return false;
    a.auswahl.ki_kachel = *zahl;
    return true;
  });
  o.zahl("--per-gpu,--pro-gpu", a.auswahl.ki_pro_gpu, 1, KI_PRO_GPU_MAX);
  o.wert("--threads,--faeden", [&a](const std::string& w) {
    if (faeden_gueltig(w)) a.auswahl.ki_faeden = w;
    return faeden_gueltig(w);
  });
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

  // Options up to "--", only files after it.
  const auto trenner = std::find(argumente.begin(), argumente.end(), "--");
  Optionen optionen;
  optionen_anlegen(optionen, a);
  if (auto falsch = optionen.lesen({argumente.begin(), trenner}, a.eingaben, sprache)) {
    lesung.fehler = *falsch;
    return lesung;
  }
  if (trenner != argumente.end())
    for (auto datei = trenner + 1; datei != argumente.end(); ++datei)
      a.eingaben.emplace_back(fs::u8path(*datei));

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
  ki_werkzeug_argumente(a.auswahl, args);
  args.insert(args.end(), {"--audio", a.audio_kopieren ? "copy" : "aac", "--temp-guard",
                           a.temp_schutz ? "on" : "off", "--temp-limit", std::to_string(a.temp_grenze),
                           "--temp-resume", std::to_string(a.temp_weiter)});
  if (a.chunk_frames) args.insert(args.end(), {"--chunk-frames", std::to_string(*a.chunk_frames)});
  if (a.ueberschreiben) args.push_back("--overwrite");
  return args;
}

}  // namespace zivi
