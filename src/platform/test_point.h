#pragma once
// Named points of a run at which the fault tests stop or hold the process.

#include <cstdint>
#include <string_view>

namespace platform {

// Test seam: a named point of the run at which a test can stop or hold the
// process. When the environment variable TARNWICK_TEST_POINT is
// "name:occurrence:kill", the process is killed (as by SIGKILL, without any
// clean-up) when it reaches the named point for that occurrence; with
// "name:occurrence:N" it sleeps N milliseconds there instead. Nothing
// happens otherwise. Only the fault tests set the variable; it is read at
// the first point a process reaches.
void testPoint(std::string_view name, std::uint64_t occurrence);

}  // namespace platform
