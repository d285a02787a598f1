#pragma once

#include <string>

namespace Utils {

// UTF-8 and wide text of UTF-16 code units (one per wide character; surrogate pairs beyond U+FFFF). Strict both
// ways: a truncated, overlong or surrogate sequence raises std::range_error, never a partial result.
std::wstring utf8ToWide(const std::string& text);
std::string wideToUtf8(const std::wstring& text);
// Appends the UTF-8 form of a Unicode scalar value (the caller has refused surrogates and values past U+10FFFF).
void appendUtf8(std::string& out, char32_t cp);

}  // namespace Utils
