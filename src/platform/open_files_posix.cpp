#include "platform/open_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace platform {

namespace {

// Below this limit, where the descriptors cannot be listed, each number is
// asked for in turn.
constexpr rlim_t largestProbedLimit = 1 << 16;

// The open descriptors below limit, from the list the system keeps of
// them; -1 where there is none to read.
long countListedDescriptors(rlim_t limit) {
  DIR* listing = ::opendir("/proc/self/fd");
  if (listing == nullptr) return -1;
  const int own = ::dirfd(listing);
  long count = 0;
  while (const dirent* entry = ::readdir(listing)) {
    char* end = nullptr;
    const unsigned long number = std::strtoul(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0') continue;
    if (static_cast<long>(number) != own && number < limit) ++count;
  }
  ::closedir(listing);
  return count;
}

}  // namespace

std::size_t openFilesLeft() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur == RLIM_INFINITY) return std::numeric_limits<std::size_t>::max();
  // The limit bounds the descriptors' numbers: a new one is the lowest
  // free number below it.
  long open = countListedDescriptors(limit.rlim_cur);
  if (open < 0) {
    if (limit.rlim_cur > largestProbedLimit) return 0;
    open = 0;
    for (rlim_t number = 0; number < limit.rlim_cur; ++number) {
      if (::fcntl(static_cast<int>(number), F_GETFD) != -1) ++open;
    }
  }
  const rlim_t used = static_cast<rlim_t>(open);
  return used >= limit.rlim_cur ? 0 : static_cast<std::size_t>(limit.rlim_cur - used);
}

}  // namespace platform
