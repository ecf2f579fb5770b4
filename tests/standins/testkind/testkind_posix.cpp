// A child for the tests of the child-process layer. It carries out the actions given as its
// arguments, in order (or, when ZIVI_TESTKIND is set, the actions listed there, separated by
// "|", and its arguments are ignored):
//   out=TEXT, err=TEXT    write TEXT to standard output / error (\n \r \t \\ \xHH escapes)
//   args                  write each argument after "--" (all of them when the actions come
//                         from ZIVI_TESTKIND) on a line of its own to standard output
//   errzeilen=N           N lines "fehler 1" ... "fehler N" to standard error
//   flut=M                M MiB to each of standard output and standard error, alternating
//   fortschritt=N:US      N lines "out_time_us=k*US" (k = 1..N), then "progress=end"
//   schritte=ORDNER       for k = 1, 2, ...: wait until ORDNER/k exists, then write
//                         "out_time_us=k000000"; stops when ORDNER/ende exists
//   schlafen=MS           sleep
//   haengen               wait forever
//   halter[=LISTE]        leave a helper behind that keeps pipes open. LISTE, separated by
//                         ",": aus (standard output), err (standard error), fremd (the helper
//                         leaves the process group: a session of its own), a number (its life
//                         in seconds, 600 by default). Without a list: standard error only
//   melden=FIFO           write one byte to the named pipe FIFO and keep it open for as long
//                         as this process and the helpers it starts afterwards live: the test
//                         learns that the actions before have been done, and, at the pipe's
//                         end, that all of them are gone
//   gruppe_verlassen      move into the process group of the parent (out of the own one)
//   eingabe               write "leer" when standard input is at its end at once, else "offen"
//   offen=FD              write "offen" or "zu" to standard output: whether descriptor FD is open
//   signal=N              raise signal N
//   exit=N                end with status N (the default at the end is 0)
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void schreiben(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n <= 0) std::_Exit(99);
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string entschluesseln(std::string_view s) {
  std::string aus;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      aus += s[i];
      continue;
    }
    char c = s[++i];
    if (c == 'n') {
      aus += '\n';
    } else if (c == 'r') {
      aus += '\r';
    } else if (c == 't') {
      aus += '\t';
    } else if (c == 'x' && i + 2 < s.size()) {
      aus += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      aus += c;
    }
  }
  return aus;
}

bool existiert(const std::string& pfad) {
  struct stat st;
  return ::stat(pfad.c_str(), &st) == 0;
}

void ms_schlafen(long ms) { ::usleep(static_cast<useconds_t>(ms * 1000)); }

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
    schreiben(1, aus_block);
    schreiben(2, err_block);
  }
}

void ausfuehren(const std::string& aktion, int erstes, int argc, char** argv) {
  auto gleich = aktion.find('=');
  std::string name = aktion.substr(0, gleich);
  std::string wert = gleich == std::string::npos ? "" : aktion.substr(gleich + 1);
  if (name == "out") {
    schreiben(1, entschluesseln(wert));
  } else if (name == "err") {
    schreiben(2, entschluesseln(wert));
  } else if (name == "args") {
    for (int i = erstes; i < argc; ++i) schreiben(1, std::string(argv[i]) + "\n");
  } else if (name == "errzeilen") {
    for (long i = 1; i <= std::stol(wert); ++i) schreiben(2, "fehler " + std::to_string(i) + "\n");
  } else if (name == "flut") {
    flut(std::stol(wert));
  } else if (name == "fortschritt") {
    long n = std::stol(wert.substr(0, wert.find(':')));
    long us = std::stol(wert.substr(wert.find(':') + 1));
    for (long k = 1; k <= n; ++k)
      schreiben(1, "out_time_us=" + std::to_string(k * us) + "\nprogress=continue\n");
    schreiben(1, "progress=end\n");
  } else if (name == "schritte") {
    for (long k = 1;; ++k) {
      while (!existiert(wert + "/" + std::to_string(k))) {
        if (existiert(wert + "/ende")) return;
        ms_schlafen(1);
      }
      schreiben(1, "out_time_us=" + std::to_string(k) + "000000\n");
    }
  } else if (name == "schlafen") {
    ms_schlafen(std::stol(wert));
  } else if (name == "haengen") {
    while (true) ::pause();
  } else if (name == "halter") {
    bool aus = false, err = wert.empty(), fremd = false;
    unsigned leben = 600;
    for (std::size_t a = 0; a < wert.size();) {
      std::size_t e = wert.find(',', a);
      if (e == std::string::npos) e = wert.size();
      std::string teil = wert.substr(a, e - a);
      if (teil == "aus") {
        aus = true;
      } else if (teil == "err") {
        err = true;
      } else if (teil == "fremd") {
        fremd = true;
      } else {
        leben = static_cast<unsigned>(std::stoul(teil));
      }
      a = e + 1;
    }
    // The next action waits until the helper is set up (out of the group, when asked).
    int bereit[2];
    if (::pipe(bereit) != 0) std::_Exit(95);
    pid_t pid = ::fork();
    if (pid == 0) {
      if (fremd) ::setsid();
      // What the helper does not hold closes with the child.
      int null = ::open("/dev/null", O_WRONLY);
      if (!aus) ::dup2(null, 1);
      if (!err) ::dup2(null, 2);
      ::close(bereit[0]);
      ::close(bereit[1]);
      ::sleep(leben);
      std::_Exit(0);
    }
    ::close(bereit[1]);
    char c;
    while (::read(bereit[0], &c, 1) < 0 && errno == EINTR) {
    }
    ::close(bereit[0]);
  } else if (name == "melden") {
    int fd = ::open(wert.c_str(), O_WRONLY);
    if (fd < 0) std::_Exit(97);
    schreiben(fd, "x");
  } else if (name == "gruppe_verlassen") {
    if (::setpgid(0, ::getpgid(::getppid())) != 0) std::_Exit(96);
  } else if (name == "eingabe") {
    pollfd p = {0, POLLIN, 0};
    char c;
    bool leer = ::poll(&p, 1, 0) == 1 && ::read(0, &c, 1) == 0;
    schreiben(1, leer ? "leer\n" : "offen\n");
  } else if (name == "offen") {
    schreiben(1, ::fcntl(std::stoi(wert), F_GETFD) != -1 ? "offen\n" : "zu\n");
  } else if (name == "signal") {
    ::raise(std::stoi(wert));
  } else if (name == "exit") {
    std::exit(std::stoi(wert));
  } else {
    schreiben(2, "testkind: unknown action " + aktion + "\n");
    std::exit(98);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> aktionen;
  int erstes = 1;  // the first argument that `args` writes
  if (const char* umgebung = std::getenv("ZIVI_TESTKIND")) {
    std::string_view rest = umgebung;
    while (!rest.empty()) {
      auto trenner = rest.find('|');
      aktionen.emplace_back(rest.substr(0, trenner));
      if (trenner == std::string_view::npos) break;
      rest.remove_prefix(trenner + 1);
    }
    erstes = 1;
  } else {
    for (; erstes < argc && std::string_view(argv[erstes]) != "--"; ++erstes)
      aktionen.emplace_back(argv[erstes]);
    ++erstes;
  }
  for (const auto& a : aktionen) ausfuehren(a, erstes, argc, argv);
  return 0;
}
