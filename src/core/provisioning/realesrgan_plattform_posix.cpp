/*
 * POSIX versions of the platform hooks declared in realesrgan_plattform.h, together with this
 * platform's release address, checksum and executable name. Each hook wraps one or two system
 * calls and, on failure, puts the errno text into the caller's `fehler`.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "provisioning/realesrgan_plattform.h"
#include "provisioning/realesrgan_setup.h"

namespace zivi::realesrgan_setup {

const std::string_view STANDARD_RELEASE_URL =
    "https://github.com/xinntao/Real-ESRGAN/releases/download/v0.2.5.0/"
    "realesrgan-ncnn-vulkan-20220424-ubuntu.zip";
const std::string_view STANDARD_RELEASE_SHA256 =
    "e5aa6eb131234b87c0c51f82b89390f5e3e642b7b70f2b9bbe95b6a285a40c96";
const std::string_view EXE_NAME = "realesrgan-ncnn-vulkan";

}  // namespace zivi::realesrgan_setup

namespace zivi::realesrgan_setup::plattform {

namespace fs = std::filesystem;

bool exklusiv_anlegen(const fs::path& pfad, std::string& fehler) {
  // O_CREAT with O_EXCL fails if the name already exists, and O_NOFOLLOW refuses a symlink as the
  // last component. The descriptor is closed at once because only the file's creation matters.
  int fd = ::open(pfad.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    fehler = std::strerror(errno);
    return false;
  }
  ::close(fd);
  return true;
}

bool ausfuehrbar_machen(const fs::path& pfad, std::string& fehler) {
  struct stat st {};
  // Existing permission bits are kept and rwxr-xr-x is added: 0644 becomes 0755, and 0700 also
  // becomes 0755.
  if (::stat(pfad.c_str(), &st) != 0 || ::chmod(pfad.c_str(), (st.st_mode & 07777) | 0755) != 0) {
    fehler = std::strerror(errno);
    return false;
  }
  return true;
}

bool liegt_in(const fs::path& ordner, const fs::path& pfad) {
  const std::string& o = ordner.native();
  const std::string& p = pfad.native();
  if (p == o) return true;
  // This is a byte-wise prefix test that also needs a '/' right after the prefix, so "/a/b"
  // contains "/a/b/c" but not "/a/bc". Letter case counts.
  return p.size() > o.size() && p.compare(0, o.size(), o) == 0 && p[o.size()] == '/';
}

// POSIX file systems take every name as written, so no component is flagged.
bool name_teil_unsicher(std::string_view) { return false; }

std::tm lokale_zeit(std::time_t zeit) {
  std::tm tm{};
  ::localtime_r(&zeit, &tm);
  return tm;
}

}  // namespace zivi::realesrgan_setup::plattform
