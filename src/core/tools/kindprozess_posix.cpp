// Child processes on Unix: posix_spawn into a process group of the child's own, a pidfd for
// waiting, and signals to the group.
//
// The child is not reaped before its Kindprozess object goes. While it is unreaped (running
// or a zombie) its process id cannot be given to another process, and neither can the group
// id, which equals it; a signal to the group therefore always reaches this child's group.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <system_error>
#include <utility>

#include "tools/kindprozess.h"

extern char** environ;

namespace zivi {

namespace {

int pidfd_oeffnen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

std::string fehlertext(int fehler) { return std::generic_category().message(fehler); }

void schliessen(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// 128 + n for a signal, as shells report it.
int status_aus(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) return info.si_status;
  return 128 + info.si_status;
}

}  // namespace

// ---- Pipes ----------------------------------------------------------------------------------

struct Leitung::Zustand {
  int fd = -1;
  int weck[2] = {-1, -1};  // a byte in weck[1] ends every read
};

Leitung::Leitung() : z_(std::make_unique<Zustand>()) {}

Leitung::~Leitung() {
  schliessen(z_->fd);
  schliessen(z_->weck[0]);
  schliessen(z_->weck[1]);
}

std::size_t Leitung::lesen(char* puffer, std::size_t n) {
  if (z_->fd < 0) return 0;
  pollfd fds[2] = {{z_->fd, POLLIN, 0}, {z_->weck[0], POLLIN, 0}};
  while (true) {
    int r = ::poll(fds, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    if (fds[1].revents != 0) return 0;
    if (fds[0].revents == 0) continue;
    ssize_t gelesen = ::read(z_->fd, puffer, n);
    if (gelesen < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return 0;
    }
    return static_cast<std::size_t>(gelesen);
  }
}

void Leitung::abbrechen() {
  if (z_->weck[1] < 0) return;
  char c = 1;
  ssize_t r;
  do r = ::write(z_->weck[1], &c, 1);
  while (r < 0 && errno == EINTR);
}

// ---- The child ------------------------------------------------------------------------------

struct Kindprozess::Plattform {
  pid_t pid = -1;
  int pidfd = -1;
  std::atomic<bool> beendet{false};
  std::atomic<int> status{-1};

  // Takes the exit status without reaping. `blockierend`: wait for the end.
  bool abfragen(bool blockierend) {
    if (beendet.load()) return true;
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    int optionen = WEXITED | WNOWAIT | (blockierend ? 0 : WNOHANG);
    int r;
    do r = ::waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, optionen);
    while (r < 0 && errno == EINTR);
    if (r < 0 || info.si_pid == 0) return false;
    status.store(status_aus(info));
    beendet.store(true);
    return true;
  }
};

Kindprozess::Kindprozess() : p_(std::make_unique<Plattform>()) {}

namespace {

struct Rohr {
  int lesen = -1, schreiben = -1;
  ~Rohr() {
    schliessen(lesen);
    schliessen(schreiben);
  }
  void anlegen(const std::string& programm) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
      throw StartFehler("cannot start '" + programm + "': " + fehlertext(errno));
    lesen = fds[0];
    schreiben = fds[1];
  }
};

// Both ends of a wake-up pipe of a Leitung.
void weckrohr(Leitung::Zustand& z, const std::string& programm) {
  if (::pipe2(z.weck, O_CLOEXEC) != 0)
    throw StartFehler("cannot start '" + programm + "': " + fehlertext(errno));
}

}  // namespace

std::shared_ptr<Kindprozess> Kindprozess::starten(const std::vector<std::string>& befehl) {
  if (befehl.empty() || befehl.front().empty()) throw StartFehler("cannot start a child: empty command");
  const std::string& programm = befehl.front();

  std::shared_ptr<Kindprozess> kind(new Kindprozess());
  Rohr aus, fehl;
  aus.anlegen(programm);
  fehl.anlegen(programm);
  weckrohr(*kind->ausgabe_.z_, programm);
  weckrohr(*kind->fehler_.z_, programm);

  std::vector<char*> argv;
  argv.reserve(befehl.size() + 1);
  for (const auto& a : befehl) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t aktionen;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&aktionen);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&aktionen, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&aktionen, aus.schreiben, 1);
  posix_spawn_file_actions_adddup2(&aktionen, fehl.schreiben, 2);
  // Nothing else: not every library opens its descriptors with close-on-exec, and a child
  // that inherits the write end of another pipe keeps that pipe from ever ending.
  posix_spawn_file_actions_addclosefrom_np(&aktionen, 3);
  // A group of its own; default signal handling and no blocked signals, whatever the
  // starting thread had.
  sigset_t leer, standard;
  sigemptyset(&leer);
  sigemptyset(&standard);
  sigaddset(&standard, SIGPIPE);
  sigaddset(&standard, SIGINT);
  sigaddset(&standard, SIGQUIT);
  sigaddset(&standard, SIGTERM);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setsigmask(&attr, &leer);
  posix_spawnattr_setsigdefault(&attr, &standard);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  int fehler = ::posix_spawnp(&pid, programm.c_str(), &aktionen, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&aktionen);
  posix_spawnattr_destroy(&attr);
  if (fehler != 0) throw StartFehler("cannot start '" + programm + "': " + fehlertext(fehler));

  kind->p_->pid = pid;
  kind->p_->pidfd = pidfd_oeffnen(pid);
  if (kind->p_->pidfd < 0) {
    int e = errno;
    ::kill(-pid, SIGKILL);
    int s;
    ::waitpid(pid, &s, 0);
    kind->p_->pid = -1;
    throw StartFehler("cannot watch '" + programm + "': " + fehlertext(e));
  }
  kind->ausgabe_.z_->fd = std::exchange(aus.lesen, -1);
  kind->fehler_.z_->fd = std::exchange(fehl.lesen, -1);
  return kind;  // the write ends close with `aus` and `fehl`
}

Kindprozess::~Kindprozess() {
  if (p_->pid > 0) {
    // The whole group, also when the child has ended: once it is reaped, nothing that it left
    // behind in its group can be reached safely any more.
    ::kill(-p_->pid, SIGKILL);
    p_->abfragen(true);
  }
  if (waechter_.joinable()) waechter_.join();
  if (p_->pid > 0) {
    siginfo_t info;
    int r;
    do r = ::waitid(P_PIDFD, static_cast<id_t>(p_->pidfd), &info, WEXITED);  // reap
    while (r < 0 && errno == EINTR);
  }
  schliessen(p_->pidfd);
}

int Kindprozess::pid() const { return p_->pid; }

bool Kindprozess::laeuft() const { return !p_->abfragen(false); }

int Kindprozess::warten() {
  p_->abfragen(true);
  return p_->status.load();
}

bool Kindprozess::anhalten() { return laeuft() && ::kill(-p_->pid, SIGSTOP) == 0; }

bool Kindprozess::fortsetzen() { return laeuft() && ::kill(-p_->pid, SIGCONT) == 0; }

bool Kindprozess::beenden() { return ::kill(-p_->pid, SIGKILL) == 0; }

// ---- By process id ------------------------------------------------------------------------------

namespace {
bool an_gruppe(int pid, int signal) {
  // 0 would be our own group, 1 (and below) every process we may signal.
  if (pid <= 1) return false;
  return ::kill(-static_cast<pid_t>(pid), signal) == 0;
}
}  // namespace

bool prozess_anhalten(int pid) { return an_gruppe(pid, SIGSTOP); }

bool prozess_fortsetzen(int pid) { return an_gruppe(pid, SIGCONT); }

}  // namespace zivi
