// Reads arbitrary text as a chat id typed at the debug console; a private chat id read from it always has the
// private kind and its smaller word first.
#include "cvn_libucc_ui/UCC/DbgChatID.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const UCP::ChatID id = UCC::dbgParseChatID(text);
    if (size >= 3 && text[0] == 'p' && text[1] == ':' && !id.isUnknown()) {
        if (!id.isPrivate() || (id.w[0] >> 60) != 0) std::abort();
    }
    return 0;
}
