// The probe's reader over raw bytes, as a program in FFprobe's place could write them, and
// everything that shows or plans with the record it gives: the info line, the sizes, the chunk
// length, the disk need, the hint line and the tracks a job carries.
#include <cmath>
#include <cstdint>
#include <string>

#include "basis/optionen.h"
#include "basis/quell_info.h"
#include "basis/texte.h"
#include "fuzz_hilfe.h"
#include "planning/groesse.h"
#include "planning/hinweis.h"
#include "planning/spuren.h"
#include "tools/quell_probe.h"

namespace {

using namespace zivi;
using fuzz::pruefen;

bool hat_fremde_zahl(const std::string& text) {
  return text.find("nan") != std::string::npos || text.find("inf") != std::string::npos ||
         text.find('-') != std::string::npos;
}

void planen(const QuellInfo& info) {
  for (const auto& aufloesung : AUFLOESUNGEN)
    for (int methode : {0, METHODE_KI})
      for (const auto& modell : KI_MODELLE) {
        Auswahl a;
        a.aufloesung = aufloesung.de;
        a.methode = METHODEN[static_cast<std::size_t>(methode)].de;
        a.ki_modell = modell.de;
        auto [b, h] = ziel_groesse(a, info);
        pruefen(b >= 0 && b <= MAX_BREITE_5K && b % 2 == 0, "output width", std::to_string(b));
        pruefen(h >= 0 && h <= MAX_HOEHE_5K && h % 2 == 0, "output height", std::to_string(h));
        const int chunk = ki_chunk_frames(a, info);
        pruefen(chunk >= KI_CHUNK_MIN && chunk <= KI_CHUNK_MAX, "chunk", std::to_string(chunk));
        const double gb = speicher_schaetzung_gb(a, info);
        pruefen(std::isfinite(gb) && gb >= 0 && !std::signbit(gb), "disk need", std::to_string(gb));
        const std::string hinweis = hinweis_berechnen(a, info, RealesrganStand{}).text;
        pruefen(hinweis.find("nan") == std::string::npos && hinweis.find("inf") == std::string::npos &&
                    hinweis.find("ca. -") == std::string::npos,
                "hint", hinweis);
      }
}

// The tracks for both containers: one map for the video and one per planned track, each kept
// subtitle one the source has, and the texts that name what is left out.
void spuren(const QuellInfo& info) {
  for (Behaelter behaelter : {Behaelter::mp4, Behaelter::mkv}) {
    const SpurenPlan plan = spuren_planen(info, behaelter);
    std::size_t maps = 0;
    for (const auto& arg : spuren_argumente(info, behaelter, 1, false)) maps += arg == "-map" ? 1 : 0;
    const std::size_t soll =
        plan.bekannt ? 1 + plan.ton + plan.untertitel.size() + (plan.anhaenge > 0 ? 1 : 0) : 2;
    pruefen(maps == soll, "maps", std::to_string(maps));
    for (const auto& u : plan.untertitel)
      pruefen(u.nr < info->spuren.untertitel.size(), "subtitle", std::to_string(u.nr));
    (void)spuren_weggelassen_text(info, behaelter);
    (void)hinweis_berechnen(Auswahl{}, info, RealesrganStand{}, std::nullopt, std::nullopt, behaelter);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
  const QuellInfo info = quell_info_aus_json(std::string_view(reinterpret_cast<const char*>(daten), groesse));
  for (const char* sprache : {"de", "en"}) {
    set_sprache(sprache);
    (void)quell_info_zeile(info);
  }
  set_sprache("de");
  if (info.leer()) return 0;

  const QuellDaten& q = info.daten();
  pruefen(std::isfinite(q.fps) && q.fps >= 0 && !std::signbit(q.fps), "fps", std::to_string(q.fps));
  pruefen(std::isfinite(q.dauer) && q.dauer >= 0 && !std::signbit(q.dauer) && q.dauer <= QUELL_DAUER_MAX,
          "duration", std::to_string(q.dauer));
  pruefen(!q.fps_bruch.empty(), "rate text");

  // The texts the source brings along (codec, transfer) are shown as they are; with plain
  // ones in their place, every number of the info line and the hint is a plain number.
  QuellDaten schlicht = q;
  schlicht.codec = "c";
  schlicht.transfer = q.hdr ? "smpte2084" : "";
  const QuellInfo schlicht_info(schlicht);
  const std::string zeile = quell_info_zeile(schlicht_info);
  pruefen(!hat_fremde_zahl(zeile), "info line", zeile);
  planen(schlicht_info);
  spuren(info);
  return 0;
}
