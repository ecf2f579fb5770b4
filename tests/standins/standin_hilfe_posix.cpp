#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "standin_hilfe.h"

namespace zivi::standin {

namespace fs = std::filesystem;

std::optional<std::string> umgebung(const char* name) {
  const char* wert = std::getenv(name);
  if (!wert) return std::nullopt;
  return std::string(wert);
}

// strtol must consume the whole text: "12" gives 12, while "12x" or "" gives `standard`.
long umgebung_zahl(const char* name, long standard) {
  auto wert = umgebung(name);
  if (!wert || wert->empty()) return standard;
  char* ende = nullptr;
  long zahl = std::strtol(wert->c_str(), &ende, 10);
  return *ende == '\0' ? zahl : standard;
}

std::string eigener_ordner() {
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec).parent_path().string();
}

std::optional<std::string> echtes_ffmpeg() {
  if (auto p = umgebung("ZIVI_ECHTES_FFMPEG"); p && !p->empty()) return p;
  auto pfad = umgebung("PATH");
  if (!pfad) return std::nullopt;
  std::error_code ec;
  const fs::path selbst = fs::weakly_canonical(eigener_ordner(), ec);
  std::size_t start = 0;
  // Empty segments, such as in "/a::/b" or from a trailing ":", are passed over; the loop ends
  // through the break once no ':' is left.
  while (start <= pfad->size()) {
    std::size_t ende = pfad->find(':', start);
    std::string ordner = pfad->substr(start, ende == std::string::npos ? std::string::npos : ende - start);
    if (!ordner.empty() && fs::weakly_canonical(ordner, ec) != selbst) {
      fs::path kandidat = fs::path(ordner) / "ffmpeg";
      if (fs::is_regular_file(kandidat, ec) && ::access(kandidat.c_str(), X_OK) == 0)
        return kandidat.string();
    }
    if (ende == std::string::npos) break;
    start = ende + 1;
  }
  return std::nullopt;
}

void aufruf_protokollieren(const std::string& werkzeug, int argc, char** argv) {
  auto datei = umgebung("ZIVI_STANDIN_PROTOKOLL");
  if (!datei || datei->empty()) return;
  std::string zeile = werkzeug;
  for (int i = 1; i < argc; ++i) zeile += std::string(" ") + argv[i];
  std::ofstream(*datei, std::ios::app) << zeile << "\n";
}

// rfind(…, 0) == 0 is a prefix test; the trailing blank keeps "ffmpeg" from matching a tool like
// "ffmpeg2", and a call logged without arguments (the bare name) is not counted.
long aufrufe_gezaehlt(const std::string& werkzeug) {
  auto datei = umgebung("ZIVI_STANDIN_PROTOKOLL");
  if (!datei || datei->empty()) return 0;
  std::ifstream ein(*datei);
  long n = 0;
  for (std::string zeile; std::getline(ein, zeile);)
    if (zeile.rfind(werkzeug + " ", 0) == 0) ++n;
  return n;
}

namespace {
// What zeit_start keeps so that zeit_ende can write to the same file with the same tool, kind and
// place.
struct Lauf {
  std::string datei, werkzeug, art, ort;
};
std::optional<Lauf> lauf_;

std::string monoton_ns() {
  return std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count());
}
}  // namespace

// A file that cannot be opened drops the line silently; only EINTR leads to a retry, never a short
// write.
void zeile_anhaengen(const std::string& datei, const std::string& zeile) {
  int fd = ::open(datei.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // One write: with O_APPEND the line lands whole even when other tools append at the same time.
  const std::string text = zeile + "\n";
  ssize_t n;
  do n = ::write(fd, text.data(), text.size());
  while (n < 0 && errno == EINTR);
  ::close(fd);
}

bool zeiten_aufzeichnen() {
  auto datei = umgebung("ZIVI_STANDIN_ZEITEN");
  return datei && !datei->empty();
}

void zeit_start(const std::string& werkzeug, const std::string& art, const std::string& ort) {
  if (!zeiten_aufzeichnen()) return;
  lauf_ = Lauf{*umgebung("ZIVI_STANDIN_ZEITEN"), werkzeug, art, ort};
  zeile_anhaengen(lauf_->datei, "start " + werkzeug + " " + std::to_string(::getpid()) + " " + monoton_ns() +
                                    " " + art + " " + ort);
}

int zeit_ende(int status) {
  if (lauf_)
    zeile_anhaengen(lauf_->datei, "ende " + lauf_->werkzeug + " " + std::to_string(::getpid()) + " " +
                                      monoton_ns() + " " + std::to_string(status) + " " + lauf_->art + " " +
                                      lauf_->ort);
  return status;
}

// Examples: "/x/y/bild.png" gives "y/bild.png", "a/b/" gives "a/b", "bild.png" and "/bild.png"
// give "bild.png", "" gives "-".
std::string ort_aus(const std::string& pfad) {
  fs::path p(pfad);
  while (p.has_relative_path() && p.filename().empty()) p = p.parent_path();  // "a/b/" is "a/b"
  if (p.empty()) return "-";
  if (!p.has_parent_path() || p.parent_path().filename().empty()) return p.filename().generic_string();
  return (p.parent_path().filename() / p.filename()).generic_string();
}

// A folder that cannot be opened counts as 0; symlinked folders are not followed, so links cannot
// make the recursion loop.
long bilder_zaehlen(const std::string& ordner) {
  long n = 0;
  std::error_code ec;
  for (fs::directory_iterator it(ordner, ec), ende; !ec && it != ende; it.increment(ec)) {
    // The type comes from the listing itself: a file gone since then is still counted once,
    // as it was there a moment ago.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      n += bilder_zaehlen(it->path().string());
    else if (it->path().extension() == ".png")
      ++n;
    // Without clearing, an error from is_directory would end the loop through its !ec test.
    ec.clear();
  }
  return n;
}

void aufrufer_toeten() { ::kill(::getppid(), SIGKILL); }

namespace {
std::vector<char*> argv_aus(const std::vector<std::string>& befehl) {
  std::vector<char*> argv;
  for (const auto& a : befehl) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}
}  // namespace

// execv does no PATH search, so befehl[0] must be a path; it returns only on failure.
void ersetzen_durch(const std::vector<std::string>& befehl) {
  auto argv = argv_aus(befehl);
  ::execv(argv[0], argv.data());
  schreiben(2, "stand-in: cannot run " + befehl[0] + "\n");
  std::_Exit(127);
}

// 127 stands for a failed pipe, fork or exec alike; callers cannot tell these apart.
int ausfuehren(const std::vector<std::string>& befehl,
               const std::function<bool(const std::string&)>& je_zeile) {
  int rohr[2] = {-1, -1};
  if (je_zeile && ::pipe(rohr) != 0) return 127;
  auto argv = argv_aus(befehl);
  pid_t pid = ::fork();
  if (pid < 0) return 127;
  if (pid == 0) {
    if (je_zeile) {
      ::dup2(rohr[1], 1);
      ::close(rohr[0]);
      ::close(rohr[1]);
    }
    ::execv(argv[0], argv.data());
    std::_Exit(127);
  }
  int ergebnis = 0;
  if (je_zeile) {
    ::close(rohr[1]);
    std::string rest;
    char puffer[4096];
    bool weiter = true;
    while (weiter) {
      ssize_t n = ::read(rohr[0], puffer, sizeof puffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      rest.append(puffer, static_cast<std::size_t>(n));
      std::size_t pos;
      // Output "a\nb" passes "a\n" here and, after the end of input, "b" without a line end at the
      // check below.
      while (weiter && (pos = rest.find('\n')) != std::string::npos) {
        weiter = je_zeile(rest.substr(0, pos + 1));
        rest.erase(0, pos + 1);
      }
    }
    if (weiter && !rest.empty()) weiter = je_zeile(rest);
    // The child is still reaped by waitpid below, so none is left as a zombie.
    if (!weiter) {
      ::kill(pid, SIGKILL);
      ergebnis = -1;
    }
    ::close(rohr[0]);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (ergebnis == -1) return -1;
  // A child ended by SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void schreiben(int fd, const std::string& text) {
  std::size_t weg = 0;
  while (weg < text.size()) {
    ssize_t n = ::write(fd, text.data() + weg, text.size() - weg);
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0, or fails with anything but EINTR, drops the rest of the text.
    if (n <= 0) return;
    weg += static_cast<std::size_t>(n);
  }
}

void schlafen_ms(long ms) { ::usleep(static_cast<useconds_t>(ms) * 1000); }

void melden() {
  if (auto fifo = umgebung("ZIVI_STANDIN_MELDEN")) {
    // Opening a FIFO for writing blocks until the test opens it for reading.
    int fd = ::open(fifo->c_str(), O_WRONLY);
    // Kept open for as long as this process lives: the pipe's end tells the test that it is gone.
    if (fd >= 0) schreiben(fd, "x\n");
  }
}

void ewig_warten() {
  melden();
  while (true) ::pause();
}

// With plaetze 2 the places are platz_0 and platz_1; each round tries them in order, then waits 5
// ms before trying again.
void platz_nehmen(const std::string& ordner, long plaetze) {
  std::error_code ec;
  std::filesystem::create_directories(ordner, ec);
  for (;;) {
    for (long k = 0; k < plaetze; ++k) {
      const std::string datei = ordner + "/platz_" + std::to_string(k);
      // O_CLOEXEC keeps the descriptor, and so the lock, from reaching programs this process later
      // execs, such as FFmpeg.
      const int fd = ::open(datei.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (fd < 0) continue;
      // Held by the open descriptor until the process ends.
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return;
      ::close(fd);
    }
    schlafen_ms(5);
  }
}

}  // namespace zivi::standin
