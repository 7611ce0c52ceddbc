/*
 * Writes bytes under a name that must be new, and separately gives a finished file its final name.
 * Both steps let the kernel refuse a taken name rather than looking first, which would leave a gap
 * for another process. A taken name comes back as false; other failures throw with the errno
 * value.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include "platform/file_publish.h"

namespace qmrk::platform {
namespace {

[[noreturn]] void fail(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

}  // namespace

bool write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    fail(errno, "cannot create " + path.string());
  }
  // errno is saved first, since close and unlink may overwrite it.
  const auto give_up = [&](const std::string& what) {
    const int error = errno;
    ::close(fd);
    ::unlink(path.c_str());
    fail(error, what + " " + path.string());
  };
  std::size_t written = 0;
  // write may take fewer bytes than asked, so each round resumes after those already written;
  // EINTR means nothing was written, so the same range is tried again.
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      give_up("cannot write");
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) give_up("cannot flush");
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(path.c_str());
    fail(error, "cannot close " + path.string());
  }
  return true;
}

bool publish_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
#if defined(__linux__)
  // One atomic step where the file system offers it; some (and older kernels) do not.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  // These codes lead on to the hard link below; others, such as ENOENT for a missing source, are
  // final.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EPERM) {
    fail(errno, "cannot rename " + from.string() + " to " + to.string());
  }
#endif
  // A hard link fails when the name is taken and never replaces; the temporary name goes after.
  if (::link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) return false;
    fail(errno, "cannot link " + from.string() + " to " + to.string());
  }
  ::unlink(from.c_str());
  return true;
}

}  // namespace qmrk::platform
