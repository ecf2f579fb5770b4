#include "jobs/encoder_argumente.h"

namespace zivi {

std::vector<std::string> encoder_argumente(const std::string& encoder, int cq) {
  return {"-c:v",         encoder,   "-preset",       "p7",  "-tune",        "hq",
          "-multipass",   "fullres", "-rc",           "vbr", "-cq",          std::to_string(cq),
          "-b:v",         "0",       "-spatial-aq",   "1",   "-temporal-aq", "1",
          "-aq-strength", "12",      "-rc-lookahead", "32"};
}

bool ist_hevc(const std::string& encoder) { return encoder == "hevc_nvenc"; }

}  // namespace zivi
