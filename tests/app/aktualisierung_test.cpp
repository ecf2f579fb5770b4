// The five cross-thread updates: what each does to the window, the order of posted closures
// from several threads, and posting while and after the window goes away.
#include <QEventLoop>
#include <QScrollBar>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <string>
#include <thread>

#include "testumgebung.h"
#include "tools/erfassung.h"
#include "umgebung.h"

using namespace zivi;
using zivi::test::Fenster;
using zivi::test::teil;

namespace {

// Waits, without sleeping, until `zaehler` has reached `ziel`.
void warten_bis(const std::atomic<int>& zaehler, int ziel) {
  while (zaehler.load() < ziel) std::this_thread::yield();
}

}  // namespace

class AktualisierungTest : public QObject {
  Q_OBJECT

 private slots:
  void die_vier_aktualisierungen() {
    Fenster f;
    ZivivIrirezudApp& a = *f.app;
    a.root->show();
    std::thread arbeiter([&] {
      a.status_setzen("Skaliere ...");
      a.fortschritt_setzen(41.6);
      a.protokoll_schreiben("eins\n");
      a.protokoll_schreiben("zwei");
      a.protokoll_schreiben(" und mehr\n");
    });
    arbeiter.join();
    QVERIFY(!a._status_bereit());                                     // at once, on the calling thread
    QCOMPARE(teil<QLabel>(a, "status")->text(), QString("Bereit."));  // the rest only when the loop turns
    QTRY_COMPARE(teil<QPlainTextEdit>(a, "protokoll")->toPlainText(), QString("eins\nzwei und mehr\n"));
    QCOMPARE(teil<QLabel>(a, "status")->text(), QString("Skaliere ..."));
    QCOMPARE(teil<QProgressBar>(a, "fortschritt")->value(), 42);
    QVERIFY(teil<QPlainTextEdit>(a, "protokoll")->isReadOnly());

    a.fortschritt_setzen(100);
    a.protokoll_leeren();
    a.protokoll_schreiben("danach\n");
    QTRY_COMPARE(teil<QPlainTextEdit>(a, "protokoll")->toPlainText(), QString("danach\n"));
    QCOMPARE(teil<QProgressBar>(a, "fortschritt")->value(), 100);
    QVERIFY(teil<QPlainTextEdit>(a, "protokoll")->isReadOnly());
  }

  void eigener_beitrag_laeuft_spaeter() {
    Fenster f;
    ZivivIrirezudApp& a = *f.app;
    std::vector<int> reihenfolge;
    a._ui([&] {
      reihenfolge.push_back(1);
      a._ui([&] { reihenfolge.push_back(3); });
    });
    a._ui([&] { reihenfolge.push_back(2); });
    QVERIFY(reihenfolge.empty());
    QTRY_COMPARE(reihenfolge.size(), std::size_t{3});
    QCOMPARE(reihenfolge, (std::vector<int>{1, 2, 3}));
  }

  // A closure that opens a modal dialog runs an event loop of its own; the closures posted
  // meanwhile (by itself and by another thread) run after it has returned, in order.
  void dialog_im_beitrag_haelt_spaetere_zurueck() {
    Fenster f;
    ZivivIrirezudApp& a = *f.app;
    std::vector<std::string> reihenfolge;
    a._ui([&] {
      reihenfolge.push_back("A an");
      a._ui([&] { reihenfolge.push_back("B"); });
      std::thread([&] { a._ui([&] { reihenfolge.push_back("C"); }); }).join();
      // The dialog's loop: it ends with an event posted after the wake-ups of B and C, so
      // both reach the receiver while it runs.
      QEventLoop dialog;
      QMetaObject::invokeMethod(&dialog, &QEventLoop::quit, Qt::QueuedConnection);
      dialog.exec();
      reihenfolge.push_back("A aus");
    });
    a._ui([&] { reihenfolge.push_back("D"); });
    QTRY_COMPARE(reihenfolge.size(), std::size_t{5});
    QCOMPARE(reihenfolge, (std::vector<std::string>{"A an", "A aus", "D", "B", "C"}));
  }

  // A dialog asked for on another thread stops the program with a message. Run in a child
  // process of this test program (this function again, with a switch in the environment).
  void dialog_ausserhalb_des_ui_threads_bricht_ab() {
    if (qEnvironmentVariableIsSet("ZIVI_DIALOG_FREMDER_THREAD")) {
      Fenster f;
      std::shared_ptr<Oberflaeche> o = f.app->oberflaeche();
      std::thread([&] { o->warnung_dialog("Titel", "Text"); }).join();
      return;  // not reached
    }
    // Started through the program's own child layer: a QProcess fork leaves the thread
    // checker's build unable to start threads afterwards.
    Erfassung kind;
    {
      test::Umgebung schalter("ZIVI_DIALOG_FREMDER_THREAD", "1");
      kind = ausfuehren_und_erfassen({QCoreApplication::applicationFilePath().toStdString(),
                                      "dialog_ausserhalb_des_ui_threads_bricht_ab"},
                                     echte_uhr(), std::chrono::minutes(2));
    }
    QVERIFY(!kind.zeit_abgelaufen);
    QCOMPARE(kind.exitstatus, 128 + SIGABRT);
    QVERIFY2(kind.fehler.find("warnung_dialog called off the user-interface thread") != std::string::npos,
             kind.fehler.c_str());
  }

  void reihenfolge_ueber_threads() {
    Fenster f;
    ZivivIrirezudApp& a = *f.app;
    a.root->show();
    constexpr int THREADS = 4, JE = 300;
    std::mutex reihe;
    int naechste = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
      threads.emplace_back([&] {
        for (int i = 0; i < JE; ++i) {
          // The lock fixes the posting order across the threads: the numbers count up.
          std::lock_guard sperre(reihe);
          a.protokoll_schreiben(std::to_string(naechste++) + "\n");
        }
      });
    for (auto& t : threads) t.join();
    QTRY_COMPARE(teil<QPlainTextEdit>(a, "protokoll")->blockCount(), THREADS * JE + 1);
    const QStringList zeilen = teil<QPlainTextEdit>(a, "protokoll")->toPlainText().split('\n');
    for (int i = 0; i < THREADS * JE; ++i) QCOMPARE(zeilen[i], QString::number(i));
    // The newest line is in view.
    QScrollBar* leiste = teil<QPlainTextEdit>(a, "protokoll")->verticalScrollBar();
    QVERIFY(leiste->maximum() > 0);
    QCOMPARE(leiste->value(), leiste->maximum());
  }

  // Threads keep posting through all five functions while the window and the application
  // object go away, in either order, and for a while afterwards.
  void posten_nach_dem_schliessen_data() {
    QTest::addColumn<bool>("fenster_zuerst");
    QTest::newRow("anwendung, dann fenster") << false;
    QTest::newRow("fenster, dann anwendung") << true;
  }

  void posten_nach_dem_schliessen() {
    QFETCH(bool, fenster_zuerst);
    Fenster f;
    f.root->show();
    std::shared_ptr<Oberflaeche> o = f.app->oberflaeche();
    std::atomic<bool> ende{false};
    std::atomic<int> gelaufen{0};
    std::atomic<int> gepostet{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
      threads.emplace_back([&, t] {
        while (!ende.load()) {
          switch (t) {
            case 0:
              o->status_setzen("status");
              o->fortschritt_setzen(50);
              break;
            case 1:
              o->protokoll_schreiben("zeile\n");
              o->protokoll_leeren();
              break;
            default:
              o->_ui([&gelaufen] { ++gelaufen; });
          }
          ++gepostet;
        }
      });
    // Some closures really run before the window goes.
    while (gelaufen.load() < 50) QCoreApplication::processEvents();
    f.root->close();
    if (fenster_zuerst) {
      f.root.reset();
      f.app->status_setzen("nach dem Fenster");
      f.app->protokoll_schreiben("nach dem Fenster\n");
      f.app->_ui([] { QFAIL("must not run"); });
      f.app.reset();
    } else {
      f.app.reset();
      f.root.reset();
    }
    const int stand = gepostet.load();
    warten_bis(gepostet, stand + 3000);
    QCoreApplication::processEvents();
    const int nach_dem_ende = gelaufen.load();
    warten_bis(gepostet, gepostet.load() + 3000);
    QCoreApplication::processEvents();
    QCOMPARE(gelaufen.load(), nach_dem_ende);
    ende = true;
    for (auto& t : threads) t.join();
    o->status_setzen("ganz zuletzt");
    o->_ui([] { QFAIL("must not run"); });
    QCoreApplication::processEvents();
  }
};

QTEST_MAIN(AktualisierungTest)
#include "aktualisierung_test.moc"
