#include "platform/processor_cores.h"

#include <sched.h>


namespace platform {

#if defined(__linux__)

std::size_t usableProcessors() {
  // A mask larger than the default set is needed on machines with more
  // than 1024 processors; the kernel says EINVAL while the set is short.
  for (int processors = CPU_SETSIZE; processors <= (1 << 20); processors *= 2) {
    cpu_set_t* set = CPU_ALLOC(processors);
    if (set == nullptr) return 1;
    const std::size_t size = CPU_ALLOC_SIZE(processors);
    CPU_ZERO_S(size, set);
    const int result = sched_getaffinity(0, size, set);
    const int count = result == 0 ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (result == 0) return count > 0 ? static_cast<std::size_t>(count) : 1;
  }
  return 1;
}

#else

std::size_t usableProcessors() { return 1; }

#endif

}  // namespace platform
