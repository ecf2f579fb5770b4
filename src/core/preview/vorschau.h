// The one-frame comparison preview: one frame from the middle of the video through the chosen
// pipeline, cropped at 100 % beside the same crop of the frame scaled with bicubic.
//
// Threads. The user-interface thread starts a preview (Vorschau::starten) and ends one at the
// end of the application (Vorschau::beenden). The worker runs _vorschau_arbeiten with its own
// short children, one at a time in the preview's slot, and reaches the window only through
// posting: the comparison window, the status, the log, the Preview button.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "basis/oberflaeche.h"
#include "basis/uhr.h"
#include "jobs/auftrag.h"
#include "tools/prozess_slot.h"

namespace zivi {

inline constexpr std::chrono::seconds STILL_ZEITLIMIT{120};
inline constexpr std::chrono::seconds VORSCHAU_KI_ZEITLIMIT{300};
// The crop box: at most this wide and high, centred.
inline constexpr int VORSCHAU_AB = 720;
inline constexpr int VORSCHAU_AH = 440;
inline constexpr std::string_view VORSCHAU_ORDNER_PRAEFIX = "upscale_vorschau_";
// How much of a tool's output a failed preview shows.
inline constexpr std::size_t VORSCHAU_AUSGABE_ZEICHEN = 400;
// The crop as FFmpeg receives it: the commas inside min() are escaped for the filter parser.
inline constexpr std::string_view VORSCHAU_CROP =
    "crop=min(iw\\,720):min(ih\\,440):(iw-min(iw\\,720))/2:(ih-min(ih\\,440))/2";

// A child that outlived its time-out (it has been terminated). what() names the program.
class Zeitueberschreitung : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What one preview works on, taken on the user-interface thread when it starts.
struct VorschauEinstellungen {
  AuftragsEinstellungen einstellungen;
  int breite = 0;  // the output size
  int hoehe = 0;
  std::filesystem::path ffmpeg;      // the FFmpeg path, or the bare name when none was found
  std::filesystem::path realesrgan;  // for the AI method
};

// A computed preview, handed to the user-interface thread.
struct VorschauErgebnis {
  std::filesystem::path pfad_links;
  std::filesystem::path pfad_rechts;
  std::string titel_rechts;
  std::string hinweis;
  std::filesystem::path temp_ordner;  // owned by the window from the moment it opens
};

// Builds and shows the comparison window (user-interface thread). Nothing when it is shown;
// else the reason, and the preview ends on the failure path.
using VorschauFenster = std::function<std::optional<std::string>(const VorschauErgebnis&)>;

// The last `zeichen` characters of UTF-8 `text` (all of it when shorter).
std::string _text_ende(const std::string& text, std::size_t zeichen = VORSCHAU_AUSGABE_ZEICHEN);

// Half the source's duration (0 for a duration that is not positive); 2 s count for an empty
// record. Three decimals.
std::string _mittelzeit(const QuellInfo& quelle);

// The hint under the two images, with the SDR note for the HDR modes.
std::string _vorschau_hinweis(int breite, int hoehe, Farbmodus modus);

// One short FFmpeg run: "-y -hide_banner -v error", `argumente` and the image `bild` it writes,
// with the child in `slot`, at most STILL_ZEITLIMIT on `uhr`. True exactly when
// FFmpeg ended with status 0 and the image is there; on a failed status the tail of its error
// output goes to the log. Throws Zeitueberschreitung after the time-out and
// StartFehler when FFmpeg cannot be started.
bool _still_ffmpeg(Oberflaeche& ui, ProzessSlot& slot, Uhr& uhr, const std::filesystem::path& ffmpeg,
                   const std::vector<std::string>& argumente, const std::filesystem::path& bild);

// The stills, the Real-ESRGAN run and the crops into the existing folder `ordner`. Throws
// std::exception with the message of the failed step.
VorschauErgebnis _vorschau_rechnen(Oberflaeche& ui, ProzessSlot& slot, Uhr& uhr,
                                   const VorschauEinstellungen& v, const std::filesystem::path& ordner);

// The failure path: removes `ordner` with everything in it (errors ignored), the status
// `st_vorschau_fehler` and the log line with `fehler`. Any thread.
void _vorschau_fehlschlag(Oberflaeche& ui, const std::filesystem::path& ordner, const std::string& fehler);

// The preview worker: makes the temporary folder "upscale_vorschau_*", computes, and posts the
// window (which then sets the status `st_vorschau_fertig`), or takes the failure path. Last, on
// every path, it calls `zuletzt` on its own thread. A folder whose window is never built (its
// closure dropped because the main window has gone) is removed all the same.
void _vorschau_arbeiten(std::shared_ptr<Oberflaeche> ui, ProzessSlot& slot, Uhr& uhr,
                        const VorschauEinstellungen& v, VorschauFenster fenster,
                        std::function<void()> zuletzt);

// The preview state of the application: one preview computes at a time.
class Vorschau : public std::enable_shared_from_this<Vorschau> {
 public:
  Vorschau(std::shared_ptr<Oberflaeche> ui, Uhr& uhr = echte_uhr());
  ~Vorschau();
  Vorschau(const Vorschau&) = delete;
  Vorschau& operator=(const Vorschau&) = delete;

  // The preview's current (or last) child; the end of the application terminates it.
  ProzessSlot prozess;

  // ---- User-interface thread.
  // True from starten until the worker has taken its last step.
  bool laeuft() const { return arbeiter_laeuft_.load(); }
  // Runs _vorschau_arbeiten on a worker thread, whose last act posts `knopf_freigeben`. False
  // (and nothing done) while one computes.
  bool starten(VorschauEinstellungen v, VorschauFenster fenster, std::function<void()> knopf_freigeben);
  // The end of the application: terminates the preview's child (and every later one) and waits,
  // at most `frist`, for the worker, which removes its folder. True when no worker runs.
  bool beenden(Uhr::Dauer frist);

 private:
  std::shared_ptr<Oberflaeche> ui_;
  Uhr& uhr_;
  std::atomic<bool> arbeiter_laeuft_{false};
  Ereignis arbeiter_fertig_;
  std::mutex faden_mutex_;
  std::thread faden_;
};

}  // namespace zivi
