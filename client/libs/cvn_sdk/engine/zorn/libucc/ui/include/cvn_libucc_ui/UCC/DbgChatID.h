#pragma once

#include "cvn_libucc/UCP/ChatID.h"

#include <string_view>

namespace UCC {

// A chat id as a developer types it at the debug console: "p:<uid>:<uid>" (decimal, or "+" and a phone number)
// for a private chat, "<letter>:<hex>:<hex>" for the two words, or the 16 bytes as 32 hexadecimal digits or in
// the 8-4-4-4-12 form of a UUID. Anything else gives the zero chat id. Any thread.
UCP::ChatID dbgParseChatID(std::string_view text);

}  // namespace UCC
