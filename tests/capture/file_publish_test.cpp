// Publishing a finished file under its final name without ever replacing one, on this kernel
// and on kernels or file systems where the one-step rename is missing: there the call fails
// with ENOSYS (an older kernel) or EINVAL (a file system without the flag), and on some FUSE
// mounts link() too (EPERM, ENOSYS); made so here by a seccomp filter in a child process. The
// hard-link way, or else the reservation of the name, has to do the job.
#include "platform/file_publish.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "support/folder_listing.h"

namespace qmrk::platform {
namespace {

namespace fs = std::filesystem;
using qmrk::testing::names_in_folder;

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

#if defined(__x86_64__)
constexpr std::uint32_t kArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kArchitecture = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t kArchitecture = 0;
#endif

// What a child found, one bit each.
enum : int {
  kPublishedOverTakenName = 1,
  kPublishedToFreeName = 2,
  kRefusedWithTheReason = 4,
  kThrew = 8,
  kNoFilter = 16,
  kReplaceRefusedWithTheReason = 32,
};

sock_filter statement(std::uint16_t code, std::uint32_t k) { return {code, 0, 0, k}; }
sock_filter jump(std::uint16_t code, std::uint32_t k, std::uint8_t if_true, std::uint8_t if_false) {
  return {code, if_true, if_false, k};
}

struct Refusal {
  long syscall;
  int error;
};

// From now on each listed system call fails with its error in this process, as it does where
// the kernel or the file system lacks it (or, for fsync, where the disk fails).
bool refuse(const std::vector<Refusal>& refusals) {
  std::vector<sock_filter> filter = {
      statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      jump(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, 1, 0),
      statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  for (const Refusal& refusal : refusals) {
    filter.push_back(
        jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(refusal.syscall), 0, 1));
    filter.push_back(statement(
        BPF_RET | BPF_K,
        SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(refusal.error) & SECCOMP_RET_DATA)));
  }
  filter.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

struct Kernel {
  const char* name;
  std::vector<Refusal> refused;  // none: the kernel and file system as they are
  friend void PrintTo(const Kernel& kernel, std::ostream* out) { *out << kernel.name; }
};

class FilePublish : public ::testing::TestWithParam<Kernel> {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("qmrk-publish-" + std::string(GetParam().name));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Runs `work` in a child process with the row's system calls refused; returns what it
  // found (its exit code), or fails the test.
  template <typename Work>
  int in_child(Work&& work) {
    if (!GetParam().refused.empty() && kArchitecture == 0) {
      ADD_FAILURE() << "no seccomp architecture constant for this machine";
      return -1;
    }
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
      if (!GetParam().refused.empty()) {
        if (!refuse(GetParam().refused)) _exit(kNoFilter);
        const Refusal& first = GetParam().refused.front();
        // A call that can do no harm, to see the filter answer.
        if (syscall(first.syscall, -1, -1, -1, -1, 0) != -1 || errno != first.error) {
          _exit(kNoFilter);
        }
      }
      int found = 0;
      try {
        found = work();
      } catch (const std::exception&) {
        found |= kThrew;
      }
      _exit(found);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
      ADD_FAILURE() << "the child ended with status " << status;
      return -1;
    }
    const int found = WEXITSTATUS(status);
    EXPECT_EQ(found & kNoFilter, 0) << "seccomp refused the filter: " << GetParam().name;
    return found;
  }

  fs::path folder_;
};

TEST_P(FilePublish, GivesTheNameOnlyWhenItIsFreeAndNeverReplaces) {
  const fs::path taken = folder_ / "capture_0.png";
  const fs::path temporary = folder_ / ".capture_0.png.tmp";
  const fs::path free_name = folder_ / "capture_0-1.png";
  write(taken, "saved before");
  write(temporary, "new picture");

  const int found = in_child([&] {
    int seen = 0;
    if (publish_without_replacing(temporary, taken)) seen |= kPublishedOverTakenName;
    if (publish_without_replacing(temporary, free_name)) seen |= kPublishedToFreeName;
    return seen;
  });
  ASSERT_GE(found, 0);
  EXPECT_EQ(found & kThrew, 0);
  EXPECT_EQ(found & kPublishedOverTakenName, 0) << "published over a taken name";
  EXPECT_NE(found & kPublishedToFreeName, 0) << "not published under a free name";
  EXPECT_EQ(contents(taken), "saved before");
  EXPECT_EQ(contents(free_name), "new picture");
  EXPECT_FALSE(fs::exists(temporary)) << "the temporary name is left";
  EXPECT_EQ(names_in_folder(folder_),
            (std::vector<std::string>{"capture_0-1.png", "capture_0.png"}));
}

INSTANTIATE_TEST_SUITE_P(
    Kernels, FilePublish,
    ::testing::Values(Kernel{"ThisKernel", {}},
                      Kernel{"WithoutRenameat2", {{SYS_renameat2, ENOSYS}}},
                      Kernel{"FileSystemWithoutTheFlag", {{SYS_renameat2, EINVAL}}},
                      // Some FUSE mounts: neither the flag nor hard links.
                      Kernel{"FileSystemWithoutHardLinks",
                             {{SYS_renameat2, EINVAL}, {SYS_link, EPERM}, {SYS_linkat, EPERM}}},
                      Kernel{"FileSystemWithoutLinkCalls",
                             {{SYS_renameat2, EINVAL}, {SYS_link, ENOSYS}, {SYS_linkat, ENOSYS}}}),
    [](const auto& row) { return std::string(row.param.name); });

// A disk that fails the flush (fsync: EIO, as a failing disk or a full thin volume does): a
// file that may not be on the disk is never given its final name and is never reported
// saved, and the settings file keeps its old content. Without the flush a power loss right
// after the save would leave an empty file under the final name.
class FailingFlush : public FilePublish {};

TEST_P(FailingFlush, NothingIsPublishedOrReplacedThatWasNotFlushed) {
  const fs::path capture = folder_ / ".capture_1.png.tmp";
  const fs::path settings = folder_ / "settings.json";
  write(settings, "old settings");
  const std::uint8_t bytes[] = {'n', 'e', 'w'};
  const int found = in_child([&] {
    int seen = 0;
    try {
      if (write_new_file(capture, bytes)) seen |= kPublishedToFreeName;
    } catch (const std::system_error& error) {
      if (error.code().value() == EIO) seen |= kRefusedWithTheReason;
    }
    try {
      replace_file(settings, bytes);
      seen |= kPublishedOverTakenName;
    } catch (const std::system_error& error) {
      if (error.code().value() == EIO &&
          std::string(error.what()).find(settings.string()) != std::string::npos) {
        seen |= kReplaceRefusedWithTheReason;
      }
    }
    return seen;
  });
  ASSERT_GE(found, 0);
  EXPECT_EQ(found & kPublishedToFreeName, 0) << "a capture that was not flushed was written";
  EXPECT_NE(found & kRefusedWithTheReason, 0) << "the capture's flush failure was not told";
  EXPECT_EQ(found & kPublishedOverTakenName, 0) << "settings that were not flushed replaced";
  EXPECT_NE(found & kReplaceRefusedWithTheReason, 0) << "the settings' flush failure not told";
  EXPECT_EQ(contents(settings), "old settings");
  EXPECT_EQ(names_in_folder(folder_), std::vector<std::string>{"settings.json"});
}

INSTANTIATE_TEST_SUITE_P(Disks, FailingFlush,
                         ::testing::Values(Kernel{"FlushFails",
                                                  {{SYS_fsync, EIO}, {SYS_fdatasync, EIO}}}),
                         [](const auto& row) { return std::string(row.param.name); });

// A file of many pieces (more than one gather-write takes, some empty, some large) holds them
// in order; on a disk that fills midway (the file size limit: a short write, then EFBIG), the
// write that stops short is told, with the path, and nothing of the file is left.
class GatheredPieces : public FilePublish {};

TEST_P(GatheredPieces, AreWrittenInOrderOrNothingIsLeft) {
  std::vector<std::vector<std::uint8_t>> parts;
  for (int i = 0; i < 3000; ++i) {
    const std::size_t size =
        i % 7 == 0 ? 0 : (i % 500 == 3 ? 70000 : static_cast<std::size_t>(i % 13));
    parts.emplace_back(size, static_cast<std::uint8_t>(i));
  }
  std::vector<std::span<const std::uint8_t>> pieces(parts.begin(), parts.end());
  std::string expected;
  for (const auto& part : parts) expected.append(part.begin(), part.end());
  ASSERT_GT(expected.size(), 200000u);

  const fs::path whole = folder_ / ".capture_2.png.tmp";
  ASSERT_TRUE(write_new_file(whole, pieces));
  EXPECT_EQ(contents(whole), expected);

  const fs::path cut = folder_ / ".capture_3.png.tmp";
  const int found = in_child([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100000, 100000};
    int seen = 0;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return seen | kNoFilter;
    try {
      if (write_new_file(cut, pieces)) seen |= kPublishedToFreeName;
    } catch (const std::system_error& error) {
      if (error.code().value() == EFBIG &&
          std::string(error.what()).find(cut.string()) != std::string::npos) {
        seen |= kRefusedWithTheReason;
      }
    }
    return seen;
  });
  ASSERT_GE(found, 0);
  EXPECT_EQ(found & kNoFilter, 0) << "the file size limit could not be set";
  EXPECT_EQ(found & kPublishedToFreeName, 0) << "a file cut short was reported written";
  EXPECT_NE(found & kRefusedWithTheReason, 0) << "the full disk was not told";
  EXPECT_EQ(names_in_folder(folder_), std::vector<std::string>{".capture_2.png.tmp"});
}

INSTANTIATE_TEST_SUITE_P(Disks, GatheredPieces, ::testing::Values(Kernel{"DiskFillsMidway", {}}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace qmrk::platform
