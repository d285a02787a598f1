#pragma once

#include "cvn_common/Utils/EString.h"

#include <cstdint>
#include <string>

namespace Utils {

// Accepts the historical forms of up to six bytes; overlong forms are not rejected.
bool utf8_verifyString(const char* bytes, uint32_t length);
// Returns the number of bytes appended; code points from 0x80000000 append nothing.
uint32_t utf8_addUnicodeChar(std::string& out, uint32_t codePoint);
// Malformed input yields '?' and is logged, never thrown.
uint32_t utf8_popUnicodeChar(EString& slice);
uint32_t utf8_peekUnicodeChar(const EString& slice);
void utf8_appendUpperCase(std::string& out, const EString& slice);
bool u32_isUpperCaseChar(uint32_t codePoint);
bool u32_isLowerCaseChar(uint32_t codePoint);

}  // namespace Utils
