/*
 * Builds team chats that tests can use without a server: a group chat with a new id, or a private
 * chat between two given users. Both constructors put a chat info together and pass it to the real
 * chat class, along with one process-wide client that is initialised for a fake user but not
 * connected.
 */
#include "cvn_testing/app/FakeTeamChat.h"

#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_platform_mainloop/MainThread.h"

#include <boost/asio/io_context.hpp>

namespace cvn::testing {

namespace {

constexpr uint32_t kPrivateChatType = 1;
constexpr uint32_t kGroupChatType = 2;

class MainLoopTeamDispatcher final : public IThreadDispatcher {
public:
    void dispatchCall(std::function<void()> call) override { ::post_to_main_thread(std::move(call)); }
};

RefObj::Ptr<UCC::UI::AChatInfo> fakeChatInfo(const UCP::ChatID& id, uint32_t type) {
    RefObj::Ptr<UCC::UI::AChatInfo> info(new UCC::UI::AChatInfo(UCC::UserChatID{id, kFakeTeamChatUser}, type), false);
    return info;
}

// Gives a different id on each call: the counter fills the second half and the low bits of the
// first, whose top four bits hold 2. The first id is therefore (0x2000000000000001, 1).
UCP::ChatID nextGroupChatId() {
    static uint64_t last = 0;
    ++last;
    return UCP::ChatID((uint64_t(2) << 60) | last, last);
}

}  // namespace

Team::TeamClient& offlineTeamClient() {
    // Kept reachable for the process; nothing connects it, so its closing never waits for a thread.
    static boost::asio::io_context* io = new boost::asio::io_context;
    static MainLoopTeamDispatcher* dispatcher = new MainLoopTeamDispatcher;
    static Team::TeamClient* client = [] {
        auto* made = new Team::TeamClient(*io, dispatcher);
        made->init(kFakeTeamChatUser, "", false);
        return made;
    }();
    return *client;
}

// The temporary pointer keeps the chat info alive until the base constructor has returned.
FakeTeamChat::FakeTeamChat()
    : Team::TeamChat(nullptr, fakeChatInfo(nextGroupChatId(), kGroupChatType).get(), offlineTeamClient().mainPersona(),
                     &offlineTeamClient()) {}

FakeTeamChat::FakeTeamChat(uint64_t firstUser, uint64_t secondUser)
    : Team::TeamChat(nullptr, fakeChatInfo(UCP::ChatID(firstUser, secondUser), kPrivateChatType).get(),
                     offlineTeamClient().mainPersona(), &offlineTeamClient()) {}

}  // namespace cvn::testing
