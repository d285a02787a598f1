#pragma once

#include "cvn_libucc_ui/UCC/UI/ChatProfile.h"

#include <cstdint>
#include <set>
#include <string>

namespace UCC::UI {

class AChat;

// What the user asks of a new room. UI thread.
struct CreateChatInfo {
    std::set<uint64_t> members;
    std::string title;
    ChatProfile profile;
    // The private chat the room grows out of, or null.
    AChat* chat = nullptr;
    uint32_t chatType = 2;
    uint32_t subType = 0;
    uint32_t globalFlags = 0;
};

}  // namespace UCC::UI
