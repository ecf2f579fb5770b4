#include "jobs/realesrgan_lauf.h"

#include <system_error>

#include "basis/plattform.h"
#include "basis/texte.h"
#include "jobs/realesrgan_lauf_plattform.h"

namespace zivi {

std::vector<std::string> _realesrgan_befehl(const std::filesystem::path& realesrgan,
                                            const std::filesystem::path& quelle,
                                            const std::filesystem::path& ziel, const std::string& modell,
                                            int faktor) {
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
                                     "0"};
  const std::filesystem::path modelle = realesrgan.parent_path() / "models";
  std::error_code fehler;
  if (std::filesystem::is_directory(modelle, fehler)) befehl.insert(befehl.end(), {"-m", pfad_text(modelle)});
  return befehl;
}

std::string _realesrgan_diagnose(const std::filesystem::path& realesrgan) {
  std::vector<std::string> zeilen;
  for (const auto& ursache : realesrgan_plattform::diagnose_ursachen(realesrgan)) {
    zeilen.push_back(ursache.datei.empty() ? T(ursache.schluessel)
                                           : T(ursache.schluessel, {{"dll", ursache.datei}}));
  }
  if (zeilen.empty()) zeilen.push_back(T("diag_unklar", {{"exe", pfad_text(realesrgan)}}));
  std::string text = T("diag_kopf");
  for (std::size_t i = 0; i < zeilen.size(); ++i) text += (i == 0 ? "" : "\n") + zeilen[i];
  return text + "\n";
}

std::uint32_t lader_fehler_status() { return realesrgan_plattform::lader_fehler_status(); }

}  // namespace zivi
