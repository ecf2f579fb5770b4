// The download helper as the window runs it: a program that answers the helper's switch and
// refuses everything else.
#include <string>
#include <vector>

#include "provisioning/realesrgan_helfer.h"

int main(int argc, char** argv) {
  const auto status =
      zivi::realesrgan_setup::helfer_ausfuehren(std::vector<std::string>(argv + 1, argv + argc));
  return status ? *status : 64;
}
