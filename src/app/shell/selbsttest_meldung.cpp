#include "shell/selbsttest_meldung.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <streambuf>

#include "basis/plattform.h"
#include "shell/qt_kommandozeile.h"
#include "shell/selbsttest.h"

namespace zivi::app {

bool fenster_erreichbar() {
  if (plattform::fenstersystem_erreichbar()) return true;
  auto qpa = plattform::umgebung("QT_QPA_PLATFORM");
  return qpa && qpa->substr(0, qpa->find(':')) == "offscreen";
}

namespace {

// The exit status for the case that Qt gives up on the window system.
int g_status = 1;

// While Qt connects to the window system: its messages are swallowed, and its fatal end
// becomes the self-test's own end.
void still(QtMsgType art, const QMessageLogContext&, const QString&) {
  if (art == QtFatalMsg) std::_Exit(g_status);
}

// Standard output as a stream. Not std::cout: <iostream> would set up the standard streams and
// the locale's facets at every start of the window, not only for the self-test.
class Standardausgabe : public std::streambuf {
 protected:
  int_type overflow(int_type zeichen) override {
    if (traits_type::eq_int_type(zeichen, traits_type::eof())) return traits_type::not_eof(zeichen);
    return std::fputc(traits_type::to_char_type(zeichen), stdout) == EOF ? traits_type::eof() : zeichen;
  }
  std::streamsize xsputn(const char* text, std::streamsize n) override {
    return static_cast<std::streamsize>(std::fwrite(text, 1, static_cast<std::size_t>(n), stdout));
  }
  int sync() override { return std::fflush(stdout) == 0 ? 0 : -1; }
};

}  // namespace

int selbsttest_ausfuehren(const std::filesystem::path& programm_datei, const char* argv0, Dialoge* dialoge) {
  Standardausgabe puffer;
  std::ostream ausgabe(&puffer);
  const SelbsttestErgebnis ergebnis = selbsttest(aufgeloester_programm_ordner(programm_datei), &ausgabe);
  if (!fenster_erreichbar()) return ergebnis.status;

  std::optional<QtKommandozeile> kommandozeile;
  std::unique_ptr<QApplication> qt;
  if (!QCoreApplication::instance()) {
    g_status = ergebnis.status;
    const QtMessageHandler vorher = qInstallMessageHandler(still);
    kommandozeile.emplace(argv0);
    qt = std::make_unique<QApplication>(kommandozeile->argc(), kommandozeile->argv());
    qInstallMessageHandler(vorher);
  }
  QtDialoge eigene;
  const std::string text = ergebnis.ablage_hinweis.empty()
                               ? ergebnis.bericht
                               : ergebnis.bericht + "\n\n" + ergebnis.ablage_hinweis;
  (dialoge ? *dialoge : static_cast<Dialoge&>(eigene))
      .meldung(Meldungsart::info, std::string(SELBSTTEST_TITEL), text);
  return ergebnis.status;
}

}  // namespace zivi::app
