#pragma once

// A file system of its own for the tests of a full disk: a tmpfs of a few hundred KiB mounted
// on a folder, which can be filled to leave only a little space. Mounting needs root (as the
// test machines run); elsewhere the test says so and is skipped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace qmrk::testing {

class SmallDisk {
 public:
  explicit SmallDisk(std::filesystem::path folder, std::size_t bytes = 512 * 1024)
      : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("qmrk-small-disk", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                options.c_str()) == 0) {
      mounted_ = true;
    } else {
      why_not_ = std::strerror(errno);
    }
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  std::string why_not() const { return "cannot mount a tmpfs (needs root): " + why_not_; }
  const std::filesystem::path& folder() const { return folder_; }

  // Fills the disk with one file until it is full, then gives back `free_bytes` (rounded up
  // to whole pages, the tmpfs's unit).
  void fill_leaving(std::size_t free_bytes) {
    const std::filesystem::path filler = folder_ / ".filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const std::vector<char> block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    const off_t size = ::lseek(fd, 0, SEEK_END);
    const off_t page = 4096;
    const off_t give_back = static_cast<off_t>((free_bytes + page - 1) / page) * page;
    ASSERT_EQ(::ftruncate(fd, size > give_back ? size - give_back : 0), 0);
    ::close(fd);
  }
  // The bytes a file may still take.
  std::size_t free_bytes() const {
    struct statvfs disk {};
    if (::statvfs(folder_.c_str(), &disk) != 0) return 0;
    return static_cast<std::size_t>(disk.f_bavail) * disk.f_frsize;
  }

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
  std::string why_not_;
};

}  // namespace qmrk::testing
