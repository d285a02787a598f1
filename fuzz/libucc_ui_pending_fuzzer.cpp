// Interleaves messages written here (pending until approved under a stamp the input picks) with records from
// the service at stamps from the same small set, live, from history or from a catch-up: whatever the order,
// the chat's history stays in strictly rising stamp order and holds one message per stamp.
#include "ChatUIFuzzClient.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/MessageInfo.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kMe = 1001;
constexpr uint64_t kPeer = 2002;

void check(UCC::UI::AChat& chat) {
    const auto& history = chat.messages().history();
    uint32_t n = 0;
    for (const UCC::UI::AMessage* m = history.first; m; m = m->next, ++n) {
        if (m->next && (m->next->ts <= m->ts || m->next->prev != m)) std::abort();
        if (!m->next && history.last != m) std::abort();
    }
    if (n != history.count) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool initialised = [] {
        Utils::SOM::instance().initAll();
        return true;
    }();
    (void)initialised;
    if (size > 4096) return 0;
    boost::asio::io_context io;
    {
        cvn::fuzz::ChatUIFuzzClient client(io);
        client.init(kMe, "", false);
        RefObj::Ptr<UCC::UI::AChatInfo> info(
            new UCC::UI::AChatInfo(UCC::UserChatID{UCP::ChatID(0x1000000000000077ull, 5), kMe}, 2));
        for (uint64_t uid : {kMe, kPeer}) info->info.members[uid] = UCC::MRSInfo{};
        RefObj::Ptr<UCC::UI::AChat> chat(new UCC::UI::AChat(info.get(), client.mainPersona()));
        chat->doCreate();
        std::vector<RefObj::Ptr<UCC::UI::AMessage>> pending;
        // Each step: a byte whose top two bits pick the kind and whose low bits pick a stamp or a message.
        for (size_t at = 0; at < size; ++at) {
            const uint8_t op = data[at];
            const uint64_t stamp = uint64_t((op & 0x7) + 1) << 32;
            switch (op >> 6) {
                case 0: {
                    UCC::UI::SendMessageInfo send;
                    send.chat = chat.get();
                    send.myUid = kMe;
                    send.text = "t" + std::to_string(op & 0x7);
                    pending.emplace_back(chat->messages().sendMessage(send, false), true);
                    break;
                }
                case 1: {
                    if (pending.empty()) break;
                    const size_t pick = (op >> 3 & 0x7) % pending.size();
                    RefObj::Ptr<UCC::UI::AMessage> m = pending[pick];
                    pending.erase(pending.begin() + long(pick));
                    chat->messages().approveMessage(m.get(), stamp);
                    break;
                }
                default: {
                    UCC::ChatMessage record;
                    record.sender = (op & 0x8) ? kMe : kPeer;
                    record.mine = record.sender == kMe;
                    record.text = "t" + std::to_string(op & 0x7);
                    record.modTimeStamp = stamp;
                    UCC::UI::TextMessageInfo message;
                    message.chat = chat.get();
                    message.time = stamp;
                    message.message = &record;
                    chat->messages().onMessage(message, op & 0x10, (op >> 6) == 3);
                }
            }
            check(*chat);
        }
        pending.clear();
        chat = nullptr;
        client.destroy();
        client.drain();
    }
    return 0;
}
