#include "jobs/ki_ordner.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "basis/text_werte.h"

namespace zivi {

namespace fs = std::filesystem;

namespace {

std::string nummer_text(std::size_t nr) {
  std::string nummer = std::to_string(nr);
  if (nummer.size() < 5) nummer.insert(0, 5 - nummer.size(), '0');
  return nummer;
}

// Seconds since the epoch on this machine's wall clock: only shown, and compared by --status.
long long wanduhr_sekunden() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A claim file's text: a fixed first byte (the lock's byte on Windows, never rewritten), the
// worker's name, the heartbeat's count and its wall time, each of a fixed width so that a beat
// overwrites the last one in place.
std::string puls_text(const std::string& kennung, long long zaehler) {
  char zeile[96];
  std::snprintf(zeile, sizeof zeile, "K %s %12lld %14lld\n", kennung.c_str(), zaehler, wanduhr_sekunden());
  return zeile;
}

// A claim's text after its first byte: on Windows that byte is locked, and no handle but the
// lock's own may read it, not even another of the same process.
std::string lesen(const fs::path& datei) {
  std::ifstream ein(datei, std::ios::binary);
  ein.seekg(1);
  std::string text(256, '\0');
  ein.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(ein.gcount()));
  return text;
}

// The worker's name and the heartbeat's wall time in a claim's text (as lesen gives it).
struct PulsDaten {
  std::string kennung;
  long long zeit = 0;
};
std::optional<PulsDaten> puls_lesen(const std::string& text) {
  char kennung[64] = {};
  long long zaehler = 0, zeit = 0;
  if (std::sscanf(text.c_str(), " %63s %lld %lld", kennung, &zaehler, &zeit) != 3) return std::nullopt;
  return PulsDaten{kennung, zeit};
}

fs::path anspruch_datei(const fs::path& ordner, std::size_t nr) {
  return ordner / KI_ANSPRUCH_ORDNER / nummer_text(nr);
}

fs::path arbeit_ordner(const fs::path& ordner, std::size_t nr, const std::string& kennung) {
  return ordner / KI_TEILE_ORDNER / (nummer_text(nr) + "_" + kennung);
}

}  // namespace

std::vector<std::size_t> KiOrdnerStand::fehlend() const {
  std::vector<std::size_t> offen;
  for (std::size_t nr = 1; nr <= grenze; ++nr)
    if (!vermerke.count(nr)) offen.push_back(nr);
  if (offen.empty() && !ende) offen.push_back(grenze + 1);
  return offen;
}

KiOrdnerStand ki_ordner_stand(const fs::path& ordner, const KiManifest& manifest) {
  auto vermerke = ki_vermerke_lesen(ordner, manifest.chunk_n);
  if (!vermerke) throw std::runtime_error("a chunk's record in the job folder is damaged");
  return ki_stand_aus(std::move(*vermerke), manifest);
}

KiOrdnerStand ki_stand_aus(std::map<std::size_t, KiVermerk> vermerke, const KiManifest& manifest) {
  KiOrdnerStand stand;
  stand.vermerke = std::move(vermerke);
  stand.ende = ki_ende(stand.vermerke, manifest.chunk_n);
  // Past the plan, a chunk is there when the one before it came back full.
  std::size_t grenze = static_cast<std::size_t>(std::max(1LL, manifest.haeppchen));
  for (auto it = stand.vermerke.find(grenze);
       it != stand.vermerke.end() && it->second.bilder == manifest.chunk_n; it = stand.vermerke.find(grenze))
    ++grenze;
  stand.grenze = stand.ende ? std::min(grenze, *stand.ende) : grenze;
  return stand;
}

KiAnspruch::KiAnspruch(fs::path datei, std::size_t nr, std::string kennung, Uhr& uhr, Uhr::Dauer takt)
    : datei_(std::move(datei)), nr_(nr), kennung_(std::move(kennung)), uhr_(uhr), takt_(takt) {}

KiAnspruch::~KiAnspruch() { freigeben(); }

bool KiAnspruch::noch_meiner() const {
  const auto daten = puls_lesen(lesen(datei_));
  return daten && daten->kennung == kennung_;
}

void KiAnspruch::schlagen() {
  // Written through the open file: a claim broken meanwhile (renamed away) takes the beat
  // along, and the name, perhaps another's claim by now, is not touched.
  // Through the lock's descriptor when there is one: no further descriptor of the claim is open
  // (and none could reach a child).
  const std::string text = puls_text(kennung_, ++zaehler_);
  if (sperre_) {
    sperre_->schreiben(2, std::string_view(text).substr(2));
    return;
  }
  puls_.seekp(2);
  puls_.write(text.data() + 2, static_cast<std::streamsize>(text.size() - 2));
  puls_.flush();
}

void KiAnspruch::freigeben() {
  if (frei_) return;
  frei_ = true;
  stopp_.setzen();
  if (faden_.joinable()) faden_.join();
  std::error_code ec;
  // Only this claim's own file goes: a broken claim's name may be another's by now. Closed
  // first: Windows removes no file that a stream holds open.
  const bool meiner = noch_meiner();
  puls_.close();
  if (meiner) fs::remove(datei_, ec);
  if (sperre_) sperre_->freigeben();
  fs::remove_all(arbeit_, ec);
}

KiAnspruchsSuche::KiAnspruchsSuche(fs::path ordner, KiManifest manifest, Uhr& uhr, Uhr::Dauer verfall,
                                   std::optional<bool> sperren_verlaesslich)
    : ordner_(std::move(ordner)),
      manifest_(std::move(manifest)),
      uhr_(uhr),
      verfall_(verfall),
      sperren_verlaesslich_(sperren_verlaesslich.value_or(plattform::sperren_verlaesslich(ordner_))),
      kennung_(einmaliger_namensteil() + "-" + std::to_string(plattform::prozess_id())) {}

std::unique_ptr<KiAnspruch> KiAnspruchsSuche::anlegen(std::size_t nr) {
  const fs::path datei = anspruch_datei(ordner_, nr);
  std::error_code ec;
  fs::create_directories(datei.parent_path(), ec);
  const fs::path neu = datei.parent_path() / ("." + nummer_text(nr) + "." + kennung_);
  {
    std::ofstream aus(neu, std::ios::binary | std::ios::trunc);
    aus << puls_text(kennung_, 0);
    if (!aus.flush()) {
      fs::remove(neu, ec);
      throw fs::filesystem_error("cannot write a claim", neu, std::error_code(EIO, std::generic_category()));
    }
  }
  // Locked before it has its name (the lock belongs to the file, not to the name): no other
  // worker sees this claim without its lock, and none breaks it as the claim of a dead worker.
  std::unique_ptr<plattform::DateiSperre> sperre = plattform::DateiSperre::nehmen(neu, nullptr, false);
  // The link fails when another worker's claim has the name.
  fs::create_hard_link(neu, datei, ec);
  bool meiner = !ec;
  if (ec && !fs::exists(datei)) {
    // A file system without links: the name is checked, then taken, then checked again.
    ec.clear();
    fs::rename(neu, datei, ec);
    meiner = !ec && puls_lesen(lesen(datei)).value_or(PulsDaten{}).kennung == kennung_;
  }
  fs::remove(neu, ec);
  if (!meiner) return nullptr;

  std::unique_ptr<KiAnspruch> anspruch(new KiAnspruch(
      datei, nr, kennung_, uhr_, std::max<Uhr::Dauer>(verfall_ / 5, std::chrono::milliseconds(20))));
  anspruch->sperre_ = std::move(sperre);
  // Not locked before (a file system without locks on unnamed files): another worker's look
  // at the claim holds its lock for a moment.
  const Ereignis nie;
  for (int versuch = 0; !anspruch->sperre_ && versuch < 50; ++versuch) {
    anspruch->sperre_ = plattform::DateiSperre::nehmen(datei, nullptr, false);
    if (!anspruch->sperre_) uhr_.warten(nie, std::chrono::milliseconds(10));
  }
  if (!anspruch->sperre_) anspruch->puls_.open(datei, std::ios::binary | std::ios::in | std::ios::out);
  anspruch->arbeit_ = arbeit_ordner(ordner_, nr, kennung_);
  fs::create_directories(anspruch->arbeit_ / "roh");
  fs::create_directories(anspruch->arbeit_ / "ki");
  fs::create_directories(anspruch->arbeit_ / "segmente");
  KiAnspruch* a = anspruch.get();
  a->faden_ = std::thread([a] {
    while (!a->uhr_.warten(a->stopp_, a->takt_)) a->schlagen();
  });
  return anspruch;
}

bool KiAnspruchsSuche::brechen(std::size_t nr, const std::string& inhalt) {
  const fs::path datei = anspruch_datei(ordner_, nr);
  // Under the claim's lock, and only the very claim seen stale: another worker that broke it
  // first and claimed the chunk afresh holds the new claim's lock, or wrote another text.
  const auto sperre = plattform::DateiSperre::nehmen(datei, nullptr, false);
  if (!sperre || lesen(datei) != inhalt) return false;
  const fs::path weg = datei.parent_path() / ("." + nummer_text(nr) + ".verfallen." + kennung_);
  std::error_code ec;
  fs::rename(datei, weg, ec);
  if (ec) return false;
  fs::remove(weg, ec);
  if (const auto daten = puls_lesen(inhalt)) fs::remove_all(arbeit_ordner(ordner_, nr, daten->kennung), ec);
  gesehen_.erase(nr);
  return true;
}

std::unique_ptr<KiAnspruch> KiAnspruchsSuche::nehmen(const std::function<bool()>& abbruch) {
  const Uhr::Dauer takt =
      std::clamp<Uhr::Dauer>(verfall_ / 10, std::chrono::milliseconds(50), std::chrono::seconds(5));
  const Ereignis nie;
  while (!abbruch()) {
    const KiOrdnerStand stand = ki_ordner_stand(ordner_, manifest_);
    bool warten = false;
    for (std::size_t nr : stand.fehlend()) {
      if (stand.ende && nr > *stand.ende) continue;
      const fs::path datei = anspruch_datei(ordner_, nr);
      std::error_code ec;
      if (!fs::exists(datei, ec)) {
        // A worker that recorded the chunk since the records were read has dropped its claim
        // only after its record: once the claim is this worker's, the record shows.
        if (auto anspruch = anlegen(nr); anspruch && !fs::exists(ki_vermerk_datei(ordner_, nr), ec))
          return anspruch;
        continue;
      }
      plattform::DateiSperre::Stand sperr_stand{};
      auto sperre = plattform::DateiSperre::nehmen(datei, &sperr_stand, false);
      if (!sperre) {
        if (sperr_stand != plattform::DateiSperre::Stand::besetzt) warten = true;  // gone meanwhile
        continue;                                                                  // its worker lives
      }
      const std::string inhalt = lesen(datei);
      sperre.reset();
      // A local file system: the lock was free, so the claim's worker has ended.
      if (sperren_verlaesslich_) {
        if (brechen(nr, inhalt)) {
          if (auto anspruch = anlegen(nr)) return anspruch;
          warten = true;
        } else if (++gesehen_[nr].fehlversuche < 3) {
          warten = true;
        }
        continue;
      }
      const auto jetzt = uhr_.jetzt();
      auto [it, neu] = gesehen_.try_emplace(nr, Beobachtung{inhalt, jetzt});
      if (!neu && it->second.inhalt != inhalt) it->second = {inhalt, jetzt, true};
      if (jetzt - it->second.seit < verfall_) {
        // Moving: a live worker without a lock (a network file system). Not yet seen moving:
        // wait until it moves or goes stale.
        if (!it->second.bewegt) warten = true;
        continue;
      }
      if (brechen(nr, inhalt)) {
        if (auto anspruch = anlegen(nr)) return anspruch;
        warten = true;
      } else if (++it->second.fehlversuche < 3) {
        // Another worker is breaking it, or holds it now; a claim that cannot be broken at all
        // (a folder this worker may not change) is left after a few tries.
        warten = true;
      }
    }
    if (!warten) return nullptr;
    uhr_.warten(nie, takt);
  }
  return nullptr;
}

KiOrdnerUeberblick ki_ordner_ueberblick(const fs::path& ordner, const KiManifest& manifest,
                                        std::chrono::seconds verfall) {
  const KiOrdnerStand stand = ki_ordner_stand(ordner, manifest);
  KiOrdnerUeberblick u;
  double sekunden = 0;
  std::size_t gemessen = 0;
  for (const auto& [nr, v] : stand.vermerke) {
    if (nr > stand.grenze) continue;
    ++u.fertig;
    if (v.bilder > 0 && v.sekunden > 0) {
      sekunden += v.sekunden;
      ++gemessen;
    }
  }
  const bool verlaesslich = plattform::sperren_verlaesslich(ordner);
  for (std::size_t nr : stand.fehlend()) {
    const fs::path datei = anspruch_datei(ordner, nr);
    std::error_code ec;
    bool lebt = false;
    if (fs::exists(datei, ec)) {
      plattform::DateiSperre::Stand sperr_stand{};
      const auto sperre = plattform::DateiSperre::nehmen(datei, &sperr_stand, false);
      const auto daten = puls_lesen(lesen(datei));
      lebt = sperr_stand == plattform::DateiSperre::Stand::besetzt ||
             (!verlaesslich && daten && wanduhr_sekunden() - daten->zeit < verfall.count());
    }
    ++(lebt ? u.laufend : u.wartend);
  }
  if (gemessen > 0) {
    const double je_haeppchen = sekunden / static_cast<double>(gemessen);
    const double offen = static_cast<double>(u.laufend + u.wartend);
    u.rest_sekunden = offen * je_haeppchen / static_cast<double>(std::max<std::size_t>(1, u.laufend));
  }
  return u;
}

}  // namespace zivi
