// Numbers and destinations as the service and users write them: the softphone's own functions and the
// phone-number utilities.
#include "cvn_phonenumber/PhoneNumberLib/PhoneNumberUtils.h"
#include "cvn_radivo/SPC/Numbers.h"

#include <cstdint>
#include <string>

// Runs one text through both sets of number functions. Results with a known bound are checked; the
// other calls drop theirs, so only a crash or an uncaught exception in them ends the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using PhoneNumberLib::PhoneNumberUtils;
    const std::string text(reinterpret_cast<const char*>(data), size);
    SPC::Destination destination;
    destination.set(Utils::EString(text.data(), uint32_t(text.size())));
    const SPC::Destination copy = destination;
    if (copy.target().size() > copy.text().size() || copy.typeName().size() > copy.text().size()) __builtin_trap();
    (void)SPC::str2dt(copy.typeName());
    const std::string digits = SPC::normalizePhoneNumber(text);
    // Only 0 to 9 may remain; an empty result passes and goes on to the formatter.
    for (char c : digits)
        if (c < '0' || c > '9') __builtin_trap();
    (void)SPC::isNumberFormatted(text);
    std::string formatted;
    (void)SPC::tryFormatPhoneNumber(digits, formatted);
    int suffix = 0;
    // The input's length picks the two flags: 6 bytes set both, 4 only the first, 9 only the
    // second, 7 neither.
    const std::string parsed = PhoneNumberUtils::parsePhoneNumber(text, size % 2 == 0, size % 3 == 0, &suffix);
    if (parsed.size() > 250 || suffix > int(parsed.size())) __builtin_trap();
    (void)PhoneNumberUtils::validatePhoneNumber(text);
    (void)PhoneNumberUtils::formatPhoneNumber(text, size % 2 == 1);
    (void)PhoneNumberUtils::extractPhoneNumberDigits(text, true);
    (void)PhoneNumberUtils::extractCountryCallingCode(text);
    (void)PhoneNumberUtils::formatPhoneNumberByPattern(text, text.empty() ? nullptr : text.c_str());
    return 0;
}
