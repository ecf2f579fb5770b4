// The one interface through which the core reaches the user. The Qt layer implements it by
// posting to its event loop; tests implement it headless and answer the dialogs themselves.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zivi {

// One row of a file dialog: a label and its patterns separated by blanks ("*.mp4 *.mkv").
struct Dateityp {
  std::string bezeichnung;
  std::string muster;
};

// The colours of the temperature label: normal, close to the pause limit, paused (or no tool).
enum class TempFarbe { grau, orange, rot };

class Oberflaeche {
 public:
  virtual ~Oberflaeche() = default;

  // ---- Any thread. Each posts a closure; closures run on the user-interface thread in the
  // order in which they were posted, one after the other: a closure that opens a dialog (which
  // waits in an event loop of its own) returns before the next one starts, so a closure never
  // sees a later one half done. After the window has closed they are dropped silently.
  virtual void _ui(std::function<void()> funktion) = 0;
  virtual void status_setzen(const std::string& text) = 0;
  virtual void fortschritt_setzen(double wert) = 0;  // 0 to 100
  virtual void protokoll_schreiben(const std::string& text) = 0;
  virtual void protokoll_leeren() = 0;
  // The temperature label at the right end of the status line: its text and colour.
  virtual void temperatur_anzeigen(const std::string& text, TempFarbe farbe) = 0;

  // ---- User-interface thread only (workers post a closure that calls them). Each waits
  // until the user has answered. Asked for on any other thread, each stops the program with a
  // message (see ui_faden_pruefen): a dialog off that thread is a fault of the caller.
  virtual void info_dialog(const std::string& titel, const std::string& text) = 0;
  virtual void warnung_dialog(const std::string& titel, const std::string& text) = 0;
  virtual void fehler_dialog(const std::string& titel, const std::string& text) = 0;
  virtual bool ja_nein_dialog(const std::string& titel, const std::string& text) = 0;
  virtual std::optional<std::filesystem::path> oeffnen_dialog(const std::string& titel,
                                                              const std::vector<Dateityp>& typen) = 0;
  virtual std::optional<std::filesystem::path> speichern_dialog(const std::string& titel,
                                                                const std::vector<Dateityp>& typen,
                                                                const std::filesystem::path& vorschlag,
                                                                const std::string& standard_endung) = 0;

 protected:
  // The thread that made this object counts as the user-interface thread.
  Oberflaeche() = default;
  // Stops the program, naming `dialog`, unless it runs on the user-interface thread.
  void ui_faden_pruefen(const char* dialog) const;

 private:
  std::thread::id ui_faden_ = std::this_thread::get_id();
};

}  // namespace zivi
