#include <windows.h>

#include <algorithm>
#include <bit>
#include <thread>

#include "platform/processors.h"

namespace qmrk::platform {

unsigned usable_processor_count() {
  // The process's mask covers its processor group: the processors it may be scheduled on.
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
  }
  return std::max(std::thread::hardware_concurrency(), 1U);
}

}  // namespace qmrk::platform
