#include <QApplication>
#include <QMainWindow>

#include "shell/produkt.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow fenster;
  fenster.setWindowTitle(QString::fromUtf8(zivi::PRODUKT.data(), zivi::PRODUKT.size()) + " " +
                         QString::fromUtf8(zivi::VERSION.data(), zivi::VERSION.size()));
  fenster.resize(680, 740);
  fenster.show();
  return app.exec();
}
