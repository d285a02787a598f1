// Hands arbitrary message records (text, meta, app meta, user data, reactions, times from a small set, history
// and sync flags) and membership events through the event tasks into a room; whatever they hold, its history
// stays in strictly rising time order, never two messages for one time stamp.
#include "ChatUIFuzzClient.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/JoinTask.h"
#include "cvn_libucc_ui/UCC/UI/LeaveTask.h"
#include "cvn_libucc_ui/UCC/UI/MessageTask.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

constexpr uint64_t kMe = 1001;
// Indexed by two bits of input. The last one, 4004, is not among the room's members set up below,
// so records also come from a stranger.
constexpr uint64_t kSenders[] = {kMe, 2002, 3003, 4004};

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    // Past the end this yields 0, so a record cut short still completes with zero flags and empty
    // texts.
    uint8_t byte() { return at < size ? data[at++] : 0; }
    // One length byte, then at most 255 bytes of text, clamped to what is left so that the
    // position never passes size.
    std::string text() {
        const size_t wanted = byte();
        const size_t length = std::min(size - at, wanted);
        std::string out(reinterpret_cast<const char*>(data + at), length);
        at += length;
        return out;
    }
};

// Walks the list from first to last, testing both link directions, the tail pointer and the stored
// count. Equal stamps fail as well as falling ones. With no first message the loop is skipped and
// the count must be 0.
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
    if (size < 1 || size > (1u << 16)) return 0;

    boost::asio::io_context io;
    {
        cvn::fuzz::ChatUIFuzzClient client(io);
        client.init(kMe, "", false);
        RefObj::Ptr<UCC::UI::AChatInfo> info(
            new UCC::UI::AChatInfo(UCC::UserChatID{UCP::ChatID(0x1000000000000077ull, 5), kMe}, 2));
        for (uint64_t uid : {kMe, uint64_t(2002), uint64_t(3003)}) info->info.members[uid] = UCC::MRSInfo{};
        RefObj::Ptr<UCC::UI::AChat> chat(new UCC::UI::AChat(info.get(), client.mainPersona()));
        chat->doCreate();
        Reader in{data, size};
        // Each record: a head byte (kind, sender, time, flags), then length-prefixed fields.
        while (in.at < size) {
            const uint8_t head = in.byte();
            // Bits 5 to 7 become the upper word and bit 4 the lowest bit: head 0x50 gives
            // 0x200000001, head 0x10 gives 1. Only sixteen times exist, 0 among them, so records
            // often collide on one stamp or land next to each other.
            const uint64_t time = (head >> 4) == 0 ? 0 : (uint64_t(head >> 5) << 32) | ((head >> 4) & 1);
            const uint64_t sender = kSenders[head & 3];
            // Bits 2 and 3 choose the kind: both set is a join, bit 3 alone a leave, anything else
            // a message, where bit 2 then marks a guest sender.
            if ((head & 0xC) == 0xC) {
                UCC::RoomJoinInfo joined;
                joined.chat = info->id();
                joined.version = time;
                joined.member = sender;
                // Shares bit 0 with the sender index, so joins of 2002 and 4004 are loaded and the
                // other two are not.
                joined.loaded = head & 1;
                RefObj::Ptr<UCC::UI::JoinTask>(new UCC::UI::JoinTask(joined))
                    ->ui_exec4Chat(client.netClient(), chat.get());
            } else if ((head & 0xC) == 0x8) {
                UCC::RoomKickInfo left;
                left.chat = info->id();
                left.version = time;
                left.member = sender;
                RefObj::Ptr<UCC::UI::LeaveTask>(new UCC::UI::LeaveTask(left))
                    ->ui_exec4Chat(client.netClient(), chat.get());
            } else {
                RefObj::Ptr<UCC::ChatMessage> m(new UCC::ChatMessage);
                m->chat = info->id();
                m->sender = sender;
                m->senderIsGuest = head & 4;
                m->mine = sender == kMe;
                m->timeStamp = time;
                // Adds 0 to 255, so the modification stamp is never earlier than the message's
                // own.
                m->modTimeStamp = time + in.byte();
                m->loaded = in.byte() & 1;
                m->text = in.text();
                m->metaJSON = in.text();
                m->appMeta = in.text();
                m->userData = in.text();
                // Up to three reactions. Braces evaluate left to right, so the user's byte is read
                // before the emoji's, and one user may appear twice.
                for (uint8_t r = in.byte() & 3; r > 0; --r)
                    m->reactions.edit().push_back(UCC::MsgEmoji{kSenders[in.byte() & 3], in.byte()});
                RefObj::Ptr<UCC::UI::MessageTask>(new UCC::UI::MessageTask(m))
                    ->ui_exec4Chat(client.netClient(), chat.get());
            }
            // Checked after each record, so an abort points at the record that broke the order.
            check(*chat);
        }
        chat = nullptr;
        client.destroy();
        client.drain();
    }
    return 0;
}
