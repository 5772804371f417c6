#pragma once
// How many more files the process may open at once. A thread that keeps
// files open for another leaves the rest of the process room for its own.

#include <cstddef>

namespace platform {

// The descriptors the process may still open: its limit less those it has
// open now; the largest size_t where the system sets no small limit. 0 when
// it cannot be told: keeping no file open is never wrong.
std::size_t openFilesLeft();

}  // namespace platform
