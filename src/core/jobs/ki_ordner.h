// The AI job's folder as several workers share it: processes on one machine, one per GPU, or on
// several machines that see the same folder (a network file system). Each worker takes a chunk
// that no live worker holds, works it in a folder of its own and records it (one record file per
// chunk, see ki_vermerk_schreiben); the join waits until every chunk is recorded.
//
// A claim on a chunk is a file in KI_ANSPRUCH_ORDNER, created only where none is (a link, the
// one step a network file system makes atomic), locked by its worker and handed to the worker's
// tools, and rewritten as a heartbeat. The claim file is locked before it gets its name, so a
// claim never shows without its lock while its worker lives.
//
// On a local file system the lock is the truth: a claim whose lock is free has no live holder
// (its worker and the worker's tools have ended) and is broken at once. On a network file
// system locks cannot be trusted (lost on a reconnect, not seen by other machines, kept for a
// lost machine): there a claim counts as live while its lock is held or while its heartbeat
// moves, and one whose lock is free and whose heartbeat has not moved for the stale interval is
// broken. Nothing waits on the wall clock: a worker notes when it last saw a heartbeat move on
// its own clock, so the machines' clocks need not agree.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "basis/plattform.h"
#include "basis/uhr.h"
#include "jobs/ki_rest.h"

namespace zivi {

inline constexpr const char* KI_ANSPRUCH_ORDNER = "anspruch";
// The worker folders of the chunks (extracted and upscaled frames, the segment until it is
// recorded), one per claim.
inline constexpr const char* KI_TEILE_ORDNER = "teile";
// How long a claim whose lock is free may show no heartbeat before it is broken (on a network
// file system).
inline constexpr std::chrono::seconds KI_VERFALL_STANDARD{300};

// What the records of a folder say.
struct KiOrdnerStand {
  std::map<std::size_t, KiVermerk> vermerke;
  std::optional<std::size_t> ende;  // the first chunk recorded short, with all before it recorded
  std::size_t grenze = 0;           // the chunks to do are 1 to grenze (as far as known now)

  // The chunks within the limit without a record; when all are recorded and the end is not
  // known yet, the chunk after them.
  std::vector<std::size_t> fehlend() const;
  bool fertig() const { return fehlend().empty(); }
};

// What `vermerke` say for `manifest`'s plan.
KiOrdnerStand ki_stand_aus(std::map<std::size_t, KiVermerk> vermerke, const KiManifest& manifest);
// The records of `ordner` for `manifest`'s plan. Raises std::runtime_error when a record is
// damaged.
KiOrdnerStand ki_ordner_stand(const std::filesystem::path& ordner, const KiManifest& manifest);

// One worker's claim on one chunk, from its taking until it is dropped (destruction or
// freigeben): the claim file goes first, then the lock.
class KiAnspruch {
 public:
  ~KiAnspruch();
  KiAnspruch(const KiAnspruch&) = delete;
  KiAnspruch& operator=(const KiAnspruch&) = delete;

  std::size_t nr() const { return nr_; }
  // The lock the worker's tools hold too, so that the claim lives as long as they run.
  const plattform::DateiSperre* sperre() const { return sperre_.get(); }
  // The chunk's folder for this claim (created).
  const std::filesystem::path& arbeit() const { return arbeit_; }
  // Whether the claim file is still this claim's (nobody broke it meanwhile).
  bool noch_meiner() const;
  void freigeben();

 private:
  friend class KiAnspruchsSuche;
  KiAnspruch(std::filesystem::path datei, std::size_t nr, std::string kennung, Uhr& uhr, Uhr::Dauer takt);
  void schlagen();

  std::filesystem::path datei_, arbeit_;
  std::size_t nr_;
  std::string kennung_;
  std::unique_ptr<plattform::DateiSperre> sperre_;
  std::fstream puls_;  // the claim file, open for the heartbeat when it could not be locked
  long long zaehler_ = 0;
  Uhr& uhr_;
  Uhr::Dauer takt_;
  Ereignis stopp_;
  std::thread faden_;
  bool frei_ = false;
};

// A worker's search for chunks to take. It remembers each claim it has seen without a lock and
// when its heartbeat last moved, on `uhr`.
class KiAnspruchsSuche {
 public:
  // `sperren_verlaesslich` says whether the folder's locks can be trusted; by default the file
  // system of `ordner` tells (plattform::sperren_verlaesslich).
  KiAnspruchsSuche(std::filesystem::path ordner, KiManifest manifest, Uhr& uhr,
                   Uhr::Dauer verfall = KI_VERFALL_STANDARD,
                   std::optional<bool> sperren_verlaesslich = std::nullopt);

  // The first chunk that is still to do and that no live worker holds, claimed; nothing when
  // none is left that this worker can take (all are recorded, or the rest are held by live
  // workers), or when `abbruch` says so (asked between polls). Waits on the clock, polling,
  // while a claim whose lock is free has neither moved nor gone stale. Raises
  // std::runtime_error for a damaged record.
  std::unique_ptr<KiAnspruch> nehmen(const std::function<bool()>& abbruch);

 private:
  struct Beobachtung {
    std::string inhalt;
    Uhr::Zeitpunkt seit;
    bool bewegt = false;
    int fehlversuche = 0;  // stale, but not broken
  };
  std::unique_ptr<KiAnspruch> anlegen(std::size_t nr);
  // Breaks the stale claim on `nr` whose content was `inhalt`; true when it is gone.
  bool brechen(std::size_t nr, const std::string& inhalt);

  std::filesystem::path ordner_;
  KiManifest manifest_;
  Uhr& uhr_;
  Uhr::Dauer verfall_;
  bool sperren_verlaesslich_;
  std::string kennung_;
  std::map<std::size_t, Beobachtung> gesehen_;
};

// The state of a job folder for --status: chunks recorded, held by a live claim (its lock held,
// or, on a network file system, its heartbeat time within `verfall` of this machine's clock), and
// waiting; the time
// remaining from the chunks' recorded times (nothing before the first is recorded).
struct KiOrdnerUeberblick {
  std::size_t fertig = 0, laufend = 0, wartend = 0;
  std::optional<double> rest_sekunden;
};
KiOrdnerUeberblick ki_ordner_ueberblick(const std::filesystem::path& ordner, const KiManifest& manifest,
                                        std::chrono::seconds verfall = KI_VERFALL_STANDARD);

}  // namespace zivi
