#pragma once
// A value kept in the user's profile from one run to the next.

#include <cstddef>
#include <optional>
#include <string_view>

namespace platform {

// A named binary value in the user's profile, under an application name and
// a key. Reading fills at most size bytes and returns how many it found.
std::optional<std::size_t> queryProfileData(std::string_view application, std::string_view key,
                                            void* data, std::size_t size);
bool writeProfileData(std::string_view application, std::string_view key, const void* data,
                      std::size_t size);

}  // namespace platform
