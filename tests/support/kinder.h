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

}  // namespace zivi::test
