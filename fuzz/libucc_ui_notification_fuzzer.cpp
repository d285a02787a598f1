// Hands arbitrary notification texts from members, guests and this user's other devices, and arbitrary user data
// of the call's message, to a room with members, a guest, loaded messages and a call; whatever they say, a member
// keeps one upload per uuid, a message one reaction per user and a call once published as joined stays so.
#include "ChatUIFuzzClient.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/Conversions.h"
#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/ACallInfo.h"
#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AGuestInfo.h"
#include "cvn_libucc_ui/UCC/UI/AMember.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

namespace {

constexpr uint64_t kMe = 1001;
constexpr uint64_t kSenders[] = {kMe, 2002, 3003, 4004};

void check(const UCC::UI::AChat& chat, UCC::UI::AChat& writable, const UCC::UI::ACallInfo* joinedCall) {
    if (joinedCall && chat.callInfo() == joinedCall && joinedCall->mudValue() != UCC::JOINED) std::abort();
    for (const UCC::UI::AMember* m = chat.firstMember(); m; m = m->next) {
        std::set<std::string> uuids;
        for (const auto& u : m->uploads)
            if (!uuids.insert(u.uuid).second) std::abort();
    }
    for (const UCC::UI::AMessage* m = writable.messages().history().first; m; m = m->next) {
        std::set<uint64_t> users;
        for (const auto& e : m->emojis)
            if (!users.insert(e.uid).second) std::abort();
    }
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
        info->info.addGuest(RefObj::Ptr<UCC::UI::AGuestInfo>(new UCC::UI::AGuestInfo(info->id(), 4004)).get());
        RefObj::Ptr<UCC::UI::AChat> chat(new UCC::UI::AChat(info.get(), client.mainPersona()));
        chat->doCreate();
        for (uint32_t second : {10u, 20u}) {
            UCC::UI::MessageInfo m;
            m.type = UCC::UI::MessageInfo::Join;
            m.time = uint64_t(second) << 32;
            RefObj::Ptr<UCC::UI::AMessage> message(new UCC::UI::AMessage(m));
            chat->messages().history().putMessage(message.get(), chat->messages().history().last, true);
        }
        RefObj::Ptr<UCC::ConfInvite> invite(new UCC::ConfInvite);
        invite->chat = info->id();
        invite->callId = 0x77;
        invite->startValue = 1;
        chat->onConfInvite(invite.get());
        // Held, so that its address is never another call's.
        RefObj::Ptr<UCC::UI::ACallInfo> joinedCall;
        // Each text: one byte naming its sender and kind (bit 4: the call message's user data), two of length,
        // then the text.
        for (size_t at = 0; at < size;) {
            const uint8_t head = data[at++];
            size_t length = size - at;
            if (at + 2 <= size) {
                length = std::min(size - at - 2, size_t(data[at]) | size_t(data[at + 1]) << 8);
                at += 2;
            }
            RefObj::Ptr<UCC::ChatNotification> n(new UCC::ChatNotification);
            n->sender = kSenders[head & 3];
            n->senderIsGuest = head & 4;
            n->mine = head & 8;
            n->text.assign(reinterpret_cast<const char*>(data + at), length);
            at += length;
            if ((head & 0x10) && chat->callInfo())
                chat->callInfo()->syncMUDJSON(chat.get(), n->text);
            else
                chat->onNotification(n.get());
            if (!joinedCall && chat->callInfo() && chat->callInfo()->mudValue() == UCC::JOINED)
                joinedCall = RefObj::Ptr<UCC::UI::ACallInfo>(chat->callInfo(), true);
            check(*chat, *chat, joinedCall.get());
        }
        chat = nullptr;
        client.destroy();
        client.drain();
    }
    return 0;
}
