#include "schritt_uhr.h"

#include <algorithm>

namespace zivi::test {

Uhr::Zeitpunkt SchrittUhr::jetzt() const {
  std::lock_guard lock(mutex_);
  return zeit_;
}

void SchrittUhr::austragen(const Warte* w) {
  std::erase(wartende_, w);
  geaendert_.notify_all();
}

bool SchrittUhr::warten(const Ereignis& ereignis, Dauer dauer) {
  Warte w{dauer, Zeitpunkt{}};
  {
    std::lock_guard lock(mutex_);
    w.ende = zeit_ + dauer;
    if (dauer <= Dauer::zero()) return ereignis.gesetzt();
    wartende_.push_back(&w);
    geaendert_.notify_all();
  }
  // The event has its own lock and condition: look at it and at the time in turn, a
  // millisecond of real time at a go.
  while (true) {
    const bool gesetzt = ereignis.warten_bis(std::chrono::steady_clock::now() + std::chrono::milliseconds(1));
    std::lock_guard lock(mutex_);
    if (gesetzt || zeit_ >= w.ende) {
      austragen(&w);
      return gesetzt || ereignis.gesetzt();
    }
  }
}

void SchrittUhr::vorstellen(Dauer dauer) {
  std::lock_guard lock(mutex_);
  zeit_ += dauer;
  std::erase_if(wartende_, [this](const Warte* w) { return zeit_ >= w->ende; });
  geaendert_.notify_all();
}

bool SchrittUhr::warten_auf_wartende(Dauer dauer, std::chrono::milliseconds notbremse) {
  std::unique_lock lock(mutex_);
  return geaendert_.wait_for(lock, notbremse, [&] {
    return std::any_of(wartende_.begin(), wartende_.end(), [&](const Warte* w) { return w->dauer == dauer; });
  });
}

}  // namespace zivi::test
