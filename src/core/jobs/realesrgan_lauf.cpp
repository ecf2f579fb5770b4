/*
 * Builds the Real-ESRGAN argument list, runs the tool as a child process with counted progress,
 * and explains a failed start. _realesrgan_ausfuehren logs the command from _realesrgan_befehl and
 * starts the child with a line handler. That handler feeds each error line both to the
 * out-of-memory check and to the error list. It then polls the output folder with pngs_zaehlen to
 * move the bar until the child ends. A nonzero exit is logged with the collected error tail, and
 * the diagnosis from the platform checks follows when that exit equals the loader status.
 * ki_kachel_kleiner gives the smaller tile size to try after a run flagged as out of memory.
 */
#include "jobs/realesrgan_lauf.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <memory>
#include <system_error>

#include "basis/plattform.h"
#include "basis/texte.h"
#include "jobs/realesrgan_lauf_plattform.h"
#include "planning/auswahl.h"

namespace zivi {

std::vector<std::string> _realesrgan_befehl(const std::filesystem::path& realesrgan,
                                            const std::filesystem::path& quelle,
                                            const std::filesystem::path& ziel, const std::string& modell,
                                            int faktor, int gpu, int kachel, const std::string& faeden) {
  std::vector<std::string> befehl = {pfad_text(realesrgan),
                                     "-i",
                                     pfad_text(quelle),
                                     "-o",
                                     pfad_text(ziel),
                                     "-n",
                                     modell,
                                     "-s",
                                     std::to_string(faktor),
                                     "-f",
                                     "png",
                                     "-g",
                                     std::to_string(gpu)};
  // A tile size of 0 or below adds no "-t", which leaves the choice to the tool; an empty thread
  // string likewise adds no "-j".
  if (kachel > 0) befehl.insert(befehl.end(), {"-t", std::to_string(kachel)});
  if (!faeden.empty()) befehl.insert(befehl.end(), {"-j", faeden});
  // The error_code overload below keeps an unreadable path from throwing; it simply leaves "-m"
  // out.
  const std::filesystem::path modelle = realesrgan.parent_path() / "models";
  std::error_code fehler;
  if (std::filesystem::is_directory(modelle, fehler)) befehl.insert(befehl.end(), {"-m", pfad_text(modelle)});
  return befehl;
}

std::string _realesrgan_diagnose(const std::filesystem::path& realesrgan) {
  std::vector<std::string> zeilen;
  for (const auto& ursache : realesrgan_plattform::diagnose_ursachen(realesrgan)) {
    // A cause that carries a library name fills the "dll" placeholder with it; the others use the
    // bare catalogue line.
    zeilen.push_back(ursache.datei.empty() ? T(ursache.schluessel)
                                           : T(ursache.schluessel, {{"dll", ursache.datei}}));
  }
  // With no cause found, the text still names the executable rather than ending at the heading.
  if (zeilen.empty()) zeilen.push_back(T("diag_unklar", {{"exe", pfad_text(realesrgan)}}));
  std::string text = T("diag_kopf");
  // The first line follows the heading text directly, and each later line gets a "\n" before it.
  for (std::size_t i = 0; i < zeilen.size(); ++i) text += (i == 0 ? "" : "\n") + zeilen[i];
  return text + "\n";
}

bool realesrgan_speicher_voll(const std::string& fehler_ausgabe) {
  // The output is lowered once so that every marker can be matched in lowercase. The unsigned char
  // cast keeps tolower defined for bytes above 127.
  std::string klein = fehler_ausgabe;
  std::transform(klein.begin(), klein.end(), klein.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* text : {"vkallocatememory failed", "vkcreatebuffer failed", "vkqueuesubmit failed",
                           "vk_error_out_of_device_memory", "vk_error_out_of_host_memory", "out of memory"})
    if (klein.find(text) != std::string::npos) return true;
  return false;
}

int ki_kachel_kleiner(int kachel) {
  // A positive size already at or below KI_KACHEL_MIN cannot shrink, so 0 tells the caller there
  // is nothing smaller; a negative size is treated like 0.
  if (kachel > 0 && kachel <= KI_KACHEL_MIN) return 0;
  // Worked: 400 gives 200, and 0 gives 100 because it counts as 200. A half below KI_KACHEL_MIN is
  // raised to that minimum.
  return std::max(KI_KACHEL_MIN, (kachel > 0 ? kachel : 200) / 2);
}

std::uint32_t lader_fehler_status() { return realesrgan_plattform::lader_fehler_status(); }

int pngs_zaehlen(const std::filesystem::path& ordner) {
  int n = 0;
  std::error_code ec;
  // Only an exact ".png" extension counts. The error_code overloads end the loop on the first read
  // error, so a missing folder yields 0 instead of throwing.
  for (std::filesystem::directory_iterator it(ordner, ec), ende; !ec && it != ende; it.increment(ec))
    if (it->path().extension() == ".png") ++n;
  return n;
}

bool _realesrgan_ausfuehren(Oberflaeche& ui, ProzessSlot& prozess, Uhr& uhr,
                            const std::filesystem::path& realesrgan, const std::filesystem::path& quelle,
                            const std::filesystem::path& ziel, const std::string& modell, int faktor,
                            int gesamt, Bereich bereich, int bilder_offset, int bilder_gesamt,
                            const plattform::DateiSperre* sperre, int gpu, const RealesrganWahl& wahl) {
  // Raising a total below 1 to 1 keeps the progress division away from zero and still demands at
  // least one image at the end.
  if (gesamt < 1) gesamt = 1;
  // The status shows bilder_gesamt when given, together with bilder_offset, while the bar and the
  // final check use this run's gesamt.
  const int anzeige = bilder_gesamt != 0 ? bilder_gesamt : gesamt;
  const auto befehl =
      _realesrgan_befehl(realesrgan, quelle, ziel, modell, faktor, gpu, wahl.kachel, wahl.faeden);
  std::string kopf = T("log_befehl");
  for (std::size_t i = 0; i < befehl.size(); ++i) kopf += (i == 0 ? "" : " ") + befehl[i];
  ui.protokoll_schreiben(kopf + "\n\n");

  // Standard output is drained and dropped; the error lines go to the list.
  // Every line is read for the card's memory: the progress lines after it can push it out of the
  // list.
  auto fehler = std::make_shared<FehlerEnde>();
  // Shared ownership keeps the flag and list alive for the handler, and the atomic lets the
  // handler set the flag while this thread reads it afterwards.
  auto voll = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<Kindprozess> kind = Kindprozess::starten(
      befehl, {},
      [fehler, voll](std::string&& zeile) {
        if (realesrgan_speicher_voll(zeile)) voll->store(true);
        fehler->anhaengen(std::move(zeile));
      },
      sperre);
  // The child goes into the slot before the wait, so the slot holds it for the whole run.
  prozess.setzen(kind);

  // Progress is the number of finished images; the wait ends at once when the child does.
  while (kind->laeuft()) {
    const int fertig = pngs_zaehlen(ziel);
    // Worked: with bereich {10, 85}, gesamt 200 and 50 PNGs done, the bar stands at 10 + 50/200 ×
    // 75 = 28.75.
    ui.fortschritt_setzen(bereich.von + static_cast<double>(fertig) / gesamt * (bereich.bis - bereich.von));
    ui.status_setzen(T("st_ki_upscaling",
                       {{"fertig", static_cast<long long>(bilder_offset) + fertig}, {"gesamt", anzeige}}));
    kind->warten(uhr, KI_ZAEHL_TAKT);
  }
  // The untimed wait collects the exit status. The pipes then get up to FEHLERLESER_FRIST to
  // drain, so the error list and the memory flag are complete before they are read.
  const int status = kind->warten();
  kind->leitungen_abwarten(uhr, FEHLERLESER_FRIST);
  // The flag is written after every run, successful or not, whenever the caller passed a place for
  // it.
  if (wahl.speicher_voll) *wahl.speicher_voll = voll->load();

  if (status != 0) {
    // Viewing the status as unsigned 32 bits lets a Windows status such as 0xC0000135, which is
    // negative as an int, compare with lader_fehler_status().
    const auto code = static_cast<std::uint32_t>(status);
    const std::string ende = fehler->text();
    ui.protokoll_schreiben(T("log_resrgan_exit", {{"code", static_cast<unsigned long long>(code)}}) +
                           (ende.empty() ? T("log_keine_fehlerausgabe") : ende));
    if (code == lader_fehler_status()) ui.protokoll_schreiben(_realesrgan_diagnose(realesrgan));
    return false;
  }
  const int fertig = pngs_zaehlen(ziel);
  // A zero exit alone is not success: 198 PNGs of 200 still fails the run. Files already in ziel
  // are counted too.
  if (fertig < gesamt) {
    ui.protokoll_schreiben(T("log_nur_x_von_y", {{"fertig", fertig}, {"gesamt", gesamt}}));
    return false;
  }
  return true;
}

}  // namespace zivi
