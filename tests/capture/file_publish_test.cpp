// Publishing a finished file under its final name without ever replacing one, on this kernel
// and on kernels or file systems where the one-step rename is missing: there the call fails
// with ENOSYS (an older kernel) or EINVAL (a file system without the flag), made so here by
// a seccomp filter in a child process, and the hard-link way has to do the job.
#include "platform/file_publish.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace qmrk::platform {
namespace {

namespace fs = std::filesystem;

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

sock_filter statement(std::uint16_t code, std::uint32_t k) { return {code, 0, 0, k}; }
sock_filter jump(std::uint16_t code, std::uint32_t k, std::uint8_t if_true, std::uint8_t if_false) {
  return {code, if_true, if_false, k};
}

// From now on renameat2 fails with `error` in this process, as it does where it is missing.
bool refuse_renameat2(int error) {
  sock_filter filter[] = {
      statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      jump(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, 1, 0),
      statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat2, 0, 1),
      statement(BPF_RET | BPF_K,
                SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error) & SECCOMP_RET_DATA)),
      statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

struct Kernel {
  const char* name;
  int renameat2_error;  // 0: the kernel as it is
};

class FilePublish : public ::testing::TestWithParam<Kernel> {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("qmrk-publish-" + std::string(GetParam().name));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
};

// What the child found, one bit each.
enum : int {
  kPublishedOverTakenName = 1,
  kPublishedToFreeName = 2,
  kRenameat2Refused = 4,
  kThrew = 8,
  kNoFilter = 16,
};

TEST_P(FilePublish, GivesTheNameOnlyWhenItIsFreeAndNeverReplaces) {
  if (GetParam().renameat2_error != 0 && kArchitecture == 0) {
    GTEST_SKIP() << "no seccomp architecture constant for this machine";
  }
  const fs::path taken = folder_ / "capture_0.png";
  const fs::path temporary = folder_ / ".capture_0.png.tmp";
  const fs::path free_name = folder_ / "capture_0-1.png";
  write(taken, "saved before");
  write(temporary, "new picture");

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int found = 0;
    const int error = GetParam().renameat2_error;
    if (error != 0) {
      if (!refuse_renameat2(error)) _exit(kNoFilter);
      const fs::path probe = folder_ / "probe";
      found |= syscall(SYS_renameat2, AT_FDCWD, probe.c_str(), AT_FDCWD, probe.c_str(), 0) == -1 &&
                       errno == error
                   ? kRenameat2Refused
                   : 0;
    }
    try {
      if (publish_without_replacing(temporary, taken)) found |= kPublishedOverTakenName;
      if (publish_without_replacing(temporary, free_name)) found |= kPublishedToFreeName;
    } catch (const std::exception&) {
      found |= kThrew;
    }
    _exit(found);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended with status " << status;
  const int found = WEXITSTATUS(status);
  ASSERT_EQ(found & kNoFilter, 0) << "seccomp refused the filter: " << GetParam().name;
  EXPECT_EQ(found & kThrew, 0);
  if (GetParam().renameat2_error != 0) {
    EXPECT_NE(found & kRenameat2Refused, 0) << "the filter did not take";
  }
  EXPECT_EQ(found & kPublishedOverTakenName, 0) << "published over a taken name";
  EXPECT_NE(found & kPublishedToFreeName, 0) << "not published under a free name";
  EXPECT_EQ(contents(taken), "saved before");
  EXPECT_EQ(contents(free_name), "new picture");
  EXPECT_FALSE(fs::exists(temporary)) << "the temporary name is left";
}

INSTANTIATE_TEST_SUITE_P(Kernels, FilePublish,
                         ::testing::Values(Kernel{"ThisKernel", 0},
                                           Kernel{"WithoutRenameat2", ENOSYS},
                                           Kernel{"FileSystemWithoutTheFlag", EINVAL}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace qmrk::platform
