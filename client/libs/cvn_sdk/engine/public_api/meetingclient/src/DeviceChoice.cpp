#include "DeviceChoice.h"

#include <algorithm>
#include <locale>
#include <string_view>

namespace rz::device_choice {

namespace {

// Space as the global locale sees a single byte; bytes of multi-byte characters never are.
bool isBlank(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x80 && std::isspace(c, std::locale());
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

template <class Matches>
Choice choose(const std::vector<vz::VoE::Device>& devices, Matches matches) {
    Choice choice;
    int fallback = -1;
    for (size_t i = 0; i < devices.size(); ++i) {
        if (matches(devices[i], false)) {
            choice.index = int(i);
            choice.restart = false;
            return choice;
        }
        if (matches(devices[i], true)) fallback = int(i);
    }
    choice.index = fallback < 0 ? 0 : fallback;
    return choice;
}

}  // namespace

Choice byGuid(const std::vector<vz::VoE::Device>& devices, const std::string& guid, const std::string& fallback) {
    return choose(devices, [&](const vz::VoE::Device& device, bool againstFallback) {
        return device.guid == (againstFallback ? fallback : guid);
    });
}

Choice byName(const std::vector<vz::VoE::Device>& devices, const std::string& name, const std::string& fallback) {
    const std::string_view wanted = trimmed(name);
    const std::string_view spare = trimmed(fallback);
    // A device named exactly as asked wins over an earlier one whose name only begins the request ("TestMic" for
    // "TestMic2"); a prefix is taken only when no device has the whole name.
    auto pick = [&](bool againstFallback) {
        const std::string_view request = againstFallback ? spare : wanted;
        int exact = -1;
        int prefix = -1;
        for (size_t i = 0; i < devices.size(); ++i) {
            const std::string_view device = trimmed(devices[i].name);
            // The first device for the request; the last one for the fallback.
            if (device == request && (exact < 0 || againstFallback)) exact = int(i);
            if (request.starts_with(device) && (prefix < 0 || againstFallback)) prefix = int(i);
        }
        return exact >= 0 ? exact : prefix;
    };
    Choice choice;
    if (const int index = pick(false); index >= 0) {
        choice.index = index;
        choice.restart = false;
        return choice;
    }
    choice.index = std::max(pick(true), 0);
    return choice;
}

}  // namespace rz::device_choice
