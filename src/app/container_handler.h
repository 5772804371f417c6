#pragma once
// The one handler of the container's exception around a whole run or view.

#include <new>

#include "platform/platform.h"
#include "support/array.h"
#include "support/format.h"

// Runs steps; the container's exception (and a failed allocation, which is
// the same lack of memory) ends it with its message and status 1. Status 1,
// not 0: the work stopped part way, and cron must not be told that all went
// well.
template <typename tSteps>
int runWithContainerHandler(tSteps steps) {
  try {
    return steps();
  } catch (const tArrayException& exception) {
    platform::printError(formatText("tArray exception: %s\n", arrayExceptionText(exception.code)));
    return 1;
  } catch (const std::bad_alloc&) {
    platform::printError(formatText("tArray exception: %s\n", arrayExceptionText(arrayNoMemory)));
    return 1;
  }
}
