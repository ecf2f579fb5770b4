/*
 * Decides where each job of a batch writes, finds outputs that clash with each other or with
 * inputs, and lists a folder's videos. The second stapel_ziel only builds the proposed name from
 * the output height and hands it to the first. ziel_konflikt compares paths through gleiche_datei
 * under the given naming rule.
 */
#include "jobs/stapel.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <system_error>

#include "basis/optionen.h"
#include "jobs/start_pruefung.h"
#include "planning/groesse.h"

namespace zivi {

namespace fs = std::filesystem;

fs::path stapel_ziel(const fs::path& eingabe, const std::optional<fs::path>& ausgabe,
                     const fs::path& vorschlag) {
  if (!ausgabe) return eingabe.parent_path() / vorschlag;
  std::error_code ec;
  // Any path that is not an existing folder is taken as the file name itself, including one that
  // does not exist yet or cannot be checked.
  if (fs::is_directory(*ausgabe, ec)) return *ausgabe / vorschlag;
  return *ausgabe;
}

fs::path stapel_ziel(const fs::path& eingabe, const std::optional<fs::path>& ausgabe, const Auswahl& auswahl,
                     const QuellInfo& info) {
  return stapel_ziel(eingabe, ausgabe, ziel_vorschlag(eingabe, ziel_groesse(auswahl, info).second));
}

std::optional<ZielKonflikt> ziel_konflikt(const std::vector<fs::path>& eingaben,
                                          const std::vector<fs::path>& ziele, plattform::NamensRegel regel) {
  // Duplicate outputs are searched over every pair first, so a set with both kinds of clash
  // reports a duplicate. Because j < i, frueher is the lower index.
  for (std::size_t i = 0; i < ziele.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (gleiche_datei(ziele[i], ziele[j], regel)) return ZielKonflikt{ZielKonflikt::Art::doppelt, j, i};
  for (std::size_t i = 0; i < ziele.size(); ++i)
    for (std::size_t k = 0; k < eingaben.size(); ++k)
      if (k != i && gleiche_datei(ziele[i], eingaben[k], regel))
        return ZielKonflikt{ZielKonflikt::Art::ist_eingabe, k, i};
  return std::nullopt;
}

bool hat_video_endung(const fs::path& datei) {
  std::string endung = datei.extension().string();
  // A file without an extension never matches.
  if (endung.empty()) return false;
  std::transform(endung.begin(), endung.end(), endung.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The list is read as space-separated patterns. Dropping each pattern's first character leaves
  // ".ext" for comparison with the lowered extension, e.g. "*.mkv" gives ".mkv".
  const std::string_view muster = VIDEO_FORMATE.videos;
  std::size_t anfang = 0;
  while (anfang < muster.size()) {
    std::size_t ende = muster.find(' ', anfang);
    if (ende == std::string_view::npos) ende = muster.size();
    // Each pattern is "*.ext".
    if (muster.substr(anfang + 1, ende - anfang - 1) == endung) return true;
    anfang = ende + 1;
  }
  return false;
}

std::vector<fs::path> videos_im_ordner(const fs::path& ordner) {
  std::vector<fs::path> videos;
  std::error_code ec;
  for (fs::directory_iterator it(ordner, ec), ende; !ec && it != ende; it.increment(ec)) {
    std::error_code art;
    // An entry whose type cannot be read counts as not a regular file and is skipped.
    if (it->is_regular_file(art) && hat_video_endung(it->path())) videos.push_back(it->path());
  }
  // All entries share the folder, so sorting full paths orders them by name.
  std::sort(videos.begin(), videos.end());
  return videos;
}

}  // namespace zivi
