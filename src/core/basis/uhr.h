// Time as the system sees it. Every wait (polls, watcher cycles, retry pauses, time-outs)
// goes through an Uhr, so that tests can run a 30-second time-out in no time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace zivi {

// An event flag: set once (or reset), wakes every waiter at once.
class Ereignis {
 public:
  void setzen();
  void zuruecksetzen();
  bool gesetzt() const;
  // Waits without limit until the flag is set. Only for an event that is sure to come.
  void warten() const;

  // Real-time wait; Uhr implementations build on it. True when the flag is set.
  bool warten_bis(std::chrono::steady_clock::time_point frist) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  bool gesetzt_ = false;
};

class Uhr {
 public:
  using Zeitpunkt = std::chrono::steady_clock::time_point;
  using Dauer = std::chrono::steady_clock::duration;

  virtual ~Uhr() = default;
  virtual Zeitpunkt jetzt() const = 0;
  // Waits until `ereignis` is set or `dauer` has passed on this clock. True when it was set.
  virtual bool warten(const Ereignis& ereignis, Dauer dauer) = 0;
  // Waits `dauer` on this clock.
  void schlafen(Dauer dauer);
};

// The machine's monotonic clock.
Uhr& echte_uhr();

// A clock for tests: its time moves only when somebody waits on it (or vorstellen is called).
// A wait that is not ended by its event advances the time by the whole wait at once, after
// yielding briefly in real time so that other threads can make progress.
class TestUhr : public Uhr {
 public:
  // Runs in a wait whose event has not come in the brief real pause, before the time jumps;
  // it gets the event waited for. A test lets the clock expire only once a child has got as far
  // as it must (it waits there, in real time, for what the child reports). When the event has
  // come by the end of the hook, the wait ends without moving the time.
  using Haken = std::function<void(const Ereignis&)>;

  Zeitpunkt jetzt() const override;
  bool warten(const Ereignis& ereignis, Dauer dauer) override;
  void vorstellen(Dauer dauer);
  void vor_ablauf(Haken haken);

 private:
  mutable std::mutex mutex_;
  Zeitpunkt zeit_{};
  Haken haken_;
};

}  // namespace zivi
