/*
 * Builds the self-test report, saves it to a file and optionally prints it. `selbsttest` runs the
 * tool finders and formats the report with `selbsttest_bericht`. It then hands the report to
 * `ablegen`, which tries the program folder first and the per-user data folder second, both
 * through `datei_schreiben`. The file is written before anything is printed, so the printed output
 * can end with the note `ablegen` returns; that note is empty only when the first write succeeded.
 */
#include "shell/selbsttest.h"

#include <fstream>
#include <ostream>
#include <system_error>

#include "basis/plattform.h"
#include "basis/produkt.h"
#include "shell/start.h"
#include "tools/finder.h"

namespace zivi {

namespace fs = std::filesystem;

std::string selbsttest_bericht(const fs::path& programm_ordner, const std::optional<fs::path>& ffmpeg,
                               const std::optional<fs::path>& realesrgan) {
  std::string bericht;
  bericht += PRODUKT;
  bericht += ' ';
  bericht += VERSION;
  bericht += "\n  Programmordner: " + pfad_text(programm_ordner);
  // A missing FFmpeg gets a request to install it, while a missing Real-ESRGAN gets only "NICHT
  // gefunden".
  bericht += "\n  FFmpeg        : " + (ffmpeg ? pfad_text(*ffmpeg) : "NICHT gefunden - bitte installieren");
  bericht += "\n  Real-ESRGAN   : " + (realesrgan ? pfad_text(*realesrgan) : "NICHT gefunden");
  return bericht;
}

fs::path aufgeloester_programm_ordner(const fs::path& programm_datei) {
  std::error_code ec;
  fs::path echt = fs::canonical(programm_datei, ec);
  // When `canonical` fails, for example because the file cannot be reached, the parent of the
  // given path is used as it stands.
  return (ec ? programm_datei : echt).parent_path();
}

namespace {
// The report with the platform's line ends into `ziel`; false when the file cannot be written.
bool datei_schreiben(const fs::path& ziel, const std::string& bericht) {
  std::string inhalt;
  const std::string_view ende = plattform::zeilenende();
  // The report ends without a line break, so one is appended here. Every "\n" then becomes the
  // platform's line end, and binary mode below keeps the stream from translating it a second time.
  for (char c : bericht + "\n") {
    if (c == '\n')
      inhalt += ende;
    else
      inhalt += c;
  }
  std::ofstream datei(ziel, std::ios::binary | std::ios::trunc);
  if (!datei) return false;
  datei.write(inhalt.data(), static_cast<std::streamsize>(inhalt.size()));
  datei.close();
  return !datei.fail();
}

// Beside the program, else in the per-user data folder; the note for the second case and for
// none.
std::string ablegen(const fs::path& programm_ordner, const std::string& bericht) {
  if (datei_schreiben(programm_ordner / SELBSTTEST_DATEI, bericht)) return {};
  const auto daten = plattform::benutzer_datenordner();
  if (daten) {
    const fs::path ordner = *daten / DATEN_ORDNER_NAME;
    std::error_code ec;
    // The error is ignored here: if the folder could not be made, the write below fails and the
    // failure note is returned.
    fs::create_directories(ordner, ec);
    const fs::path ziel = ordner / SELBSTTEST_DATEI;
    if (datei_schreiben(ziel, bericht))
      return "Programmordner nicht beschreibbar - Bericht gespeichert in: " + pfad_text(ziel);
  }
  // Names the data folder only when one is known, giving e.g. "(Programmordner und <data
  // folder>/<name> nicht beschreibbar)".
  return "Bericht konnte nicht gespeichert werden (Programmordner" +
         (daten ? " und " + pfad_text(*daten / DATEN_ORDNER_NAME) : std::string()) + " nicht beschreibbar)";
}
}  // namespace

SelbsttestErgebnis selbsttest(const fs::path& programm_ordner, std::ostream* ausgabe) {
  auto ffmpeg = ffmpeg_finden("ffmpeg");
  auto realesrgan = realesrgan_finden(SKRIPT_ORDNER());
  SelbsttestErgebnis ergebnis;
  ergebnis.bericht = selbsttest_bericht(programm_ordner, ffmpeg, realesrgan);
  // Only the tools decide the status; whether the file could be saved does not change it.
  ergebnis.status = ffmpeg && realesrgan ? 0 : 1;
  ergebnis.ablage_hinweis = ablegen(programm_ordner, ergebnis.bericht);
  if (ausgabe) {
    *ausgabe << ergebnis.bericht << '\n';
    if (!ergebnis.ablage_hinweis.empty()) *ausgabe << ergebnis.ablage_hinweis << '\n';
    ausgabe->flush();
  }
  return ergebnis;
}

}  // namespace zivi
