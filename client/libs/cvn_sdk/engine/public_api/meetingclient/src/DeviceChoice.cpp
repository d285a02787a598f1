#include "DeviceChoice.h"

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
    return choose(devices, [&](const vz::VoE::Device& device, bool againstFallback) {
        const std::string_view request = againstFallback ? spare : wanted;
        return request.starts_with(trimmed(device.name));
    });
}

}  // namespace rz::device_choice
