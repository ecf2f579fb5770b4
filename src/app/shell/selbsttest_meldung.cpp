#include "shell/selbsttest_meldung.h"

#include <iostream>

#include "platform/plattform.h"
#include "shell/selbsttest.h"

namespace zivi::app {

bool fenster_erreichbar() {
  if (plattform::fenstersystem_erreichbar()) return true;
  auto qpa = plattform::umgebung("QT_QPA_PLATFORM");
  return qpa && qpa->substr(0, qpa->find(':')) == "offscreen";
}

int selbsttest_ausfuehren(const std::filesystem::path& programm_datei, Dialoge* dialoge) {
  const SelbsttestErgebnis ergebnis = selbsttest(aufgeloester_programm_ordner(programm_datei), &std::cout);
  if (dialoge) dialoge->meldung(Meldungsart::info, std::string(SELBSTTEST_TITEL), ergebnis.bericht);
  return ergebnis.status;
}

}  // namespace zivi::app
