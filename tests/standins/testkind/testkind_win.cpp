// The test child on Windows: the same actions as on Unix (see testkind_posix.cpp), as far as
// Windows has them, and a few of its own:
//   out=TEXT, err=TEXT    write TEXT to standard output / error (\n \r \t \\ \xHH escapes)
//   args                  write each argument after "--" on a line of its own (UTF-8)
//   errzeilen=N           N lines "fehler 1" ... "fehler N" to standard error
//   flut=M                M MiB to each of standard output and standard error, alternating
//   fortschritt=N:US      N lines "out_time_us=k*US" (k = 1..N), then "progress=end"
//   schritte=ORDNER       for k = 1, 2, ...: wait until ORDNER\k exists, then write
//                         "out_time_us=k000000"; stops when ORDNER\ende exists
//   schlafen=MS           sleep
//   haengen               wait forever
//   halter[=LISTE]        leave a helper behind (a copy of this program that sleeps) that keeps
//                         pipes open. LISTE, separated by ",": aus (standard output), err
//                         (standard error), fremd (the helper asks to break away from the job),
//                         a number (its life in seconds, 600 by default). Without a list:
//                         standard error only
//   enkel=A;B;...         start a copy of this program with the actions A, B, ... that shares
//                         both output pipes, and go on at once
//   melden=NAME           connect to the named pipe NAME, write one byte and keep it open for
//                         as long as this process and the helpers it starts afterwards live
//   eingabe               write "leer" when standard input is at its end at once, else "offen"
//   exit=N                end with status N (the default at the end is 0)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<HANDLE> meldungen;  // the reporting pipes: every helper inherits them

void schreiben(HANDLE h, std::string_view text) {
  while (!text.empty()) {
    DWORD n = 0;
    if (!WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr) || n == 0) ExitProcess(99);
    text.remove_prefix(n);
  }
}

void aus(std::string_view text) { schreiben(GetStdHandle(STD_OUTPUT_HANDLE), text); }
void err(std::string_view text) { schreiben(GetStdHandle(STD_ERROR_HANDLE), text); }

std::string utf8(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

std::wstring breit(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string entschluesseln(std::string_view s) {
  std::string ergebnis;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      ergebnis += s[i];
      continue;
    }
    char c = s[++i];
    if (c == 'n') {
      ergebnis += '\n';
    } else if (c == 'r') {
      ergebnis += '\r';
    } else if (c == 't') {
      ergebnis += '\t';
    } else if (c == 'x' && i + 2 < s.size()) {
      ergebnis += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      ergebnis += c;
    }
  }
  return ergebnis;
}

bool existiert(const std::string& pfad) {
  return GetFileAttributesW(breit(pfad).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void flut(long mib) {
  std::string aus_block, err_block;
  for (int i = 0; aus_block.size() < 65536; ++i) {
    char zeile[128];
    std::snprintf(zeile, sizeof zeile,
                  "flut-aus %06d abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz\n", i);
    aus_block += zeile;
    std::snprintf(zeile, sizeof zeile,
                  "flut-err %06d abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz\n", i);
    err_block += zeile;
  }
  const long bloecke = mib * 1024 * 1024 / static_cast<long>(aus_block.size()) + 1;
  for (long b = 0; b < bloecke; ++b) {
    aus(aus_block);
    err(err_block);
  }
}

// One argument quoted for the C runtime's command-line parser.
std::wstring quotiert(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring q = L"\"";
  std::size_t rueckstriche = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++rueckstriche;
      continue;
    }
    q.append(c == L'"' ? rueckstriche * 2 + 1 : rueckstriche, L'\\');
    rueckstriche = 0;
    q.push_back(c);
  }
  q.append(rueckstriche * 2, L'\\');
  q.push_back(L'"');
  return q;
}

// Starts a copy of this program with `aktionen`; it inherits the given standard handles and
// every reporting pipe, nothing else. With `ausbrechen`, it asks to leave this process's job,
// and is started in it when the job refuses.
void kopie_starten(const std::vector<std::string>& aktionen, HANDLE h_aus, HANDLE h_err, bool ausbrechen) {
  wchar_t selbst[MAX_PATH];
  GetModuleFileNameW(nullptr, selbst, MAX_PATH);
  std::wstring zeile = quotiert(selbst);
  for (const auto& a : aktionen) zeile += L" " + quotiert(breit(a));

  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE null = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                            OPEN_EXISTING, 0, nullptr);
  if (null == INVALID_HANDLE_VALUE) ExitProcess(95);
  std::vector<HANDLE> erben = {null};
  for (HANDLE h : {h_aus, h_err}) {
    // Inherited handles keep their inheritance; make sure of it for the list.
    SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    erben.push_back(h);
  }
  erben.insert(erben.end(), meldungen.begin(), meldungen.end());

  SIZE_T groesse = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &groesse);
  std::vector<char> speicher(groesse);
  auto* attr = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(speicher.data());
  if (!InitializeProcThreadAttributeList(attr, 1, 0, &groesse)) ExitProcess(94);
  UpdateProcThreadAttribute(attr, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, erben.data(),
                            erben.size() * sizeof(HANDLE), nullptr, nullptr);
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = null;
  si.StartupInfo.hStdOutput = h_aus;
  si.StartupInfo.hStdError = h_err;
  si.lpAttributeList = attr;
  PROCESS_INFORMATION pi{};
  DWORD flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW;
  BOOL ok =
      ausbrechen && CreateProcessW(nullptr, zeile.data(), nullptr, nullptr, TRUE,
                                   flags | CREATE_BREAKAWAY_FROM_JOB, nullptr, nullptr, &si.StartupInfo, &pi);
  if (!ok)
    ok = CreateProcessW(nullptr, zeile.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                        &si.StartupInfo, &pi);
  DeleteProcThreadAttributeList(attr);
  CloseHandle(null);
  if (!ok) ExitProcess(93);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

std::vector<std::string> teilen(const std::string& text, char trenner) {
  std::vector<std::string> teile;
  std::size_t a = 0;
  while (a <= text.size()) {
    std::size_t e = text.find(trenner, a);
    if (e == std::string::npos) e = text.size();
    if (e > a) teile.push_back(text.substr(a, e - a));
    a = e + 1;
  }
  return teile;
}

void ausfuehren(const std::string& aktion, const std::vector<std::string>& argumente) {
  auto gleich = aktion.find('=');
  std::string name = aktion.substr(0, gleich);
  std::string wert = gleich == std::string::npos ? "" : aktion.substr(gleich + 1);
  if (name == "out") {
    aus(entschluesseln(wert));
  } else if (name == "err") {
    err(entschluesseln(wert));
  } else if (name == "args") {
    for (const auto& a : argumente) aus(a + "\n");
  } else if (name == "errzeilen") {
    for (long i = 1; i <= std::stol(wert); ++i) err("fehler " + std::to_string(i) + "\n");
  } else if (name == "flut") {
    flut(std::stol(wert));
  } else if (name == "fortschritt") {
    long n = std::stol(wert.substr(0, wert.find(':')));
    long us = std::stol(wert.substr(wert.find(':') + 1));
    for (long k = 1; k <= n; ++k) aus("out_time_us=" + std::to_string(k * us) + "\nprogress=continue\n");
    aus("progress=end\n");
  } else if (name == "schritte") {
    for (long k = 1;; ++k) {
      while (!existiert(wert + "\\" + std::to_string(k))) {
        if (existiert(wert + "\\ende")) return;
        Sleep(1);
      }
      aus("out_time_us=" + std::to_string(k) + "000000\n");
    }
  } else if (name == "schlafen") {
    Sleep(static_cast<DWORD>(std::stol(wert)));
  } else if (name == "haengen") {
    Sleep(INFINITE);
  } else if (name == "halter") {
    bool h_aus = false, h_err = wert.empty(), fremd = false;
    long leben = 600;
    for (const auto& teil : teilen(wert, ',')) {
      if (teil == "aus") {
        h_aus = true;
      } else if (teil == "err") {
        h_err = true;
      } else if (teil == "fremd") {
        fremd = true;
      } else {
        leben = std::stol(teil);
      }
    }
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE null = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING,
                              0, nullptr);
    kopie_starten({"schlafen=" + std::to_string(leben * 1000)},
                  h_aus ? GetStdHandle(STD_OUTPUT_HANDLE) : null,
                  h_err ? GetStdHandle(STD_ERROR_HANDLE) : null, fremd);
    CloseHandle(null);
  } else if (name == "enkel") {
    kopie_starten(teilen(wert, ';'), GetStdHandle(STD_OUTPUT_HANDLE), GetStdHandle(STD_ERROR_HANDLE), false);
  } else if (name == "melden") {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE h = CreateFileW(breit(wert).c_str(), GENERIC_WRITE, 0, &sa, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) ExitProcess(97);
    schreiben(h, "x");
    meldungen.push_back(h);
  } else if (name == "eingabe") {
    HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
    bool leer;
    if (GetFileType(h) == FILE_TYPE_PIPE) {
      DWORD verfuegbar = 0;
      leer =
          !PeekNamedPipe(h, nullptr, 0, nullptr, &verfuegbar, nullptr) && GetLastError() == ERROR_BROKEN_PIPE;
    } else {
      char c;
      DWORD n = 1;
      leer = ReadFile(h, &c, 1, &n, nullptr) && n == 0;
    }
    aus(leer ? "leer\n" : "offen\n");
  } else if (name == "exit") {
    ExitProcess(static_cast<UINT>(std::stoul(wert)));
  } else {
    err("testkind: unknown action " + aktion + "\n");
    ExitProcess(98);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> aktionen, argumente;
  int i = 1;
  for (; i < argc && std::wstring_view(argv[i]) != L"--"; ++i) aktionen.push_back(utf8(argv[i]));
  for (++i; i < argc; ++i) argumente.push_back(utf8(argv[i]));
  for (const auto& a : aktionen) ausfuehren(a, argumente);
  return 0;
}
