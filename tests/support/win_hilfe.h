// Helpers of the Windows tests (implemented in win_hilfe_win.cpp).
#pragma once

#include <optional>
#include <string>

namespace zivi::test {

// UTF-8 and UTF-16, both ways.
std::wstring breit(const std::string& utf8);
std::string schmal(const std::wstring& utf16);

// Sets or clears a variable of the process environment (the block that children inherit and
// that GetEnvironmentVariable reads) for the life of the object. Values are UTF-8.
class WinUmgebung {
 public:
  WinUmgebung(const char* name, std::optional<std::string> wert);
  ~WinUmgebung();
  WinUmgebung(const WinUmgebung&) = delete;
  WinUmgebung& operator=(const WinUmgebung&) = delete;

 private:
  std::wstring name_;
  std::optional<std::wstring> alt_;
};

// The folder of the running test program.
std::string programm_ordner();

}  // namespace zivi::test
