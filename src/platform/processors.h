#pragma once

namespace qmrk::platform {

// How many processors this process may run on at once: those of its affinity mask (a process
// confined to some cores by taskset, a container's cpuset or the job object it runs in counts
// only those), else those of the machine; at least 1. Never throws.
unsigned usable_processor_count();

}  // namespace qmrk::platform
