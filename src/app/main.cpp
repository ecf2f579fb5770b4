#include <QApplication>
#include <QStyleFactory>
#include <QTimer>
#include <cstdlib>
#include <string>
#include <vector>

#include "basis/plattform.h"
#include "basis/texte.h"
#include "provisioning/realesrgan_helfer.h"
#include "shell/app.h"
#include "shell/qt_kommandozeile.h"
#include "shell/selbsttest_meldung.h"
#include "shell/start.h"

int main(int argc, char** argv) {
  using namespace zivi;
  plattform::prozess_vorbereiten();
  // Started as the window's download helper: the installation, without a window.
  if (auto status = realesrgan_setup::helfer_ausfuehren(
          std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc)))
    return *status;

  const char* argv0 = argc > 0 ? argv[0] : nullptr;
  const std::filesystem::path programm = plattform::programm_datei(argv0);
  skript_ordner_setzen(programm.parent_path());
  set_sprache("de");

  const StartPlan plan = start_plan(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc),
                                    [] { return plattform::os_sprache(); });
  if (plan.selbsttest) return app::selbsttest_ausfuehren(programm, argv0);
  set_sprache(plan.sprache);

  app::QtKommandozeile kommandozeile(argv0);
  QApplication qt(kommandozeile.argc(), kommandozeile.argv());
  // The native Windows look where the platform has it; elsewhere the default stays.
  if (QStyle* stil = QStyleFactory::create(QStringLiteral("windowsvista"))) QApplication::setStyle(stil);

  QWidget root;
  // The temperature read, the encoder test's children and a provisioning begin once the
  // window's first frame is on the screen. The provisioning runs in a child of this program, so
  // that the download's libraries never enter the window's process.
  const auto einrichtung = [programm](const std::filesystem::path& basis,
                                      const realesrgan_setup::Report& bericht,
                                      const realesrgan_setup::Rahmen& rahmen) {
    return realesrgan_setup::ensure_realesrgan_im_helfer(programm, basis, bericht, rahmen);
  };
  ZivivIrirezudApp anwendung(&root, nullptr, echte_uhr(), einrichtung,
                             ZivivIrirezudApp::StartArbeit::nach_erstem_bild);
  root.show();
  // The kept queue comes back; videos named on the command line (the desktop entry's "Open
  // with") are opened once the window is up: one as the open command opens the file it is
  // given, several as a queue.
  anwendung.schlange_laden();
  if (plan.videos.size() == 1)
    QTimer::singleShot(0, &root, [&] { anwendung.video_oeffnen(plan.videos.front()); });
  else if (!plan.videos.empty())
    QTimer::singleShot(0, &root, [&] { anwendung.videos_hinzufuegen(plan.videos); });
  const int status = qt.exec();
  // The window has closed. A running job is cancelled and its worker awaited; one that does
  // not end in time still runs (its child is terminated): the process then ends without
  // destroying its static tables under the worker's feet.
  if (!anwendung.beenden()) std::quick_exit(status);
  return status;
}
