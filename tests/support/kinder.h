// Children for tests: the test child program and what the kernel says about a child's state.
#pragma once

#include <string>
#include <vector>

namespace zivi::test {

// The path of the test child program (see tests/standins/testkind).
std::string testkind();

// The test child with the given actions as its arguments.
std::vector<std::string> testkind_befehl(std::vector<std::string> aktionen);

// Waits until the child `pid` of this process has been stopped by a signal, or has been
// continued after a stop. Both block in the kernel (no polling) and leave the child's state
// to be waited for again. False when the wait failed (not a child of this process).
bool warten_bis_angehalten(int pid);
bool warten_bis_fortgesetzt(int pid);

// How many processes of process group `gruppe` still live (ended ones that nobody has reaped
// yet do not count): read from /proc.
int lebende_in_gruppe(int gruppe);

// A descriptor of this process without the close-on-exec flag, as some libraries leave theirs
// (the standard streams' files among them): a child inherits it unless its start closes it.
// Numbered 200 or above, out of the way of what a child opens itself; closed with the object.
class ErbbaresHandle {
 public:
  ErbbaresHandle();
  ~ErbbaresHandle();
  ErbbaresHandle(const ErbbaresHandle&) = delete;
  ErbbaresHandle& operator=(const ErbbaresHandle&) = delete;
  int nummer() const { return nummer_; }

 private:
  int nummer_ = -1;
};

}  // namespace zivi::test
