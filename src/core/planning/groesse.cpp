#include "planning/groesse.h"

#include <algorithm>
#include <cmath>

#include "basis/optionen.h"
#include "basis/text_werte.h"
#include "planning/werte.h"

namespace zivi {

namespace {

struct Masse {
  double breite, hoehe;
};

// The source size; for an empty record (which includes a width or height of 0) the target
// size takes its place, so no ratio below divides by zero.
Masse quell_masse(const Aufloesung& ziel, const QuellInfo& quelle) {
  if (quelle.leer()) return {static_cast<double>(ziel.breite), static_cast<double>(ziel.hoehe)};
  return {static_cast<double>(quelle->breite), static_cast<double>(quelle->hoehe)};
}

// Cut to an integer, then down to the next even number.
int gerade_abgeschnitten(double wert) {
  int ganz = static_cast<int>(wert);
  return ganz - ganz % 2;
}

}  // namespace

int ki_faktor(const Auswahl& auswahl, const QuellInfo& quelle) {
  const KiModell& modell = ki_modell_wert(auswahl.ki_modell);
  const Aufloesung& ziel = aufloesung_wert(auswahl.aufloesung);
  Masse q = quell_masse(ziel, quelle);
  double noetig = std::max({ziel.breite / q.breite, ziel.hoehe / q.hoehe, 1.0});
  auto faktoren = modell.faktoren();
  int groesster = 0;
  for (int f : faktoren) groesster = std::max(groesster, f);
  int bester = groesster;
  for (int f : faktoren)
    if (f >= noetig && f < bester) bester = f;
  return bester;
}

std::pair<int, int> ziel_groesse(const Auswahl& auswahl, const QuellInfo& quelle) {
  const Aufloesung& ziel = aufloesung_wert(auswahl.aufloesung);
  double ziel_b = std::min(ziel.breite, MAX_BREITE_5K);
  double ziel_h = std::min(ziel.hoehe, MAX_HOEHE_5K);
  Masse q = quell_masse(ziel, quelle);
  double faktor = std::min(ziel_b / q.breite, ziel_h / q.hoehe);
  if (ist_ki_methode(auswahl)) faktor = std::min(faktor, static_cast<double>(ki_faktor(auswahl, quelle)));
  int breite = std::min(gerade_abgeschnitten(q.breite * faktor), MAX_BREITE_5K);
  int hoehe = std::min(gerade_abgeschnitten(q.hoehe * faktor), MAX_HOEHE_5K);
  return {breite, hoehe};
}

double _ki_bytes_pro_frame(const Auswahl& auswahl, const QuellInfo& quelle) {
  if (quelle.leer()) return 0.0;
  double f = ki_faktor(auswahl, quelle);
  return static_cast<double>(quelle->breite) * quelle->hoehe * KI_BYTES_PRO_PIXEL * (1.0 + f * f);
}

int ki_haeppchen_im_umlauf(const Auswahl& auswahl) {
  // Overlapping: the chunk being extracted and every chunk at Real-ESRGAN (its upscaled frames
  // go on to the encode while the next extraction begins).
  return auswahl.ueberlappen ? 1 + std::clamp(auswahl.ki_pro_gpu, 1, KI_PRO_GPU_MAX) : 1;
}

int ki_chunk_frames(const Auswahl& auswahl, const QuellInfo& quelle) {
  if (quelle.leer()) return KI_CHUNK_MIN;
  double n = KI_TEMP_BUDGET_GB * BYTES_PRO_GB /
             std::max(_ki_bytes_pro_frame(auswahl, quelle) * ki_haeppchen_im_umlauf(auswahl), 1.0);
  // Clamped before the cut so that the conversion to int cannot overflow.
  return static_cast<int>(
      std::clamp(n, static_cast<double>(KI_CHUNK_MIN), static_cast<double>(KI_CHUNK_MAX)));
}

double quell_bilder(const QuellInfo& quelle) {
  if (quelle.leer()) return 0.0;
  const Bruch bruch = bruch_lesen(quelle->fps_bruch).value_or(Bruch{30, 1});
  double rate = bruch.nenner != 0 ? bruch.zaehler / bruch.nenner : 0.0;
  if (!std::isfinite(rate) || rate <= 0) rate = 30.0;
  double bilder = quelle->dauer * rate;
  if (quelle->bild_dauer) {
    const double start = quelle->bild_start * rate, ende = (quelle->bild_start + *quelle->bild_dauer) * rate;
    if (std::isfinite(ende) && ende < 1e15) bilder = std::round(ende) - std::round(start);
  }
  // Never below zero, whatever record it is given: a count cannot be negative.
  return std::isfinite(bilder) ? std::max(bilder, 0.0) : 0.0;
}

double speicher_schaetzung_gb(const Auswahl& auswahl, const QuellInfo& quelle, std::optional<int> chunk_n) {
  if (quelle.leer()) return 0.0;
  // The picture's own span where the file tells it, else the duration at the shown rate.
  const double fps = quelle->fps == 0.0 ? 30.0 : quelle->fps;
  const double frames = quelle->bild_dauer ? quell_bilder(quelle) : std::max(quelle->dauer * fps, 0.0);
  const double chunk = chunk_n.value_or(ki_chunk_frames(auswahl, quelle));
  const double auf_einmal = std::min(frames, chunk * ki_haeppchen_im_umlauf(auswahl));
  return auf_einmal * _ki_bytes_pro_frame(auswahl, quelle) / BYTES_PRO_GB;
}

}  // namespace zivi
