#include "jobs/ki_rest.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "basis/texte.h"
#include "jobs/ausgabe_pruefung.h"
#include "planning/farbe.h"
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
  return s.dump();
}

}  // namespace

std::string ki_manifest_als_text(const KiManifest& m) {
  json j;
  j["format"] = m.format;
  j["quelle"] = m.quelle;
  j["groesse"] = m.groesse;
  j["geaendert"] = m.geaendert;
  j["ausgabe"] = m.ausgabe;
  j["einstellungen"] = m.einstellungen;
  j["chunk_n"] = m.chunk_n;
  j["fertig"] = m.fertig;
  return j.dump(2) + "\n";
}

std::optional<KiManifest> ki_manifest_aus_text(std::string_view text) {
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
  if (f != KI_MANIFEST_FORMAT) {
    // Another version's manifest: only its version counts.
    m.format = f > 0 && f < 1000 ? static_cast<int>(f) : 0;
    return m;
  }
  const json *quelle = feld("quelle"), *groesse = feld("groesse"), *geaendert = feld("geaendert"),
             *ausgabe = feld("ausgabe"), *einstellungen = feld("einstellungen"), *chunk_n = feld("chunk_n"),
             *fertig = feld("fertig");
  if (!quelle || !quelle->is_string() || !groesse || !groesse->is_number_unsigned() || !geaendert ||
      !geaendert->is_number_integer() || !ausgabe || !ausgabe->is_string() || !einstellungen ||
      !einstellungen->is_string() || !chunk_n || !chunk_n->is_number_integer() || !fertig ||
      !fertig->is_array())
    return std::nullopt;
  m.quelle = quelle->get<std::string>();
  m.groesse = groesse->get<std::uintmax_t>();
  m.geaendert = geaendert->get<std::int64_t>();
  m.ausgabe = ausgabe->get<std::string>();
  m.einstellungen = einstellungen->get<std::string>();
  m.chunk_n = chunk_n->get<long long>();
  if (m.chunk_n < 1 || m.chunk_n > (1LL << 31)) return std::nullopt;
  for (const json& n : *fertig) {
    if (!n.is_number_integer()) return std::nullopt;
    const auto bilder = n.get<long long>();
    if (bilder < 1 || bilder > m.chunk_n) return std::nullopt;
    m.fertig.push_back(bilder);
  }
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
  return m;
}

std::optional<KiManifest> ki_manifest_lesen(const fs::path& ordner) {
  std::ifstream datei(ordner / KI_MANIFEST_NAME, std::ios::binary);
  if (!datei) return std::nullopt;
  // A manifest is a few hundred bytes; anything far larger is not one.
  constexpr std::size_t HOECHSTENS = 1 << 20;
  std::string text(HOECHSTENS + 1, '\0');
  datei.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(datei.gcount()));
  if (text.size() > HOECHSTENS) return std::nullopt;
  return ki_manifest_aus_text(text);
}

void ki_manifest_schreiben(const fs::path& ordner, const KiManifest& manifest) {
  const fs::path neu = ordner / (std::string(KI_MANIFEST_NAME) + ".neu");
  auto fehler = [&](const char* was, std::error_code grund) {
    std::error_code ec;
    fs::remove(neu, ec);
    throw fs::filesystem_error(was, neu, grund);
  };
  {
    std::ofstream datei(neu, std::ios::binary | std::ios::trunc);
    datei << ki_manifest_als_text(manifest);
    datei.close();
    if (!datei)
      fehler("cannot write the job's manifest",
             std::error_code(errno ? errno : EIO, std::generic_category()));
  }
  // On the disk before it replaces the old one, and the replacement itself after it.
  if (!plattform::auf_platte_sichern(neu))
    fehler("cannot write the job's manifest to the disk", std::error_code(EIO, std::generic_category()));
  fs::rename(neu, ordner / KI_MANIFEST_NAME);
  plattform::auf_platte_sichern(ordner);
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
    if (name.rfind(KI_TEMP_PRAEFIX, 0) == 0 && it->is_directory(art)) kandidaten.push_back(it->path());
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
    const auto manifest = ki_manifest_lesen(kandidat);
    const bool besetzt = !sperre && stand == plattform::DateiSperre::Stand::besetzt;
    if (besetzt) {
      if (manifest && !ki_manifest_abweichung(*manifest, soll)) melden(kandidat, "rest_grund_besetzt");
      continue;
    }
    if (!manifest) {
      melden(kandidat, "rest_grund_kein_manifest");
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

std::size_t ki_segmente_pruefen(const fs::path& ffprobe, const KiRest& rest, Uhr& uhr, ProzessSlot* slot) {
  const auto& fertig = rest.manifest.fertig;
  for (std::size_t i = 0; i < fertig.size(); ++i) {
    // Every segment but the last holds a whole chunk.
    if (fertig[i] != rest.manifest.chunk_n && i + 1 != fertig.size()) return i;
    const fs::path segment = ki_segment_datei(rest.ordner, i + 1);
    std::error_code ec;
    if (!fs::is_regular_file(segment, ec)) return i;
    std::optional<AusgabeDaten> daten;
    try {
      const Erfassung erf =
          ausfuehren_und_erfassen(pruef_probe_befehl(ffprobe, segment, true), uhr, FFPROBE_ZEITLIMIT, slot);
      if (!erf.zeit_abgelaufen && erf.exitstatus == 0) daten = pruef_daten_aus_json(erf.ausgabe);
    } catch (const std::exception&) {
    }
    if (!daten || daten->bilder != fertig[i]) return i;
  }
  return fertig.size();
}

}  // namespace zivi
