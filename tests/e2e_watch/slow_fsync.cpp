// Preloaded into the slow-disk test: fsync of a file inside $QMRK_TEST_SLOW_FSYNC_DIR waits
// for as long as the file $QMRK_TEST_SLOW_FSYNC_GATE exists, as a flush to a slow or stalled
// disk does, and then fails with EIO (as a failing disk's does) if the file
// $QMRK_TEST_SLOW_FSYNC_FAIL exists. Every other fsync, and every fsync while the variables
// are unset, goes straight through.
#include <dlfcn.h>
#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

bool in_slow_folder(int fd) {
  const char* folder = std::getenv("QMRK_TEST_SLOW_FSYNC_DIR");
  if (folder == nullptr || folder[0] == '\0') return false;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[4096];
  const ssize_t length = readlink(link, path, sizeof path - 1);
  if (length < 0) return false;
  path[length] = '\0';
  const std::size_t folder_length = std::strlen(folder);
  return std::strncmp(path, folder, folder_length) == 0 && path[folder_length] == '/';
}

}  // namespace

extern "C" int fsync(int fd) {
  using Fsync = int (*)(int);
  const auto real_fsync = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
  if (in_slow_folder(fd)) {
    const char* gate = std::getenv("QMRK_TEST_SLOW_FSYNC_GATE");
    const timespec pause{0, 10 * 1000 * 1000};
    while (gate != nullptr && access(gate, F_OK) == 0) nanosleep(&pause, nullptr);
    const char* failing = std::getenv("QMRK_TEST_SLOW_FSYNC_FAIL");
    if (failing != nullptr && access(failing, F_OK) == 0) {
      errno = EIO;
      return -1;
    }
  }
  return real_fsync(fd);
}
