// Takes the README's pictures of a job: the window during a classic job to Full HD (progress
// part-way, status and log lines) and after it. Run under Xvfb by scripts/screenshots.sh, with the FFmpeg
// stand-in first on the search path; the pictures come from `import -window root`.
//   bildschirmfoto VIDEO OUTPUT_FOLDER
// With ZIVI_BILD_PAUSE set (and the nvidia-smi stand-in scripted to report a hot GPU), it takes
// one picture instead, once the thermal guard has paused the job, and then cancels the job.
// With ZIVI_BILD_VORSCHAU set, it takes the comparison window of a classic preview to Full HD
// instead (the window alone, `import -window` with its id).
// With ZIVI_BILD_SOFTWARE set (and the machine's own FFmpeg without NVENC on the search path), it
// takes docs/software-encoding.png during the job, once the time remaining shows, and cancels.
// With ZIVI_BILD_FORTSETZEN naming zivi-cli (and the Real-ESRGAN stand-in on the search path),
// that program first runs the window's AI job in chunks of 10 frames and is killed in the third;
// then the window starts the job, and docs/fortsetzen-frage.png shows its question (answered
// yes; the continued job is cancelled).
// With ZIVI_BILD_KI set, it takes docs/ki-einstellungen.png instead: the video opened and the AI
// method chosen, so the overlap box and the hint line's chunk length and disk figure show; with
// ZIVI_BILD_TIPP set as well, the overlap box's tooltip too.
// With ZIVI_BILD_SCHLANGE naming a language ("de" or "en"), it takes docs/schlange-LANG.png: a
// queue of four copies of the video, the first done, the second (with settings of its own)
// running; then it cancels and stops the queue.
#include <stdlib.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "basis/texte.h"
#include "shell/app.h"
#include "shell/dialoge.h"
#include "tools/kindprozess.h"

namespace {

using namespace zivi;

// Answers the open dialog with the video and the save dialog with a file in a temporary folder.
// Questions go to the real message box when `fragen` is given.
class Skript : public app::Dialoge {
 public:
  Skript(std::filesystem::path video, std::filesystem::path ziel, QWidget* fragen = nullptr)
      : video_(std::move(video)), ziel_(std::move(ziel)), echt_(fragen), fragen_(fragen != nullptr) {}
  void meldung(app::Meldungsart, const std::string&, const std::string&) override {}
  bool ja_nein(const std::string& titel, const std::string& text) override {
    return !fragen_ || echt_.ja_nein(titel, text);
  }
  std::optional<std::filesystem::path> oeffnen(const std::string&, const std::vector<Dateityp>&) override {
    return video_;
  }
  std::optional<std::filesystem::path> speichern(const std::string&, const std::vector<Dateityp>&,
                                                 const std::filesystem::path& vorschlag,
                                                 const std::string&) override {
    return ziel_ / vorschlag;
  }

 private:
  std::filesystem::path video_, ziel_;
  app::QtDialoge echt_;
  bool fragen_;
};

bool aufnehmen(const std::string& datei, const std::string& fenster = "root") {
  const std::string befehl = "import -window " + fenster + " '" + datei + "'";
  return std::system(befehl.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bildschirmfoto VIDEO OUTPUT_FOLDER\n");
    return 2;
  }
  const std::string video = argv[1], ordner = argv[2];
  set_sprache("de");
  char name[] = "bildschirmfoto";
  char* qt_argv[] = {name, nullptr};
  int qt_argc = 1;
  QApplication qt(qt_argc, qt_argv);
  QTemporaryDir ausgabe;

  QWidget root;
  const char* kli = std::getenv("ZIVI_BILD_FORTSETZEN");
  if (kli) {
    // The job left behind: the window's AI job to Full HD, killed in its third chunk. The lock
    // is free once the killed run's Real-ESRGAN, too, has gone.
    ::setenv("ZIVI_STANDIN_TOETET_AUFRUFER", "3", 1);
    auto lauf = Kindprozess::starten({kli, "--method", "ai", "--resolution", "fullhd", "--chunk-frames", "10",
                                      "--temp-guard", "off", "-o", ausgabe.path().toStdString(), video});
    lauf->warten();
    ::unsetenv("ZIVI_STANDIN_TOETET_AUFRUFER");
  }
  const char* schlange = std::getenv("ZIVI_BILD_SCHLANGE");
  if (schlange) set_sprache(schlange);
  // No provisioning: nothing is fetched from the internet.
  ZivivIrirezudApp anwendung(
      &root, std::make_unique<Skript>(video, ausgabe.path().toStdString(), kli ? &root : nullptr),
      echte_uhr(), {});
  // The user's own queue is neither read nor replaced.
  anwendung.schlangen_datei.reset();
  root.move(0, 0);
  root.show();
  auto* start = root.findChild<QPushButton*>(QStringLiteral("start_knopf"));
  auto* oeffnen = root.findChild<QPushButton*>(QStringLiteral("video_oeffnen_knopf"));
  auto* balken = root.findChild<QProgressBar*>(QStringLiteral("fortschritt"));
  // Full HD keeps the stand-in's CPU encoder quick enough for a picture.
  root.findChild<QComboBox*>(QStringLiteral("aufloesung_box"))->setCurrentIndex(0);

  auto* stopp = root.findChild<QPushButton*>(QStringLiteral("stop_knopf"));
  auto* temperatur = root.findChild<QLabel*>(QStringLiteral("temp_label"));
  const bool pause = std::getenv("ZIVI_BILD_PAUSE") != nullptr;
  const bool software = std::getenv("ZIVI_BILD_SOFTWARE") != nullptr;
  auto* restzeit = root.findChild<QLabel*>(QStringLiteral("restzeit_label"));

  int status = 1;
  if (std::getenv("ZIVI_BILD_VORSCHAU")) {
    QTimer::singleShot(500, [&] {
      oeffnen->click();
      root.findChild<QPushButton*>(QStringLiteral("vorschau_knopf"))->click();
    });
    QTimer warten;
    QObject::connect(&warten, &QTimer::timeout, [&] {
      auto* fenster = root.findChild<QWidget*>(QStringLiteral("vorschau_fenster"));
      if (!fenster || !fenster->isVisible()) return;
      warten.stop();
      fenster->move(0, 0);
      QTimer::singleShot(500, [&, fenster] {
        status = aufnehmen(ordner + "/vorschau.png", std::to_string(fenster->winId())) ? 0 : 1;
        qt.exit(status);
      });
    });
    warten.start(50);
    qt.exec();
    return status;
  }
  if (std::getenv("ZIVI_BILD_KI")) {
    QTimer::singleShot(500, [&] {
      oeffnen->click();
      root.findChild<QComboBox*>(QStringLiteral("methode_box"))->setCurrentIndex(1);
      if (std::getenv("ZIVI_BILD_TIPP")) {
        auto* box = root.findChild<QCheckBox*>(QStringLiteral("chk_ueberlappen"));
        QToolTip::showText(box->mapToGlobal(QPoint(box->width() / 2, box->height())), box->toolTip(), box);
      }
      QTimer::singleShot(800, [&] {
        status = aufnehmen(ordner + "/ki-einstellungen.png") ? 0 : 1;
        qt.exit(status);
      });
    });
    qt.exec();
    return status;
  }
  if (schlange) {
    root.resize(760, 900);
    std::vector<std::filesystem::path> videos;
    for (const char* name : {"Urlaub 2019.mp4", "Geburtstag Oma.mp4", "Hochzeit.mp4", "Strand.mp4"}) {
      videos.push_back(std::filesystem::path(ausgabe.path().toStdString()) / name);
      std::filesystem::copy_file(video, videos.back());
    }
    QTimer::singleShot(500, [&] {
      anwendung.videos_hinzufuegen(videos);
      // The second in QHD with sharpening: settings of its own.
      anwendung.schlange_waehlen({1});
      root.findChild<QComboBox*>(QStringLiteral("aufloesung_box"))->setCurrentIndex(1);
      root.findChild<QCheckBox*>(QStringLiteral("chk_nachschaerfen"))->setChecked(true);
      anwendung.schlange_waehlen({0});
      start->click();
    });
    bool aufgenommen = false;
    QTimer warten;
    QObject::connect(&warten, &QTimer::timeout, [&] {
      const auto& eintraege = anwendung.schlange();
      if (!aufgenommen) {
        if (eintraege.size() < 2 || eintraege[1].eintrag.zustand != EintragsZustand::laeuft ||
            eintraege[1].eintrag.prozent < 30)
          return;
        aufgenommen = true;
        anwendung.schlange_waehlen({1});
        // Let the selection paint first.
        QTimer::singleShot(300, [&] {
          status = aufnehmen(ordner + "/schlange-" + schlange + ".png") ? 0 : 1;
          stopp->click();  // the question whether the queue stops is answered yes
        });
      } else if (!anwendung.schlange_laeuft() && start->isEnabled()) {
        qt.exit(status);
      }
    });
    warten.start(50);
    qt.exec();
    return status;
  }
  if (kli) {
    QTimer::singleShot(1500, [&] {
      oeffnen->click();
      root.findChild<QComboBox*>(QStringLiteral("methode_box"))->setCurrentIndex(1);
      start->click();  // asks; the timer below answers
    });
    bool aufgenommen = false;
    QTimer warten;
    QObject::connect(&warten, &QTimer::timeout, [&] {
      if (!aufgenommen) {
        auto* frage = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!frage || !frage->isVisible()) return;
        aufgenommen = true;
        QTimer::singleShot(500, [&, frage] {
          status = aufnehmen(ordner + "/fortsetzen-frage.png") ? 0 : 1;
          frage->button(QMessageBox::Yes)->click();
        });
      } else if (anwendung.auftrag().laeuft()) {
        stopp->click();
      } else if (start->isEnabled() && status == 0) {
        qt.exit(0);
      }
    });
    warten.start(50);
    qt.exec();
    return status;
  }
  bool waehrend = false;
  QTimer::singleShot(500, [&] {
    oeffnen->click();
    // The encoder test decides which encoder runs; the start waits for it if need be.
    start->click();
  });
  QTimer uhr;
  QObject::connect(&uhr, &QTimer::timeout, [&] {
    if (software) {
      if (!waehrend && balken->value() >= 5 && !restzeit->text().isEmpty()) {
        waehrend = aufnehmen(ordner + "/software-encoding.png");
        stopp->click();
        if (!waehrend) qt.exit(1);
      } else if (waehrend && start->isEnabled() && !anwendung.auftrag().laeuft()) {
        status = 0;
        qt.exit(0);
      }
      return;
    }
    if (pause) {
      if (!waehrend && temperatur->text().contains(QStringLiteral("PAUSIERT"))) {
        waehrend = aufnehmen(ordner + "/auftrag-pausiert.png");
        stopp->click();
        if (!waehrend) qt.exit(1);
      } else if (waehrend && start->isEnabled() && !anwendung.auftrag().laeuft()) {
        status = 0;
        qt.exit(0);
      }
      return;
    }
    if (!waehrend && balken->value() >= 30) {
      waehrend = aufnehmen(ordner + "/auftrag-laeuft.png");
      if (!waehrend) qt.exit(1);
    } else if (waehrend && start->isEnabled() && !anwendung.auftrag().laeuft()) {
      uhr.stop();
      // Let the last posted changes paint first.
      QTimer::singleShot(500, [&] {
        status = aufnehmen(ordner + "/auftrag-fertig.png") ? 0 : 1;
        qt.exit(status);
      });
    }
  });
  uhr.start(50);
  qt.exec();
  return status;
}
