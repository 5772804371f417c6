/*
 * Counts the set bits of the process's affinity mask; 0b1011 gives 3.
 */
#include "platform/processor_cores.h"

#include <windows.h>

#include <bitset>

namespace platform {

std::size_t usableProcessors() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 1;
  const std::size_t count = std::bitset<sizeof(DWORD_PTR) * 8>(process).count();
  // The call can succeed with a zero mask when threads span several processor groups.
  return count > 0 ? count : 1;
}

}  // namespace platform
