#pragma once

#include <cstdint>

namespace UCC::UI {

class NetClient;

// Hangs a phone call up at once.
class HungupPhoneCallAction {
public:
    HungupPhoneCallAction() = delete;

    // Any thread: the packet goes out on the io thread.
    static void SendNow(NetClient* netClient, uint64_t callId);
};

}  // namespace UCC::UI
