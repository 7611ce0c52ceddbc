#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <vector>

#include "platform/processors.h"

namespace qmrk::platform {

unsigned usable_processor_count() {
  // A mask large enough for any machine: the kernel refuses one smaller than its own.
  for (std::size_t cpus = 1024; cpus <= 1024 * 64; cpus *= 4) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) break;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    const bool known = ::sched_getaffinity(0, size, set) == 0;
    const int count = known ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (count > 0) return static_cast<unsigned>(count);
    if (!known && errno != EINVAL) break;
  }
  return std::max(std::thread::hardware_concurrency(), 1U);
}

}  // namespace qmrk::platform
