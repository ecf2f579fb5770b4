// The GPU temperature guard: reads the temperature with nvidia-smi (or, without an NVIDIA card,
// from the card's hwmon entries), shows it in the temperature
// label and, when the guard is on, suspends the job's current child while the GPU is at or
// above the pause limit and resumes it once the GPU has cooled down to the resume mark.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "basis/oberflaeche.h"
#include "basis/uhr.h"
#include "tools/prozess_slot.h"

namespace zivi {

inline constexpr int TEMP_PAUSE_STANDARD = 83;
inline constexpr int TEMP_WEITER_STANDARD = 70;
// The lowest pause limit: a smaller typed value counts as this one.
inline constexpr int TEMP_PAUSE_MINDESTENS = 60;
// The resume mark lies at least this far below the pause limit; the orange band starts there.
inline constexpr int TEMP_ABSTAND = 5;

inline constexpr std::chrono::seconds NVIDIA_SMI_ZEITLIMIT{5};
inline constexpr std::chrono::seconds WAECHTER_TAKT{3};

// ---- Reading the temperature -------------------------------------------------------------------

// The first line of nvidia-smi's answer as a whole number (white space around it allowed), or
// nothing: the temperature of the first card.
std::optional<int> temperatur_lesen(std::string_view ausgabe);

// The temperature of the first GPU, or nothing on every failure (no path, the tool cannot be
// started, it does not answer within 5 seconds on `uhr`, the answer is not a number). Waits for
// a child process: never on the user-interface thread. `aufgegeben`, when given, tells whether
// the tool did not even end when it was killed and had to be left behind.
std::optional<int> gpu_temperatur(const std::optional<std::filesystem::path>& nvidia_smi, Uhr& uhr,
                                  bool* aufgegeben = nullptr);

// The reading as the label shows it, the same in both languages: "GPU: 71 °C".
std::string temperatur_text(int grad);

// The one-shot read at start-up, the body of a background thread: shows one reading in the
// label (in the normal grey), or nothing when there is none.
void start_temp(const std::optional<std::filesystem::path>& nvidia_smi, Uhr& uhr, Oberflaeche& ui);

// Where the temperature comes from: nvidia-smi where it was found (an NVIDIA card), else the
// hwmon entries of an AMD or Intel card (thermal/hwmon.h).
struct TemperaturQuelle {
  std::optional<std::filesystem::path> nvidia_smi;
  std::optional<std::filesystem::path> hwmon_karte;  // the card's folder under class/drm
};

// The source for card `karte` (-1: the first): nvidia-smi when given, else the card's hwmon
// folder under the platform's device tree (plattform::sysfs_wurzel) when it has one.
TemperaturQuelle temperatur_quelle(const std::optional<std::filesystem::path>& nvidia_smi, int karte = -1);

// One reading of the source as the label shows it ("GPU: 71 \u00b0C", from hwmon with the
// sensor's name: "GPU: 84 \u00b0C (junction)"), with the degrees; nothing on every failure.
struct TemperaturAnzeige {
  int grad = 0;
  std::string text;
};
std::optional<TemperaturAnzeige> temperatur_messen(const TemperaturQuelle& quelle, Uhr& uhr,
                                                   bool* aufgegeben = nullptr);

// start_temp for either source.
void start_temp(const TemperaturQuelle& quelle, Uhr& uhr, Oberflaeche& ui);

// ---- The watcher ----------------------------------------------------------------------------------

// The values of one watcher run, fixed at its start.
struct WaechterWerte {
  bool schutz_aktiv = true;
  int grenze = TEMP_PAUSE_STANDARD;   // pause at this reading or above
  int weiter = TEMP_WEITER_STANDARD;  // resume at this reading or below
};

// From the settings as typed: a pause limit below 60 counts as 60, a resume mark above the
// limit - 5 counts as the limit - 5.
WaechterWerte waechter_werte(bool schutz_aktiv, int temp_grenze, int temp_weiter);

// What a watcher run shares with its job. The job owns both; they must outlive the
// TemperaturWaechter that runs on them (or at least its stoppen()). Whether the guard holds a
// child is that child's own state (Kindprozess::angehalten); the guard holds only a child that
// the slot gives it as guarded (ProzessSlot::bewacht_holen), never a capture with a time limit.
struct WaechterJob {
  ProzessSlot& prozess;      // the job's current (or last) child
  Ereignis& waechter_stopp;  // set by the job's finish: the run ends
  // Further children that run on the card beside the first (an NVENC encode, further Real-ESRGAN
  // runs): held and resumed together with it.
  std::vector<ProzessSlot*> neben = {};
};

// One watcher per application: at most one run acts at a time.
//
// Every run has a stop flag of its own. A new run makes the previous one inert before it
// starts: a previous run that is still inside its query (up to 5 seconds) finishes that query
// but shows nothing, decides nothing and resumes nothing afterwards; it only ends. So a new
// job's watcher never acts beside the last one, and starting never waits for a hanging tool.
class TemperaturWaechter {
 public:
  TemperaturWaechter() = default;
  // Stops and joins every run (see stoppen).
  ~TemperaturWaechter();
  TemperaturWaechter(const TemperaturWaechter&) = delete;
  TemperaturWaechter& operator=(const TemperaturWaechter&) = delete;

  // The watcher of one job (user-interface thread, once per job start): clears `job.waechter_stopp` and, when
  // `nvidia_smi` holds a path, starts a run with `werte` that shows the temperature every 3 seconds and
  // guards the child when werte.schutz_aktiv is set. Without a path it shows the text
  // nvidia_smi_fehlt in red and starts nothing. `ui` and `uhr` must outlive the run.
  void starten(WaechterJob job, Oberflaeche& ui, Uhr& uhr,
               const std::optional<std::filesystem::path>& nvidia_smi, WaechterWerte werte);
  // The same with either source. Without nvidia-smi and a card folder it shows nvidia_smi_fehlt;
  // with a card that gives no reading, temp_unbekannt: both in red, and nothing is guarded. A
  // reading that fails during the run shows temp_unbekannt and decides nothing until the next.
  void starten(WaechterJob job, Oberflaeche& ui, Uhr& uhr, const TemperaturQuelle& quelle,
               WaechterWerte werte);

  // Ends the current run as the job's finish does (sets its waechter_stopp) and waits for it:
  // it leaves after its current query at the latest and resumes a child that it still holds
  // suspended. Earlier runs that were made inert are waited for too. Any thread; idempotent.
  void stoppen();

  // Waits at most `hoechstens` on `uhr` until every run has ended by itself, then joins them.
  // True when none runs any more.
  bool warten_bis_beendet(Uhr& uhr, Uhr::Dauer hoechstens);

  // Whether a run (the current one or an inert earlier one) still has a thread.
  bool laeuft() const;

  struct Lauf;

 private:
  // Joins and drops the runs that have ended. Under mutex_.
  void aufraeumen();

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Lauf>> laeufe_;  // the current run last
};

}  // namespace zivi
