// A helper process for the settings tests.
//   settings_writer_child killed FILE N KIND  saves round 1 over FILE with the file size
//                                        limited to N bytes and SIGXFSZ at its default, so the
//                                        kernel kills it inside the write that crosses N; KIND
//                                        is "plain" or "full" (the write that keeps a backup)
//   settings_writer_child limited FILE N saves with the file size limited to N bytes (a full
//                                        disk); prints the error and exits 0 when it failed
//   settings_writer_child unkept FILE N  loads FILE with the file size limited to N bytes, so
//                                        that no backup of a larger file can be written; then
//                                        saves before and after reporting the load's problem,
//                                        printing what happened to each save
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "core/paths.h"
#include "crash_payload.h"
#include "settings/settings_store.h"

namespace {

bool limit_file_size(const char* bytes) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
  limit.rlim_cur = std::strtoul(bytes, nullptr, 10);
  return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

void save_and_tell(qmrk::SettingsStore& store) {
  try {
    store.write_full("Office");
    std::puts("written");
  } catch (const std::exception& error) {
    std::printf("refused: %s\n", error.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  qmrk::SettingsStore store(qmrk::path_from_utf8(argv[2]), qmrk::path_from_utf8("."));
  if (mode == "killed" && argc == 5) {
    const rlimit no_core{0, 0};
    if (setrlimit(RLIMIT_CORE, &no_core) != 0 || !limit_file_size(argv[3])) return 3;
    // The limit's signal at its default: the write that crosses the limit ends the process.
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
  if (mode == "unkept" && argc == 4) {
    if (!limit_file_size(argv[3])) return 3;
    const qmrk::LoadResult loaded = store.load_settings();
    if (!loaded.problem) return 4;
    std::printf("problem: %s\n", loaded.problem->c_str());
    store.map()["Office"] = qmrk::SettingsMap::object();
    save_and_tell(store);
    store.problem_reported();
    save_and_tell(store);
    return 0;
  }
  if (mode == "limited" && argc == 4) {
    if (!limit_file_size(argv[3])) return 3;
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
