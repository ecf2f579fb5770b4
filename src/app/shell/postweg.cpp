#include "shell/postweg.h"

#include <QCoreApplication>
#include <QEvent>
#include <utility>

namespace zivi::app {

namespace {
QEvent::Type weckruf_typ() {
  static const auto typ = static_cast<QEvent::Type>(QEvent::registerEventType());
  return typ;
}
}  // namespace

void Postweg::senden(std::function<void()> funktion) {
  std::lock_guard sperre(mutex_);
  if (!empfaenger_) return;
  warteschlange_.push_back(std::move(funktion));
  // Posted under the lock: the receiver cannot be destroyed in between, and the order of the
  // wake-ups is the order of the queue.
  QCoreApplication::postEvent(empfaenger_, new QEvent(weckruf_typ()));
}

void Postweg::schliessen() {
  std::deque<std::function<void()>> verworfen;
  {
    std::lock_guard sperre(mutex_);
    empfaenger_ = nullptr;
    verworfen.swap(warteschlange_);
  }
  // The dropped closures are destroyed outside the lock: their captures may post again.
}

bool Postweg::naechste(std::function<void()>& funktion) {
  std::lock_guard sperre(mutex_);
  if (warteschlange_.empty()) return false;
  funktion = std::move(warteschlange_.front());
  warteschlange_.pop_front();
  return true;
}

void Postweg::weckruf() {
  if (laeuft_) {
    ++zurueckgehalten_;
    return;
  }
  laeuft_ = true;
  struct Ende {
    bool& laeuft;
    ~Ende() { laeuft = false; }
  } ende{laeuft_};
  for (std::size_t offen = 1; offen > 0; offen += std::exchange(zurueckgehalten_, 0)) {
    --offen;
    std::function<void()> funktion;
    if (naechste(funktion) && funktion) funktion();
  }
}

Empfaenger::Empfaenger(std::shared_ptr<Postweg> weg, QObject* eltern)
    : QObject(eltern), weg_(std::move(weg)) {
  std::lock_guard sperre(weg_->mutex_);
  weg_->empfaenger_ = this;
}

Empfaenger::~Empfaenger() {
  // Before QObject's destructor removes the pending wake-ups: no poster holds the lock any
  // longer, and none will post to this object again.
  weg_->schliessen();
}

bool Empfaenger::event(QEvent* ereignis) {
  // A wake-up is made on the posting thread under the way's lock. Taking that lock before the
  // event is read makes the hand-over visible to the thread checker as well, which cannot see
  // the futex locks of Qt's own event queue.
  { std::lock_guard sperre(weg_->mutex_); }
  if (ereignis->type() != weckruf_typ()) return QObject::event(ereignis);
  // Held by a copy: a closure may close the window and with it destroy this receiver.
  const std::shared_ptr<Postweg> weg = weg_;
  weg->weckruf();
  return true;
}

}  // namespace zivi::app
