#include <errno.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "kinder.h"

namespace zivi::test {

std::string testkind() { return std::string(ZIVI_STANDIN_BIN) + "/testkind"; }

std::vector<std::string> testkind_befehl(std::vector<std::string> aktionen) {
  aktionen.insert(aktionen.begin(), testkind());
  return aktionen;
}

namespace {
bool warten_auf(int pid, int art) {
  siginfo_t info;
  std::memset(&info, 0, sizeof info);
  int r;
  do r = ::waitid(P_PID, static_cast<id_t>(pid), &info, art | WNOWAIT);
  while (r < 0 && errno == EINTR);
  return r == 0 && info.si_pid == pid;
}
}  // namespace

bool warten_bis_angehalten(int pid) { return warten_auf(pid, WSTOPPED); }

bool warten_bis_fortgesetzt(int pid) { return warten_auf(pid, WCONTINUED); }

ErbbaresHandle::ErbbaresHandle() {
  int fd = ::open("/dev/null", O_RDONLY);
  if (fd < 0) return;
  nummer_ = ::fcntl(fd, F_DUPFD, 200);  // F_DUPFD leaves close-on-exec off
  ::close(fd);
}

ErbbaresHandle::~ErbbaresHandle() {
  if (nummer_ >= 0) ::close(nummer_);
}

int lebende_in_gruppe(int gruppe) {
  int n = 0;
  std::error_code ec;
  for (const auto& eintrag : std::filesystem::directory_iterator("/proc", ec)) {
    std::ifstream datei(eintrag.path() / "stat");
    std::string zeile;
    if (!std::getline(datei, zeile)) continue;
    // pid (name) state ppid pgrp ...: the name may hold blanks and parentheses.
    const auto ende = zeile.rfind(')');
    if (ende == std::string::npos) continue;
    std::istringstream rest(zeile.substr(ende + 1));
    char zustand = 0;
    int eltern = 0, pgrp = 0;
    rest >> zustand >> eltern >> pgrp;
    if (pgrp == gruppe && zustand != 'Z' && zustand != 'X') ++n;
  }
  return n;
}

}  // namespace zivi::test
