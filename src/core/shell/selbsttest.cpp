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
  bericht += "\n  FFmpeg        : " + (ffmpeg ? pfad_text(*ffmpeg) : "NICHT gefunden - bitte installieren");
  bericht += "\n  Real-ESRGAN   : " + (realesrgan ? pfad_text(*realesrgan) : "NICHT gefunden");
  return bericht;
}

fs::path aufgeloester_programm_ordner(const fs::path& programm_datei) {
  std::error_code ec;
  fs::path echt = fs::canonical(programm_datei, ec);
  return (ec ? programm_datei : echt).parent_path();
}

namespace {
void datei_schreiben(const fs::path& ziel, const std::string& bericht) {
  std::string inhalt;
  const std::string_view ende = plattform::zeilenende();
  for (char c : bericht + "\n") {
    if (c == '\n')
      inhalt += ende;
    else
      inhalt += c;
  }
  std::ofstream datei(ziel, std::ios::binary | std::ios::trunc);
  if (datei) datei.write(inhalt.data(), static_cast<std::streamsize>(inhalt.size()));
}
}  // namespace

SelbsttestErgebnis selbsttest(const fs::path& programm_ordner, std::ostream* ausgabe) {
  auto ffmpeg = ffmpeg_finden("ffmpeg");
  auto realesrgan = realesrgan_finden(SKRIPT_ORDNER());
  SelbsttestErgebnis ergebnis;
  ergebnis.bericht = selbsttest_bericht(programm_ordner, ffmpeg, realesrgan);
  ergebnis.status = ffmpeg && realesrgan ? 0 : 1;
  if (ausgabe) {
    *ausgabe << ergebnis.bericht << '\n';
    ausgabe->flush();
  }
  datei_schreiben(programm_ordner / SELBSTTEST_DATEI, ergebnis.bericht);
  return ergebnis;
}

}  // namespace zivi
