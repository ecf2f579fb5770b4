// The test children on Windows: testkind.exe beside the test program, and the report through a
// named pipe that the child and its helpers hold.
#include <windows.h>

#include <atomic>
#include <string>

#include "kinder.h"
#include "win_hilfe.h"

namespace zivi::test {

// TerminateJobObject and TerminateProcess with exit status 1.
const int BEENDET_STATUS = 1;

// cmd's start /b leaves the program running in the same console, with cmd's handles.
std::vector<std::string> shell_mit_halter() {
  return {"cmd.exe", "/c", "echo ANTWORT& start /b " + testkind() + " schlafen=100000"};
}

std::string testkind() { return programm_ordner() + "\\testkind.exe"; }

std::vector<std::string> testkind_befehl(std::vector<std::string> aktionen) {
  aktionen.insert(aktionen.begin(), testkind());
  return aktionen;
}

// The pipe handle and the events of its overlapped operations live in `fd_` as an index into
// this process-wide table: kinder.h keeps the POSIX layout of the class.
namespace {
struct Rohr {
  HANDLE h = INVALID_HANDLE_VALUE;
  HANDLE ereignis = nullptr;
  OVERLAPPED ov{};
  bool verbunden = false;
};
constexpr int HOECHSTENS = 64;
Rohr rohre[HOECHSTENS];
std::atomic<int> naechstes{0};

// Waits for the overlapped operation of `r` until `frist` (ms from now); cancels it when the
// time ran out. The number of bytes, or -1 on time-out, -2 on an error (broken pipe: the end).
long abschliessen(Rohr& r, DWORD frist_ms) {
  if (WaitForSingleObject(r.ereignis, frist_ms) != WAIT_OBJECT_0) {
    CancelIoEx(r.h, &r.ov);
    DWORD n = 0;
    GetOverlappedResult(r.h, &r.ov, &n, TRUE);
    return -1;
  }
  DWORD n = 0;
  if (!GetOverlappedResult(r.h, &r.ov, &n, FALSE)) return -2;
  return static_cast<long>(n);
}

// Reads one byte: 1, 0 at the end (every writer has gone), -1 when the time ran out.
int ein_byte(Rohr& r, DWORD frist_ms) {
  char c;
  r.ov = OVERLAPPED{};
  r.ov.hEvent = r.ereignis;
  ResetEvent(r.ereignis);
  if (!ReadFile(r.h, &c, 1, nullptr, &r.ov)) {
    DWORD fehler = GetLastError();
    if (fehler == ERROR_BROKEN_PIPE) return 0;
    if (fehler != ERROR_IO_PENDING) return 0;
  }
  long n = abschliessen(r, frist_ms);
  if (n == -1) return -1;
  return n == 1 ? 1 : 0;
}

bool verbinden(Rohr& r, DWORD frist_ms) {
  if (r.verbunden) return true;
  r.ov = OVERLAPPED{};
  r.ov.hEvent = r.ereignis;
  ResetEvent(r.ereignis);
  if (ConnectNamedPipe(r.h, &r.ov)) {
    r.verbunden = true;
  } else {
    DWORD fehler = GetLastError();
    // ERROR_NO_DATA: the writers came and went before this; what they wrote is still there.
    if (fehler == ERROR_PIPE_CONNECTED || fehler == ERROR_NO_DATA)
      r.verbunden = true;
    else if (fehler == ERROR_IO_PENDING)
      r.verbunden = abschliessen(r, frist_ms) >= 0;
  }
  return r.verbunden;
}
}  // namespace

bool sperre_frei_abwarten(const std::filesystem::path& datei, std::chrono::seconds schutz) {
  HANDLE h = CreateFileW(datei.wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OVERLAPPED, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  OVERLAPPED bereich{};
  bereich.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  bool frei = LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &bereich) != 0;
  if (!frei && GetLastError() == ERROR_IO_PENDING) {
    frei = WaitForSingleObject(bereich.hEvent, static_cast<DWORD>(schutz.count() * 1000)) == WAIT_OBJECT_0;
    if (!frei) CancelIoEx(h, &bereich);
  }
  CloseHandle(h);  // frees the lock again
  CloseHandle(bereich.hEvent);
  return frei;
}

Meldung::Meldung() {
  const int i = naechstes.fetch_add(1);
  if (i >= HOECHSTENS) return;
  pfad_ = "\\\\.\\pipe\\zivi-meldung-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(i);
  Rohr& r = rohre[i];
  r.h = CreateNamedPipeW(breit(pfad_).c_str(),
                         PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                         PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 4096, 4096, 0, nullptr);
  r.ereignis = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (r.h == INVALID_HANDLE_VALUE || !r.ereignis) return;
  fd_ = i;
}

Meldung::~Meldung() {
  if (fd_ < 0) return;
  Rohr& r = rohre[fd_];
  CloseHandle(r.h);
  CloseHandle(r.ereignis);
  r = Rohr{};
}

bool Meldung::abwarten(std::chrono::seconds schutz) {
  if (gemeldet_ || fd_ < 0) return gemeldet_;
  const DWORD ms = static_cast<DWORD>(std::chrono::milliseconds(schutz).count());
  Rohr& r = rohre[fd_];
  gemeldet_ = verbinden(r, ms) && ein_byte(r, ms) == 1;
  return gemeldet_;
}

bool Meldung::alle_weg(std::chrono::seconds schutz) {
  if (fd_ < 0) return false;
  const DWORD ms = static_cast<DWORD>(std::chrono::milliseconds(schutz).count());
  Rohr& r = rohre[fd_];
  if (!verbinden(r, ms)) return false;
  while (true) {
    int n = ein_byte(r, ms);
    if (n == 0) return true;
    if (n < 0) return false;
  }
}

}  // namespace zivi::test
