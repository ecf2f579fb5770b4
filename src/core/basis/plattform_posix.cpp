#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "basis/plattform.h"

namespace zivi::plattform {

namespace fs = std::filesystem;

std::optional<std::string> umgebung(const char* name) {
  const char* wert = std::getenv(name);
  if (!wert) return std::nullopt;
  return std::string(wert);
}

void prozess_vorbereiten() { ::signal(SIGPIPE, SIG_IGN); }

std::string os_sprache() {
  // The first of LC_ALL, LC_MESSAGES, LANG that is set and not empty decides.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto wert = umgebung(name);
    if (!wert || wert->empty()) continue;
    std::string_view w = *wert;
    std::string_view sprache = w.substr(0, w.find_first_of("_.@"));
    return sprache == "de" ? "de" : "en";
  }
  return "de";  // nothing set: the query failed
}

fs::path programm_datei(const char* argv0) {
  std::error_code ec;
  if (argv0 && *argv0) {
    std::string_view a = argv0;
    if (a.find('/') != std::string_view::npos) {
      fs::path p = fs::absolute(fs::path(a), ec);
      if (!ec && fs::exists(p, ec)) return p.lexically_normal();
    } else {
      // Started through the search path: the first folder that holds it.
      for (const fs::path& ordner : suchpfad_ordner()) {
        fs::path kandidat = ordner / a;
        if (::access(kandidat.c_str(), X_OK) == 0 && fs::is_regular_file(kandidat, ec))
          return fs::absolute(kandidat, ec).lexically_normal();
      }
    }
  }
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) return p;
  return fs::absolute(fs::path(argv0 ? argv0 : "."), ec);
}

std::vector<fs::path> suchpfad_ordner() {
  std::vector<fs::path> ordner;
  auto pfad = umgebung("PATH");
  if (!pfad) return ordner;
  std::error_code ec;
  const fs::path hier = fs::current_path(ec);
  for (auto& eintrag : liste_teilen<char>(*pfad, suchpfad_trenner())) {
    if (eintrag.empty())
      ordner.push_back(ec ? fs::path(".") : hier);
    else
      ordner.emplace_back(std::move(eintrag));
  }
  return ordner;
}

char suchpfad_trenner() { return ':'; }

std::string exe_name(std::string_view basis) { return std::string(basis); }

std::string_view alle_dateien_muster() { return "*"; }

std::string_view zeilenende() { return "\n"; }

bool fenstersystem_erreichbar() {
  auto x = umgebung("DISPLAY");
  auto w = umgebung("WAYLAND_DISPLAY");
  return (x && !x->empty()) || (w && !w->empty());
}

std::optional<fs::path> benutzer_datenordner() {
  if (auto xdg = umgebung("XDG_DATA_HOME"); xdg && !xdg->empty() && fs::path(*xdg).is_absolute())
    return fs::path(*xdg);
  if (auto home = umgebung("HOME"); home && !home->empty()) return fs::path(*home) / ".local" / "share";
  return std::nullopt;
}

NamensRegel namens_regel() { return NamensRegel::exakt; }

long prozess_id() { return static_cast<long>(::getpid()); }

bool eltern_weg(long eltern) { return static_cast<long>(::getppid()) != eltern; }

std::unique_ptr<DateiSperre> DateiSperre::nehmen(const fs::path& datei, Stand* stand, bool anlegen,
                                                 bool geteilt) {
  auto melden = [&](Stand s) {
    if (stand) *stand = s;
  };
  const int offen = ::open(datei.c_str(), O_RDWR | O_CLOEXEC | (anlegen ? O_CREAT : 0), 0644);
  if (offen < 0) {
    melden(Stand::fehler);
    return nullptr;
  }
  // Numbered 10 or above, out of the way of the descriptors a child gets.
  const int fd = ::fcntl(offen, F_DUPFD_CLOEXEC, 10);
  ::close(offen);
  if (fd < 0) {
    melden(Stand::fehler);
    return nullptr;
  }
  // flock belongs to the open file description: a second open in this process conflicts too,
  // and a child that got the descriptor holds the same lock.
  int r;
  do r = ::flock(fd, (geteilt ? LOCK_SH : LOCK_EX) | LOCK_NB);
  while (r != 0 && errno == EINTR);
  if (r != 0) {
    melden(errno == EWOULDBLOCK ? Stand::besetzt : Stand::fehler);
    ::close(fd);
    return nullptr;
  }
  melden(Stand::genommen);
  return std::unique_ptr<DateiSperre>(new DateiSperre(fd));
}

void DateiSperre::an_kind_weitergeben(const std::function<void(int)>& start) const {
  std::lock_guard lock(mutex_);
  start(offen_ ? static_cast<int>(griff_) : -1);
}

bool DateiSperre::schreiben(long long stelle, std::string_view text) const {
  std::lock_guard lock(mutex_);
  if (!offen_) return false;
  std::size_t geschrieben = 0;
  while (geschrieben < text.size()) {
    const ssize_t n = ::pwrite(static_cast<int>(griff_), text.data() + geschrieben, text.size() - geschrieben,
                               static_cast<off_t>(stelle + static_cast<long long>(geschrieben)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    geschrieben += static_cast<std::size_t>(n);
  }
  return true;
}

void DateiSperre::freigeben() {
  std::lock_guard lock(mutex_);
  if (!offen_) return;
  offen_ = false;
  // Closing drops this process's hold; children that got it keep it until they end.
  ::close(static_cast<int>(griff_));
}

DateiSperre::~DateiSperre() { freigeben(); }

bool auf_platte_sichern(const fs::path& pfad) {
  const int fd = ::open(pfad.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int r;
  do r = ::fsync(fd);
  while (r != 0 && errno == EINTR);
  ::close(fd);
  return r == 0;
}

bool sperren_verlaesslich(const fs::path& pfad) {
  struct statfs info {};
  int r;
  do r = ::statfs(pfad.c_str(), &info);
  while (r != 0 && errno == EINTR);
  if (r != 0) return false;
  // The network, cluster and FUSE file systems (magic numbers of linux/magic.h and of the file
  // systems' own sources).
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0x6969UL:      // NFS
    case 0x517BUL:      // SMB
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x73757245UL:  // Coda
    case 0x5346414FUL:  // AFS
    case 0x6B414653UL:  // kAFS
    case 0x01021997UL:  // 9P
    case 0x00C36400UL:  // Ceph
    case 0x65735546UL:  // FUSE (sshfs, GlusterFS, ...)
    case 0x01161970UL:  // GFS2
    case 0x7461636FUL:  // OCFS2
    case 0x0BD00BD0UL:  // Lustre
    case 0x47504653UL:  // GPFS
    case 0x20030528UL:  // OrangeFS
    case 0x19830326UL:  // BeeGFS
    case 0x013111A8UL:  // IBRIX
    case 0xAAD7AAEAUL:  // PanFS
      return false;
    default:
      return true;
  }
}

bool ist_terminal(std::FILE* datei) { return datei != nullptr && isatty(fileno(datei)) == 1; }

void abbruch_signale_umleiten(Ereignis& abbruch) {
  // Blocked here and so in every thread started later; one thread takes them synchronously.
  sigset_t signale;
  sigemptyset(&signale);
  sigaddset(&signale, SIGINT);
  sigaddset(&signale, SIGTERM);
  sigaddset(&signale, SIGHUP);  // the terminal has closed: its job must not run on unseen
  pthread_sigmask(SIG_BLOCK, &signale, nullptr);
  std::thread([signale, &abbruch] {
    while (true) {
      int signal = 0;
      if (sigwait(&signale, &signal) == 0) abbruch.setzen();
    }
  }).detach();
}

std::string hw_geraet(int karte) { return "/dev/dri/renderD" + std::to_string(128 + std::max(karte, 0)); }

std::optional<std::filesystem::path> sysfs_wurzel() {
  if (auto wurzel = umgebung("ZIVI_SYSFS_WURZEL"); wurzel && !wurzel->empty())
    return std::filesystem::path(*wurzel);
  return std::filesystem::path("/sys");
}

}  // namespace zivi::plattform
