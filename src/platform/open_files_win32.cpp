#include "platform/open_files.h"

#include <limits>

namespace platform {

// Handles have no limit a run comes near: millions per process.
std::size_t openFilesLeft() { return std::numeric_limits<std::size_t>::max(); }

}  // namespace platform
