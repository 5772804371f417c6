#pragma once
// How many processors the program may run on: the processors of its
// affinity mask (taskset, cgroup cpusets, a Windows job's mask), not the
// machine's count. A helper thread only pays where a second one is free.

#include <cstddef>

namespace platform {

// The processors the calling thread may be scheduled on, at least 1. A
// system that cannot tell says 1: working on one thread is never wrong.
std::size_t usableProcessors();

}  // namespace platform
