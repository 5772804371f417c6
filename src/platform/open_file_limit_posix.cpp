#include <sys/resource.h>

#include <algorithm>

#include "platform/open_file_limit.h"

namespace platform {

namespace {

// Descriptors left for everything else the run opens, the read-ahead's
// ring of a few dozen files among them.
constexpr rlim_t keptFree = 256;

}  // namespace

std::size_t spareOpenFiles(std::size_t wanted) {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  const rlim_t needed = static_cast<rlim_t>(wanted) + keptFree;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed) {
    struct rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? needed : std::min(limit.rlim_max, needed);
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit.rlim_cur = raised.rlim_cur;
  }
  if (limit.rlim_cur == RLIM_INFINITY) return wanted;
  if (limit.rlim_cur <= keptFree) return 0;
  return static_cast<std::size_t>(std::min<rlim_t>(limit.rlim_cur - keptFree, static_cast<rlim_t>(wanted)));
}

}  // namespace platform
