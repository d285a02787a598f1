#pragma once

#include "cvn_libucc/UCC/Records.h"

#include <cstdint>

namespace UCC::UI {

class NetClient;

// The recent-chats answer: one status per chat touches the chat at the channel's resolver, the final status
// reaches the request's tracker behind the tasks already queued.
class RecentChatsTask {
public:
    // Io thread; recentType is the kind of recent chats that was asked for.
    static void onStatus(uint32_t channel, uint32_t cookie, const UCC::ProgressStatus& status, uint32_t recentType,
                         NetClient* netClient);
};

}  // namespace UCC::UI
