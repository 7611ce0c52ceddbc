// A helper process for the settings tests.
//   settings_writer_child killed FILE N KIND  saves round 1 over FILE with the file size
//                                        limited to N bytes and SIGXFSZ at its default, so the
//                                        kernel kills it inside the write that crosses N; KIND
//                                        is "plain" or "full" (the write that keeps a backup)
//   settings_writer_child limited FILE N saves with the file size limited to N bytes (a full
//                                        disk); prints the error and exits 0 when it failed
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "core/paths.h"
#include "crash_payload.h"
#include "settings/settings_store.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  qmrk::SettingsStore store(qmrk::path_from_utf8(argv[2]), qmrk::path_from_utf8("."));
  const auto limit_file_size = [&] {
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
    limit.rlim_cur = std::strtoul(argv[3], nullptr, 10);
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
  };
  if (mode == "killed" && argc == 5) {
    const rlimit no_core{0, 0};
    if (setrlimit(RLIMIT_CORE, &no_core) != 0 || !limit_file_size()) return 3;
    std::signal(SIGXFSZ, SIG_DFL);
    store.map() = qmrk::testing::crash_test_map(1);
    try {
      if (std::string(argv[4]) == "full") {
        store.write_full("Profile 1");
      } else {
        store.write_plain();
      }
    } catch (const std::exception& error) {
      std::puts(error.what());
      return 4;
    }
    return 0;
  }
  if (mode == "limited" && argc == 4) {
    std::signal(SIGXFSZ, SIG_IGN);
    if (!limit_file_size()) return 3;
    store.map() = qmrk::testing::crash_test_map(1);
    try {
      store.write_full("Profile 1");
    } catch (const std::exception& error) {
      std::puts(error.what());
      return 0;
    }
    return 1;
  }
  return 2;
}
