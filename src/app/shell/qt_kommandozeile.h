// The command line that Qt gets: the program's name alone. Qt's own options (-platform,
// -style, -reverse, ...) are no switches of this program; like every other argument they are
// ignored.
#pragma once

#include <string>

namespace zivi::app {

class QtKommandozeile {
 public:
  // `argv0` is the program's first argument; may be null.
  explicit QtKommandozeile(const char* argv0);
  QtKommandozeile(const QtKommandozeile&) = delete;
  QtKommandozeile& operator=(const QtKommandozeile&) = delete;

  // For QApplication, which keeps both: this object must outlive it.
  int& argc() { return argc_; }
  char** argv() { return argv_; }

 private:
  std::string name_;
  int argc_ = 1;
  char* argv_[2] = {nullptr, nullptr};
};

}  // namespace zivi::app
