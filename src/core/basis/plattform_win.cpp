#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "basis/plattform.h"

namespace zivi::plattform {

namespace fs = std::filesystem;

std::optional<std::string> umgebung(const char* name) {
  DWORD n = GetEnvironmentVariableA(name, nullptr, 0);
  if (n == 0) return std::nullopt;
  std::string wert(n, '\0');
  DWORD m = GetEnvironmentVariableA(name, wert.data(), n);
  wert.resize(m);
  return wert;
}

void prozess_vorbereiten() {}

std::string os_sprache() {
  // Primary language 0x07 is German, in every regional variant.
  LANGID id = GetUserDefaultUILanguage();
  if (id == 0) return "de";
  return (id & 0xFF) == 0x07 ? "de" : "en";
}

namespace {

// Environment and paths are read as UTF-16: the narrow variants lose every character outside
// the system code page, and the user's name (with its umlauts) sits in most of these paths.
std::wstring umgebung_breit(const wchar_t* name) {
  DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return {};
  std::wstring wert(n, L'\0');
  DWORD m = GetEnvironmentVariableW(name, wert.data(), n);
  if (m >= n) return {};  // changed in between
  wert.resize(m);
  return wert;
}

}  // namespace

fs::path programm_datei(const char*) {
  std::vector<wchar_t> puffer(MAX_PATH);
  while (true) {
    DWORD n = GetModuleFileNameW(nullptr, puffer.data(), static_cast<DWORD>(puffer.size()));
    if (n == 0) return fs::current_path();
    if (n < puffer.size()) return fs::path(std::wstring(puffer.data(), n));
    puffer.resize(puffer.size() * 2);
  }
}

std::string exe_name(std::string_view basis) { return std::string(basis) + ".exe"; }

std::string_view alle_dateien_muster() { return "*.*"; }

std::string_view zeilenende() { return "\r\n"; }

bool fenstersystem_erreichbar() { return true; }

std::optional<fs::path> benutzer_datenordner() {
  std::wstring wert = umgebung_breit(L"LOCALAPPDATA");
  if (wert.empty()) return std::nullopt;
  return fs::path(wert);
}

std::vector<fs::path> suchpfad_ordner() {
  std::vector<fs::path> ordner;
  for (auto& eintrag :
       liste_teilen<wchar_t>(umgebung_breit(L"PATH"), static_cast<wchar_t>(suchpfad_trenner())))
    if (!eintrag.empty()) ordner.emplace_back(std::move(eintrag));
  return ordner;
}

char suchpfad_trenner() { return ';'; }

NamensRegel namens_regel() { return NamensRegel::gross_klein_egal; }

long prozess_id() { return static_cast<long>(GetCurrentProcessId()); }

bool eltern_weg(long) { return false; }

std::unique_ptr<DateiSperre> DateiSperre::nehmen(const fs::path& datei, Stand* stand, bool anlegen,
                                                 bool geteilt) {
  auto melden = [&](Stand s) {
    if (stand) *stand = s;
  };
  // Shared for reading, writing and deleting, so that the folder can be inspected and removed
  // by others; the lock itself is a byte range. Not inheritable (no security attributes).
  HANDLE h = CreateFileW(datei.c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         anlegen ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    melden(Stand::fehler);
    return nullptr;
  }
  OVERLAPPED bereich{};
  if (!LockFileEx(h, (geteilt ? 0 : LOCKFILE_EXCLUSIVE_LOCK) | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                  &bereich)) {
    const DWORD grund = GetLastError();
    melden(grund == ERROR_LOCK_VIOLATION || grund == ERROR_IO_PENDING ? Stand::besetzt : Stand::fehler);
    CloseHandle(h);
    return nullptr;
  }
  melden(Stand::genommen);
  return std::unique_ptr<DateiSperre>(new DateiSperre(reinterpret_cast<std::intptr_t>(h)));
}

// The children of a job end with the process (its job object), so nothing is passed on.
void DateiSperre::an_kind_weitergeben(const std::function<void(int)>& start) const { start(-1); }

bool DateiSperre::schreiben(long long stelle, std::string_view text) const {
  std::lock_guard lock(mutex_);
  if (!offen_) return false;
  OVERLAPPED ort{};
  ort.Offset = static_cast<DWORD>(static_cast<unsigned long long>(stelle) & 0xFFFFFFFFULL);
  ort.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(stelle) >> 32);
  DWORD geschrieben = 0;
  return WriteFile(reinterpret_cast<HANDLE>(griff_), text.data(), static_cast<DWORD>(text.size()),
                   &geschrieben, &ort) &&
         geschrieben == text.size();
}

void DateiSperre::freigeben() {
  std::lock_guard lock(mutex_);
  if (!offen_) return;
  offen_ = false;
  CloseHandle(reinterpret_cast<HANDLE>(griff_));  // closing drops the lock
}

bool sperren_verlaesslich(const fs::path& pfad) {
  // A share (\\server\share) or a drive mapped to one.
  std::error_code ec;
  const fs::path voll = fs::absolute(pfad, ec);
  if (ec) return false;
  const std::wstring wurzel = voll.root_path().wstring();
  if (wurzel.rfind(L"\\\\", 0) == 0) return false;
  const UINT art = GetDriveTypeW(wurzel.c_str());
  return art != DRIVE_REMOTE && art != DRIVE_UNKNOWN && art != DRIVE_NO_ROOT_DIR;
}

bool auf_platte_sichern(const fs::path& pfad) {
  // Folders cannot be flushed on Windows; their entries are written with the files.
  std::error_code ec;
  if (fs::is_directory(pfad, ec)) return true;
  HANDLE h = CreateFileW(pfad.c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool gut = FlushFileBuffers(h) != 0;
  CloseHandle(h);
  return gut;
}

DateiSperre::~DateiSperre() { freigeben(); }

bool ist_terminal(std::FILE* datei) {
  if (datei == nullptr) return false;
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(datei)));
  DWORD modus = 0;
  return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &modus) != 0;
}

namespace {
Ereignis* abbruch_ziel = nullptr;
BOOL WINAPI konsolen_ereignis(DWORD art) {
  if (abbruch_ziel == nullptr) return FALSE;
  if (art == CTRL_C_EVENT || art == CTRL_BREAK_EVENT || art == CTRL_CLOSE_EVENT) {
    abbruch_ziel->setzen();
    return TRUE;
  }
  return FALSE;
}
}  // namespace

void abbruch_signale_umleiten(Ereignis& abbruch) {
  abbruch_ziel = &abbruch;
  SetConsoleCtrlHandler(konsolen_ereignis, TRUE);
}

std::string hw_geraet(int karte) { return std::to_string(std::max(karte, 0)); }

std::optional<std::filesystem::path> sysfs_wurzel() { return std::nullopt; }

}  // namespace zivi::plattform
