#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Video {

// CityHash64 of version 1.1: names the copies of the user's background images after their source file's name.
uint64_t CityHash64(const char* data, size_t length);
inline uint64_t CityHash64(std::string_view text) { return CityHash64(text.data(), text.size()); }

}  // namespace Video
