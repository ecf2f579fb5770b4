// The settings of a test's AI job, as the window takes them for a probed clip.
#pragma once

#include <filesystem>

#include "basis/optionen.h"
#include "basis/quell_info.h"
#include "jobs/auftrag.h"

namespace zivi::test {

// An AI job to Full HD on `clip`, a `breite` x `hoehe` clip at 25 fps lasting `dauer` seconds
// (PQ-tagged HDR when `hdr`).
inline AuftragsEinstellungen ki_einstellungen(const std::filesystem::path& clip, int breite, int hoehe,
                                              double dauer, bool hdr = false) {
  QuellDaten d;
  d.breite = breite;
  d.hoehe = hoehe;
  d.fps = 25;
  d.fps_bruch = "25/1";
  d.dauer = dauer;
  d.hdr = hdr;
  d.transfer = hdr ? "smpte2084" : "";
  Auswahl auswahl;
  auswahl.methode = METHODEN[1].de;
  auswahl.aufloesung = AUFLOESUNGEN[0].de;
  return einstellungen_nehmen(auswahl, QuellInfo(d), clip, true);
}

}  // namespace zivi::test
