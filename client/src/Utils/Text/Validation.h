#pragma once

#include <string>

// Checks of what the user types. The rules look at bytes and ignore the process locale. Any thread.
namespace Validation {

// ASCII letters and digits, "_", blank, "!$&'+-.:;<=>?@" and the bytes 0x80-0xEF; the empty text passes.
bool nameValid(const std::string& text);
bool emailValid(const std::string& text);
// 1 to 64 bytes, at least one that is not ASCII white space.
bool passwordValid(const std::string& text);
// 1 to 32 bytes.
bool meetingIdValid(const std::string& text);
// 4 to 15 ASCII digits and nothing else.
bool dialNumberValid(const std::string& text);
// Removes the six ASCII white-space characters from both ends.
void trim(std::string& text);

}  // namespace Validation
