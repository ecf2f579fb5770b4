// Small builders for the planning tests: a source record and a selection in one line.
#pragma once

#include <string>

#include "basis/optionen.h"
#include "basis/quell_info.h"
#include "planning/auswahl.h"

namespace zivi::testhilfe {

struct Quelle {
  int breite = 0, hoehe = 0;
  double dauer = 0.0, fps = 25.0;
  bool hdr = false;
  std::string transfer;
  bool interlaced = false;

  QuellInfo info() const {
    QuellDaten d;
    d.breite = breite;
    d.hoehe = hoehe;
    d.dauer = dauer;
    d.fps = fps;
    d.hdr = hdr;
    d.transfer = transfer;
    d.interlaced = interlaced;
    return QuellInfo(d);
  }
};

inline Quelle masse(int breite, int hoehe, double dauer = 60.0, double fps = 25.0) {
  Quelle q;
  q.breite = breite;
  q.hoehe = hoehe;
  q.dauer = dauer;
  q.fps = fps;
  return q;
}
inline QuellInfo quelle(int breite, int hoehe, double dauer = 60.0, double fps = 25.0) {
  return masse(breite, hoehe, dauer, fps).info();
}
// A source of the given size with an HDR transfer ("" for SDR) or interlacing.
inline QuellInfo hdr_quelle(int breite, int hoehe, const std::string& transfer) {
  Quelle q = masse(breite, hoehe);
  q.hdr = !transfer.empty();
  q.transfer = transfer;
  return q.info();
}
inline QuellInfo interlaced_quelle(int breite, int hoehe, bool interlaced = true) {
  Quelle q = masse(breite, hoehe);
  q.interlaced = interlaced;
  return q.info();
}

// The AI steps one after the other unless `ueberlappen`: the reference figures are theirs.
inline Auswahl auswahl(int aufloesung, bool ki, int modell = KI_MODELL_STANDARD, bool ueberlappen = false) {
  Auswahl a;
  a.ueberlappen = ueberlappen;
  a.aufloesung = AUFLOESUNGEN[aufloesung].de;
  a.methode = METHODEN[ki ? METHODE_KI : 0].de;
  a.ki_modell = KI_MODELLE[modell].de;
  return a;
}

// Rows of the resolution and model lists, by name.
inline constexpr int FULL_HD = 0, QHD = 1, UHD_4K = 2, K5 = 3;
inline constexpr int X4PLUS = 0, ANIMEVIDEO = 1;

}  // namespace zivi::testhilfe
