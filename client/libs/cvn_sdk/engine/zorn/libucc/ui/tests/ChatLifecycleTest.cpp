#include "ChatModelTesting.h"
#include "UITesting.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AGuest.h"
#include "cvn_libucc_ui/UCC/UI/AGuestInfo.h"
#include "cvn_libucc_ui/UCC/UI/AMember.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/AUser.h"
#include "cvn_libucc_ui/UCC/UI/BaseChatsList.h"
#include "cvn_libucc_ui/UCC/UI/CreateChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/MessagesHistory.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/Resolver.h"
#include "cvn_libucc_ui/UCC/UI/SendMessageRequest.h"
#include "cvn_testing/FakeChatServer.h"
#include "cvn_testing/LogCapture.h"

#include <atomic>
#include <future>
#include <string>
#include <vector>

namespace cvn::testing {
namespace chat_lifecycle_test {

using UCC::UI::AChat;
using UCC::UI::AChatInfo;
namespace cw = chatwire;

using chat_model::kMe;
using chat_model::kPeer;
// The room the service makes of a start request.
constexpr uint64_t kNewRoomWord = 0x1000000000000099ull;

// Records what the chat is told: "resolved", "added 2002", "started".
class LifecycleChat final : public AChat {
public:
    using AChat::AChat;
    void onResolved() override { events.push_back("resolved"); }
    void onMemberAdded(UCC::UI::AMember* m) override { events.push_back("added " + std::to_string(m->user->uid())); }
    void onStarted() override { events.push_back("started"); }
    void onChatRemoved() override { events.push_back("removed"); }
    std::vector<std::string> events;
};
cw::Packet answerTo(uint32_t command, const cw::Packet& request) {
    return cw::make(command, 0, uint32_t(cw::Response) | uint32_t(cw::Last), request.requestId);
}

// A signed-in client whose persona's chats list holds the chats; the service knows every chat asked of it, with
// both of us as members, and makes a room of each start request unless told to refuse.
class ChatLifecycleTest : public chat_model::ChatModelFixture {
protected:
    void SetUp() override {
        signIn<LifecycleChat>([this](const cw::Packet& request) -> std::vector<cw::Packet> {
            if (request.command == 13 && request.find(75)) {
                if (refuseStarts > 0) {
                    --refuseStarts;
                    cw::Packet error = answerTo(2, request);
                    error.body = cw::Body().u32(1, 5).str(2, "not now").bytes();
                    return {error};
                }
                cw::Packet ok = answerTo(1, request);
                ok.body = cw::Body().cid(22, kNewRoomWord, 9).bytes();
                return {ok};
            }
            if (request.command == 24 && request.find(43) && confirmDrops) {
                // The service names the chat whose history it dropped.
                cw::Packet ok = answerTo(1, request);
                const auto chat = request.find(22);
                if (chat && chat->value.size() >= 16)
                    ok.body = cw::Body().cid(22, cw::getU64(chat->value, 0), cw::getU64(chat->value, 8)).bytes();
                return {ok};
            }
            if (request.command == 24 && !request.find(43) && historyPage > 0) {
                // A page of the private chat's history, oldest first, then the answer with its count.
                std::vector<cw::Packet> page;
                for (uint32_t i = 0; i < historyPage; ++i) {
                    cw::Packet m = cw::make(18, 80, uint32_t(cw::Response) | uint32_t(cw::History), request.requestId);
                    cw::setU64(m, 16, kMe);
                    cw::setU64(m, 24, kPeer);
                    cw::setU64(m, 48, i % 2 ? kMe : kPeer);
                    cw::setU64(m, 56, pageStamp(i));
                    cw::setU64(m, 64, pageStamp(i));
                    m.body = cw::Body().str(15, pageText(i)).bytes();
                    page.push_back(std::move(m));
                }
                cw::Packet ok = answerTo(1, request);
                ok.body = cw::Body().u32(1, historyPage).u64(11, pageStamp(0)).bytes();
                page.push_back(std::move(ok));
                return page;
            }
            if (request.command == 12) {
                // A private chat opens with its launch answer.
                cw::Packet launch = cw::make(12, 48, uint32_t(cw::Response), request.requestId);
                cw::setU64(launch, 32, kMe);
                cw::setU64(launch, 40, kPeer);
                cw::setU32(launch, 48, 31);
                return {launch, answerTo(1, request)};
            }
            if (request.command != 26) return {};
            return chat_model::resolveAnswer(request);
        });
        if (HasFatalFailure()) return;
        list = client->mainPersona()->chatsList();
        ASSERT_NE(list, nullptr);
    }
    std::vector<cw::Packet> sent(uint32_t command, uint32_t withKey) const {
        std::vector<cw::Packet> found;
        for (const auto& p : server->received())
            if (p.command == command && p.find(withKey)) found.push_back(p);
        return found;
    }
    static bool names(const cw::Packet& p, uint32_t key, uint64_t w0, uint64_t w1) {
        auto e = p.find(key);
        return e && e->value.size() >= 16 && cw::getU64(e->value, 0) == w0 && cw::getU64(e->value, 8) == w1;
    }
    // The io-side record's flags, 0 when the resolver has none.
    uint32_t recordFlags(const UCC::UserChatID& id) {
        std::promise<uint32_t> flags;
        boost::asio::post(team.ioService(), [&] {
            UCC::UI::Resolver* resolver = client->netClient()->io_resolver4uid(id.uid);
            AChatInfo* record = resolver ? resolver->findChat(id) : nullptr;
            flags.set_value(record ? record->flags() : 0);
        });
        auto result = flags.get_future();
        return result.wait_for(std::chrono::seconds(5)) == std::future_status::ready ? result.get() : 0;
    }
    LifecycleChat* requestPrivateChat() { return static_cast<LifecycleChat*>(resolvePrivateChat()); }

    static uint64_t pageStamp(uint32_t i) { return (uint64_t(0x60000000u + i / 3) << 32) | (i % 3); }
    static std::string pageText(uint32_t i) { return "page message " + std::to_string(i) + std::string(i % 40, 'x'); }

    UCC::UI::BaseChatsList* list = nullptr;
    std::atomic<uint32_t> historyPage{0};
    std::atomic<int> refuseStarts{0};
    std::atomic<bool> confirmDrops{false};
};

// The service's answer goes through the resolver and reaches the list's chat as a new copy of its record.
TEST_F(ChatLifecycleTest, AChatAskedOfTheListIsResolvedByTheServiceIntoTheSameChat) {
    LifecycleChat* chat = requestPrivateChat();
    ASSERT_NE(chat, nullptr);
    auto asked = sent(26, 22);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(names(asked[0], 22, kMe, kPeer));
    EXPECT_EQ(list->findByChatID(UCP::ChatID(kMe, kPeer)), chat) << "one chat for the id";
    EXPECT_EQ(chat->events, (std::vector<std::string>{"resolved"}))
        << "both members were known from the id; the answer resolves the record";
    EXPECT_NE(chat->findMember(kPeer), nullptr);
    EXPECT_EQ(list->calcSize(), 1u);
}

// Asked by its user chat id, a chat comes from the chats list of the identity that the id names; another identity
// gets a persona and a chat of its own for the same chat id.
TEST_F(ChatLifecycleTest, AChatAskedByItsUserChatIdComesFromThatIdentitysList) {
    const UCC::UserChatID mine{UCP::ChatID(kMe, kPeer), kMe};
    auto* chat = static_cast<LifecycleChat*>(client->requestUserChat(mine));
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(list->findByChatID(mine.cid), chat);
    EXPECT_EQ(client->requestUserChat(mine), chat);
    EXPECT_GE(chat->position, 0) << "asked for, not on demand";
    ASSERT_TRUE(pumpUntil([&] { return chat->info()->isResolved(); }));
    EXPECT_EQ(sent(26, 22).size(), 1u);

    const UCC::UserChatID theirs{mine.cid, 3003};
    EXPECT_EQ(client->findPersona(3003), nullptr);
    UCC::UI::AChat* other = client->requestUserChat(theirs);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, chat);
    ASSERT_NE(client->findPersona(3003), nullptr);
    EXPECT_EQ(client->findPersona(3003)->chatsList()->findByChatID(theirs.cid), other);
    EXPECT_EQ(client->findByUserChatID(theirs), other);
    EXPECT_EQ(client->findByUserChatID(mine), chat);
}

// A chat asked for on demand stays out of the list's order until a copy of its record comes without the mark;
// here the service's record has none.
TEST_F(ChatLifecycleTest, AnOnDemandChatIsPlacedOnceItsRecordComesWithoutTheMark) {
    auto* chat = static_cast<LifecycleChat*>(list->requestChat(UCP::ChatID(kMe, kPeer), true));
    EXPECT_EQ(chat->position, -1);
    EXPECT_NE(chat->info()->info.globalFlags & 1, 0u);
    ASSERT_TRUE(pumpUntil([&] { return chat->info()->isResolved(); }));
    EXPECT_EQ(chat->info()->info.globalFlags & 1, 0u);
    EXPECT_GE(chat->position, 0);
    EXPECT_EQ(list->findByChatID(UCP::ChatID(kMe, kPeer)), chat);
}

TEST_F(ChatLifecycleTest, ARoomMadeHereStartsWithItsMembersAndAFailedStartIsTriedAtTheNextReadiness) {
    refuseStarts = 1;
    UCC::UI::CreateChatInfo create;
    create.members = {kPeer};
    create.title = "Plans";
    auto* chat = static_cast<LifecycleChat*>(list->createNewChatRoom(create));
    auto first = server->waitFor(13, 1);
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->find(75));
    EXPECT_EQ(first->find(75)->value.size(), 24u) << "the members without this user";
    EXPECT_EQ(cw::getU64(first->find(75)->value, 0), kPeer);
    ASSERT_TRUE(first->find(40));
    EXPECT_EQ(first->find(40)->value, chat->info()->info.uuid);
    settle();
    EXPECT_TRUE(chat->info()->id().cid.isUnknown()) << "the refused start leaves the room unstarted";
    EXPECT_EQ(chat->events, std::vector<std::string>{});

    list->onOwnerReady();
    ASSERT_TRUE(pumpUntil([&] { return !chat->info()->id().cid.isUnknown(); }));
    EXPECT_EQ(chat->info()->id().cid, UCP::ChatID(kNewRoomWord, 9));
    EXPECT_EQ(list->findByChatID(UCP::ChatID(kNewRoomWord, 9)), chat);
    EXPECT_EQ(chat->events, std::vector<std::string>{"started"});

    list->onOwnerReady();
    settle();
    EXPECT_EQ(sent(13, 75).size(), 2u) << "a started room is not started again";
}

// The service closing an open chat forgets the open state; an action still waiting for its answer opens the
// chat again. A close for a chat the UI does not have is only logged.
TEST_F(ChatLifecycleTest, AChatTheServiceClosesIsOpenedAgainForItsWaitingAction) {
    LifecycleChat* chat = requestPrivateChat();
    ASSERT_NE(chat, nullptr);
    UCC::UI::SendMessageRequest message;
    message.text = "hello";
    chat->sendMessage(message);
    ASSERT_TRUE(pumpUntil([&] { return chat->isOpen(); }));
    ASSERT_NE(chat->firstAction(), nullptr) << "the service never answers the message";
    auto opens = [&] {
        size_t n = 0;
        for (const auto& p : server->received()) n += p.command == 12;
        return n;
    };
    auto close = [&](uint64_t peer) {
        cw::Packet packet = cw::make(36, 32);
        cw::setU16(packet, 16, 4);
        cw::setU16(packet, 18, 4);
        cw::setU64(packet, 24, kMe);
        cw::setU64(packet, 32, peer);
        server->send(packet);
    };
    close(kPeer);
    ASSERT_TRUE(pumpUntil([&] { return opens() == 2; }));
    ASSERT_TRUE(pumpUntil([&] { return chat->isOpen(); }));

    LogCapture log;
    close(4004);
    ASSERT_TRUE(pumpUntil([&] { return log.contains(Log::WRN, "not found for close"); }));
    EXPECT_TRUE(log.contains(Log::WRN, "UCC:: chat " + AChatInfo::logId(UCC::UserChatID{UCP::ChatID(kMe, 4004), kMe})));
    EXPECT_EQ(opens(), 2u);
}

// Dropping marks the record removed and asks the service to drop the history, again at each readiness, until
// new activity revives the chat.
TEST_F(ChatLifecycleTest, ADroppedChatIsDroppedOnTheServiceAtEachReadinessUntilNewActivity) {
    LifecycleChat* chat = requestPrivateChat();
    ASSERT_NE(chat, nullptr);
    const UCC::UserChatID id = chat->info()->id();
    chat->drop();
    EXPECT_NE(chat->flags() & AChat::Dropped, 0u);
    ASSERT_TRUE(pumpUntil([&] { return sent(24, 43).size() == 1; }));
    auto drop = sent(24, 43)[0];
    EXPECT_TRUE(names(drop, 22, kMe, kPeer));
    EXPECT_EQ(drop.find(43)->asU32(), 1u);
    EXPECT_NE(recordFlags(id) & UCC::UI::AObjectInfo::Removed, 0u);

    list->onOwnerReady();
    ASSERT_TRUE(pumpUntil([&] { return sent(24, 43).size() == 2; }));

    ASSERT_TRUE(chat->touch(chat->info()->info.lastActivity + 1));
    EXPECT_EQ(chat->flags() & AChat::Dropped, 0u);
    list->onOwnerReady();
    settle();
    EXPECT_EQ(sent(24, 43).size(), 2u) << "a revived chat is not dropped again";
}

// Once the service confirms the drop, the chat leaves its list; one revived by new activity before the
// confirmation stays.
TEST_F(ChatLifecycleTest, AConfirmedDropTakesTheChatOutOfItsListUnlessItWasRevived) {
    confirmDrops = true;
    for (bool revived : {false, true}) {
        SCOPED_TRACE(revived ? "revived" : "dropped");
        RefObj::Ptr<LifecycleChat> chat(requestPrivateChat(), true);
        ASSERT_TRUE(chat);
        const UCP::ChatID id = chat->info()->id().cid;
        const size_t drops = sent(24, 43).size();
        if (revived) {
            // New activity reaches the record in the same io step as the drop, so before the drop's answer.
            LogCapture log;
            boost::asio::post(team.ioService(), [&, record = chat->info()->id()] {
                client->netClient()->io_dropChat(record);
                UCC::UI::Resolver* resolver = client->netClient()->io_resolver4uid(record.uid);
                if (AChatInfo* info = resolver ? resolver->findChat(record) : nullptr)
                    info->touch(info->info.lastActivity + 1, true, client->netClient());
            });
            ASSERT_TRUE(pumpUntil([&] { return log.contains(Log::INF, "remove confirmed, but chat remove flag"); }));
            settle();
            EXPECT_EQ(list->findByChatID(id), chat.get());
            EXPECT_EQ(chat->events, std::vector<std::string>{"resolved"});
        } else {
            chat->drop();
            ASSERT_TRUE(pumpUntil([&] { return list->findByChatID(id) == nullptr; }));
            EXPECT_EQ(chat->events, (std::vector<std::string>{"resolved", "removed"}));
            EXPECT_EQ(list->head(), nullptr);
        }
        EXPECT_EQ(sent(24, 43).size(), drops + 1);
    }
}

// Activity the network side hears of reaches the chat through its list, which moves it to its new place; a chat
// the UI has not made is only logged.
TEST_F(ChatLifecycleTest, ActivityHeardOnTheNetworkSideMovesTheChatInItsList) {
    LifecycleChat* first = requestPrivateChat();
    ASSERT_NE(first, nullptr);
    auto* second = static_cast<LifecycleChat*>(list->requestChat(UCP::ChatID(kMe, 3003), false));
    ASSERT_TRUE(pumpUntil([&] { return second->info()->isResolved() && second->position >= 0; }));
    AChat* lower = list->tail();
    ASSERT_NE(lower, list->head());
    const uint64_t later = uint64_t(0x7F000000) << 32;
    const UCC::UserChatID unknown{UCP::ChatID(kMe, 4004), kMe};
    LogCapture log;
    std::promise<std::vector<bool>> touched;
    boost::asio::post(team.ioService(), [&] {
        UCC::UI::Resolver* resolver = client->netClient()->io_resolver4uid(kMe);
        AChatInfo* record = resolver ? resolver->findChat(lower->info()->id()) : nullptr;
        RefObj::Ptr<AChatInfo> stranger(new AChatInfo(unknown, 1));
        stranger->setFlags(UCC::UI::AObjectInfo::Resolved);
        std::vector<bool> results;
        results.push_back(record && record->touch(later, true, client->netClient()));
        results.push_back(record && record->touch(later, true, client->netClient()));
        results.push_back(stranger->touch(later, true, client->netClient()));
        touched.set_value(results);
    });
    auto results = touched.get_future();
    ASSERT_EQ(results.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(results.get(), (std::vector<bool>{true, false, true})) << "only a later time counts";
    ASSERT_TRUE(pumpUntil([&] { return lower->info()->info.lastActivity == later; }));
    EXPECT_EQ(list->head(), lower);
    EXPECT_EQ(lower->position, 0);
    ASSERT_TRUE(pumpUntil([&] { return log.contains(Log::PNC, "UCC::UI chat P:"); }));
    EXPECT_TRUE(log.contains(Log::PNC, AChatInfo::logId(unknown) + " not found"));
}

// A guest's fresh details reach the chat that shows it, adding the guest or updating it; a chat the UI has not
// made is only logged.
TEST_F(ChatLifecycleTest, AGuestsDetailsReachTheChatThatShowsIt) {
    LifecycleChat* chat = requestPrivateChat();
    ASSERT_NE(chat, nullptr);
    RefObj::Ptr<UCC::UI::AGuestInfo> first(new UCC::UI::AGuestInfo(chat->info()->id(), 77));
    first->ui_updateUI(client->netClient(), kMe);
    ASSERT_NE(chat->firstGuest(), nullptr);
    EXPECT_EQ(chat->firstGuest()->info.get(), first.get());
    RefObj::Ptr<UCC::UI::AGuestInfo> again(new UCC::UI::AGuestInfo(chat->info()->id(), 77));
    again->ui_updateUI(client->netClient(), kMe);
    EXPECT_EQ(chat->firstGuest()->info.get(), again.get()) << "the same guest takes the new details";
    EXPECT_EQ(chat->firstGuest()->next, nullptr);

    LogCapture log;
    const UCC::UserChatID unknown{UCP::ChatID(kMe, 4004), kMe};
    RefObj::Ptr<UCC::UI::AGuestInfo> stray(new UCC::UI::AGuestInfo(unknown, 78));
    stray->ui_updateUI(client->netClient(), kMe);
    EXPECT_TRUE(log.contains(Log::PNC, "Chat " + AChatInfo::logId(unknown) + " not found"));
}

// A page of history far longer than what goes to the UI thread at once reaches the chat whole and oldest first,
// each message with its own text and sender, before the page's answer completes the load.
TEST_F(ChatLifecycleTest, ALongHistoryPageArrivesWholeAndInOrderBeforeItsAnswer) {
    constexpr uint32_t kCount = 1300;
    historyPage = kCount;
    AChat* chat = requestPrivateChat();
    ASSERT_NE(chat, nullptr);
    auto& store = chat->messages();
    store.loadHistory(kCount);
    ASSERT_TRUE(pumpUntil([&] { return store.historyRequested() == 0; }));
    EXPECT_EQ(store.history().count, kCount) << "the answer came before messages of its page";
    uint32_t i = 0;
    for (const UCC::UI::AMessage* m = store.history().first; m; m = m->next, ++i) {
        if (m->ts != pageStamp(i) || m->text != pageText(i) || m->senderUid != (i % 2 ? kMe : kPeer) ||
            !m->meta.empty() || !m->emojis.empty()) {
            ADD_FAILURE() << "message " << i << " at " << (m->ts >> 32) << "." << uint32_t(m->ts) << ": " << m->text;
            break;
        }
    }
    EXPECT_EQ(i, kCount);
}

}  // namespace chat_lifecycle_test
}  // namespace cvn::testing
