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
//   halter                leave a helper behind that keeps standard error open for 10 minutes
//   offen=FD              write "offen" or "zu" to standard output: whether descriptor FD is open
//   signal=N              raise signal N
//   exit=N                end with status N (the default at the end is 0)
#include <fcntl.h>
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
    pid_t pid = ::fork();
    if (pid == 0) {
      // Standard output closes with the child; standard error stays open here.
      FILE* null = std::fopen("/dev/null", "w");
      if (null) ::dup2(fileno(null), 1);
      ::sleep(600);
      std::_Exit(0);
    }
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
