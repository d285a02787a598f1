// Formats arbitrary text as a phone number and checks the length limits and the unchanged-text cases.
#include "cvn_phonenumber/PhoneNumberLib/PhoneNumberUtils.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using PhoneNumberLib::PhoneNumberUtils;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const bool drop : {false, true}) {
        const std::string out = PhoneNumberUtils::formatPhoneNumber(text, drop);
        // Only text handed back unchanged may be longer than 250 bytes.
        if (out != text && out.size() > 250) std::abort();
        // When the validator leaves the bit of value 2 clear, the text must come back as it was,
        // whichever value drop has.
        if ((PhoneNumberUtils::validatePhoneNumber(text) & 2) == 0 && out != text) std::abort();
    }
    int suffix = 0;
    const std::string parsed = PhoneNumberUtils::parsePhoneNumber(text, true, true, &suffix);
    // A suffix of -1 is allowed; otherwise it must lie from 0 to the parsed length, both included.
    if (parsed.size() > 250 || suffix < -1 || suffix > static_cast<int>(parsed.size())) std::abort();
    PhoneNumberUtils::extractCountryCallingCode(text);
    return 0;
}
