// UTF-8 to UTF-16 code units and back: any bytes either convert and come back unchanged, or raise the range error.
#include "Platform/Platform.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    try {
        const std::wstring wide = Platform::utf8_to_wchar(bytes);
        if (Platform::wchar_to_utf8(wide) != bytes) std::abort();
    } catch (const std::range_error&) {
    }
    // The same bytes read as 16-bit units.
    std::wstring units;
    for (size_t i = 0; i + 1 < size; i += 2) units.push_back(static_cast<wchar_t>(data[i] | (data[i + 1] << 8)));
    try {
        const std::string utf8 = Platform::wchar_to_utf8(units);
        if (Platform::utf8_to_wchar(utf8) != units) std::abort();
    } catch (const std::range_error&) {
    }
    return 0;
}
