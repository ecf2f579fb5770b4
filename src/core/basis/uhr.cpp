#include "basis/uhr.h"

#include <utility>

namespace zivi {

void Ereignis::setzen() {
  // Notified under the lock: a waiter that sees the event set may destroy it (the owner of a
  // child's events does, once they are set), so nothing may touch it after the lock is gone.
  std::lock_guard lock(mutex_);
  gesetzt_ = true;
  cv_.notify_all();
}

void Ereignis::zuruecksetzen() {
  std::lock_guard lock(mutex_);
  gesetzt_ = false;
}

bool Ereignis::gesetzt() const {
  std::lock_guard lock(mutex_);
  return gesetzt_;
}

void Ereignis::warten() const {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [this] { return gesetzt_; });
}

bool Ereignis::warten_bis(std::chrono::steady_clock::time_point frist) const {
  std::unique_lock lock(mutex_);
  return cv_.wait_until(lock, frist, [this] { return gesetzt_; });
}

void Uhr::schlafen(Dauer dauer) {
  Ereignis nie;
  warten(nie, dauer);
}

namespace {
class EchteUhr : public Uhr {
 public:
  Zeitpunkt jetzt() const override { return std::chrono::steady_clock::now(); }
  bool warten(const Ereignis& ereignis, Dauer dauer) override {
    return ereignis.warten_bis(std::chrono::steady_clock::now() + dauer);
  }
};
}  // namespace

Uhr& echte_uhr() {
  static EchteUhr uhr;
  return uhr;
}

Uhr::Zeitpunkt TestUhr::jetzt() const {
  std::lock_guard lock(mutex_);
  return zeit_;
}

bool TestUhr::warten(const Ereignis& ereignis, Dauer dauer) {
  // A short real pause lets other threads (and child processes) move on; then the virtual
  // time jumps by the whole wait unless the event came meanwhile.
  if (ereignis.warten_bis(std::chrono::steady_clock::now() + std::chrono::milliseconds(1))) return true;
  Haken haken;
  {
    std::lock_guard lock(mutex_);
    haken = haken_;
  }
  if (haken) {
    haken(ereignis);
    if (ereignis.gesetzt()) return true;
  }
  vorstellen(dauer);
  return ereignis.gesetzt();
}

void TestUhr::vor_ablauf(Haken haken) {
  std::lock_guard lock(mutex_);
  haken_ = std::move(haken);
}

void TestUhr::vorstellen(Dauer dauer) {
  std::lock_guard lock(mutex_);
  zeit_ += dauer;
}

}  // namespace zivi
