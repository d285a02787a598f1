#pragma once

#include <cstdint>
#include <string>

namespace PhoneNumberLib {

// One row of the calling-code table.
struct CountryCallingCode {
    CountryCallingCode(const char* alpha2, const char* alpha3, uint32_t callingCode)
        : alpha2(alpha2), alpha3(alpha3), callingCode(callingCode) {}

    std::string alpha2;
    std::string alpha3;
    uint32_t callingCode;
};

// The calling codes known to the formatter, sorted by code (1 holds US, then CA).
extern const CountryCallingCode COUNTRY_CALLING_CODES[233];

// Stateless operations on telephone numbers as typed by users or sent by peers. Any thread; nothing throws on
// bad input, and outputs stop at 250 characters.
class PhoneNumberUtils {
public:
    static const CountryCallingCode* findCountryCallingCode(uint32_t callingCode);
    // length -1 (or out of range) means the whole string.
    static bool isParsedPhoneNumberContainsCallingCode(const std::string& parsed, int length = -1);
    // The row of the longest calling code (up to six digits after the "+"), or null.
    static const CountryCallingCode* extractCountryCallingCodeFromParsedPhoneNumber(const std::string& parsed,
                                                                                    int length = -1);
    static const CountryCallingCode* extractCountryCallingCode(const std::string& text);
    // The digits (and, as asked, a leading "+" and the dial suffix from its first "*#N,;" on); a "(0)" trunk
    // group is dropped. suffixPosition receives the output length where the suffix began, or -1.
    static std::string parsePhoneNumber(const std::string& text, bool keepPlus, bool keepSuffix,
                                        int* suffixPosition = nullptr);
    // Bit 1: "+" before the fourth digit; 2: four digits before any suffix; 4: separators; 8: a dial suffix.
    // 0 when the text is no phone number.
    static uint32_t validatePhoneNumber(const std::string& text);
    // The digits up to the first dial suffix or NUL, with a leading "+" when asked and one came before the first
    // digit; a "(0)" trunk group is dropped. Empty for a text without digits.
    static std::string extractPhoneNumberDigits(const std::string& text, bool keepPlus);
    // From position on, blanks skipped: true with position after the character when it is the next one.
    static bool searchCharInPhoneNumber(char c, const std::string& text, unsigned* position);
    // Each 'x' of the pattern takes the next character; the rest of the pattern is copied.
    static std::string formatPhoneNumberByPattern(const std::string& characters, const char* pattern);
    static std::string formatPhoneNumber(const std::string& text, bool dropSuffix);
};

}  // namespace PhoneNumberLib
