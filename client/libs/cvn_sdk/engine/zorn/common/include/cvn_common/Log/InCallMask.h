#pragma once

#include <string>
#include <string_view>
#include <vector>

// Hides the secrets that in-call text lines carry before they reach a log line: the arguments of "PASSWORD", the
// value of "NOTIFY-PIN", the text of "CHAT-SEND" and "CHAT-MSG", and every "pswd=" value.
namespace cvn::incall {

inline constexpr const char kMask[] = "***";

// Masks a line already cut into tokens (token 0 is the keyword) in place.
void maskTokens(std::vector<std::string>& tokens);

// Masks every line of a text as sent or received, keeping its line ends and blanks.
std::string maskText(std::string_view text);

}  // namespace cvn::incall
