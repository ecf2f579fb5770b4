#include <QApplication>
#include <QStyleFactory>
#include <string>
#include <vector>

#include "platform/plattform.h"
#include "shell/app.h"
#include "shell/selbsttest_meldung.h"
#include "shell/start.h"
#include "shell/texte.h"

int main(int argc, char** argv) {
  using namespace zivi;

  const std::filesystem::path programm = plattform::programm_datei(argc > 0 ? argv[0] : nullptr);
  skript_ordner_setzen(programm.parent_path());
  set_sprache("de");

  const StartPlan plan = start_plan(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc),
                                    [] { return plattform::os_sprache(); });
  if (plan.selbsttest) {
    if (!app::fenster_erreichbar()) return app::selbsttest_ausfuehren(programm, nullptr);
    QApplication qt(argc, argv);
    app::QtDialoge dialoge;
    return app::selbsttest_ausfuehren(programm, &dialoge);
  }
  set_sprache(plan.sprache);

  QApplication qt(argc, argv);
  // The native Windows look where the platform has it; elsewhere the default stays.
  if (QStyle* stil = QStyleFactory::create(QStringLiteral("windowsvista"))) QApplication::setStyle(stil);

  QWidget root;
  ZivivIrirezudApp anwendung(&root);
  root.show();
  qt.exec();
  return 0;
}
