// The three passes over a downloaded release archive, as the installation runs them: digest,
// member test, extraction. For scripts/bench-realesrgan.sh, which times it against sha256sum,
// unzip -t and unzip.
//   bench_realesrgan ARCHIVE SHA256 TARGET_FOLDER
// Exit status 0 when all three passed.
#include <cstdio>

#include "provisioning/realesrgan_setup.h"

int main(int argc, char** argv) {
  namespace rs = zivi::realesrgan_setup;
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_realesrgan ARCHIVE SHA256 TARGET_FOLDER\n");
    return 2;
  }
  rs::Rahmen rahmen;
  rahmen.einstellungen.release_sha256 = argv[2];
  try {
    rs::_verify_sha256(argv[1], rahmen);
    rs::_verify_zip(argv[1], rahmen);
    rs::_safe_extract(argv[1], argv[3], rahmen);
  } catch (const rs::RealesrganSetupError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
