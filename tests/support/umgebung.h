// Sets or clears an environment variable for the life of the object (tests only; change the
// environment only while no other thread of the test runs).
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

namespace zivi::test {

class Umgebung {
 public:
  Umgebung(const char* name, std::optional<std::string> wert) : name_(name) {
    if (const char* alt = ::getenv(name)) alt_ = alt;
    if (wert)
      ::setenv(name, wert->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~Umgebung() {
    if (alt_)
      ::setenv(name_.c_str(), alt_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  Umgebung(const Umgebung&) = delete;
  Umgebung& operator=(const Umgebung&) = delete;

 private:
  std::string name_;
  std::optional<std::string> alt_;
};

}  // namespace zivi::test
