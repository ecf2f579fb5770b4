// Child processes on Windows: CreateProcessW without a console window, each child in a job
// object of its own (so that terminating reaches whatever it started), overlapped pipes that a
// companion thread per child waits on together with the process handle and a wake-up event,
// and NtSuspendProcess / NtResumeProcess for suspend and resume.
//
// The object holds the process handle and the job for as long as it lives, so its requests
// can never reach another process that was given the same id.
#include "tools/kindprozess.h"

// windows.h defines these names as macros; take the core's values before it does.
namespace {
constexpr unsigned long KEIN_FENSTER = zivi::CREATE_NO_WINDOW;
constexpr unsigned long ANHALTE_RECHT = zivi::PROCESS_SUSPEND_RESUME;
}  // namespace

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <utility>

namespace zivi {

namespace {

std::wstring breit(const std::string& text) {
  if (text.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring aus(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), aus.data(), n);
  return aus;
}

std::string fehlertext(DWORD fehler) { return std::system_category().message(static_cast<int>(fehler)); }

// One argument quoted the way the C runtime's command-line parser reads it back.
std::wstring quotiert(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring aus = L"\"";
  for (auto it = arg.begin();; ++it) {
    std::size_t rueckstriche = 0;
    while (it != arg.end() && *it == L'\\') {
      ++it;
      ++rueckstriche;
    }
    if (it == arg.end()) {
      aus.append(rueckstriche * 2, L'\\');
      break;
    }
    if (*it == L'"') {
      aus.append(rueckstriche * 2 + 1, L'\\');
    } else {
      aus.append(rueckstriche, L'\\');
    }
    aus.push_back(*it);
  }
  aus.push_back(L'"');
  return aus;
}

void schliessen(HANDLE& h) {
  if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  h = nullptr;
}

using NtProzessFn = LONG(NTAPI*)(HANDLE);

// NtSuspendProcess or NtResumeProcess of ntdll; null when the system lacks it.
NtProzessFn nt_funktion(const char* name) {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (!ntdll) return nullptr;
  FARPROC f = GetProcAddress(ntdll, name);
  return f ? reinterpret_cast<NtProzessFn>(reinterpret_cast<void*>(f)) : nullptr;
}

}  // namespace

namespace {

// How many reads one pipe gets when it is emptied at once (the child's end, closing).
constexpr int LEEREN_HOECHSTENS = 64;

}  // namespace

struct Kindprozess::Plattform {
  HANDLE prozess = nullptr;
  HANDLE job = nullptr;
  DWORD pid = 0;
  HANDLE weck = nullptr;  // auto-reset event: wakes the companion

  // One output pipe: its read end (overlapped), the read under way and its buffer.
  struct Leitung {
    HANDLE h = nullptr;
    HANDLE fertig = nullptr;  // manual-reset event of the read under way
    OVERLAPPED ov{};
    bool unterwegs = false;
    char puffer[65536];
  };
  Leitung leitung[2];
  std::atomic<bool> schliessen_bitte{false};
  std::thread begleiter;

  // Takes over the started child `pi` in `job` with the read ends of its pipes, and starts the
  // companion; when that fails, the job is ended and StartFehler says so.
  void uebernehmen(Kindprozess& k, const PROCESS_INFORMATION& pi, HANDLE kind_job, HANDLE aus, HANDLE fehl,
                   const std::string& programm) {
    prozess = pi.hProcess;
    job = kind_job;
    pid = pi.dwProcessId;
    leitung[0].h = aus;
    leitung[1].h = fehl;
    try {
      begleiter = std::thread([&k] { k.p_->begleiten(k); });
    } catch (const std::system_error&) {
      TerminateJobObject(job, 1);
      WaitForSingleObject(prozess, INFINITE);
      throw StartFehler("cannot watch '" + programm + "'");
    }
  }

  Plattform() {
    weck = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    for (auto& l : leitung) l.fertig = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  ~Plattform() {
    for (auto& l : leitung) {
      schliessen(l.h);
      schliessen(l.fertig);
    }
    schliessen(weck);
    schliessen(prozess);
    schliessen(job);
  }

  void ende(Kindprozess& k, int kanal) {
    Leitung& l = leitung[kanal];
    if (l.unterwegs) {
      CancelIoEx(l.h, &l.ov);
      DWORD n = 0;
      if (GetOverlappedResult(l.h, &l.ov, &n, TRUE) && n > 0) k.stueck(kanal, std::string_view(l.puffer, n));
      l.unterwegs = false;
    }
    schliessen(l.h);
    k.kanal_ende(kanal);
  }

  // Starts the next read of an open pipe that has none under way.
  void anstossen(Kindprozess& k, int kanal) {
    Leitung& l = leitung[kanal];
    if (!l.h || l.unterwegs) return;
    l.ov = OVERLAPPED{};
    ResetEvent(l.fertig);
    l.ov.hEvent = l.fertig;
    if (ReadFile(l.h, l.puffer, sizeof l.puffer, nullptr, &l.ov) || GetLastError() == ERROR_IO_PENDING)
      l.unterwegs = true;  // a read done at once sets the event too
    else
      ende(k, kanal);  // ERROR_BROKEN_PIPE: end of file
  }

  // Takes the result of a finished read. False when none was finished.
  bool abholen(Kindprozess& k, int kanal) {
    Leitung& l = leitung[kanal];
    if (!l.h || !l.unterwegs || WaitForSingleObject(l.fertig, 0) != WAIT_OBJECT_0) return false;
    DWORD n = 0;
    BOOL ok = GetOverlappedResult(l.h, &l.ov, &n, FALSE);
    l.unterwegs = false;
    if (!ok) {
      ende(k, kanal);
      return true;
    }
    if (n > 0) k.stueck(kanal, std::string_view(l.puffer, n));
    return true;
  }

  void leeren(Kindprozess& k, int kanal) {
    for (int runde = 0; runde < LEEREN_HOECHSTENS && leitung[kanal].h; ++runde) {
      anstossen(k, kanal);
      if (!abholen(k, kanal)) return;
    }
  }

  // The companion: until the child has ended and both pipes are done.
  void begleiten(Kindprozess& k) {
    bool kind_aus = false;
    bool leitungen_aus = false;
    while (true) {
      if (schliessen_bitte.load()) {
        for (int kanal = 0; kanal < 2; ++kanal) {
          leeren(k, kanal);
          if (leitung[kanal].h) ende(k, kanal);
        }
      }
      for (int kanal = 0; kanal < 2; ++kanal) anstossen(k, kanal);
      if (!leitungen_aus && !leitung[0].h && !leitung[1].h) {
        leitungen_aus = true;
        k.leitungen_fertig_.setzen();
      }
      if (kind_aus && leitungen_aus) return;

      HANDLE warten_auf[4];
      DWORD n = 0;
      for (auto& l : leitung)
        if (l.h) warten_auf[n++] = l.fertig;
      if (!kind_aus) warten_auf[n++] = prozess;
      warten_auf[n++] = weck;
      WaitForMultipleObjects(n, warten_auf, FALSE, INFINITE);

      for (int kanal = 0; kanal < 2; ++kanal) abholen(k, kanal);
      if (!kind_aus && WaitForSingleObject(prozess, 0) == WAIT_OBJECT_0) {
        leeren(k, 0);
        leeren(k, 1);
        if (!leitung[0].h && !leitung[1].h) {
          leitungen_aus = true;
          k.leitungen_fertig_.setzen();
        }
        DWORD code = 1;
        GetExitCodeProcess(prozess, &code);
        k.status_.store(static_cast<int>(code));
        kind_aus = true;
        k.beendet_.setzen();
        k.ende_oder_beenden_.setzen();
      }
    }
  }
};

Kindprozess::Kindprozess(Zeilenziel ausgabe, Zeilenziel fehler) : p_(std::make_unique<Plattform>()) {
  kanaele_[0].ziel = std::move(ausgabe);
  kanaele_[1].ziel = std::move(fehler);
}

namespace {

[[noreturn]] void start_fehler(const std::string& programm, DWORD fehler) {
  throw StartFehler("cannot start '" + programm + "': " + fehlertext(fehler));
}

// An anonymous pipe whose read end allows overlapped reads: a named pipe with a unique name.
void rohr_anlegen(HANDLE& lesen, HANDLE& schreiben, const std::string& programm) {
  static std::atomic<unsigned long> zaehler{0};
  std::wstring name = L"\\\\.\\pipe\\zivi-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                      std::to_wstring(zaehler.fetch_add(1));
  lesen = CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 65536, 65536, 0, nullptr);
  if (lesen == INVALID_HANDLE_VALUE) {
    lesen = nullptr;
    start_fehler(programm, GetLastError());
  }
  SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  schreiben = CreateFileW(name.c_str(), GENERIC_WRITE, 0, &sa, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (schreiben == INVALID_HANDLE_VALUE) {
    schreiben = nullptr;
    start_fehler(programm, GetLastError());
  }
}

// NUL for the child's standard input, inheritable.
HANDLE nul_oeffnen(const std::string& programm) {
  SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE nul =
      CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
  if (nul == INVALID_HANDLE_VALUE) start_fehler(programm, GetLastError());
  return nul;
}

struct Griffe {
  HANDLE h[5] = {};
  ~Griffe() {
    for (HANDLE& x : h) schliessen(x);
  }
};

// The start's attribute list: only these three handles are inherited, also when other threads
// start children meanwhile.
class ErbListe {
 public:
  ErbListe(HANDLE eingabe, HANDLE ausgabe, HANDLE fehler, const std::string& programm)
      : erben_{eingabe, ausgabe, fehler} {
    SIZE_T groesse = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &groesse);
    speicher_.resize(groesse);
    if (!InitializeProcThreadAttributeList(liste(), 1, 0, &groesse)) start_fehler(programm, GetLastError());
    UpdateProcThreadAttribute(liste(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, erben_, sizeof erben_, nullptr,
                              nullptr);
  }
  ~ErbListe() { DeleteProcThreadAttributeList(liste()); }
  ErbListe(const ErbListe&) = delete;
  ErbListe& operator=(const ErbListe&) = delete;

  LPPROC_THREAD_ATTRIBUTE_LIST liste() {
    return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(speicher_.data());
  }

 private:
  HANDLE erben_[3];
  std::vector<char> speicher_;
};

std::wstring befehlszeile(const std::vector<std::string>& befehl) {
  std::wstring zeile;
  for (const auto& a : befehl) {
    if (!zeile.empty()) zeile.push_back(L' ');
    zeile += quotiert(breit(a));
  }
  return zeile;
}

// A job object that ends everything in it when its last handle closes.
HANDLE job_anlegen(const std::string& programm) {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (!job) start_fehler(programm, GetLastError());
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION grenzen{};
  grenzen.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &grenzen, sizeof grenzen);
  return job;
}

struct ImJob {
  PROCESS_INFORMATION pi;
  HANDLE job;
};

// Starts `befehl` with standard input, output and error `g.h[4]`, `g.h[1]`, `g.h[3]` in a job of
// its own: suspended until it sits in its job, so that nothing it starts escapes the job.
ImJob im_job_starten(const std::vector<std::string>& befehl, const Griffe& g) {
  const std::string& programm = befehl.front();
  ErbListe erben(g.h[4], g.h[1], g.h[3], programm);
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = g.h[4];
  si.StartupInfo.hStdOutput = g.h[1];
  si.StartupInfo.hStdError = g.h[3];
  si.lpAttributeList = erben.liste();
  std::wstring zeile = befehlszeile(befehl);
  HANDLE job = job_anlegen(programm);
  PROCESS_INFORMATION pi{};
  DWORD flags = KEIN_FENSTER | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT;
  if (!CreateProcessW(nullptr, zeile.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, &si.StartupInfo,
                      &pi)) {
    const DWORD fehler = GetLastError();
    CloseHandle(job);
    start_fehler(programm, fehler);
  }
  if (!AssignProcessToJobObject(job, pi.hProcess)) {
    const DWORD fehler = GetLastError();
    TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    CloseHandle(job);
    start_fehler(programm, fehler);
  }
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);
  return {pi, job};
}

}  // namespace

// The lock is not passed on: the job object ends every child with this process.
std::shared_ptr<Kindprozess> Kindprozess::starten(const std::vector<std::string>& befehl, Zeilenziel ausgabe,
                                                  Zeilenziel fehlerausgabe, const plattform::DateiSperre*) {
  if (befehl.empty() || befehl.front().empty()) throw StartFehler("cannot start a child: empty command");
  const std::string& programm = befehl.front();
  std::shared_ptr<Kindprozess> kind(new Kindprozess(std::move(ausgabe), std::move(fehlerausgabe)));
  if (!kind->p_->weck || !kind->p_->leitung[0].fertig || !kind->p_->leitung[1].fertig)
    start_fehler(programm, GetLastError());

  // 0 stdout read, 1 stdout write, 2 stderr read, 3 stderr write, 4 stdin (NUL)
  Griffe g;
  rohr_anlegen(g.h[0], g.h[1], programm);
  rohr_anlegen(g.h[2], g.h[3], programm);
  g.h[4] = nul_oeffnen(programm);
  const ImJob gestartet = im_job_starten(befehl, g);
  kind->p_->uebernehmen(*kind, gestartet.pi, gestartet.job, std::exchange(g.h[0], nullptr),
                        std::exchange(g.h[2], nullptr), programm);
  return kind;  // the write ends and NUL close with `g`
}

Kindprozess::~Kindprozess() {
  if (p_->job) TerminateJobObject(p_->job, 1);
  if (p_->begleiter.joinable()) {
    p_->schliessen_bitte.store(true);
    SetEvent(p_->weck);
    p_->begleiter.join();  // returns once the child has ended
  }
}

int Kindprozess::pid() const { return static_cast<int>(p_->pid); }

void Kindprozess::leitungen_schliessen() {
  if (leitungen_fertig_.gesetzt()) return;
  p_->schliessen_bitte.store(true);
  SetEvent(p_->weck);
  leitungen_fertig_.warten();
}

namespace {

// Every process of the job: the child through its own handle, the ones it started through a
// handle that is checked to belong to the job before it is used.
bool alle_im_job(HANDLE job, HANDLE haupt, const char* funktion) {
  NtProzessFn f = nt_funktion(funktion);
  if (!f) return false;
  bool ok = f(haupt) == 0;
  // JOBOBJECT_BASIC_PROCESS_ID_LIST with room for the ids. Its own declaration ends in an array
  // of one element, and indexing that beyond the first lets the compiler end the loop after it.
  struct Liste {
    DWORD zugewiesen;
    DWORD in_liste;
    ULONG_PTR ids[256];
  } liste{};
  static_assert(offsetof(Liste, ids) == offsetof(JOBOBJECT_BASIC_PROCESS_ID_LIST, ProcessIdList));
  if (!QueryInformationJobObject(job, JobObjectBasicProcessIdList, &liste, sizeof liste, nullptr)) return ok;
  DWORD haupt_id = GetProcessId(haupt);
  for (DWORD i = 0; i < liste.in_liste && i < 256; ++i) {
    DWORD id = static_cast<DWORD>(liste.ids[i]);
    if (id == haupt_id) continue;
    // IsProcessInJob needs a query right: Windows takes the limited one, Wine only the full
    // one, which Windows grants as well for processes of the same user.
    HANDLE h = OpenProcess(ANHALTE_RECHT | PROCESS_QUERY_INFORMATION, FALSE, id);
    if (!h) continue;
    BOOL drin = FALSE;
    if (IsProcessInJob(h, job, &drin) && drin) f(h);
    CloseHandle(h);
  }
  return ok;
}

}  // namespace

bool Kindprozess::anhalten() {
  if (!laeuft() || !alle_im_job(p_->job, p_->prozess, "NtSuspendProcess")) return false;
  angehalten_.store(true);
  return true;
}

bool Kindprozess::fortsetzen() {
  if (!laeuft() || !alle_im_job(p_->job, p_->prozess, "NtResumeProcess")) return false;
  angehalten_.store(false);
  return true;
}

bool Kindprozess::beenden() {
  // The job holds the child and everything it started; the child's own handle as well, should
  // the job not take the request.
  bool job = TerminateJobObject(p_->job, 1) != 0;
  const bool erreicht = TerminateProcess(p_->prozess, 1) != 0 || job;
  ende_oder_beenden_.setzen();
  return erreicht;
}

bool Kindprozess::zum_ende_bitten() { return beenden(); }

// ---- By process id ------------------------------------------------------------------------------

namespace {
bool nach_id(int pid, const char* funktion) {
  HANDLE h = OpenProcess(ANHALTE_RECHT, FALSE, static_cast<DWORD>(pid));
  if (!h) return false;
  NtProzessFn f = nt_funktion(funktion);
  bool ok = f && f(h) == 0;
  CloseHandle(h);
  return ok;
}
}  // namespace

bool prozess_anhalten(int pid) { return nach_id(pid, "NtSuspendProcess"); }

bool prozess_fortsetzen(int pid) { return nach_id(pid, "NtResumeProcess"); }

}  // namespace zivi
