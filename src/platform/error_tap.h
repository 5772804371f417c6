#pragma once
// The one listener of the error messages, shared by every platform's
// printError.

#include <string_view>

namespace platform {

// Passes text to the listener of the current tErrorTap, if any.
void tellErrorListener(std::string_view text);

}  // namespace platform
