#include "jobs/ki_rest.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "basis/text_werte.h"
#include "basis/texte.h"
#include "jobs/ausgabe_pruefung.h"
#include "planning/farbe.h"
#include "planning/groesse.h"
#include "tools/erfassung.h"
#include "tools/quell_probe.h"

namespace zivi {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

std::string absolut_text(const fs::path& pfad) {
  std::error_code ec;
  fs::path voll = fs::absolute(pfad, ec);
  return pfad_text(ec ? pfad : voll.lexically_normal());
}

// Every setting that shapes the segments or the joined output; keys in a fixed order.
std::string einstellungen_text(const AuftragsEinstellungen& e, const AuftragsZiel& ziel) {
  json s;
  s["modell"] = e.modell;
  s["faktor"] = e.faktor;
  s["cq"] = e.cq;
  s["modus"] = std::string(farbmodus_text(e.modus));
  s["vor_filter"] = e.vor_filter;
  s["nachschaerfen"] = e.nachschaerfen;
  s["audio_kopieren"] = e.audio_kopieren;
  s["vf_zusatz"] = e.farben.vf_zusatz;
  s["farb_args"] = e.farben.farb_args;
  s["bsf"] = e.farben.bsf;
  s["breite"] = ziel.breite;
  s["hoehe"] = ziel.hoehe;
  s["encoder"] = ziel.encoder;
  const bool quelle_da = e.quell_info.vollstaendig();
  s["fps"] = quelle_da ? e.quell_info->fps_bruch : std::string();
  s["hdr"] = quelle_da && e.quell_info->hdr;
  // The settings come from the program's own tables; should one of them not be UTF-8, it is
  // replaced alike on both sides of a comparison rather than raising.
  return s.dump(-1, ' ', false, json::error_handler_t::replace);
}

// A text as JSON: a string when it is valid UTF-8, else {"hex": its bytes in hex}.
json text_wert(const std::string& text) {
  try {
    json wert = text;
    (void)wert.dump();  // raises for a text that is not valid UTF-8
    return wert;
  } catch (const json::exception&) {
    static constexpr char ZIFFERN[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(text.size() * 2);
    for (unsigned char c : text) {
      hex += ZIFFERN[c >> 4];
      hex += ZIFFERN[c & 15];
    }
    return json{{"hex", hex}};
  }
}

// An integer of the JSON within [von, bis]; nothing for any other value.
std::optional<long long> ganz_in(const json& wert, long long von, long long bis) {
  if (wert.is_number_unsigned()) {
    const auto n = wert.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(bis) || static_cast<long long>(n) < von) return std::nullopt;
    return static_cast<long long>(n);
  }
  if (!wert.is_number_integer()) return std::nullopt;
  const auto n = wert.get<std::int64_t>();
  if (n < von || n > bis) return std::nullopt;
  return n;
}

// The text that text_wert wrote; a version 1 manifest has strings only.
std::optional<std::string> text_lesen(const json* wert, bool hex_erlaubt) {
  if (!wert) return std::nullopt;
  if (wert->is_string()) return wert->get<std::string>();
  if (!hex_erlaubt || !wert->is_object() || wert->size() != 1) return std::nullopt;
  const auto it = wert->find("hex");
  if (it == wert->end() || !it->is_string()) return std::nullopt;
  const auto& hex = it->get_ref<const std::string&>();
  if (hex.size() % 2 != 0) return std::nullopt;
  auto ziffer = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string text;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hoch = ziffer(hex[i]), tief = ziffer(hex[i + 1]);
    if (hoch < 0 || tief < 0) return std::nullopt;
    text += static_cast<char>(hoch * 16 + tief);
  }
  return text;
}

}  // namespace

std::string ki_manifest_als_text(const KiManifest& m) {
  json j;
  j["format"] = m.format;
  j["quelle"] = text_wert(m.quelle);
  j["groesse"] = m.groesse;
  j["geaendert"] = m.geaendert;
  j["ausgabe"] = text_wert(m.ausgabe);
  j["einstellungen"] = text_wert(m.einstellungen);
  j["chunk_n"] = m.chunk_n;
  // The plan as a list of [first frame, frames], one chunk a line.
  std::string plan = "[";
  for (long long i = 0; i < m.haeppchen; ++i)
    plan += std::string(i ? ",\n    " : "\n    ") + "[" + std::to_string(i * m.chunk_n) + ", " +
            std::to_string(m.chunk_n) + "]";
  plan += m.haeppchen ? "\n  ]" : "]";
  j["haeppchen"] = nullptr;
  j["auftrag"] = text_wert(m.auftrag);
  std::string text = j.dump(2);
  const std::string platz = "\"haeppchen\": null";
  text.replace(text.find(platz), platz.size(), "\"haeppchen\": " + plan);
  return text + "\n";
}

std::optional<KiManifest> ki_manifest_aus_text(std::string_view text, std::string* grund) {
  std::string grund_ersatz;
  std::string& warum = grund ? *grund : grund_ersatz;
  warum = "rest_grund_kein_manifest";
  const json j = json::parse(text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  auto feld = [&](const char* name) -> const json* {
    const auto it = j.find(name);
    return it == j.end() ? nullptr : &*it;
  };
  KiManifest m;
  const json* format = feld("format");
  if (!format || !format->is_number_integer()) return std::nullopt;
  const auto f = format->get<long long>();
  if (f != KI_MANIFEST_FORMAT && f != 2 && f != 1) {
    // Another version's manifest: only its version counts.
    m.format = f > 0 && f < 1000 ? static_cast<int>(f) : 0;
    warum.clear();
    return m;
  }
  const bool v2 = f == 2, v3 = f == KI_MANIFEST_FORMAT;
  const json *groesse = feld("groesse"), *geaendert = feld("geaendert"), *chunk_n = feld("chunk_n"),
             *fertig = feld("fertig"), *vollstaendig = feld("vollstaendig"), *plan = feld("haeppchen");
  auto quelle = text_lesen(feld("quelle"), v2 || v3), ausgabe = text_lesen(feld("ausgabe"), v2 || v3),
       einstellungen = text_lesen(feld("einstellungen"), v2 || v3), auftrag = text_lesen(feld("auftrag"), v3);
  if (!quelle || !groesse || !groesse->is_number_unsigned() || !geaendert ||
      !geaendert->is_number_integer() || !ausgabe || !einstellungen || !chunk_n ||
      !chunk_n->is_number_integer())
    return std::nullopt;
  if (v3 ? (!plan || !plan->is_array() || !auftrag)
         : (!fertig || !fertig->is_array() || (v2 && (!vollstaendig || !vollstaendig->is_boolean()))))
    return std::nullopt;
  m.quelle = std::move(*quelle);
  m.groesse = groesse->get<std::uintmax_t>();
  m.geaendert = geaendert->get<std::int64_t>();
  m.ausgabe = std::move(*ausgabe);
  m.einstellungen = std::move(*einstellungen);
  m.vollstaendig = v2 && vollstaendig->get<bool>();
  if (v3) m.auftrag = std::move(*auftrag);
  // The values this program writes: a chunk within the disk budget's sizing, and segments of
  // 1 to chunk length frames. Anything else is a damaged record, never a job to continue.
  warum = "rest_grund_vermerk_werte";
  const auto chunk = ganz_in(*chunk_n, 1, KI_CHUNK_MAX);
  if (!chunk) return std::nullopt;
  m.chunk_n = *chunk;
  if (v3) {
    // The plan holds nothing but the chunk grid: chunk i from frame i * chunk_n.
    if (plan->size() > static_cast<std::size_t>(KI_HAEPPCHEN_MAX)) return std::nullopt;
    for (std::size_t i = 0; i < plan->size(); ++i) {
      const json& h = (*plan)[i];
      if (!h.is_array() || h.size() != 2 ||
          ganz_in(h[0], 0, LLONG_MAX) != static_cast<long long>(i) * m.chunk_n ||
          ganz_in(h[1], 0, LLONG_MAX) != m.chunk_n)
        return std::nullopt;
    }
    m.haeppchen = static_cast<long long>(plan->size());
  } else {
    for (const json& n : *fertig) {
      const auto bilder = ganz_in(n, 1, m.chunk_n);
      if (!bilder) return std::nullopt;
      m.fertig.push_back(*bilder);
    }
  }
  if (m.fertig.empty() && m.vollstaendig) return std::nullopt;
  warum.clear();
  return m;
}

KiManifest ki_manifest_fuer(const AuftragsEinstellungen& e, const AuftragsZiel& ziel) {
  KiManifest m;
  m.quelle = absolut_text(e.eingabe_datei);
  std::error_code ec;
  const auto groesse = fs::file_size(e.eingabe_datei, ec);
  m.groesse = ec ? 0 : groesse;
  const auto zeit = fs::last_write_time(e.eingabe_datei, ec);
  m.geaendert = ec ? 0 : static_cast<std::int64_t>(zeit.time_since_epoch().count());
  m.ausgabe = absolut_text(ziel.ziel);
  m.einstellungen = einstellungen_text(e, ziel);
  m.chunk_n = std::max(1, e.chunk_n);
  m.haeppchen = ki_haeppchen_planen(quell_bilder(e.quell_info), m.chunk_n);
  return m;
}

long long ki_haeppchen_planen(double bilder, long long chunk_n) {
  const double ganze = std::isfinite(bilder) && bilder > 0
                           ? std::ceil(bilder / static_cast<double>(std::max(1LL, chunk_n)))
                           : 1;
  return ganze >= static_cast<double>(KI_HAEPPCHEN_MAX) ? KI_HAEPPCHEN_MAX
                                                        : std::max(1LL, static_cast<long long>(ganze));
}

fs::path ki_vermerk_datei(const fs::path& ordner, std::size_t nr) {
  std::string nummer = std::to_string(nr);
  if (nummer.size() < 5) nummer.insert(0, 5 - nummer.size(), '0');
  return ordner / KI_VERMERK_ORDNER / (nummer + ".json");
}

bool ki_vermerk_schreiben(const fs::path& ordner, std::size_t nr, const KiVermerk& vermerk, bool ersetzen) {
  const fs::path datei = ki_vermerk_datei(ordner, nr);
  const fs::path neu =
      datei.parent_path() / ("." + pfad_text(datei.filename()) + "." + einmaliger_namensteil());
  auto fehler = [&](const char* was, std::error_code grund) {
    std::error_code ec;
    fs::remove(neu, ec);
    throw fs::filesystem_error(was, datei, grund);
  };
  std::error_code ec;
  fs::create_directories(datei.parent_path(), ec);
  {
    std::ofstream aus(neu, std::ios::binary | std::ios::trunc);
    aus << json{{"bilder", vermerk.bilder}, {"sekunden", vermerk.sekunden}}.dump() << "\n";
    aus.close();
    if (!aus)
      fehler("cannot write the chunk's record",
             std::error_code(errno ? errno : EIO, std::generic_category()));
  }
  if (!plattform::auf_platte_sichern(neu))
    fehler("cannot write the chunk's record to the disk", std::error_code(EIO, std::generic_category()));
  bool gesetzt = false;
  if (ersetzen) {
    fs::rename(neu, datei, ec);
    if (ec) fehler("cannot put the chunk's record in place", ec);
    gesetzt = true;
  } else {
    // A link fails when the name is taken: the one step that cannot record a chunk twice. Where
    // the file system has no links, the name is checked first (the chunk's claim keeps others
    // away meanwhile).
    fs::create_hard_link(neu, datei, ec);
    if (!ec) {
      gesetzt = true;
    } else if (!fs::exists(datei)) {
      ec.clear();
      fs::rename(neu, datei, ec);
      if (ec) fehler("cannot put the chunk's record in place", ec);
      gesetzt = true;
    }
    fs::remove(neu, ec);
  }
  plattform::auf_platte_sichern(datei.parent_path());
  return gesetzt;
}

std::optional<std::map<std::size_t, KiVermerk>> ki_vermerke_lesen(const fs::path& ordner, long long chunk_n) {
  std::map<std::size_t, KiVermerk> vermerke;
  std::error_code ec;
  for (fs::directory_iterator it(ordner / KI_VERMERK_ORDNER, ec), ende; !ec && it != ende; it.increment(ec)) {
    const std::string name = pfad_text(it->path().filename());
    if (name.empty() || name[0] == '.' || it->path().extension() != ".json") continue;
    const auto nr = ganzzahl_lesen(pfad_text(it->path().stem()));
    std::ifstream datei(it->path(), std::ios::binary);
    std::string text(4096, '\0');
    datei.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(datei.gcount()));
    const json j = json::parse(text, nullptr, false);
    if (!nr || *nr < 1 || !j.is_object() || !j.contains("bilder") || !j.contains("sekunden") ||
        !j["sekunden"].is_number())
      return std::nullopt;
    const auto bilder = ganz_in(j["bilder"], 0, chunk_n);
    if (!bilder) return std::nullopt;
    vermerke[static_cast<std::size_t>(*nr)] = {*bilder, j["sekunden"].get<double>()};
  }
  return vermerke;
}

std::optional<std::size_t> ki_ende(const std::map<std::size_t, KiVermerk>& vermerke, long long chunk_n) {
  std::size_t erwartet = 1;
  for (const auto& [nr, v] : vermerke) {
    if (nr != erwartet) return std::nullopt;
    if (v.bilder < chunk_n) return nr;
    ++erwartet;
  }
  return std::nullopt;
}

std::optional<KiManifest> ki_manifest_lesen(const fs::path& ordner, std::string* grund) {
  if (grund) *grund = "rest_grund_kein_manifest";
  std::ifstream datei(ordner / KI_MANIFEST_NAME, std::ios::binary);
  if (!datei) return std::nullopt;
  // A manifest is a few kilobytes, a few megabytes with the longest plan; anything far larger is
  // not one.
  constexpr std::size_t HOECHSTENS = 8 << 20;
  std::string text(HOECHSTENS + 1, '\0');
  datei.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(datei.gcount()));
  if (text.size() > HOECHSTENS) return std::nullopt;
  auto m = ki_manifest_aus_text(text, grund);
  if (!m || m->format != KI_MANIFEST_FORMAT || !m->fertig.empty() || m->vollstaendig) return m;
  // The finished segments from the records, in order from the first, up to the end.
  const auto vermerke = ki_vermerke_lesen(ordner, m->chunk_n);
  if (!vermerke) {
    if (grund) *grund = "rest_grund_vermerk_werte";
    return std::nullopt;
  }
  for (std::size_t nr = 1;; ++nr) {
    const auto it = vermerke->find(nr);
    if (it == vermerke->end()) break;
    if (it->second.bilder > 0) m->fertig.push_back(it->second.bilder);
    if (it->second.bilder < m->chunk_n) {
      m->vollstaendig = true;
      break;
    }
  }
  if (m->fertig.empty() && m->vollstaendig) {
    if (grund) *grund = "rest_grund_vermerk_werte";
    return std::nullopt;
  }
  return m;
}

void ki_manifest_schreiben(const fs::path& ordner, const KiManifest& manifest) {
  const fs::path neu = ordner / (std::string(KI_MANIFEST_NAME) + ".neu");
  const std::string text = ki_manifest_als_text(manifest);  // before any file is touched
  auto fehler = [&](const char* was, std::error_code grund) {
    std::error_code ec;
    fs::remove(neu, ec);
    throw fs::filesystem_error(was, neu, grund);
  };
  {
    std::ofstream datei(neu, std::ios::binary | std::ios::trunc);
    datei << text;
    datei.close();
    if (!datei)
      fehler("cannot write the job's manifest",
             std::error_code(errno ? errno : EIO, std::generic_category()));
  }
  // On the disk before it replaces the old one, and the replacement itself after it.
  if (!plattform::auf_platte_sichern(neu))
    fehler("cannot write the job's manifest to the disk", std::error_code(EIO, std::generic_category()));
  std::error_code ec;
  fs::rename(neu, ordner / KI_MANIFEST_NAME, ec);
  if (ec) fehler("cannot replace the job's manifest", ec);
  plattform::auf_platte_sichern(ordner);

  const auto vorher = ki_vermerke_lesen(ordner, LLONG_MAX).value_or(std::map<std::size_t, KiVermerk>{});
  std::size_t nr = 1;
  for (; nr <= manifest.fertig.size(); ++nr) {
    const auto it = vorher.find(nr);
    if (it == vorher.end() || it->second.bilder != manifest.fertig[nr - 1])
      ki_vermerk_schreiben(ordner, nr, {manifest.fertig[nr - 1], 0}, true);
  }
  if (manifest.vollstaendig && !manifest.fertig.empty() && manifest.fertig.back() == manifest.chunk_n) {
    if (!vorher.count(nr) || vorher.at(nr).bilder != 0) ki_vermerk_schreiben(ordner, nr, {0, 0}, true);
    ++nr;
  }
  for (; vorher.count(nr); ++nr) fs::remove(ki_vermerk_datei(ordner, nr), ec);
}

std::optional<std::string> ki_manifest_abweichung(const KiManifest& gefunden, const KiManifest& soll) {
  if (gefunden.format != soll.format) return "rest_grund_format";
  if (gefunden.quelle != soll.quelle) return "rest_grund_quelle";
  if (gefunden.groesse != soll.groesse || gefunden.geaendert != soll.geaendert)
    return "rest_grund_quelle_geaendert";
  if (gefunden.ausgabe != soll.ausgabe) return "rest_grund_ausgabe";
  if (gefunden.einstellungen != soll.einstellungen) return "rest_grund_einstellungen";
  return std::nullopt;
}

fs::path ki_segment_datei(const fs::path& temp, std::size_t nr) {
  std::string nummer = std::to_string(nr);
  if (nummer.size() < 5) nummer.insert(0, 5 - nummer.size(), '0');
  return temp / "segmente" / ("segment_" + nummer + ".mkv");
}

void KiReste::ablehnen(const std::string& grund) {
  if (!passend) return;
  meldungen.push_back(T("log_rest_liegt", {{"ordner", pfad_text(passend->ordner)}, {"grund", T(grund)}}));
  passend.reset();
}

KiReste ki_reste_suchen(const AuftragsEinstellungen& e, const AuftragsZiel& ziel) {
  KiReste reste;
  const KiManifest soll = ki_manifest_fuer(e, ziel);
  const fs::path ordner = fs::u8path(soll.ausgabe).parent_path();
  auto melden = [&](const fs::path& pfad, const std::string& grund) {
    reste.meldungen.push_back(T("log_rest_liegt", {{"ordner", pfad_text(pfad)}, {"grund", T(grund)}}));
  };

  std::vector<fs::path> kandidaten;
  std::error_code ec;
  for (fs::directory_iterator it(ordner, ec), ende; !ec && it != ende; it.increment(ec)) {
    const std::string name = pfad_text(it->path().filename());
    std::error_code art;
    // A symbolic link of that name leads elsewhere: it is no job's folder.
    if (name.rfind(KI_TEMP_PRAEFIX, 0) == 0 && !it->is_symlink(art) && it->is_directory(art))
      kandidaten.push_back(it->path());
  }
  std::sort(kandidaten.begin(), kandidaten.end());

  std::vector<KiRest> passende;
  for (const fs::path& kandidat : kandidaten) {
    // A folder whose lock a running process holds is that process's business, unless it is
    // this very job: then its tools still run (a killed run's) and it is named. The lock file
    // is never created here, so that a folder being removed stays removable.
    const fs::path sperr_datei = kandidat / KI_SPERRE_NAME;
    plattform::DateiSperre::Stand stand{};
    std::unique_ptr<plattform::DateiSperre> sperre =
        plattform::DateiSperre::nehmen(sperr_datei, &stand, false);
    std::string kein_manifest;
    const auto manifest = ki_manifest_lesen(kandidat, &kein_manifest);
    const bool besetzt = !sperre && stand == plattform::DateiSperre::Stand::besetzt;
    if (besetzt) {
      if (manifest && !ki_manifest_abweichung(*manifest, soll)) melden(kandidat, "rest_grund_besetzt");
      continue;
    }
    if (!manifest) {
      melden(kandidat, kein_manifest);
      continue;
    }
    if (const auto grund = ki_manifest_abweichung(*manifest, soll)) {
      melden(kandidat, *grund);
      continue;
    }
    if (!sperre) sperre = plattform::DateiSperre::nehmen(sperr_datei);
    if (!sperre) {
      melden(kandidat, "rest_grund_nicht_schreibbar");
      continue;
    }
    passende.push_back({kandidat, std::shared_ptr<plattform::DateiSperre>(std::move(sperre)), *manifest});
  }

  // Of several, the one that got furthest; the others stay as they are.
  const auto beste = std::max_element(
      passende.begin(), passende.end(),
      [&](const KiRest& a, const KiRest& b) { return a.manifest.bilder() < b.manifest.bilder(); });
  for (auto it = passende.begin(); it != passende.end(); ++it)
    if (it != beste) melden(it->ordner, "rest_grund_doppelt");
  if (beste != passende.end()) reste.passend = std::move(*beste);
  // Nothing finished there: the job starts afresh in that folder, with its own chunk length.
  // Chunks recorded after a missing one (by several workers) keep the folder's own plan.
  if (reste.passend && reste.passend->manifest.fertig.empty() &&
      ki_vermerke_lesen(reste.passend->ordner, LLONG_MAX)
          .value_or(std::map<std::size_t, KiVermerk>{})
          .empty())
    reste.passend->manifest = soll;
  return reste;
}

KiReste ki_reste_fuer_start(const AuftragsEinstellungen& e, const AuftragsZiel& ziel, bool ffprobe_da,
                            const std::function<bool(const KiRest&)>& fortsetzen,
                            const std::string& grund_nein) {
  KiReste reste = ki_reste_suchen(e, ziel);
  // A folder without a finished segment holds nothing worth a question: the job starts there.
  if (!reste.passend || reste.passend->manifest.fertig.empty()) return reste;
  if (!ffprobe_da)
    reste.ablehnen("rest_grund_ohne_ffprobe");
  else if (!fortsetzen(*reste.passend))
    reste.ablehnen(grund_nein);
  return reste;
}

bool ki_segment_pruefen(const fs::path& ffprobe, const fs::path& segment, long long bilder, Uhr& uhr,
                        ProzessSlot* slot) {
  std::error_code ec;
  if (!fs::is_regular_file(segment, ec)) return false;
  std::optional<AusgabeDaten> daten;
  try {
    const Erfassung erf =
        ausfuehren_und_erfassen(pruef_probe_befehl(ffprobe, segment, true), uhr, FFPROBE_ZEITLIMIT, slot);
    if (!erf.zeit_abgelaufen && erf.exitstatus == 0) daten = pruef_daten_aus_json(erf.ausgabe);
  } catch (const std::exception&) {
  }
  return daten && daten->bilder == bilder;
}

std::size_t ki_segmente_pruefen(const fs::path& ffprobe, const KiRest& rest, Uhr& uhr, ProzessSlot* slot) {
  const auto& fertig = rest.manifest.fertig;
  for (std::size_t i = 0; i < fertig.size(); ++i) {
    // Every segment but the last holds a whole chunk.
    if (fertig[i] != rest.manifest.chunk_n && i + 1 != fertig.size()) return i;
    if (!ki_segment_pruefen(ffprobe, ki_segment_datei(rest.ordner, i + 1), fertig[i], uhr, slot)) return i;
  }
  return fertig.size();
}

}  // namespace zivi
