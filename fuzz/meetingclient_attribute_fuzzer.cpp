// Reads conference attributes as they come from the bridge: the input is "name=text" (split at the first "="),
// and every type also writes and reads the input's first four bytes as a value.
#include "cvn_meetingclient/rz/meeting/Attribute.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using rz::meeting::Attribute;
using rz::types::ConferenceAttributeType;

const int kTypes[] = {0,     1,     2,     3,     4,     5,     6,     7,     8,     9,     10,   11,
                      0xF01, 0xF02, 0xF03, 0xF04, 0xF05, 0xF06, 0xF07, 0xF08, 0xF09, 0xF0A, 0x777};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size > 4096) return 0;
    const std::string input(reinterpret_cast<const char*>(bytes), size);
    const size_t eq = input.find('=');
    const std::string name = eq == std::string::npos ? input : input.substr(0, eq);
    const std::string text = eq == std::string::npos ? std::string() : input.substr(eq + 1);

    const Attribute first = Attribute::create(name, text);
    if (!first) {
        if (first.getValue() != text) std::abort();  // unknown names keep their text
    } else {
        if (first.getName() != name) std::abort();
        // A normalised text settles after at most two more readings.
        const Attribute second = Attribute::create(name, first.getValue());
        const Attribute third = Attribute::create(name, second.getValue());
        const Attribute fourth = Attribute::create(name, third.getValue());
        if (!(third == fourth)) std::abort();
    }

    uint32_t value = 0;
    std::memcpy(&value, bytes, size < sizeof value ? size : sizeof value);
    for (int type : kTypes) {
        const auto t = static_cast<ConferenceAttributeType>(type);
        const Attribute written(t, value);
        if (written.numericValue() != value) std::abort();
        if (written.getValue().size() > 16) std::abort();
        (void)rz::meeting::details::getParsedValue(t, text);
    }
    return 0;
}
