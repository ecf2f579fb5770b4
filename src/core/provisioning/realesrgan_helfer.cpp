// The installation in a helper process: the caller's side (start, the child's lines, cancel)
// and the child's side (the arguments, the lines it writes).
#include "provisioning/realesrgan_helfer.h"

#include <cstdio>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "basis/plattform.h"
#include "basis/text_werte.h"
#include "provisioning/realesrgan_plattform.h"
#include "tools/kindprozess.h"

namespace zivi::realesrgan_setup {

namespace fs = std::filesystem;

namespace {

// Runs the installation in a separate process and relays its progress. The caller passes its
// settings as flag/value pairs together with a private temp folder, a cancel-file path and its own
// process id, starts the child through Kindprozess and receives its stdout lines through Eingang.
// Lines "B pct text" become reports, "P text" protocol entries, and the first "E kind text" is the
// result. On the child's side, helfer_ausfuehren checks the pairs, builds a Rahmen, runs
// ensure_realesrgan with report and protocol writing those lines, and ends with an E line. A
// cancel travels as a file that the caller creates in the private folder and a watcher thread in
// the child notices; backslash and line breaks are escaped so every message stays on one line.
std::string maskieren(std::string_view text) {
  std::string aus;
  aus.reserve(text.size());
  for (char c : text) {
    if (c == '\\')
      aus += "\\\\";
    else if (c == '\n')
      aus += "\\n";
    else if (c == '\r')
      aus += "\\r";
    else
      aus += c;
  }
  return aus;
}

// Undoes maskieren: "\\n" becomes a newline, "\\\\" a backslash, any other escaped character stays
// itself and a lone trailing backslash is kept. Example: a, backslash, n, b gives "a", newline,
// "b".
std::string demaskieren(std::string_view text) {
  std::string aus;
  aus.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      aus += text[i];
      continue;
    }
    const char c = text[++i];
    aus += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return aus;
}

// ---- The caller's side -------------------------------------------------------------------

// The child's lines, taken over from its companion thread.
struct Eingang {
  // Shared through a shared_ptr with the line callback, so lines delivered late still have a place
  // to go.
  std::mutex mutex;
  std::deque<std::string> zeilen;
  Ereignis neu;  // set while lines wait

  void ablegen(std::string&& zeile) {
    std::lock_guard<std::mutex> sperre(mutex);
    zeilen.push_back(std::move(zeile));
    // Set on every push and reset under the same lock in nehmen, so a wait on neu wakes only while
    // lines are waiting.
    neu.setzen();
  }
  std::deque<std::string> nehmen() {
    std::lock_guard<std::mutex> sperre(mutex);
    neu.zuruecksetzen();
    // Hands over all waiting lines and leaves the queue empty.
    return std::exchange(zeilen, {});
  }
};

// Removes the folder with everything in it on every exit, throws included; errors are ignored.
struct OrdnerLoeschen {
  fs::path pfad;
  ~OrdnerLoeschen() {
    std::error_code ec;
    fs::remove_all(pfad, ec);
  }
};

struct HelferErgebnis {
  std::string art;  // "ok", "fehler", "abgebrochen"
  std::string text;
};

}  // namespace

fs::path ensure_realesrgan_im_helfer(const fs::path& programm, const fs::path& base_dir, const Report& report,
                                     const Rahmen& rahmen) {
  std::error_code ec;
  const fs::path temp = rahmen.temp_ordner.empty() ? fs::temp_directory_path(ec) : rahmen.temp_ordner;
  const fs::path privat = temp / ("zivi_helfer_" + einmaliger_namensteil());
  // create_directories returns false for a folder that already exists, so a reused name counts as
  // a failure and the folder is always new.
  if (ec || !fs::create_directories(privat, ec))
    throw RealesrganSetupError("Temporaerer Ordner kann nicht angelegt werden: " + pfad_text(privat) + " (" +
                               ec.message() + ")");
  // Declared only after creation, so nothing is removed when creation failed.
  const OrdnerLoeschen weg{privat};
  const fs::path abbruch_datei = privat / "abbrechen";

  const Einstellungen& e = rahmen.einstellungen;
  // After HELFER_SCHALTER come flag/value pairs, so the count is odd, as helfer_ausfuehren
  // requires.
  std::vector<std::string> befehl = {pfad_text(programm),
                                     std::string(HELFER_SCHALTER),
                                     "--basis",
                                     pfad_text(base_dir),
                                     "--url",
                                     e.release_url,
                                     "--sha256",
                                     e.release_sha256,
                                     "--temp",
                                     pfad_text(privat),
                                     "--abbruch",
                                     pfad_text(abbruch_datei),
                                     "--eltern",
                                     std::to_string(zivi::plattform::prozess_id())};
  if (e.ca_datei) befehl.insert(befehl.end(), {"--ca", pfad_text(*e.ca_datei)});
  if (rahmen.ausweich_ordner) befehl.insert(befehl.end(), {"--ausweich", pfad_text(*rahmen.ausweich_ordner)});

  auto eingang = std::make_shared<Eingang>();
  std::shared_ptr<Kindprozess> kind;
  try {
    kind =
        Kindprozess::starten(befehl, [eingang](std::string&& zeile) { eingang->ablegen(std::move(zeile)); });
  } catch (const StartFehler& f) {
    throw RealesrganSetupError(std::string("Download-Hilfsprozess startet nicht: ") + f.what());
  }

  Uhr& uhr = *rahmen.uhr;
  std::optional<HelferErgebnis> ergebnis;
  std::optional<Uhr::Zeitpunkt> abbruch_zeit;
  // As ensure_realesrgan: the display's trouble is not the installation's.
  auto weitergeben = [&](const std::function<void()>& f) {
    try {
      f();
    } catch (...) {
    }
  };
  for (;;) {
    // Read before the lines are taken: once the pipes have ended, no line comes after them.
    const bool leitungen_zu = kind->leitungen_fertig().gesetzt();
    for (std::string& zeile : eingang->nehmen()) {
      // Drops one trailing newline.
      if (!zeile.empty() && zeile.back() == '\n') zeile.pop_back();
      const std::string_view z = zeile;
      if (z.rfind("B ", 0) == 0) {
        const auto leer = z.find(' ', 2);
        // pct is the text between "B " and the next space; "B 42 Lade herunter" gives report(42,
        // "Lade herunter"). A line without text or with an unreadable number is dropped.
        const auto pct = ganzzahl_lesen(z.substr(2, leer == std::string_view::npos ? leer : leer - 2));
        if (pct && report && leer != std::string_view::npos)
          weitergeben([&] { report(*pct, demaskieren(z.substr(leer + 1))); });
      } else if (z.rfind("P ", 0) == 0) {
        if (rahmen.protokoll) weitergeben([&] { rahmen.protokoll(demaskieren(z.substr(2))); });
      } else if (z.rfind("E ", 0) == 0 && !ergebnis) {
        const auto leer = z.find(' ', 2);
        // "E ok /pfad" gives art "ok" and text "/pfad"; "E abgebrochen" gives an empty text. Later
        // E lines are ignored.
        ergebnis = HelferErgebnis{std::string(z.substr(2, leer == std::string_view::npos ? leer : leer - 2)),
                                  leer == std::string_view::npos ? "" : demaskieren(z.substr(leer + 1))};
      }
    }
    // Ends on the first result or once the child's pipes have closed.
    if (ergebnis || leitungen_zu) break;
    if (!abbruch_zeit && rahmen.abbruch && rahmen.abbruch->gesetzt()) {
      // The cancel time is recorded only once; the cancel file is what tells the child.
      abbruch_zeit = uhr.jetzt();
      std::string grund;
      plattform::exklusiv_anlegen(abbruch_datei, grund);
    }
    // Counted from the cancel request; a child without an E line by then is killed.
    if (abbruch_zeit && uhr.jetzt() - *abbruch_zeit >= HELFER_ABBRUCH_FRIST) {
      // A child that does not stop is terminated; its archive goes with the private folder.
      kind->beenden();
      throw RealesrganAbgebrochen();
    }
    // New lines wake the loop early; otherwise HELFER_ABBRUCH_TAKT bounds the gap between cancel
    // checks.
    uhr.warten(eingang->neu, HELFER_ABBRUCH_TAKT);
  }

  // After its last line the child only ends.
  if (!kind->warten(uhr, HELFER_ABBRUCH_FRIST)) kind->beenden();
  if (!ergebnis) {
    // Ending without an E line after a cancel request counts as a cancel; otherwise the exit
    // status goes into the message.
    if (abbruch_zeit) throw RealesrganAbgebrochen();
    throw RealesrganSetupError("Download-Hilfsprozess ohne Ergebnis beendet (Status " +
                               std::to_string(kind->warten()) + ").");
  }
  // The ok text is the executable's path in UTF-8.
  if (ergebnis->art == "ok") return fs::u8path(ergebnis->text);
  if (ergebnis->art == "abgebrochen") throw RealesrganAbgebrochen();
  throw RealesrganSetupError(ergebnis->text);
}

// ---- The child's side --------------------------------------------------------------------

std::optional<int> helfer_ausfuehren(const std::vector<std::string>& argumente) {
  // nullopt when the process was not started as the helper; otherwise the exit status: 0 done, 1
  // error, 2 cancelled, 3 wrong call.
  if (argumente.empty() || argumente[0] != HELFER_SCHALTER) return std::nullopt;

  std::mutex ausgabe_sperre;
  // The lock keeps each line whole, and the flush sends it to the caller at once.
  auto schreiben = [&](const std::string& zeile) {
    std::lock_guard<std::mutex> sperre(ausgabe_sperre);
    std::fputs((zeile + "\n").c_str(), stdout);
    std::fflush(stdout);
  };

  std::map<std::string, std::string, std::less<>> werte;
  // Each flag must start with "--" and appear only once, since emplace fails for a duplicate.
  bool richtig = argumente.size() % 2 == 1;
  for (std::size_t i = 1; richtig && i + 1 < argumente.size(); i += 2)
    richtig =
        argumente[i].rfind("--", 0) == 0 && werte.emplace(argumente[i].substr(2), argumente[i + 1]).second;
  // Five flags are required and only the eight known ones are allowed.
  for (const char* name : {"basis", "url", "sha256", "temp", "abbruch"})
    richtig = richtig && werte.count(name);
  for (const auto& [name, wert] : werte)
    richtig = richtig && (name == "basis" || name == "url" || name == "sha256" || name == "temp" ||
                          name == "abbruch" || name == "ca" || name == "ausweich" || name == "eltern");
  std::optional<long> eltern;
  if (richtig && werte.count("eltern")) {
    eltern = ganzzahl_lesen(werte["eltern"]);
    // A given parent id must read as a whole number.
    richtig = eltern.has_value();
  }
  if (!richtig) {
    schreiben("E fehler " + maskieren("Falscher Aufruf des Download-Hilfsprozesses."));
    return 3;
  }

  Rahmen rahmen;
  rahmen.einstellungen.release_url = werte["url"];
  rahmen.einstellungen.release_sha256 = werte["sha256"];
  // ca and ausweich are cleared first, so only values from the command line apply.
  rahmen.einstellungen.ca_datei.reset();
  if (werte.count("ca")) rahmen.einstellungen.ca_datei = fs::u8path(werte["ca"]);
  rahmen.temp_ordner = fs::u8path(werte["temp"]);
  rahmen.ausweich_ordner.reset();
  if (werte.count("ausweich")) rahmen.ausweich_ordner = fs::u8path(werte["ausweich"]);
  rahmen.protokoll = [&](const std::string& zeile) { schreiben("P " + maskieren(zeile)); };

  // The caller's cancel: a file that it makes in its private folder. A caller that has gone
  // (killed, crashed) cancels as well: nobody would take the result.
  Ereignis abbruch, fertig;
  rahmen.abbruch = &abbruch;
  std::thread waechter([&abbruch, &fertig, eltern, &uhr = *rahmen.uhr, datei = fs::u8path(werte["abbruch"])] {
    // Checks every HELFER_ABBRUCH_TAKT until fertig is set; it sets the cancel event at most once
    // and then ends.
    while (!uhr.warten(fertig, HELFER_ABBRUCH_TAKT)) {
      std::error_code ec;
      if (fs::exists(datei, ec) || (eltern && zivi::plattform::eltern_weg(*eltern))) {
        abbruch.setzen();
        return;
      }
    }
  });

  const Report report = [&](int pct, const std::string& msg) {
    schreiben("B " + std::to_string(pct) + " " + maskieren(msg));
  };
  int status = 0;
  try {
    // Everything ensure_realesrgan reports or throws leaves the child as B, P and E lines.
    const fs::path exe = ensure_realesrgan(fs::u8path(werte["basis"]), report, rahmen);
    schreiben("E ok " + maskieren(pfad_text(exe)));
  } catch (const RealesrganAbgebrochen&) {
    schreiben("E abgebrochen");
    status = 2;
  } catch (const std::exception& f) {
    schreiben("E fehler " + maskieren(f.what()));
    status = 1;
  }
  // Setting fertig ends the watcher's wait; without it the join would block.
  fertig.setzen();
  waechter.join();
  // The private folder is the caller's to remove; should the caller have gone without its
  // clean-up, the cancel file goes here, and the folder too when nothing else is left in it.
  std::error_code ec;
  fs::remove(fs::u8path(werte["abbruch"]), ec);
  // Removing a folder this way succeeds only when it is empty, so anything still inside is left
  // for the caller.
  fs::remove(rahmen.temp_ordner, ec);
  return status;
}

}  // namespace zivi::realesrgan_setup
