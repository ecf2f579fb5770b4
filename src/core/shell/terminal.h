// The user interface of the command-line runner: status, progress and log on a terminal (one
// progress line redrawn in place) or as plain lines into a file or pipe; posted closures run on
// the thread that drives `abarbeiten`; dialogs print their text, and a question is answered by
// the runner's policy. On a terminal the line also shows the time remaining.
#pragma once

#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "basis/oberflaeche.h"
#include "basis/uhr.h"
#include "jobs/restzeit.h"

namespace zivi {

class TerminalOberflaeche : public Oberflaeche {
 public:
  // `aus` gets the progress and the dialogs' texts, `protokoll` the log; `terminal` says
  // whether `aus` is a terminal (redraw in place) or not (plain lines). `antwort` answers
  // yes/no questions (without it: yes).
  TerminalOberflaeche(std::FILE* aus, std::FILE* protokoll, bool terminal, Uhr& uhr,
                      std::function<bool(const std::string&, const std::string&)> antwort = {});

  void _ui(std::function<void()> funktion) override;
  void status_setzen(const std::string& text) override;
  void fortschritt_setzen(double wert) override;
  void protokoll_schreiben(const std::string& text) override;
  void protokoll_leeren() override;
  void temperatur_anzeigen(const std::string& text, TempFarbe farbe) override;

  void info_dialog(const std::string& titel, const std::string& text) override;
  void warnung_dialog(const std::string& titel, const std::string& text) override;
  void fehler_dialog(const std::string& titel, const std::string& text) override;
  bool ja_nein_dialog(const std::string& titel, const std::string& text) override;
  std::optional<std::filesystem::path> oeffnen_dialog(const std::string& titel,
                                                      const std::vector<Dateityp>& typen) override;
  std::optional<std::filesystem::path> speichern_dialog(const std::string& titel,
                                                        const std::vector<Dateityp>& typen,
                                                        const std::filesystem::path& vorschlag,
                                                        const std::string& standard_endung) override;

  // Runs posted closures on the calling thread (the one that made this object) until `fertig`
  // gives true with nothing left to run; between rounds it waits for new closures, at most
  // `takt` on the clock. `fertig` is asked on this thread.
  void abarbeiten(const std::function<bool()>& fertig, Uhr::Dauer takt = std::chrono::milliseconds(200));

  // Ends the progress line of the current job (a line end on a terminal) and starts afresh.
  void zeile_abschliessen();
  // A line of its own above the progress line (the job's heading, the plan).
  void zeile(const std::string& text);

  // How the save dialog is answered: with the job's output path, or nothing (refused).
  void speichern_antwort(std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)> f);

  // The last status text, the last progress value (tests).
  std::string status() const;
  double fortschritt() const;

 private:
  void zeichnen_locked();
  void loeschen_locked();
  void ausgeben_locked(std::FILE* ziel, const std::string& text);

  std::FILE* aus_;
  std::FILE* protokoll_;
  bool terminal_;
  Uhr& uhr_;
  std::function<bool(const std::string&, const std::string&)> antwort_;
  std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)> speichern_;

  mutable std::mutex mutex_;
  std::string status_;
  std::string rest_;  // the time remaining, from the progress (on a terminal only)
  RestzeitSchaetzer restzeit_;
  double fortschritt_ = 0.0;
  bool zeile_offen_ = false;  // a progress line stands on the terminal
  int letzte_stufe_ = -1;     // plain lines: the last tenth printed

  std::mutex warte_mutex_;
  std::deque<std::function<void()>> warteschlange_;
  Ereignis neu_;
};

// The progress line's text: a bar of `breite` cells, the whole percent, the status and the
// time remaining, cut to at most `max_bytes` bytes without splitting a UTF-8 character.
std::string fortschritt_zeile(double wert, const std::string& status, const std::string& rest,
                              std::size_t max_bytes = 118, int breite = 24);

}  // namespace zivi
