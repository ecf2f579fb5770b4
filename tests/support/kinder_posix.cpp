/*
 * Gives tests a Unix view of their child processes: blocking waits for a child's stop or continue
 * that leave that state waitable, data read from /proc/PID/stat and /proc/PID/maps, named pipes,
 * an inheritable descriptor, and a wait for a file lock to come free. Meldung owns a private
 * temporary folder holding a FIFO, which it opens for reading before the child starts. abwarten
 * then reads the child's one report byte. alle_weg reads until end of file, which comes only once
 * every process holding the write end has closed it.
 */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

#include "kinder.h"

namespace zivi::test {

// With SIGKILL being 9, this is 137, the value shells report for a killed child.
const int BEENDET_STATUS = 128 + SIGKILL;

// The & puts sleep in the background, so the shell exits at once while sleep keeps the inherited
// standard output open.
std::vector<std::string> shell_mit_halter() { return {"sh", "-c", "echo ANTWORT; sleep 100 & exit 0"}; }

std::string testkind() { return std::string(ZIVI_STANDIN_BIN) + "/testkind"; }

std::vector<std::string> testkind_befehl(std::vector<std::string> aktionen) {
  aktionen.insert(aktionen.begin(), testkind());
  return aktionen;
}

namespace {
bool warten_auf(int pid, int art) {
  siginfo_t info;
  // The struct is zeroed so that si_pid stays 0, and the check below fails, if waitid returns
  // without filling in a child.
  std::memset(&info, 0, sizeof info);
  int r;
  // WNOWAIT reports the event without consuming it, so a later wait still sees the stop or
  // continue. EINTR restarts the wait.
  do r = ::waitid(P_PID, static_cast<id_t>(pid), &info, art | WNOWAIT);
  while (r < 0 && errno == EINTR);
  return r == 0 && info.si_pid == pid;
}
}  // namespace

bool warten_bis_angehalten(int pid) { return warten_auf(pid, WSTOPPED); }

bool warten_bis_fortgesetzt(int pid) { return warten_auf(pid, WCONTINUED); }

namespace {
// The fields of /proc/PID/stat after the command name (which may hold blanks and parentheses):
// [0] state, [1] parent, [2] process group, ... [11] utime, [12] stime.
std::optional<std::vector<std::string>> stat_felder(const std::string& pid) {
  std::ifstream ein("/proc/" + pid + "/stat");
  std::string zeile;
  if (!std::getline(ein, zeile)) return std::nullopt;
  // The last ')' ends the command name, so a name such as "a) b" cannot shift the fields. For "42
  // (a) b) S 1 42 ...", the rest starts with " S 1 42".
  const auto klammer = zeile.rfind(')');
  if (klammer == std::string::npos) return std::nullopt;
  std::istringstream rest(zeile.substr(klammer + 1));
  std::vector<std::string> felder;
  for (std::string f; rest >> f;) felder.push_back(f);
  // At least thirteen fields are needed so that [12], stime, exists.
  if (felder.size() < 13) return std::nullopt;
  return felder;
}
}  // namespace

std::optional<ProzessZustand> prozess_zustand(int pid) {
  auto f = stat_felder(std::to_string(pid));
  if (!f) return std::nullopt;
  // Adding utime and stime gives the processor time spent in user mode and kernel mode together.
  return ProzessZustand{(*f)[0][0], std::stoll((*f)[11]) + std::stoll((*f)[12])};
}

int lebende_in_gruppe(int gruppe) {
  int n = 0;
  std::error_code ec;
  for (const auto& eintrag : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = eintrag.path().filename().string();
    // Only numeric entries are processes, so names such as self are skipped. A process that ends
    // between listing and reading yields no fields and is skipped as well.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    auto f = stat_felder(name);
    // The group is compared as text, so gruppe 7 matches only the field "7". Zombies, marked 'Z',
    // are not counted.
    if (f && (*f)[2] == std::to_string(gruppe) && (*f)[0] != "Z") ++n;
  }
  return n;
}

std::vector<int> kinder_von(int pid) {
  std::vector<int> kinder;
  std::error_code ec;
  for (const auto& eintrag : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = eintrag.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    auto f = stat_felder(name);
    if (f && (*f)[1] == std::to_string(pid) && (*f)[0] != "Z") kinder.push_back(std::stoi(name));
  }
  return kinder;
}

bool bildet_ab(int pid, const std::string& teil) {
  std::ifstream ein("/proc/" + std::to_string(pid) + "/maps");
  // Any line that contains teil counts, including matches in the address and permission columns.
  for (std::string zeile; std::getline(ein, zeile);)
    if (zeile.find(teil) != std::string::npos) return true;
  return false;
}

bool fifo_anlegen(const std::string& pfad) { return ::mkfifo(pfad.c_str(), 0600) == 0; }

std::string fifo_zeile(const std::string& pfad) {
  std::ifstream ein(pfad);  // opening waits for the writer
  std::string zeile;
  std::getline(ein, zeile);
  return zeile;
}

void fifo_schreiben(const std::string& pfad, const std::string& zeile) {
  // Opening the FIFO for writing blocks until a reader opens it. The temporary stream closes at
  // the end of the statement, which gives the reader end of file after the line.
  std::ofstream(pfad) << zeile << "\n" << std::flush;
}

ErbbaresHandle::ErbbaresHandle() {
  int fd = ::open("/dev/null", O_RDONLY);
  if (fd < 0) return;
  // F_DUPFD returns the lowest free number from 200 up. The original is then closed so only the
  // high copy remains. If /dev/null cannot be opened, nummer_ stays -1.
  nummer_ = ::fcntl(fd, F_DUPFD, 200);  // F_DUPFD leaves close-on-exec off
  ::close(fd);
}

ErbbaresHandle::~ErbbaresHandle() {
  if (nummer_ >= 0) ::close(nummer_);
}

bool sperre_frei_abwarten(const std::filesystem::path& datei, std::chrono::seconds schutz) {
  // A fresh open gives a separate open file description. flock locks belong to that description,
  // so the lock below conflicts with every other holder, including this process's own.
  const int fd = ::open(datei.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The blocking wait on a thread of its own, left behind (with the descriptor) when the guard
  // runs out.
  auto frei = std::make_shared<std::promise<bool>>();
  auto ergebnis = frei->get_future();
  // The lambda holds its own share of the promise, so set_value stays valid after this function
  // has returned on a timeout.
  std::thread([fd, frei] {
    int r;
    do r = ::flock(fd, LOCK_EX);
    while (r != 0 && errno == EINTR);
    ::close(fd);  // frees the lock again
    frei->set_value(r == 0);
  }).detach();
  return ergebnis.wait_for(schutz) == std::future_status::ready && ergebnis.get();
}

Meldung::Meldung() {
  std::string muster = (std::filesystem::temp_directory_path() / "zivi_meldung_XXXXXX").string();
  // mkdtemp creates a uniquely named folder that only this user can access, so the FIFO inside it
  // cannot collide with another test's.
  if (::mkdtemp(muster.data()) == nullptr) return;
  ordner_ = muster;
  pfad_ = ordner_ + "/fifo";
  if (::mkfifo(pfad_.c_str(), 0600) != 0) return;
  // Open before the child: its open for writing then does not block.
  fd_ = ::open(pfad_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

Meldung::~Meldung() {
  // The order is close, then unlink, then rmdir, because rmdir succeeds only once the FIFO is
  // gone.
  if (fd_ >= 0) ::close(fd_);
  if (!pfad_.empty()) ::unlink(pfad_.c_str());
  if (!ordner_.empty()) ::rmdir(ordner_.c_str());
}

namespace {
// Reads one byte: 1, 0 at the end (every writer has gone), -1 when `frist` passed first. Asks
// poll before reading: before the first writer came, a read would report the end as well.
int ein_byte(int fd, std::chrono::steady_clock::time_point frist) {
  while (true) {
    auto rest =
        std::chrono::duration_cast<std::chrono::milliseconds>(frist - std::chrono::steady_clock::now());
    // The remaining time is recomputed on each turn, so interruptions and spurious wakeups do not
    // extend the deadline.
    if (rest.count() < 0) return -1;
    pollfd p = {fd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(rest.count()));
    if (r < 0 && errno == EINTR) continue;
    // A result of 0 from poll means the deadline passed.
    if (r <= 0) return -1;
    char c;
    ssize_t n = ::read(fd, &c, 1);
    // A read of 0 means every writer has closed its end.
    if (n >= 0) return static_cast<int>(n);
    // EAGAIN after a ready poll loops back to poll, and any other error counts as the end.
    if (errno != EAGAIN && errno != EINTR) return 0;
  }
}
}  // namespace

bool Meldung::abwarten(std::chrono::seconds schutz) {
  // A true result is kept, so later calls skip the read. After a timeout, the next call waits
  // again.
  if (!gemeldet_ && fd_ >= 0) gemeldet_ = ein_byte(fd_, std::chrono::steady_clock::now() + schutz) == 1;
  return gemeldet_;
}

bool Meldung::alle_weg(std::chrono::seconds schutz) {
  if (fd_ < 0) return false;
  const auto frist = std::chrono::steady_clock::now() + schutz;
  while (true) {
    // Bytes that arrive after the report, such as those from later melden writers, are read and
    // dropped until end of file or the deadline.
    int n = ein_byte(fd_, frist);
    if (n == 0) return true;
    if (n < 0) return false;
  }
}

}  // namespace zivi::test
