// Closures from any thread, run one by one on the user-interface thread in posting order.
//
// The closures wait in a queue of our own, guarded by one mutex; Qt only carries a wake-up
// event per closure to the receiver. A closure runs to its end before the next one starts: one
// that opens a modal dialog runs an event loop of its own, and the wake-ups that arrive in it
// are held and their closures run, in order, once it has returned. Once the receiver is gone (or the owner
// closed the way), every further closure is dropped: a late worker thread never reaches a dead object.
#pragma once

#include <QObject>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace zivi::app {

class Empfaenger;

class Postweg {
 public:
  // Any thread. Never waits for the closure; a closure posted on the user-interface thread
  // also runs later, at a following turn of the event loop. Dropped when closed.
  void senden(std::function<void()> funktion);

  // Drops everything that waits and every later closure. Idempotent; user-interface thread.
  void schliessen();

 private:
  friend class Empfaenger;
  bool naechste(std::function<void()>& funktion);
  // One wake-up: runs the next closure, or holds it while another one runs. User-interface thread.
  void weckruf();

  // User-interface thread only.
  bool laeuft_ = false;              // a closure runs (perhaps inside a dialog's event loop)
  std::size_t zurueckgehalten_ = 0;  // wake-ups that came while it ran

  std::mutex mutex_;
  QObject* empfaenger_ = nullptr;
  std::deque<std::function<void()>> warteschlange_;
};

// Lives on the user-interface thread (usually as a child of the main window) and runs what
// the Postweg carries. Its destruction closes the way.
class Empfaenger : public QObject {
 public:
  Empfaenger(std::shared_ptr<Postweg> weg, QObject* eltern);
  ~Empfaenger() override;

 protected:
  bool event(QEvent* ereignis) override;

 private:
  std::shared_ptr<Postweg> weg_;
};

}  // namespace zivi::app
