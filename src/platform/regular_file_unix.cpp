/*
 * Reads and copies regular files through descriptors that have been checked after opening. Both
 * public functions start with open_regular, which also hands back the fstat result they take
 * sizes, mode bits and times from. Reading then collects chunks under a byte limit, while copying
 * creates the target exclusively, writes, sets the times, flushes and closes in that order.
 * Descriptor owns the open files, and fail() turns errno values into exceptions that name the
 * path.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "platform/regular_file.h"

namespace qmrk::platform {
namespace {

[[noreturn]] void fail(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a file";
}

// Closes the descriptor on every way out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The source is left at -1, which the destructor skips, so the descriptor is closed once.
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor& operator=(Descriptor&&) = delete;
  int get() const { return fd_; }
  // Closes now, reporting the failure a late write error shows up as.
  int close() {
    const int rc = ::close(fd_);
    // Cleared even when close fails: the number may already belong to another file, and the
    // destructor must not close it again.
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

// Opens for reading without waiting and without taking a terminal as the controlling one,
// then makes sure a regular file is what was opened.
Descriptor open_regular(const std::filesystem::path& path, struct stat& status) {
  // O_NONBLOCK is what lets a FIFO without a writer open at once; it makes no difference to
  // reading a regular file.
  Descriptor in(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (in.get() < 0) fail(errno, "cannot open " + path.string());
  // Asking the descriptor and not the path means the answer holds for the file being read, even if
  // the name is replaced meanwhile.
  if (::fstat(in.get(), &status) != 0) fail(errno, "cannot read " + path.string());
  if (!S_ISREG(status.st_mode)) {
    throw NotARegularFile(path.string() + " is " + kind_of(status.st_mode) +
                          ", not a regular file");
  }
  return in;
}

// One read, repeated when a signal interrupted it.
ssize_t read_some(int fd, char* buffer, std::size_t size) {
  ssize_t n = 0;
  do {
    n = ::read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

}  // namespace

std::string read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
  struct stat status {};
  const Descriptor in = open_regular(path, status);
  const auto too_large = [&] {
    return NotARegularFile(path.string() + " is larger than " + std::to_string(max_bytes) +
                           " bytes");
  };
  // Refuses an oversized file before reading or reserving memory. A file of exactly max_bytes
  // passes.
  if (status.st_size > 0 && static_cast<std::size_t>(status.st_size) > max_bytes) {
    throw too_large();
  }
  std::string bytes;
  // The reported size is only a hint for the allocation. The loop reads to the real end, so a file
  // reporting 0 bytes, as many under /proc do, is still read in full.
  bytes.reserve(static_cast<std::size_t>(status.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = read_some(in.get(), buffer, sizeof buffer);
    if (n < 0) fail(errno, "cannot read " + path.string());
    if (n == 0) break;
    // A file that grows while it is read is held to the same limit.
    if (bytes.size() + static_cast<std::size_t>(n) > max_bytes) throw too_large();
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

bool copy_to_new_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  struct stat status {};
  const Descriptor in = open_regular(from, status);
  // O_EXCL never follows a link at `to` and never opens what is there.
  Descriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        status.st_mode & 0666));
  if (out.get() < 0) {
    // Nothing has been created at this point, so a taken name returns without any cleanup.
    if (errno == EEXIST) return false;
    fail(errno, "cannot create " + to.string());
  }
  // The error number arrives as a parameter because close and unlink may overwrite errno.
  const auto give_up = [&](int error, const std::string& what) {
    out.close();
    ::unlink(to.c_str());
    fail(error, what);
  };
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = read_some(in.get(), buffer.data(), buffer.size());
    if (n < 0) give_up(errno, "cannot read " + from.string());
    if (n == 0) break;
    ssize_t written = 0;
    // write may take less than it was given: if 40000 of 65536 bytes go out, the next turn sends
    // the remaining 25536 from that offset.
    while (written < n) {
      const ssize_t step =
          ::write(out.get(), buffer.data() + written, static_cast<std::size_t>(n - written));
      if (step < 0) {
        if (errno == EINTR) continue;
        give_up(errno, "cannot write " + to.string());
      }
      written += step;
    }
  }
  // futimens expects access time first, then modification time. They are set after the last write,
  // which would otherwise move the modification time again; the values date from before the source
  // was read.
  const struct timespec times[2] = {status.st_atim, status.st_mtim};
  if (::futimens(out.get(), times) != 0) give_up(errno, "cannot set the times of " + to.string());
  if (::fsync(out.get()) != 0) give_up(errno, "cannot flush " + to.string());
  if (out.close() != 0) {
    // errno is saved before unlink can change it. The descriptor is already given up, so only the
    // name is left to remove.
    const int error = errno;
    ::unlink(to.c_str());
    fail(error, "cannot close " + to.string());
  }
  return true;
}

}  // namespace qmrk::platform
