// Feeds arbitrary bytes to the readers of other clients' window properties (titles, class names, window types) and
// of display identification blocks.
#include "cvn_platform_screencapture/ScreenSource.h"
#include "cvn_platform_screencapture/WindowProperties.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Every reader's output is valid UTF-8.
bool validUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto b = uint8_t(s[i]);
        const size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        if (len == 0 || s.size() - i < len) return false;
        for (size_t k = 1; k < len; ++k) {
            if ((uint8_t(s[i + k]) & 0xC0) != 0x80) return false;
        }
        i += len;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace cvn::screencapture;
    for (const bool utf8 : {true, false}) {
        const std::string title = readTitle(data, size, utf8);
        if (title.size() > kMaxNameBytes || !validUtf8(title)) __builtin_trap();
    }
    const std::string owner = readWmClass(data, size);
    if (owner.size() > kMaxNameBytes || !validUtf8(owner)) __builtin_trap();
    // The bytes as a list of type names split at NUL, as an atom list reads.
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> types;
    for (size_t at = 0; at <= all.size();) {
        const size_t end = std::min(all.find('\0', at), all.size());
        types.push_back(all.substr(at, end - at));
        at = end + 1;
    }
    const int32_t layer = layerForWindowTypes(types, size % 2 == 1);
    if (layer != kLayerNormal && layer != kLayerDock && layer != kLayerDesktop && layer != kLayerNotification &&
        layer != kLayerPopUp)
        __builtin_trap();
    // The same names read as a state list.
    const int32_t stated = layerForWindow(types, types, size % 2 == 1);
    if (stated != layer && !(layer == kLayerNormal && (stated == kLayerFloating || stated == kLayerModalPanel)))
        __builtin_trap();
    if (const auto name = readEdidName(data, size)) {
        if (name->empty() || name->size() > 13 || !validUtf8(*name)) __builtin_trap();
    }
    return 0;
}
