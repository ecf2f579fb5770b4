// A clock that the test steps by hand, for code that waits in cycles: its time moves only by
// vorstellen, and a wait ends when its event is set or when the test has moved the time past
// the wait's end. So a child that answers always answers in time, and a time-out expires
// exactly when the test says so. The test sees who waits (warten_auf_wartende), so it can
// step a worker cycle by cycle.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "basis/uhr.h"

namespace zivi::test {

class SchrittUhr : public Uhr {
 public:
  Zeitpunkt jetzt() const override;
  bool warten(const Ereignis& ereignis, Dauer dauer) override;

  // Moves the time on; every wait whose end is reached returns.
  void vorstellen(Dauer dauer);

  // Blocks until a thread waits on this clock with a wait of exactly `dauer` that has begun
  // and has not ended (a wait that vorstellen has ended no longer counts). False when none
  // came within `notbremse` of real time: a hang guard, not a timing.
  bool warten_auf_wartende(Dauer dauer, std::chrono::milliseconds notbremse = std::chrono::minutes(2));

 private:
  struct Warte {
    Dauer dauer;
    Zeitpunkt ende;
  };
  void austragen(const Warte* w);

  mutable std::mutex mutex_;
  std::condition_variable geaendert_;
  Zeitpunkt zeit_{};
  std::vector<const Warte*> wartende_;
};

}  // namespace zivi::test
