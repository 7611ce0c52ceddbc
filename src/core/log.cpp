#include "core/log.h"

#include <cstdio>
#include <mutex>

namespace qmrk {

void print_line(std::string_view line) {
  // The update worker prints too; one lock keeps lines from interleaving.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace qmrk
