#include "platform/error_tap.h"

#include "platform/file_stream.h"

namespace platform {

namespace {

// The listener of the innermost tap. A message can be printed from deep in
// any subsystem, and handing a listener down to every one of them would
// thread the run log through every interface; one pointer, set and put back
// only by tErrorTap, is the smaller evil.
tErrorListener* currentListener = nullptr;

}  // namespace

tErrorTap::tErrorTap(tErrorListener& listener) : replaced_(currentListener) { currentListener = &listener; }

tErrorTap::~tErrorTap() { currentListener = replaced_; }

void tellErrorListener(std::string_view text) {
  if (currentListener != nullptr) currentListener->heard(text);
}

}  // namespace platform
