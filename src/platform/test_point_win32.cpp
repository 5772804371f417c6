// How a test point ends or holds the process on Windows.

#include <windows.h>

#include "platform/platform_rules.h"

namespace platform {

void endProcessAtOnce() { TerminateProcess(GetCurrentProcess(), 137); }

void pauseMilliseconds(long milliseconds) { Sleep(static_cast<DWORD>(milliseconds > 0 ? milliseconds : 0)); }

}  // namespace platform
