#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file_publish.h"

namespace qmrk::platform {
namespace {

[[noreturn]] void fail(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

// Writes every byte of every piece, in order, repeating after a signal and after a short
// write (which may end anywhere, in the middle of a piece too). At most IOV_MAX pieces go to
// the kernel at a time.
bool write_all(int fd, BytePieces pieces) {
  std::size_t next = 0;    // the first piece not yet written whole
  std::size_t offset = 0;  // of it, the bytes already written
  std::vector<iovec> batch;
  while (next < pieces.size()) {
    if (pieces[next].size() == offset) {
      ++next;
      offset = 0;
      continue;
    }
    batch.clear();
    for (std::size_t i = next; i < pieces.size() && batch.size() < IOV_MAX; ++i) {
      const std::size_t skip = i == next ? offset : 0;
      if (pieces[i].size() == skip) continue;
      batch.push_back(
          {const_cast<std::uint8_t*>(pieces[i].data() + skip), pieces[i].size() - skip});
    }
    const ssize_t n = ::writev(fd, batch.data(), static_cast<int>(batch.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;  // a write of something that takes nothing would never end
      return false;
    }
    auto left = static_cast<std::size_t>(n);
    while (left > 0) {
      const std::size_t rest = pieces[next].size() - offset;
      if (left < rest) {
        offset += left;
        break;
      }
      left -= rest;
      ++next;
      offset = 0;
    }
  }
  return true;
}

// Flushes the folder's entries, so that a name just given survives a power loss. A file system
// that cannot flush a folder (EINVAL) has nothing to flush.
void flush_folder_of(const std::filesystem::path& path) {
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Writes, flushes and closes a file this process just created; on a failure removes it again.
void fill_new_file(int fd, const std::filesystem::path& path, BytePieces pieces) {
  const auto give_up = [&](const std::string& what) {
    const int error = errno;
    ::close(fd);
    ::unlink(path.c_str());
    fail(error, what + " " + path.string());
  };
  if (!write_all(fd, pieces)) give_up("cannot write");
  if (::fsync(fd) != 0) give_up("cannot flush");
  // The file is on the disk: its pages need not stay in memory. Given back now, the next file's
  // writing takes them again, where fresh pages would cost more.
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(path.c_str());
    fail(error, "cannot close " + path.string());
  }
}

// The file system has neither an exclusive rename nor hard links.
bool lacks_exclusive_naming(int error) {
  return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EPERM || error == EXDEV;
}

}  // namespace

bool write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  return write_new_file(path, BytePieces(&bytes, 1));
}

bool write_new_file(const std::filesystem::path& path, BytePieces pieces) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    fail(errno, "cannot create " + path.string());
  }
  fill_new_file(fd, path, pieces);
  return true;
}

bool publish_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
#if defined(__linux__)
  // One atomic step where the file system offers it; some (and older kernels) do not.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    flush_folder_of(to);
    return true;
  }
  if (errno == EEXIST) return false;
  if (!lacks_exclusive_naming(errno)) {
    fail(errno, "cannot rename " + from.string() + " to " + to.string());
  }
#endif
  // A hard link fails when the name is taken and never replaces; the temporary name goes after.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    flush_folder_of(to);
    return true;
  }
  if (errno == EEXIST) return false;
  if (!lacks_exclusive_naming(errno)) {
    fail(errno, "cannot link " + from.string() + " to " + to.string());
  }
  // Neither: the name is reserved by creating it exclusively, then the finished file renamed
  // onto the empty reservation, which is this process's own.
  const int reservation =
      ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (reservation < 0) {
    if (errno == EEXIST) return false;
    fail(errno, "cannot create " + to.string());
  }
  ::close(reservation);
  if (::rename(from.c_str(), to.c_str()) != 0) {
    const int error = errno;
    ::unlink(to.c_str());
    fail(error, "cannot rename " + from.string() + " to " + to.string());
  }
  flush_folder_of(to);
  return true;
}

void replace_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  static std::atomic<unsigned> next_temporary{0};
  struct stat old {};
  const bool replacing = ::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  for (;;) {
    std::filesystem::path temporary = path;
    temporary += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(next_temporary++);
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;  // left by a process of the same id: never reused
      fail(errno, "cannot write " + path.string());
    }
    if (replacing && ::fchmod(fd, old.st_mode & 07777) != 0) {
      const int error = errno;
      ::close(fd);
      ::unlink(temporary.c_str());
      fail(error, "cannot write " + path.string());
    }
    try {
      fill_new_file(fd, temporary, BytePieces(&bytes, 1));
    } catch (const std::system_error& error) {
      fail(error.code().value(), "cannot write " + path.string());
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
      const int error = errno;
      ::unlink(temporary.c_str());
      fail(error, "cannot write " + path.string());
    }
    flush_folder_of(path);
    return;
  }
}

}  // namespace qmrk::platform
