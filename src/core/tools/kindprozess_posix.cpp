// Child processes on Unix: forked into a process group of the child's own, a pidfd for the end
// and for signals to the child itself, signals to the group, and a companion thread per child
// that polls both pipes, the pidfd and a wake-up pipe.
//
// Every child gets the parent-death signal SIGKILL before its program runs, so that it ends
// with this process however that ends (a SIGKILL, the OOM killer): a tool left running would
// hold its GPU and the lock of its folder. The kernel sends that signal when the *thread* that
// forked the child ends, so every child is forked by one thread that lives as long as the
// process (see im_startfaden).
//
// The child is not reaped before its Kindprozess object goes. While it is unreaped (running
// or a zombie) its process id cannot be given to another process, and neither can the group
// id, which equals it; a signal to the group therefore always reaches this child's group.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "tools/kindprozess.h"

#include "basis/plattform.h"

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

// Runs `schritt` on the thread that starts every child, and returns when it has run. That
// thread is started with the first child, never ends and takes no signals (a child inherits its
// blocked signals and unblocks them just before its program runs).
void im_startfaden(const std::function<void()>& schritt) {
  struct Faden {
    std::mutex reihe;  // one start at a time
    std::mutex mutex;
    std::condition_variable wechsel;
    const std::function<void()>* offen = nullptr;
  };
  // Never destroyed: the thread uses it until the process ends.
  static Faden* const faden = [] {
    auto* f = new Faden;
    std::thread([f] {
      sigset_t alle;
      sigfillset(&alle);
      ::pthread_sigmask(SIG_SETMASK, &alle, nullptr);
      std::unique_lock lock(f->mutex);
      for (;;) {
        f->wechsel.wait(lock, [f] { return f->offen != nullptr; });
        (*f->offen)();
        f->offen = nullptr;
        f->wechsel.notify_all();
      }
    }).detach();
    return f;
  }();
  std::lock_guard reihe(faden->reihe);
  std::unique_lock lock(faden->mutex);
  faden->offen = &schritt;
  faden->wechsel.notify_all();
  faden->wechsel.wait(lock, [] { return faden->offen == nullptr; });
}

// What a forked child does before its program runs. Only async-signal-safe calls: the other
// threads of this process may have held any lock at the fork.
struct KindStart {
  const char* programm;
  char* const* argv;
  int ausgabe, fehler, sperre, meldung;  // sperre: -1 for none; meldung: errno goes there
  pid_t eltern;

  [[noreturn]] void ausfuehren() const {
    auto scheitern = [this](int nr) {
      ssize_t r;
      do r = ::write(meldung, &nr, sizeof nr);
      while (r < 0 && errno == EINTR);
      ::_exit(127);
    };
    // Ends with this process; when that has gone before the signal was set, at once.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) scheitern(errno);
    if (::getppid() != eltern) ::_exit(128 + SIGKILL);
    // A group of its own.
    if (::setpgid(0, 0) != 0) scheitern(errno);
    // Standard input from /dev/null, the pipes as standard output and error, and nothing else:
    // not every library opens its descriptors with close-on-exec, and a child that inherits the
    // write end of another pipe keeps that pipe from ever ending. Only the lock given to the
    // start goes along as descriptor 3.
    const int null = ::open("/dev/null", O_RDONLY);
    if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(ausgabe, 1) < 0 || ::dup2(fehler, 2) < 0) scheitern(errno);
    if (sperre >= 0 && ::dup2(sperre, 3) < 0) scheitern(errno);
    const unsigned erste = sperre >= 0 ? 4 : 3;
    // The report's descriptor (numbered above those, close-on-exec) stays until the program runs.
    ::close_range(erste, static_cast<unsigned>(meldung) - 1, 0);
    ::close_range(static_cast<unsigned>(meldung) + 1, ~0U, 0);
    // Default handling for what this process ignores or handles itself, and no blocked signals.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int signal : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP}) ::sigaction(signal, &standard, nullptr);
    sigset_t leer;
    sigemptyset(&leer);
    ::sigprocmask(SIG_SETMASK, &leer, nullptr);
    ::execvp(programm, argv);
    scheitern(errno);
    ::_exit(127);
  }
};

// Forks and starts `start` (on the start thread); the child's process id, or the error number
// of its failed start (the child reaped then).
std::pair<pid_t, int> kind_erzeugen(KindStart start) {
  int meldung[2];
  if (::pipe2(meldung, O_CLOEXEC) != 0) return {-1, errno};
  // Above the descriptors the child sets up.
  const int hoch = ::fcntl(meldung[1], F_DUPFD_CLOEXEC, 10);
  ::close(meldung[1]);
  if (hoch < 0) {
    const int e = errno;
    ::close(meldung[0]);
    return {-1, e};
  }
  start.meldung = hoch;
  start.eltern = ::getpid();
  pid_t pid = -1;
  int fehler_nr = 0;
  im_startfaden([&] {
    pid = ::fork();
    if (pid == 0) start.ausfuehren();
    if (pid < 0) fehler_nr = errno;
  });
  ::close(hoch);
  if (pid > 0) {
    // Nothing comes when the program runs: the report's descriptor closed with the exec.
    int nr = 0;
    ssize_t n;
    do n = ::read(meldung[0], &nr, sizeof nr);
    while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof nr)) {
      int s;
      while (::waitpid(pid, &s, 0) < 0 && errno == EINTR) {
      }
      pid = -1;
      fehler_nr = nr;
    }
  }
  ::close(meldung[0]);
  return {pid, fehler_nr};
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

// The arguments as execvp takes them: pointers into `befehl`, then a null pointer.
std::vector<char*> argv_fuer(const std::vector<std::string>& befehl) {
  std::vector<char*> argv;
  argv.reserve(befehl.size() + 1);
  for (const auto& a : befehl) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Starts `befehl` with its output and errors into the write ends `aus` and `fehl`, the lock
// `sperre` (if any) passed along; the child's process id, or StartFehler.
pid_t spawnen(const std::vector<std::string>& befehl, int aus, int fehl,
              const plattform::DateiSperre* sperre) {
  std::vector<char*> argv = argv_fuer(befehl);
  pid_t pid = -1;
  int fehler_nr = 0;
  auto mit_sperre = [&](int sperre_fd) {
    std::tie(pid, fehler_nr) =
        kind_erzeugen({befehl.front().c_str(), argv.data(), aus, fehl, sperre_fd, -1, -1});
  };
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
