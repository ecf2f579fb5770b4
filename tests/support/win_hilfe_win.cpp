/*
 * Converts between UTF-8 and UTF-16 with the Win32 code-page calls, swaps process environment
 * variables for the life of a WinUmgebung, and finds the folder of the running executable. Each
 * conversion first asks for the needed length, then converts into a buffer of exactly that size.
 */
#include <windows.h>

#include <vector>

#include "win_hilfe.h"

namespace zivi::test {

std::wstring breit(const std::string& s) {
  // The early return is needed because these calls fail on zero-length input.
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string schmal(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

namespace {
std::optional<std::wstring> lesen(const std::wstring& name) {
  // With a null buffer the call returns the size including the terminator, and 0 when the variable
  // does not exist. The second call returns the length without the terminator, so resize drops the
  // trailing null.
  DWORD n = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring wert(n, L'\0');
  DWORD m = GetEnvironmentVariableW(name.c_str(), wert.data(), n);
  wert.resize(m);
  return wert;
}
}  // namespace

WinUmgebung::WinUmgebung(const char* name, std::optional<std::string> wert) : name_(breit(name)) {
  alt_ = lesen(name_);
  // A null value deletes the variable; the destructor follows the same rule and deletes a variable
  // that did not exist before.
  SetEnvironmentVariableW(name_.c_str(), wert ? breit(*wert).c_str() : nullptr);
}

WinUmgebung::~WinUmgebung() { SetEnvironmentVariableW(name_.c_str(), alt_ ? alt_->c_str() : nullptr); }

std::string programm_ordner() {
  // The buffer holds 32768 wide characters. find_last_of accepts either separator, and substr
  // keeps the folder without the trailing one.
  std::vector<wchar_t> puffer(32768);
  DWORD n = GetModuleFileNameW(nullptr, puffer.data(), static_cast<DWORD>(puffer.size()));
  std::wstring pfad(puffer.data(), n);
  return schmal(pfad.substr(0, pfad.find_last_of(L"\\/")));
}

}  // namespace zivi::test
