/*
 * Answers 0 whatever is wanted; no limit is read or raised.
 */
#include "platform/open_file_limit.h"

namespace platform {

std::size_t spareOpenFiles(std::size_t) { return 0; }

}  // namespace platform
