// The slot for the job's current child: the runners place each child they start in it, and
// Cancel acts on whatever child it holds, the thermal guard on a child it may hold.
#pragma once

#include <memory>
#include <mutex>

#include "tools/kindprozess.h"

namespace zivi {

// Whether the thermal guard may hold a child of the slot. A child with a time limit of its own
// (a capture) is not guarded: held, it would run out of its time and be killed.
enum class Bewachung { ja, nein };

// Writers replace the child atomically; a reader takes a copy and works with it; a child stays
// valid for as long as any copy of it is held. The slot is never cleared: after a child has
// ended it keeps that child until the next one replaces it.
//
// A cancelled slot terminates every child placed in it at once. That closes the gap between a
// worker's last test of its cancel flag and the moment its next child is in the slot: Cancel
// marks the slot and terminates what it finds there under the same lock order, so a child
// started meanwhile cannot run on.
// (A lock, not std::atomic<std::shared_ptr>: libstdc++ 12 builds that on a lock bit that
// ThreadSanitizer cannot see, so every use would be reported as a race.)
class ProzessSlot {
 public:
  std::shared_ptr<Kindprozess> holen() const {
    std::lock_guard lock(mutex_);
    return kind_;
  }

  // The child in the slot if the thermal guard may hold it, else nothing.
  std::shared_ptr<Kindprozess> bewacht_holen() const {
    std::lock_guard lock(mutex_);
    return bewachung_ == Bewachung::ja ? kind_ : nullptr;
  }

  // Places `kind` in the slot. When the slot is cancelled, the child is terminated at once
  // (it is still placed, so that its end can be asked) and the result is false.
  bool setzen(std::shared_ptr<Kindprozess> kind, Bewachung bewachung = Bewachung::ja) {
    bool abgebrochen;
    std::shared_ptr<Kindprozess> neu = kind;
    {
      std::lock_guard lock(mutex_);
      abgebrochen = abgebrochen_;
      kind_.swap(kind);
      bewachung_ = bewachung;
    }
    // `kind` now holds the previous child; it is released here, outside the lock.
    if (abgebrochen && neu) {
      neu->fortsetzen();
      neu->beenden();
    }
    return !abgebrochen;
  }

  // Marks the slot cancelled and gives the child it holds (or nothing); the caller resumes and
  // terminates that one. Every child placed later is terminated by setzen.
  std::shared_ptr<Kindprozess> abbrechen() {
    std::lock_guard lock(mutex_);
    abgebrochen_ = true;
    return kind_;
  }

  // Clears the cancelled state: the start of a job.
  void freigeben() {
    std::lock_guard lock(mutex_);
    abgebrochen_ = false;
  }

  bool abgebrochen() const {
    std::lock_guard lock(mutex_);
    return abgebrochen_;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<Kindprozess> kind_;
  Bewachung bewachung_ = Bewachung::ja;
  bool abgebrochen_ = false;
};

}  // namespace zivi
