// Feeds arbitrary text to the version, IPv4 and hex parsers.
#include "cvn_common/Utils/StrUtils.h"
#include "cvn_common/Utils/Version.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    try {
        Utils::Version version(text);
        // A parsed version has exactly two dots.
        if (std::count(text.begin(), text.end(), '.') != 2) __builtin_trap();
    } catch (const std::runtime_error&) {
    }
    Utils::str2ip(text.data(), uint32_t(size));
    Utils::str2ip(text.c_str());
    std::vector<uint8_t> bytes(size / 2 + 1);
    if (Utils::hex2bin(text.data(), uint32_t(size), bytes.data()) != size / 2) __builtin_trap();
    if (size >= 16) {
        char out[40];
        Utils::ip62str(out, data);
    }
    return 0;
}
