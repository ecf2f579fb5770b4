// Child processes on Unix: posix_spawn into a process group of the child's own, a pidfd for
// the end and for signals to the child itself, signals to the group, and a companion thread per
// child that polls both pipes, the pidfd and a wake-up pipe.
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
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "tools/kindprozess.h"

#include "basis/plattform.h"

extern char** environ;

namespace zivi {

namespace {

int pidfd_oeffnen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

bool pidfd_signal(int pidfd, int signal) {
  return ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
}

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

// How many reads one pipe gets when it is emptied at once (the child's end, closing): a helper
// that keeps writing cannot hold the companion there.
constexpr int LEEREN_HOECHSTENS = 64;

struct Rohr {
  int lesen = -1, schreiben = -1;
  ~Rohr() {
    schliessen(lesen);
    schliessen(schreiben);
  }
  void anlegen(const std::string& programm, int flags = O_CLOEXEC) {
    int fds[2];
    if (::pipe2(fds, flags) != 0) throw StartFehler("cannot start '" + programm + "': " + fehlertext(errno));
    lesen = fds[0];
    schreiben = fds[1];
  }
};

// The arguments as posix_spawnp takes them: pointers into `befehl`, then a null pointer.
std::vector<char*> argv_fuer(const std::vector<std::string>& befehl) {
  std::vector<char*> argv;
  argv.reserve(befehl.size() + 1);
  for (const auto& a : befehl) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// What a child starts with: standard input from /dev/null, standard output and error into the
// write ends `aus` and `fehl`. Nothing else: not every library opens its descriptors with
// close-on-exec, and a child that inherits the write end of another pipe keeps that pipe from
// ever ending. Only the lock given to the start goes along as descriptor 3. A group of its own;
// default signal handling and no blocked signals, whatever the starting thread had.
class StartVorgaben {
 public:
  StartVorgaben(int aus, int fehl) {
    posix_spawn_file_actions_init(&aktionen_);
    posix_spawnattr_init(&attr_);
    posix_spawn_file_actions_addopen(&aktionen_, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&aktionen_, aus, 1);
    posix_spawn_file_actions_adddup2(&aktionen_, fehl, 2);
    sigset_t leer, standard;
    sigemptyset(&leer);
    sigemptyset(&standard);
    for (int signal : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP}) sigaddset(&standard, signal);
    posix_spawnattr_setpgroup(&attr_, 0);
    posix_spawnattr_setsigmask(&attr_, &leer);
    posix_spawnattr_setsigdefault(&attr_, &standard);
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~StartVorgaben() {
    posix_spawn_file_actions_destroy(&aktionen_);
    posix_spawnattr_destroy(&attr_);
  }
  StartVorgaben(const StartVorgaben&) = delete;
  StartVorgaben& operator=(const StartVorgaben&) = delete;

  // Starts `argv` with `sperre_fd` (when not -1) as descriptor 3; 0 or the error number.
  int spawnen(std::vector<char*>& argv, int sperre_fd, pid_t& pid) {
    if (sperre_fd >= 0) posix_spawn_file_actions_adddup2(&aktionen_, sperre_fd, 3);
    posix_spawn_file_actions_addclosefrom_np(&aktionen_, sperre_fd >= 0 ? 4 : 3);
    return ::posix_spawnp(&pid, argv[0], &aktionen_, &attr_, argv.data(), environ);
  }

 private:
  posix_spawn_file_actions_t aktionen_;
  posix_spawnattr_t attr_;
};

// Starts `befehl` with its output and errors into the write ends `aus` and `fehl`, the lock
// `sperre` (if any) passed along; the child's process id, or StartFehler.
pid_t spawnen(const std::vector<std::string>& befehl, int aus, int fehl,
              const plattform::DateiSperre* sperre) {
  std::vector<char*> argv = argv_fuer(befehl);
  StartVorgaben vorgaben(aus, fehl);
  pid_t pid = -1;
  int fehler_nr = 0;
  auto mit_sperre = [&](int sperre_fd) { fehler_nr = vorgaben.spawnen(argv, sperre_fd, pid); };
  if (sperre)
    sperre->an_kind_weitergeben(mit_sperre);
  else
    mit_sperre(-1);
  if (fehler_nr != 0) throw StartFehler("cannot start '" + befehl.front() + "': " + fehlertext(fehler_nr));
  return pid;
}

}  // namespace

struct Kindprozess::Plattform {
  pid_t pid = -1;
  int pidfd = -1;
  int leitung[2] = {-1, -1};  // the read ends: standard output, standard error
  int weck[2] = {-1, -1};     // a byte in weck[1] wakes the companion
  std::atomic<bool> schliessen_bitte{false};
  std::thread begleiter;
  // Set when the object has gone before its child ended: from then on the companion touches
  // nothing of it, and reaps the child and frees this record itself. Under `verlassen_mutex`
  // with the companion's report of the end.
  std::mutex verlassen_mutex;
  std::atomic<bool> verlassen{false};

  ~Plattform() {
    for (int& fd : leitung) schliessen(fd);
    for (int& fd : weck) schliessen(fd);
    schliessen(pidfd);
  }

  void wecken() {
    char c = 1;
    ssize_t r;
    do r = ::write(weck[1], &c, 1);
    while (r < 0 && errno == EINTR);  // a full pipe is a pending wake-up already
  }

  bool senden(int signal) {
    bool gruppe = ::kill(-pid, signal) == 0;
    bool kind = pidfd_signal(pidfd, signal);
    return gruppe || kind;
  }

  // Reads pipe `kanal`: once, or (`leeren`) until nothing more is there. At its end (or when it
  // fails) the pipe is closed and its last line handed out.
  void lesen(Kindprozess& k, int kanal, bool leeren) {
    int& fd = leitung[kanal];
    char puffer[65536];
    for (int runde = 0; fd >= 0 && runde < (leeren ? LEEREN_HOECHSTENS : 1);) {
      ssize_t n = ::read(fd, puffer, sizeof puffer);
      if (n > 0) {
        k.stueck(kanal, std::string_view(puffer, static_cast<std::size_t>(n)));
        ++runde;
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && errno == EAGAIN) {
        return;
      } else {
        schliessen(fd);
        k.kanal_ende(kanal);
      }
    }
  }

  void zumachen(Kindprozess& k, int kanal) {
    if (leitung[kanal] < 0) return;
    lesen(k, kanal, true);
    if (leitung[kanal] < 0) return;
    schliessen(leitung[kanal]);
    k.kanal_ende(kanal);
  }

  // Takes over the started child `kind_pid`: its pidfd, the read ends of its pipes (made
  // non-blocking) and the wake-up pipe, and starts the companion. When that fails, the child's
  // group is killed and the child reaped, and StartFehler says why.
  void uebernehmen(Kindprozess& k, pid_t kind_pid, const std::string& programm, Rohr& aus, Rohr& fehl,
                   Rohr& weck_rohr) {
    auto aufgeben = [&](int e) {
      ::kill(-kind_pid, SIGKILL);
      int s;
      ::waitpid(kind_pid, &s, 0);
      throw StartFehler("cannot watch '" + programm + "': " + fehlertext(e));
    };
    pidfd = pidfd_oeffnen(kind_pid);
    if (pidfd < 0) aufgeben(errno);
    leitung[0] = std::exchange(aus.lesen, -1);
    leitung[1] = std::exchange(fehl.lesen, -1);
    for (int fd : leitung) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    weck[0] = std::exchange(weck_rohr.lesen, -1);
    weck[1] = std::exchange(weck_rohr.schreiben, -1);
    try {
      begleiter_starten(k);
    } catch (const std::system_error& e) {
      aufgeben(e.code().value());
    }
    pid = kind_pid;
  }

  void begleiter_starten(Kindprozess& k) {
    begleiter = std::thread([&k, this] {
      begleiten(k);
      // Left behind by its object: the child has ended now; reap it and free the record.
      if (verlassen.load()) {
        siginfo_t info;
        int r;
        do r = ::waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED);
        while (r < 0 && errno == EINTR);
        delete this;
      }
    });
  }

  // The companion: until the child has ended and both pipes are done.
  void begleiten(Kindprozess& k) {
    bool kind_aus = false;
    bool leitungen_aus = false;
    while (true) {
      if (schliessen_bitte.load()) {
        zumachen(k, 0);
        zumachen(k, 1);
      }
      if (!leitungen_aus && leitung[0] < 0 && leitung[1] < 0) {
        leitungen_aus = true;
        k.leitungen_fertig_.setzen();
      }
      if (kind_aus && leitungen_aus) return;

      pollfd fds[4];
      int n = 0, pos_leitung[2] = {-1, -1}, pos_kind = -1;
      for (int kanal = 0; kanal < 2; ++kanal)
        if (leitung[kanal] >= 0) {
          pos_leitung[kanal] = n;
          fds[n++] = {leitung[kanal], POLLIN, 0};
        }
      if (!kind_aus) {
        pos_kind = n;
        fds[n++] = {pidfd, POLLIN, 0};
      }
      const int pos_weck = n;
      fds[n++] = {weck[0], POLLIN, 0};
      if (::poll(fds, static_cast<nfds_t>(n), -1) < 0) continue;  // EINTR

      for (int kanal = 0; kanal < 2; ++kanal)
        if (pos_leitung[kanal] >= 0 && fds[pos_leitung[kanal]].revents != 0) lesen(k, kanal, false);
      if (fds[pos_weck].revents != 0) {
        char puffer[64];
        while (::read(weck[0], puffer, sizeof puffer) > 0) {
        }
      }
      if (pos_kind >= 0 && fds[pos_kind].revents != 0) {
        siginfo_t info;
        std::memset(&info, 0, sizeof info);
        int r;
        do r = ::waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED | WNOWAIT | WNOHANG);
        while (r < 0 && errno == EINTR);
        if (r < 0) {  // cannot happen to an unreaped child; do not spin on it
          kind_aus = true;
          std::lock_guard lock(verlassen_mutex);
          if (verlassen.load()) continue;
          k.status_.store(-1);
          k.beendet_.setzen();
          k.ende_oder_beenden_.setzen();
        } else if (info.si_pid != 0) {
          // The child's descriptors closed before its end was visible: what it wrote is in the
          // pipes now, and a pipe nobody else holds is at its end.
          kind_aus = true;
          std::lock_guard lock(verlassen_mutex);
          if (verlassen.load()) continue;  // the pipes are closed already
          lesen(k, 0, true);
          lesen(k, 1, true);
          if (leitung[0] < 0 && leitung[1] < 0) {
            leitungen_aus = true;
            k.leitungen_fertig_.setzen();
          }
          k.status_.store(status_aus(info));
          k.beendet_.setzen();
          k.ende_oder_beenden_.setzen();
        }
      }
    }
  }
};

Kindprozess::Kindprozess(Zeilenziel ausgabe, Zeilenziel fehler) : p_(std::make_unique<Plattform>()) {
  kanaele_[0].ziel = std::move(ausgabe);
  kanaele_[1].ziel = std::move(fehler);
}

std::shared_ptr<Kindprozess> Kindprozess::starten(const std::vector<std::string>& befehl, Zeilenziel ausgabe,
                                                  Zeilenziel fehler, const plattform::DateiSperre* sperre) {
  if (befehl.empty() || befehl.front().empty()) throw StartFehler("cannot start a child: empty command");
  std::shared_ptr<Kindprozess> kind(new Kindprozess(std::move(ausgabe), std::move(fehler)));
  Rohr aus, fehl, weck;
  aus.anlegen(befehl.front());
  fehl.anlegen(befehl.front());
  weck.anlegen(befehl.front(), O_CLOEXEC | O_NONBLOCK);
  const pid_t pid = spawnen(befehl, aus.schreiben, fehl.schreiben, sperre);
  kind->p_->uebernehmen(*kind, pid, befehl.front(), aus, fehl, weck);
  return kind;  // the write ends close with `aus` and `fehl`
}

Kindprozess::~Kindprozess() {
  if (p_->pid > 0) {
    // The whole group, also when the child has ended: once it is reaped, nothing that it left
    // behind in its group can be reached safely any more.
    p_->senden(SIGKILL);
  }
  if (p_->begleiter.joinable()) {
    p_->schliessen_bitte.store(true);
    p_->wecken();
    leitungen_fertig_.warten();  // the companion closes both pipes at once
    if (!echte_uhr().warten(beendet_, BEENDEN_FRIST)) {
      std::unique_lock lock(p_->verlassen_mutex);
      if (!beendet_.gesetzt()) {
        // Stuck in the kernel: the companion reaps it when it ends at last, and frees the record.
        // It learns that only under this lock, after the thread has been let go: from the
        // unlock on, this object touches the record no more.
        p_->begleiter.detach();
        Plattform* verlassen = p_.release();
        verlassen->verlassen.store(true);
        lock.unlock();
        return;
      }
    }
    p_->begleiter.join();  // returns at once: the child has ended
  }
  if (p_->pid > 0) {
    siginfo_t info;
    int r;
    do r = ::waitid(P_PIDFD, static_cast<id_t>(p_->pidfd), &info, WEXITED);  // reap
    while (r < 0 && errno == EINTR);
  }
}

int Kindprozess::pid() const { return p_->pid; }

void Kindprozess::leitungen_schliessen() {
  if (leitungen_fertig_.gesetzt()) return;
  p_->schliessen_bitte.store(true);
  p_->wecken();
  leitungen_fertig_.warten();
}

bool Kindprozess::anhalten() {
  if (!laeuft() || !p_->senden(SIGSTOP)) return false;
  angehalten_.store(true);
  return true;
}

bool Kindprozess::fortsetzen() {
  if (!laeuft() || !p_->senden(SIGCONT)) return false;
  angehalten_.store(false);
  return true;
}

bool Kindprozess::beenden() {
  const bool erreicht = p_->senden(SIGKILL);
  ende_oder_beenden_.setzen();
  return erreicht;
}

bool Kindprozess::zum_ende_bitten() { return laeuft() && pidfd_signal(p_->pidfd, SIGTERM); }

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
