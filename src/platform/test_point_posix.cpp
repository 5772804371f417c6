// How a test point ends or holds the process on POSIX.

#include <csignal>
#include <ctime>

#include "platform/platform_rules.h"

namespace platform {

void endProcessAtOnce() { std::raise(SIGKILL); }

void pauseMilliseconds(long milliseconds) {
  timespec pause{milliseconds / 1000, (milliseconds % 1000) * 1000000};
  nanosleep(&pause, nullptr);
}

}  // namespace platform
