/*
 * Turns the queue entries into a JSON text holding a format number and an entries array, and reads
 * such a text back one entry at a time, so that a bad entry is dropped with its own message and
 * the rest are kept. Paths go out as UTF-8 text, or as hex of their bytes when the text is not
 * valid UTF-8. The seven string settings must be German labels from the catalogue lists, and an
 * entry that was running comes back waiting and marked as interrupted. Loading adds handling at
 * file level: a file that is refused as a whole is renamed aside, and entries whose video is gone
 * are dropped. Saving writes a ".neu" file beside the target, syncs it, renames it over the target
 * and then syncs the folder.
 */
#include "jobs/warteschlange.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>
#include <tuple>

#include "basis/plattform.h"
#include "basis/texte.h"
#include "tools/finder.h"

namespace zivi {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

constexpr std::array<std::string_view, 6> ZUSTAENDE{"wartet",         "laeuft",      "fertig",
                                                    "fehlgeschlagen", "abgebrochen", "uebersprungen"};

// A path as the file keeps it: its UTF-8 text, or {"hex": ...} of its bytes when they are not
// valid UTF-8 (a file name need not be).
json pfad_wert(const fs::path& pfad) {
  const std::string text = pfad_text(pfad);
  json wert = text;
  try {
    (void)wert.dump();  // raises for a text that is not valid UTF-8
    return wert;
  } catch (const json::exception&) {
    // Each byte becomes two lower-case digits, the high half first; byte 195 becomes "c3".
    static constexpr char ZIFFERN[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : text) {
      hex += ZIFFERN[c >> 4];
      hex += ZIFFERN[c & 15];
    }
    return json{{"hex", hex}};
  }
}

// Takes either a string or an object whose only key is "hex". Any other value, odd-length hex or a
// digit outside 0-9 and a-f (upper case included) gives nothing.
std::optional<fs::path> pfad_lesen(const json& wert) {
  std::string text;
  if (wert.is_string()) {
    text = wert.get<std::string>();
  } else if (wert.is_object() && wert.size() == 1 && wert.contains("hex") && wert["hex"].is_string()) {
    const auto& hex = wert["hex"].get_ref<const std::string&>();
    if (hex.size() % 2) return std::nullopt;
    auto ziffer = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return -1;
    };
    for (std::size_t i = 0; i < hex.size(); i += 2) {
      const int hoch = ziffer(hex[i]), tief = ziffer(hex[i + 1]);
      if (hoch < 0 || tief < 0) return std::nullopt;
      // "c3" gives 12 * 16 + 3 = 195.
      text += static_cast<char>(hoch * 16 + tief);
    }
  } else {
    return std::nullopt;
  }
  // An empty path or one that holds a NUL byte is refused, and the caller then drops the whole
  // entry.
  if (text.empty() || text.find('\0') != std::string::npos) return std::nullopt;
  return fs::path(std::u8string(text.begin(), text.end()));
}

// The settings of the panel, each as its canonical key.
struct Feld {
  // The JSON key; `wert` points at the Auswahl member, and `liste` names the catalogue list whose
  // German labels are the only values allowed.
  const char* name;
  std::string Auswahl::*wert;
  const char* liste;
};
// Reading, writing and operator== all go through this one table, so a string setting added here is
// handled by all three.
constexpr std::array<Feld, 7> FELDER{{{"methode", &Auswahl::methode, "methoden"},
                                      {"ki_modell", &Auswahl::ki_modell, "ki_modelle"},
                                      {"aufloesung", &Auswahl::aufloesung, "aufloesungen"},
                                      {"encoder", &Auswahl::encoder, "encoder"},
                                      {"qualitaet", &Auswahl::qualitaet, "qualitaet"},
                                      {"farbmodus", &Auswahl::farbmodus, "farbmodi"},
                                      {"vorverarbeitung", &Auswahl::vorverarbeitung, "vorverarbeitung"}}};

// One entry of the file; the reason (a catalogue text) when it is not one this program wrote.
std::optional<SchlangenEintrag> eintrag_lesen(const json& j, std::string& grund) {
  grund = T("schlange_grund_form");
  if (!j.is_object()) return std::nullopt;
  SchlangenEintrag e;
  const auto eingabe = j.contains("eingabe") ? pfad_lesen(j["eingabe"]) : std::nullopt;
  const auto ziel = j.contains("ziel") ? pfad_lesen(j["ziel"]) : std::nullopt;
  if (!eingabe || !ziel) return std::nullopt;
  e.eingabe = *eingabe;
  e.ziel = *ziel;
  const auto einstellungen = j.find("einstellungen");
  if (einstellungen == j.end() || !einstellungen->is_object()) return std::nullopt;
  // All seven settings must be present and be strings, and each must be one of the German labels;
  // a label in another language is refused, not translated.
  for (const Feld& f : FELDER) {
    const auto it = einstellungen->find(f.name);
    if (it == einstellungen->end() || !it->is_string()) return std::nullopt;
    const auto& kanonisch = LABELS(f.liste, Sprache::de);
    const std::string wert = it->get<std::string>();
    if (std::find(kanonisch.begin(), kanonisch.end(), wert) == kanonisch.end()) {
      grund = T("schlange_grund_einstellung", {{"name", f.name}});
      return std::nullopt;
    }
    e.auswahl.*f.wert = wert;
  }
  // These three must be present and boolean; unlike the Real-ESRGAN values below, they have no
  // default.
  for (auto [name, wert] :
       {std::pair{"nachschaerfen", &e.auswahl.nachschaerfen},
        std::pair{"ueberlappen", &e.auswahl.ueberlappen}, std::pair{"audio_kopieren", &e.audio_kopieren}}) {
    const auto it = einstellungen->find(name);
    if (it == einstellungen->end() || !it->is_boolean()) return std::nullopt;
    *wert = it->get<bool>();
  }
  // Real-ESRGAN's own settings: absent in older files, then the defaults.
  for (auto [name, wert, min, max] : {std::tuple{"ki_kachel", &e.auswahl.ki_kachel, 0, KI_KACHEL_MAX},
                                      std::tuple{"ki_pro_gpu", &e.auswahl.ki_pro_gpu, 1, KI_PRO_GPU_MAX}}) {
    const auto it = einstellungen->find(name);
    if (it == einstellungen->end()) continue;
    // The bounds are inclusive (ki_kachel 0 to 4096, ki_pro_gpu 1 to 8). They are checked as long
    // long before the narrowing get<int>.
    if (!it->is_number_integer() || it->get<long long>() < min || it->get<long long>() > max)
      return std::nullopt;
    *wert = it->get<int>();
  }
  // Optional, and any string is taken; its content is not checked here.
  if (const auto it = einstellungen->find("ki_faeden"); it != einstellungen->end()) {
    if (!it->is_string()) return std::nullopt;
    e.auswahl.ki_faeden = it->get<std::string>();
  }
  const auto zustand = j.find("zustand");
  if (zustand == j.end() || !zustand->is_string()) return std::nullopt;
  const auto z = std::find(ZUSTAENDE.begin(), ZUSTAENDE.end(), zustand->get<std::string>());
  if (z == ZUSTAENDE.end()) return std::nullopt;
  e.zustand = static_cast<EintragsZustand>(z - ZUSTAENDE.begin());
  // Optional; nlohmann stores a negative integer as signed, so `is_number_unsigned` refuses
  // negative sizes.
  if (const auto it = j.find("groesse"); it != j.end()) {
    if (!it->is_number_unsigned()) return std::nullopt;
    e.groesse = it->get<std::uintmax_t>();
  }
  if (const auto it = j.find("grund"); it != j.end()) {
    if (!it->is_string()) return std::nullopt;
    e.grund = it->get<std::string>();
  }
  // `prozent` is never read from the file and stays 0.
  if (e.zustand == EintragsZustand::laeuft) {
    e.zustand = EintragsZustand::wartet;
    e.unterbrochen = true;
  }
  grund.clear();
  return e;
}

}  // namespace

// The FELDER loop covers the seven strings; the rest are compared by name below.
bool operator==(const SchlangenEintrag& a, const SchlangenEintrag& b) {
  for (const Feld& f : FELDER)
    if (a.auswahl.*f.wert != b.auswahl.*f.wert) return false;
  return a.eingabe == b.eingabe && a.ziel == b.ziel && a.auswahl.nachschaerfen == b.auswahl.nachschaerfen &&
         a.auswahl.ueberlappen == b.auswahl.ueberlappen && a.auswahl.ki_kachel == b.auswahl.ki_kachel &&
         a.auswahl.ki_pro_gpu == b.auswahl.ki_pro_gpu && a.auswahl.ki_faeden == b.auswahl.ki_faeden &&
         a.audio_kopieren == b.audio_kopieren && a.zustand == b.zustand && a.prozent == b.prozent &&
         a.groesse == b.groesse && a.grund == b.grund && a.unterbrochen == b.unterbrochen;
}

std::string warteschlange_als_text(const std::vector<SchlangenEintrag>& eintraege) {
  json liste = json::array();
  // Only a finished entry gets "groesse", and only a non-empty reason gets "grund". `prozent` and
  // `unterbrochen` are never written.
  for (const auto& e : eintraege) {
    json einstellungen;
    for (const Feld& f : FELDER) einstellungen[f.name] = e.auswahl.*f.wert;
    einstellungen["nachschaerfen"] = e.auswahl.nachschaerfen;
    einstellungen["ueberlappen"] = e.auswahl.ueberlappen;
    einstellungen["ki_kachel"] = e.auswahl.ki_kachel;
    einstellungen["ki_pro_gpu"] = e.auswahl.ki_pro_gpu;
    einstellungen["ki_faeden"] = e.auswahl.ki_faeden;
    einstellungen["audio_kopieren"] = e.audio_kopieren;
    json j;
    j["eingabe"] = pfad_wert(e.eingabe);
    j["ziel"] = pfad_wert(e.ziel);
    j["einstellungen"] = std::move(einstellungen);
    j["zustand"] = std::string(ZUSTAENDE[static_cast<std::size_t>(e.zustand)]);
    if (e.zustand == EintragsZustand::fertig) j["groesse"] = e.groesse;
    // The reason is the tools' text: kept as far as it is UTF-8.
    if (!e.grund.empty())
      j["grund"] = json::parse(json(e.grund).dump(-1, ' ', false, json::error_handler_t::replace));
    liste.push_back(std::move(j));
  }
  json datei;
  datei["format"] = WARTESCHLANGE_FORMAT;
  datei["eintraege"] = std::move(liste);
  return datei.dump(2) + "\n";
}

SchlangenLesung warteschlange_aus_text(std::string_view text) {
  SchlangenLesung lesung;
  // With exceptions off, bad text parses to a discarded value, which is not an object and so takes
  // the first refusal.
  const json j = json::parse(text, nullptr, false);
  const auto format = j.is_object() ? j.find("format") : j.end();
  if (!j.is_object() || format == j.end() || !format->is_number_integer()) {
    lesung.ganz_verworfen = true;
    lesung.meldungen.push_back(T("schlange_unlesbar"));
    return lesung;
  }
  // A newer format gets its own message naming the number. A lower format, a missing array or more
  // than 10000 entries ends at the refusal below.
  if (format->get<long long>() > WARTESCHLANGE_FORMAT) {
    lesung.ganz_verworfen = true;
    lesung.meldungen.push_back(T("schlange_neuer", {{"format", format->get<long long>()}}));
    return lesung;
  }
  const auto eintraege = j.find("eintraege");
  if (format->get<long long>() != WARTESCHLANGE_FORMAT || eintraege == j.end() || !eintraege->is_array() ||
      eintraege->size() > WARTESCHLANGE_MAX) {
    lesung.ganz_verworfen = true;
    lesung.meldungen.push_back(T("schlange_unlesbar"));
    return lesung;
  }
  std::string grund;
  // The message counts from 1, so the third entry is reported as number 3.
  for (std::size_t i = 0; i < eintraege->size(); ++i) {
    if (auto e = eintrag_lesen((*eintraege)[i], grund))
      lesung.eintraege.push_back(std::move(*e));
    else
      lesung.meldungen.push_back(T("schlange_eintrag_fehlerhaft", {{"nr", i + 1}, {"grund", grund}}));
  }
  return lesung;
}

std::optional<fs::path> warteschlange_datei() {
  const auto daten = plattform::benutzer_datenordner();
  if (!daten) return std::nullopt;
  return *daten / std::string(DATEN_ORDNER_NAME) / "warteschlange.json";
}

SchlangenLesung warteschlange_laden(const fs::path& datei) {
  std::error_code ec;
  // `exists` with an error code gives false on failure too; both then mean an empty queue with no
  // message.
  if (!fs::exists(datei, ec)) return {};
  std::ifstream ein(datei, std::ios::binary);
  std::ostringstream inhalt;
  inhalt << ein.rdbuf();
  SchlangenLesung lesung =
      ein ? warteschlange_aus_text(inhalt.str()) : SchlangenLesung{{}, {T("schlange_unlesbar")}, true};
  if (lesung.ganz_verworfen) {
    // For example, "warteschlange.json" becomes "warteschlange.json.unlesbar". Each message is
    // then wrapped to name both paths and keep the first reason.
    fs::path weg = datei;
    weg += ".unlesbar";
    fs::rename(datei, weg, ec);
    for (auto& m : lesung.meldungen)
      m = T("schlange_beiseite", {{"pfad", pfad_text(datei)}, {"weg", pfad_text(weg)}, {"grund", m}});
    return lesung;
  }
  std::vector<SchlangenEintrag> da;
  for (auto& e : lesung.eintraege) {
    // An error while checking counts as a missing video.
    if (fs::is_regular_file(e.eingabe, ec))
      da.push_back(std::move(e));
    else
      lesung.meldungen.push_back(T("schlange_video_fehlt", {{"pfad", pfad_text(e.eingabe)}}));
  }
  lesung.eintraege = std::move(da);
  return lesung;
}

std::optional<std::string> warteschlange_speichern(const fs::path& datei,
                                                   const std::vector<SchlangenEintrag>& eintraege) {
  auto fehler = [&](const std::string& grund) {
    return T("schlange_speichern_fehler", {{"pfad", pfad_text(datei)}, {"grund", grund}});
  };
  std::error_code ec;
  // An existing folder leaves `ec` clear; only a real failure ends here.
  fs::create_directories(datei.parent_path(), ec);
  if (ec) return fehler(ec.message());
  fs::path neu = datei;
  neu += ".neu";
  {
    std::ofstream aus(neu, std::ios::binary | std::ios::trunc);
    aus << warteschlange_als_text(eintraege);
    // Closing first lets a failed flush show in the stream state checked next.
    aus.close();
    if (!aus) {
      fs::remove(neu, ec);
      return fehler(T("schlange_grund_schreiben"));
    }
  }
  // The new file's content is synced before the rename, so the name never points at a file only
  // partly on disk.
  if (!plattform::auf_platte_sichern(neu)) {
    fs::remove(neu, ec);
    return fehler(T("schlange_grund_schreiben"));
  }
  // The rename replaces the old file; on failure the old file stays and the temporary file is
  // removed.
  fs::rename(neu, datei, ec);
  if (ec) {
    // The message is copied first because `remove` reuses `ec`.
    const std::string grund = ec.message();
    fs::remove(neu, ec);
    return fehler(grund);
  }
  // Syncing the folder makes the rename itself last across a power cut.
  plattform::auf_platte_sichern(datei.parent_path());
  return std::nullopt;
}

}  // namespace zivi
