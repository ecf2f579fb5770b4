// The slot for the job's current child: the runners place each child they start in it, and
// Cancel and the thermal guard act on whatever child it holds.
#pragma once

#include <memory>
#include <mutex>

#include "tools/kindprozess.h"

namespace zivi {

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

  // Places `kind` in the slot. When the slot is cancelled, the child is terminated at once
  // (it is still placed, so that its end can be asked) and the result is false.
  bool setzen(std::shared_ptr<Kindprozess> kind) {
    bool abgebrochen;
    std::shared_ptr<Kindprozess> neu = kind;
    {
      std::lock_guard lock(mutex_);
      abgebrochen = abgebrochen_;
      kind_.swap(kind);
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
  bool abgebrochen_ = false;
};

}  // namespace zivi
