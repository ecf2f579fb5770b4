// One upscaling job: the settings it works on, the state it shares with the user-interface
// thread and the thermal guard, cancel and finish.
//
// Threads. The user-interface thread starts a job (starten) and cancels it (abbrechen). The
// worker thread runs the pipeline and ends with _abschliessen. The thermal guard reads the slot
// and holds its child (a state of the child itself). The shared fields are the slot (locked
// inside), an atomic flag and an event flag; everything else the worker needs it owns: its
// settings, its target, and shared references to the job object and the user interface, so
// that a worker that outlives the window still touches nothing that has gone.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "basis/oberflaeche.h"
#include "basis/quell_info.h"
#include "basis/uhr.h"
#include "planning/auswahl.h"
#include "planning/farbe.h"
#include "tools/prozess_slot.h"

namespace zivi {

// The settings one job (or one preview) works on, taken on the user-interface thread when it
// starts. The worker reads nothing else of the window.
struct AuftragsEinstellungen {
  std::filesystem::path eingabe_datei;
  QuellInfo quell_info;  // a copy; may be the empty record
  int cq = 17;
  Farbmodus modus = Farbmodus::sdr10;
  FarbBausteine farben;  // for the job's encoder; source kind "yuv" (classic) or "rgb" (AI)
  std::vector<std::string> vor_filter;
  bool nachschaerfen = false;
  bool audio_kopieren = true;
  bool ki_methode = false;
  std::string modell;  // the Real-ESRGAN model name
  int faktor = 4;
  int chunk_n = 24;
  bool cuda = true;         // CUDA decoding works on this machine (the encoder test says so)
  int gpu = -1;             // the GPU for Real-ESRGAN and NVENC; -1: the tools' own choice
  bool vulkan = false;      // without CUDA: FFmpeg's libplacebo scales on a Vulkan device here
  bool ueberlappen = true;  // AI: the chunks' steps overlap (see Auswahl::ueberlappen)
  int kachel = 0;           // Real-ESRGAN's tile size; 0: the tool's choice
  std::string faeden;       // Real-ESRGAN's -j; empty: the tool's default
  int pro_gpu = 1;          // Real-ESRGAN runs at once on the card (with the overlap)
};

// The snapshot of `auswahl` for a job with the FFmpeg encoder `encoder` (the one the job really
// runs; empty for the chosen NVENC encoder).
AuftragsEinstellungen einstellungen_nehmen(const Auswahl& auswahl, const QuellInfo& quell_info,
                                           const std::filesystem::path& eingabe_datei, bool audio_kopieren,
                                           std::string_view encoder = {});

// The name a job writes its output under until it has succeeded: in the output's folder (one
// file system, so that putting it in place is a single rename), hidden, recognisable, and with
// the output's extension, from which FFmpeg takes the container:
// "clip_upscaled_1080p.mp4" -> ".clip_upscaled_1080p.zivi-tmp.mp4".
std::filesystem::path temp_ausgabe(const std::filesystem::path& ziel);

// Where a job writes and at what size, with which encoder: the worker's four arguments.
struct AuftragsZiel {
  std::filesystem::path ziel;
  int breite = 0;
  int hoehe = 0;
  // "hevc_nvenc", "av1_nvenc" or "h264_nvenc"; where that does not work on this machine the
  // software encoder of the same codec: "libx265", "libsvtav1" or "libx264"
  std::string encoder;

  // The file the job's last FFmpeg run writes (temp_ausgabe of `ziel`).
  std::filesystem::path schreib_datei() const { return temp_ausgabe(ziel); }
};

// The job state of the application: one object for the whole run, one job at a time.
// Held by a shared pointer: a worker keeps it alive until it has finished.
class Auftrag : public std::enable_shared_from_this<Auftrag> {
 public:
  // What the job does to the Start and Cancel buttons; called on the user-interface thread
  // (by starten directly, by the finish routine through posted closures).
  struct Knoepfe {
    std::function<void(bool)> start_freigeben;
    std::function<void(bool)> stop_freigeben;
  };

  // `fehler_text`: the catalogue key of the failure dialog's text, which says where the details
  // are (the window's log, or standard error for the command line).
  Auftrag(std::shared_ptr<Oberflaeche> ui, Knoepfe knoepfe, Uhr& uhr = echte_uhr(),
          std::string fehler_text = "verarbeitung_fehlgeschlagen");
  ~Auftrag();
  Auftrag(const Auftrag&) = delete;
  Auftrag& operator=(const Auftrag&) = delete;

  // ---- Shared with the worker and the thermal guard.
  ProzessSlot prozess;  // the job's current (or last) child; Real-ESRGAN's with overlapping AI steps
  // With overlapping AI steps, the extraction of the next chunk and the encode of the last one:
  // children beside the one in `prozess`. Cancel reaches all three; the guard holds the encode
  // (an NVENC encode heats the card) together with Real-ESRGAN.
  ProzessSlot prozess_extraktion;
  ProzessSlot prozess_kodierung;
  // With several Real-ESRGAN runs on one card: the children beside the one in `prozess`. Cancel
  // reaches them, the guard holds them with it.
  std::array<ProzessSlot, KI_PRO_GPU_MAX - 1> prozess_ki;
  std::atomic<bool> abbrechen_gewuenscht{false};
  Ereignis waechter_stopp;  // set by the finish routine: the guard ends

  Oberflaeche& ui() { return *ui_; }
  Uhr& uhr() { return uhr_; }

  // ---- User-interface thread.

  // True from starten until the worker has returned from its finish routine.
  bool laeuft() const { return arbeiter_laeuft_.load(); }

  // How the last job ended, as its finish routine decided; `offen` while it runs.
  enum class Ausgang : std::uint8_t { offen, erfolg, fehler, abgebrochen };
  Ausgang ausgang() const { return ausgang_.load(); }

  // Moves the job from idle to running: clears the cancel flag and the slot's
  // cancelled state, disables Start and enables Cancel, clears the log, calls
  // `waechter_starten`, then runs `arbeit` on a worker thread. `arbeit` must end with
  // _abschliessen. False (and nothing done) when a job runs already.
  bool starten(const std::function<void()>& waechter_starten, std::function<void(Auftrag&)> arbeit);

  // The Cancel button. Sets the cancel flag and marks the slots, so that a child placed in one
  // later is terminated at once; resumes each child they hold if the guard suspended it, then
  // terminates it. Shows nothing: the worker reports through the finish routine.
  void abbrechen();

  // Every slot the job's children run in: `prozess`, the extraction's, the encode's and the
  // further Real-ESRGAN runs'.
  std::vector<ProzessSlot*> alle_slots();
  // The slots the thermal guard holds together with `prozess`: the encode's and the further
  // Real-ESRGAN runs'.
  std::vector<ProzessSlot*> bewachte_nebenslots();

  // ---- Any thread: marks the slots and ends the children they hold (a suspended one is
  // resumed first), without the cancel flag. Cancel does this; so does a job whose step failed,
  // to stop its other steps.
  void _kinder_beenden();

  // The end of the application: cancels a running job and waits, at most `frist`, until its
  // worker has finished (the partial output is deleted by then). True when no worker runs any
  // more; false when one still runs after the deadline (its child is terminated; it owns what
  // it uses).
  bool beenden(Uhr::Dauer frist);

  // ---- Worker thread, after the run that wrote the output under its temporary name
  // (AuftragsZiel::schreib_datei) succeeded, before the output check: renames it over the
  // output; only now does an older file of that name go. False, and nothing changed, when the
  // job has been cancelled; false with a log line when the rename fails. After a true the job
  // has succeeded: a cancel that comes later is too late (the output is whole).
  bool _ausgabe_einsetzen(const AuftragsZiel& ziel);

  // ---- Worker thread: the worker's very last step, whatever happened. A non-empty `warnung`
  // (what the output check found) is named in the success dialog. Deletes the temporary output
  // unless it has been put in place (a success whose worker did not do so puts it in place
  // here), so a cancelled or failed job leaves the output's folder as it was.
  void _abschliessen(const AuftragsZiel& ziel, bool erfolg, const std::string& warnung = {});
  // The same for a job that writes no output (a worker on chunks of a shared job): `status` on
  // success; the failure dialog otherwise. Touches no file.
  void _abschliessen_ohne_ausgabe(bool erfolg, const std::string& status);

 private:
  // The finish's last steps: the outcome, then the button changes.
  void _ende(Ausgang ausgang);

  std::shared_ptr<Oberflaeche> ui_;
  Knoepfe knoepfe_;
  Uhr& uhr_;
  std::string fehler_text_;
  std::atomic<bool> arbeiter_laeuft_{false};
  std::atomic<bool> eingesetzt_{false};  // the output has been put in place
  std::atomic<Ausgang> ausgang_{Ausgang::offen};
  Ereignis arbeiter_fertig_;
  std::mutex faden_mutex_;
  std::thread faden_;
};

}  // namespace zivi
