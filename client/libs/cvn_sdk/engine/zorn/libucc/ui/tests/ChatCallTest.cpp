/*
 * Drives chats and their calls through invitations, user states, call starts, moves, transfers and
 * favourites, and compares the events told to the chat and to the network plug-in with expected
 * lists. The first fixture works signed out, so it sees just the local model: which call the chat
 * has and which actions wait in its queue. The second signs in to a fake chat service, which
 * answers call starts, and checks the packets that arrive there. In those tests a call goes from
 * startCall() to the service's acceptance and then to an invitation that places it, and several
 * expectations depend on that order. Waiting is done by pumping until a condition holds, then
 * settling to catch packets that should not have been sent.
 */
#include "UITesting.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc/UCC/Conversions.h"
#include "cvn_libucc_ui/UCC/UI/ACallInfo.h"
#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AChatsList.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/AUser.h"
#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"
#include "cvn_libucc_ui/UCC/UI/AUsersList.h"
#include "cvn_libucc_ui/UCC/UI/BaseChatsList.h"
#include "cvn_libucc_ui/UCC/UI/ChatAction.h"
#include "cvn_libucc_ui/UCC/UI/NCPlugin.h"
#include "cvn_libucc_ui/UCC/UI/SyncCallAction.h"
#include "cvn_testing/FakeChatServer.h"
#include "cvn_testing/LogCapture.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace cvn::testing {
namespace chat_call_test {

using UCC::UI::ACallInfo;
using UCC::UI::AChat;
using UCC::UI::AChatInfo;

constexpr uint64_t kMe = 1001;
constexpr uint64_t kPeer = 2002;

// Null gives "none", so an expectation can compare the chat's call without checking the pointer
// first. Ids print in decimal: 0x77 appears as 119 in the event lists.
std::string idOf(ACallInfo* call) { return call ? std::to_string(call->invite()->callId) : "none"; }

// Records the call events it is told of, as "started 7", "updated 7", "finished 7", "fail 5", "ucs 2002 2".
class CallChat final : public AChat {
public:
    using AChat::AChat;
    void onCallStarted(ACallInfo* call, AChat*) override { events.push_back("started " + idOf(call)); }
    void onCallUpdated(ACallInfo* call) override { events.push_back("updated " + idOf(call)); }
    void onCallFinished(ACallInfo* call) override { events.push_back("finished " + idOf(call)); }
    void onStartCallFail(ACallInfo*, uint32_t error, const std::string&) override {
        events.push_back("fail " + std::to_string(error));
    }
    void onUserCallState(uint64_t uid, int state) override {
        events.push_back("ucs " + std::to_string(uid) + " " + std::to_string(state));
    }
    void onFavoritesChanged() override { events.push_back("favorite"); }
    std::vector<std::string> events;
};

// Owned by the network client, which deletes it; what it hears outlives it in the test.
class RecordingPlugin final : public UCC::UI::NCPlugin {
public:
    // Keeps a reference and copies nothing, so the vector must exist for as long as the client may
    // still call the plug-in.
    explicit RecordingPlugin(std::vector<std::string>& heard) : m_heard(heard) {}
    void uccOnCallStarted(AChat*, ACallInfo* call) override { m_heard.push_back("started " + idOf(call)); }
    void uccOnStartCallFail(AChat*, ACallInfo*) override { m_heard.push_back("fail"); }
    void uccOnCallUpdated(AChat*, ACallInfo* call) override { m_heard.push_back("updated " + idOf(call)); }
    void uccOnCallFinished(AChat*, ACallInfo* call) override { m_heard.push_back("finished " + idOf(call)); }

private:
    std::vector<std::string>& m_heard;
};

// The parts of an invitation that the tables vary. A startValue of 0 means that the call has not
// started yet, and any other value that it has.
struct Invite {
    uint64_t callId;
    uint64_t startValue;
    bool ended;
};

// The name follows from the id, "call-7" for 7, so two invitations with one id agree whether they
// are matched by id or by name. A messageId of 0 means that the call has no message to publish
// user data on.
RefObj::Ptr<UCC::ConfInvite> makeInvite(const UCC::UserChatID& chat, const Invite& i, uint64_t messageId = 0) {
    RefObj::Ptr<UCC::ConfInvite> invite(new UCC::ConfInvite());
    invite->chat = chat;
    invite->callId = i.callId;
    invite->startValue = i.startValue;
    invite->ended = i.ended;
    invite->messageId = messageId;
    // With details the call is matched by its id.
    invite->details = R"({"ciid":"c"})";
    invite->name = "call-" + std::to_string(i.callId);
    return invite;
}

// The model alone, signed out: the persona is not ready.
class ChatCallTest : public UIClientFixture {
protected:
    void SetUp() override {
        UIClientFixture::SetUp();
        client->init(kMe, "", false);
        // The client takes ownership of the plug-in, so it is not deleted here. Events land in the
        // fixture's own list.
        client->netClient()->ui_setPlugin(new RecordingPlugin(heard));
    }
    // Gives a new chat object on each call, with the same chat id each time. It is built directly
    // and not through the persona's chats list, so the tests pass connection events to it
    // themselves.
    RefObj::Ptr<CallChat> privateChat() {
        RefObj::Ptr<AChatInfo> info(new AChatInfo(UCC::UserChatID{UCP::ChatID(kMe, kPeer), kMe}, 1));
        return RefObj::Ptr<CallChat>(new CallChat(info.get(), client->mainPersona()));
    }
    // Walks the chat's linked list of actions from the first one and gives their class names in
    // queue order. An empty result means that nothing is pending.
    static std::vector<std::string> queue(const AChat& chat) {
        std::vector<std::string> names;
        for (auto* a = chat.firstAction(); a; a = a->next) names.push_back(a->className);
        return names;
    }

    std::vector<std::string> heard;
};

TEST_F(ChatCallTest, InvitationsStartUpdateReplaceAndEndTheChatsCall) {
    struct Case {
        const char* what;
        std::vector<Invite> invites;
        std::vector<std::string> events;
        std::string callAfter;
    };
    // The held call decides which event comes. With {7, 1} held, another invitation for 7 is an
    // update; with {7, 0} held, it is told as a start again. An end is told only for a call that
    // had started, yet the call is dropped either way. A different live call replaces the held one
    // without a finish event, while the end of a different call changes nothing.
    const std::vector<Case> cases = {
        {"a new call", {{7, 0, false}}, {"started 7"}, "7"},
        {"the started call again", {{7, 1, false}, {7, 2, false}}, {"started 7", "updated 7"}, "7"},
        {"a call not started yet, again", {{7, 0, false}, {7, 1, false}}, {"started 7", "started 7"}, "7"},
        {"a started call ended", {{7, 1, false}, {7, 1, true}}, {"started 7", "finished 7"}, "none"},
        {"a never started call ended", {{7, 0, false}, {7, 0, true}}, {"started 7"}, "none"},
        {"another call ended", {{7, 1, false}, {8, 1, true}}, {"started 7"}, "7"},
        {"another call", {{7, 1, false}, {8, 0, false}}, {"started 7", "started 8"}, "8"},
        {"an unknown call ended", {{7, 0, true}}, {}, "none"},
    };
    for (const Case& c : cases) {
        heard.clear();
        auto chat = privateChat();
        // The temporary pointer dies at the end of the statement, so the chat has to take its own
        // reference to an invitation that it keeps.
        for (const Invite& i : c.invites) chat->onConfInvite(makeInvite(chat->info()->id(), i).get());
        EXPECT_EQ(chat->events, c.events) << c.what;
        EXPECT_EQ(heard, c.events) << c.what << ": the plug-in hears the same";
        EXPECT_EQ(idOf(chat->callInfo()), c.callAfter) << c.what;
    }
}

TEST_F(ChatCallTest, TheCallMessagesUserDataSetsThePublishedStateNeverDowngradingAJoin) {
    struct Case {
        std::vector<std::string> data;
        uint32_t published;
        size_t updates;
        const char* log;  // at PNC, when set
    };
    // A leave may be raised to a join, giving two updates, but a leave after a join is ignored,
    // giving one. The type is matched exactly: a trailing space or capital letters make the JSON
    // unknown. An unknown state name leaves the published value at 0.
    const std::vector<Case> cases = {
        {{R"({"type":"call_state", "state":"DECLINED"})"}, UCC::DECLINED, 1, nullptr},
        {{R"({"type":"call_state", "state":"JOINED"})", R"({"type":"call_state", "state":"LEAVE"})"},
         UCC::JOINED,
         1,
         nullptr},
        {{R"({"type":"call_state", "state":"LEAVE"})", R"({"type":"call_state", "state":"JOINED"})"},
         UCC::JOINED,
         2,
         nullptr},
        {{R"({"type":"call_state ", "state":"JOINED"})"}, 0, 0, "unknown MUD json"},
        {{R"({"type":"CALL_STATE", "state":"JOINED"})"}, 0, 0, "unknown MUD json"},
        {{R"({"type":"call_state", "state":"ASLEEP"})"}, 0, 0, nullptr},
        {{R"({"type":"call_state", "state":)"}, 0, 0, "fail parse MUD"},
    };
    for (const Case& c : cases) {
        auto chat = privateChat();
        chat->onConfInvite(makeInvite(chat->info()->id(), {7, 1, false}).get());
        // Drops the "started 7" from the setup, so that the size of the list is the number of
        // updates.
        chat->events.clear();
        LogCapture log;
        for (const std::string& d : c.data) chat->callInfo()->syncMUDJSON(chat.get(), d);
        EXPECT_EQ(chat->callInfo()->mudValue(), c.published) << c.data.back();
        EXPECT_EQ(chat->events.size(), c.updates) << c.data.back();
        if (c.log) {
            EXPECT_TRUE(log.contains(Log::PNC, c.log)) << c.data.back();
        }
    }
}

TEST_F(ChatCallTest, PublishingQueuesOneUserDataActionOnlyWithAStateAMessageAndNoJoinPublished) {
    struct Case {
        const char* what;
        uint32_t state;
        uint64_t messageId;
        uint32_t publishedBefore;
        bool queued;
    };
    // The first row meets every condition and each later row breaks one of them: no state, no
    // message, or a join already published.
    const std::vector<Case> cases = {
        {"declined, with the call's message", UCC::DECLINED, uint64_t(40) << 32, 0, true},
        {"no state of this user", 0, uint64_t(40) << 32, 0, false},
        {"no message of the call", UCC::DECLINED, 0, 0, false},
        {"a join already published", UCC::DECLINED, uint64_t(40) << 32, UCC::JOINED, false},
    };
    for (const Case& c : cases) {
        auto chat = privateChat();
        chat->onConfInvite(makeInvite(chat->info()->id(), {7, 1, false}, c.messageId).get());
        ACallInfo* call = chat->callInfo();
        // Sets the published value directly, with no chat passed, to stand for a join that was
        // published earlier.
        if (c.publishedBefore) call->syncMUDValue(nullptr, c.publishedBefore);
        call->setUserCallState(c.state);
        call->fixUpMUD(chat.get());
        EXPECT_EQ(queue(*chat), c.queued ? std::vector<std::string>{"MUDAction"} : std::vector<std::string>{})
            << c.what;
        // The published value changes as soon as the action is queued, although nothing can be
        // sent while signed out. When nothing is queued, it keeps its earlier value.
        EXPECT_EQ(call->mudValue(), c.queued ? c.state : c.publishedBefore) << c.what;
    }
}

TEST_F(ChatCallTest, ACallFoundInTheHistoryTakesItsMessagesUserData) {
    auto chat = privateChat();
    UCC::UI::MessageInfo record;
    record.type = UCC::UI::MessageInfo::Join;
    // The same value is used as the invitation's messageId below; that is how the call finds this
    // message in the history.
    record.time = uint64_t(40) << 32;
    record.user1 = kPeer;
    RefObj::Ptr<UCC::UI::AMessage> message(new UCC::UI::AMessage(record));
    message->userData = R"({"type":"call_state", "state":"DECLINED"})";
    // The message must be in the history before the invitation comes, since the call takes the
    // user data over while the invitation is handled.
    chat->messages().history().putMessage(message.get(), nullptr, true);
    chat->onConfInvite(makeInvite(chat->info()->id(), {7, 0, false}, record.time).get());
    ASSERT_NE(chat->callInfo(), nullptr);
    EXPECT_EQ(chat->callInfo()->mudValue(), uint32_t(UCC::DECLINED));
}

TEST_F(ChatCallTest, SignedOutAJoinedStateKeepsTheCallAnyOtherEndsIt) {
    struct Case {
        int state;
        std::vector<std::string> events;
    };
    // Without a connection only a joined call is worth keeping, because it can be asked for again
    // later. The other two states end it at once.
    const std::vector<Case> cases = {
        {UCC::JOINED, {}},
        {UCC::LEAVE, {"finished 7"}},
        {UCC::DECLINED, {"finished 7"}},
    };
    for (const Case& c : cases) {
        auto chat = privateChat();
        chat->onConfInvite(makeInvite(chat->info()->id(), {7, 1, false}).get());
        chat->events.clear();
        // Passing true adds a reference. The chat may let go of the call inside setCallState(),
        // and its state is still read afterwards.
        RefObj::Ptr<ACallInfo> call(chat->callInfo(), true);
        LogCapture log;
        chat->setCallState(c.state);
        EXPECT_EQ(chat->events, c.events) << c.state;
        EXPECT_EQ(call->userCallState(), uint32_t(c.state));
        EXPECT_EQ(chat->callInfo() != nullptr, c.events.empty()) << c.state;
        EXPECT_TRUE(queue(*chat).empty()) << "no sync action while signed out";
        EXPECT_TRUE(log.contains(Log::WRN, "drop notification")) << "the state is not sent";
    }
}

TEST_F(ChatCallTest, ASecondStartBeforeTheFirstIsAnsweredIsRefused) {
    auto chat = privateChat();
    // The start is only queued here, because there is no service to answer it. That pending
    // action, and not a call held by the chat, is what makes the second start return null.
    ACallInfo* call = chat->startCall(nullptr);
    ASSERT_NE(call, nullptr);
    EXPECT_FALSE(call->invite()->name.empty()) << "a new call is named by a fresh UUID";
    EXPECT_EQ(call->invite()->chat.cid, chat->info()->id().cid);
    EXPECT_EQ(chat->callInfo(), nullptr) << "the call is the chat's only once the service accepts it";
    LogCapture log;
    EXPECT_EQ(chat->startCall(nullptr), nullptr);
    EXPECT_TRUE(log.contains(Log::PNC, "already have start call action"));
    // The refused start must leave no second action behind.
    EXPECT_EQ(queue(*chat), (std::vector<std::string>{"StartCallAction"}));
}

TEST_F(ChatCallTest, ADisconnectionKeepsAJoinedCallUnplacedAndEndsAnyOther) {
    struct Case {
        uint32_t state;
        std::vector<std::string> events;
    };
    // The state 0 stands for a user who has not answered; such a call ends like one that was left.
    const std::vector<Case> cases = {{UCC::JOINED, {}}, {UCC::LEAVE, {"finished 7"}}, {0, {"finished 7"}}};
    for (const Case& c : cases) {
        auto chat = privateChat();
        // The same invitation goes in twice. The first creates the call and the second is matched
        // to it, which leaves it placed, as the assertion below needs.
        chat->onConfInvite(makeInvite(chat->info()->id(), {7, 1, false}).get());
        chat->onConfInvite(makeInvite(chat->info()->id(), {7, 1, false}).get());
        ASSERT_TRUE(chat->callInfo()->isPlaced());
        chat->callInfo()->setUserCallState(c.state);
        chat->events.clear();
        // A joined call survives but loses its placed mark. The service may give it a new id after
        // the reconnection, so the old id can no longer identify it.
        chat->onClientDisconnected();
        EXPECT_EQ(chat->events, c.events) << c.state;
        if (c.events.empty()) {
            ASSERT_NE(chat->callInfo(), nullptr);
            EXPECT_FALSE(chat->callInfo()->isPlaced()) << "the next invitation is matched by name";
        } else {
            EXPECT_EQ(chat->callInfo(), nullptr);
        }
    }
}

TEST_F(ChatCallTest, MovingTheCallTakesItsActionsAndCallIdAndLeavesTheRest) {
    auto source = privateChat();
    source->onConfInvite(makeInvite(source->info()->id(), {7, 1, false}).get());
    // Holding call 7 does not prevent a start; only a start that is already queued does. The
    // source now has a call action, and muting adds one that concerns the chat itself.
    ASSERT_NE(source->startCall(nullptr), nullptr);
    source->setMuted(true, false);
    source->setCallSID("sid-1");
    RefObj::Ptr<AChatInfo> roomInfo(new AChatInfo(UCC::UserChatID{UCP::ChatID(0x1000000000000077ull, 5), kMe}, 2));
    RefObj::Ptr<CallChat> room(new CallChat(roomInfo.get(), client->mainPersona()));

    // Only the call's own actions move. The mute setting belongs to the source chat, so its
    // ConfigChatAction must stay there.
    source->doMoveCall(room.get());
    EXPECT_EQ(source->callInfo(), nullptr);
    EXPECT_EQ(queue(*source), (std::vector<std::string>{"ConfigChatAction"}));
    EXPECT_EQ(source->myCallId(), "");
    EXPECT_EQ(idOf(room->callInfo()), "7");
    EXPECT_EQ(queue(*room), (std::vector<std::string>{"StartCallAction"}));
    // Moving an action between queues is not enough: its chat pointer must also be set to the
    // room, or it would later act on the source.
    EXPECT_EQ(room->firstAction()->chat, room.get());
    EXPECT_EQ(room->myCallId(), "sid-1");
    // The start went with the call: the source may start another, the room may not.
    EXPECT_NE(source->startCall(nullptr), nullptr);
    EXPECT_EQ(room->startCall(nullptr), nullptr);
}

// Counts its runs; it stays queued until told done.
class CountingAction final : public UCC::UI::ChatAction {
public:
    explicit CountingAction(AChat* chat) : ChatAction(chat, "CountingAction") {}
    void doExec(UCC::BaseChat*) override { ++runs; }
    int runs = 0;
};

TEST_F(ChatCallTest, AnActionRestartedWithoutAChatObjectWaitsForTheNextAttach) {
    auto chat = privateChat();
    // The queue takes the new action's reference.
    auto* action = new CountingAction(chat.get());
    chat->putAction(action);
    // Its answer came and it asks to run again, but the chat object went meanwhile.
    action->running = true;
    chat->restartAction(action);
    EXPECT_EQ(action->runs, 0);
    EXPECT_FALSE(action->running);
    EXPECT_EQ(queue(*chat), std::vector<std::string>{"CountingAction"});
}

TEST_F(ChatCallTest, OnlyAPrivateChatIsUpgradedToAGroup) {
    RefObj::Ptr<AChatInfo> roomInfo(new AChatInfo(UCC::UserChatID{UCP::ChatID(0x1000000000000077ull, 5), kMe}, 2));
    RefObj::Ptr<CallChat> room(new CallChat(roomInfo.get(), client->mainPersona()));
    room->onConfInvite(makeInvite(room->info()->id(), {7, 1, false}).get());
    room->setCallSID("sid-1");
    // The null result has to come before anything is moved, so the room must still have its call
    // and its call id afterwards.
    EXPECT_EQ(room->upgradeToGroup({3, 4}, "team"), nullptr);
    // Nothing moved.
    EXPECT_EQ(idOf(room->callInfo()), "7");
    EXPECT_EQ(room->myCallId(), "sid-1");
}

TEST_F(ChatCallTest, AFavouriteMarksThePeerTellsOnceAndReachesTheFavouritesRecord) {
    // Puts the peer into the users list first, since marking the chat as a favourite also marks
    // the user it finds there. A chat whose user is not in the list gets a warning instead, as the
    // end of this test shows for 3003.
    client->mainPersona()->usersList()->syncUserInfo([] {
        RefObj::Ptr<UCC::UI::AUserInfo> info(new UCC::UI::AUserInfo(kPeer));
        info->info.groups = {7};
        return info;
    }()
                                                         .get());
    UCC::UI::AUser* peer = client->mainPersona()->usersList()->findByUID(kPeer, UCC::UI::AUsersList::RosterOnly);
    ASSERT_NE(peer, nullptr);
    auto chat = privateChat();
    // The second argument asks for the chat to be told. Setting the same mark again changes
    // nothing, so two calls give a single event.
    chat->setFavorites(true, true);
    chat->setFavorites(true, true);
    EXPECT_EQ(chat->events, (std::vector<std::string>{"favorite"}));
    EXPECT_EQ(chat->info()->info.appFlags & 1, 1u);
    EXPECT_TRUE(peer->flags() & UCC::UI::AUser::Favorite);
    settle();
    bool added = false;
    std::promise<void> read;
    // The favourites record is read on the network client's io service, where it is in use, and
    // not from the test's thread. The promise signals that the read is done, and the wait is
    // limited to five seconds so that a stalled service fails the check instead of hanging the
    // run.
    boost::asio::post(team.ioService(), [&] {
        added = client->netClient()->favorites().added().count(chat->info()->id().cid) == 1;
        read.set_value();
    });
    read.get_future().wait_for(std::chrono::seconds(5));
    EXPECT_TRUE(added);

    chat->setFavorites(false, false);
    EXPECT_EQ(chat->events.size(), 1u) << "told only when asked to";
    EXPECT_FALSE(peer->flags() & UCC::UI::AUser::Favorite);

    RefObj::Ptr<AChatInfo> strangerInfo(new AChatInfo(UCC::UserChatID{UCP::ChatID(kMe, 3003), kMe}, 1));
    RefObj::Ptr<CallChat> stranger(new CallChat(strangerInfo.get(), client->mainPersona()));
    LogCapture log;
    stranger->setFavorites(true, false);
    EXPECT_TRUE(log.contains(Log::WRN, "user 3003 not found for favorites PChat"));
}

// This class and the two below replace one factory step each: the client creates the persona, the
// persona the chats list, and the list its chats. The result is that chats opened through the list
// are CallChat objects and record their events.
class FavouriteChats final : public UCC::UI::AChatsList {
public:
    using AChatsList::AChatsList;
    AChat* createChat(AChatInfo* info) override { return new CallChat(info, owner()); }
};

class FavouritePersona final : public UCC::UI::APersona {
public:
    using APersona::APersona;
    UCC::UI::BaseChatsList* createChatsList() override { return new FavouriteChats(netClient()); }
};

class FavouriteClient final : public TestUIClient {
public:
    using TestUIClient::TestUIClient;
    UCC::UI::APersona* createPersona(uint64_t uid) override { return new FavouritePersona(netClient(), uid); }
};

// Marking the user marks the private chat with the user, which moves ahead of newer chats.
TEST_F(ChatCallTest, AFavouriteUserMarksItsPrivateChatWhichMovesAhead) {
    FavouriteClient other(team.ioService());
    // A second client is set up, because the fixture's own one does not use these factories.
    other.init(kMe, "", false);
    {
        RefObj::Ptr<UCC::UI::AUserInfo> info(new UCC::UI::AUserInfo(kPeer));
        info->info.groups = {7};
        other.mainPersona()->usersList()->syncUserInfo(info.get());
        auto* list = dynamic_cast<UCC::UI::AChatsList*>(other.mainPersona()->chatsList());
        ASSERT_NE(list, nullptr);
        AChat* peerChat = list->startPrivateChat(kPeer);
        AChat* newer = list->startPrivateChat(3003);
        // Gives this chat a later activity than the peer's, so it sorts first. Without that, the
        // peer's chat moving ahead would prove nothing.
        newer->touch(peerChat->info()->info.lastActivity + 0x100000000ull);
        list->doSortChats(false);
        ASSERT_EQ(list->head(), newer);

        UCC::UI::AUser* peer = other.mainPersona()->usersList()->findByUID(kPeer, UCC::UI::AUsersList::RosterOnly);
        ASSERT_NE(peer, nullptr);
        peer->setFavorites(true, true);
        EXPECT_TRUE(peer->flags() & UCC::UI::AUser::Favorite);
        EXPECT_EQ(peerChat->info()->info.appFlags & 1, 1u);
        // The cast relies on the list above having created this chat as a CallChat.
        EXPECT_EQ(static_cast<CallChat*>(peerChat)->events, (std::vector<std::string>{"favorite"}));
        EXPECT_EQ(list->head(), newer) << "sorted on a later turn";
        // Marking the user only schedules the sorting. Running the pending work is the turn on
        // which the order changes.
        loop.runPending();
        EXPECT_EQ(list->head(), peerChat);

        // The link works both ways: clearing the mark on the chat clears it on the user too.
        peerChat->setFavorites(false, true);
        EXPECT_FALSE(peer->flags() & UCC::UI::AUser::Favorite) << "the chat's mark goes back to the user";
    }
    // The block above ends first, so its reference to the user info is released and its chat
    // pointers are out of use before the client goes.
    other.destroy();
}

// Against the fake service: the private chat opens with a launch answer; a call start is accepted with the
// next call id, or refused while `refuseStart` is set.
namespace cw = chatwire;

// Copies the request id, which is how the client pairs an answer with its request. The last flag
// marks the final packet: a launch answer is sent without it and is followed by one that has it.
cw::Packet answerTo(uint32_t command, size_t fixed, const cw::Packet& request, bool last) {
    return cw::make(command, fixed, uint32_t(cw::Response) | (last ? uint32_t(cw::Last) : 0u), request.requestId);
}

// Runs the same chats against a signed-in client, so that queued actions are really carried out.
// Packets pile up in the server for the whole test; tests with several rows therefore note the
// counts before they act and compare only what was added.
class ChatCallWireTest : public ChatCallTest {
protected:
    static void SetUpTestSuite() { Utils::SOM::instance().initAll(); }
    void SetUp() override {
        // Has to be allowed before signIn(), because the test server is reached over plain ws.
        // TearDown() switches it off again so that the setting does not carry over to other tests.
        UCC::Client::setAllowPlainLoginForTesting(true);
        // Calls the base fixture directly and skips ChatCallTest::SetUp(), which would initialise
        // the client with a fixed user before signing in. Here the client starts with user 0.
        UIClientFixture::SetUp();
        client->init(0, "", false);
        client->netClient()->ui_setPlugin(new RecordingPlugin(heard));
        // The service resolves the chats it is asked about: after a reconnection the chat's tasks wait for it.
        FakeChatServer::Options options;
        options.resolve = true;
        server = std::make_unique<FakeChatServer>(options);
        // Answers by command. A call start is held, refused or accepted, in that order of
        // checking, so holdStart wins when both flags are set. A start packet with the Removed
        // flag asks for the call to be stopped and gets no answer from this handler, nor do the
        // commands it does not name.
        server->setHandler([this](const cw::Packet& request) -> std::vector<cw::Packet> {
            if (request.command == 12) {
                cw::Packet launch = answerTo(12, 48, request, false);
                cw::setU64(launch, 32, kMe);
                cw::setU64(launch, 40, kPeer);
                cw::setU32(launch, 48, 31);
                return {launch, answerTo(1, 0, request, true)};
            }
            if (request.command == 20 && !(request.flags & cw::Removed)) {
                // The test answers a held start itself.
                if (holdStart) return {};
                if (refuseStart) {
                    cw::Packet error = answerTo(2, 0, request, true);
                    // The code 5 reaches the client as 0x800005, which is 8388613 in decimal. Both
                    // forms are expected in the tests below.
                    error.body = cw::Body().u32(1, 5).str(2, "no calls").bytes();
                    return {error};
                }
                cw::Packet ok = answerTo(1, 0, request, true);
                // Accepted starts are numbered from 0x77, so the first call is 119 and the next
                // one 120. A held or refused start uses up no number.
                ok.body = cw::Body().u64(4, nextCallId++).bytes();
                return {ok};
            }
            if (request.command == 28) return {answerTo(1, 0, request, true)};
            return {};
        });
        signIn();
    }
    void TearDown() override {
        // The client goes first, while its server still exists, and the server after it.
        UIClientFixture::TearDown();
        server.reset();
        UCC::Client::setAllowPlainLoginForTesting(false);
    }
    void signIn() {
        UCC::ConnectionInfo info;
        info.url = "ws://127.0.0.1:" + std::to_string(server->port()) + "/4u";
        info.registeredUser = true;
        info.login = "ann";
        info.password = "secret-pw";
        info.loginOptions = 3;
        client->connect(info, true);
        // Returns only when the client is ready, so a test body can start a call at once.
        ASSERT_TRUE(pumpUntil([&] { return client->isReady(); }));
    }
    // Gives copies in the order of arrival. A stored result does not grow, so a wait condition has
    // to call this again each time.
    std::vector<cw::Packet> sent(uint32_t command) const {
        std::vector<cw::Packet> found;
        for (const auto& p : server->received())
            if (p.command == command) found.push_back(p);
        return found;
    }
    static std::string textOf(const cw::Packet& p, uint32_t key) {
        auto entry = p.find(key);
        return entry ? entry->value : std::string("<none>");
    }
    // The service's invitation for the call that was started here, as the invitation task hands it on.
    void placeCall(CallChat& chat, uint64_t messageId) {
        // Copying the call's current invitation keeps its id and name, so it is matched to the
        // held call and not taken for a new one. The chat must already have its call, so wait for
        // the start to be accepted first.
        RefObj::Ptr<UCC::ConfInvite> invite(new UCC::ConfInvite(*chat.callInfo()->invite()));
        invite->startValue = 1;
        invite->messageId = messageId;
        chat.onConfInvite(invite.get());
        ASSERT_TRUE(chat.callInfo()->isPlaced());
    }

    // The test body sets the flags below while the handler reads them, which is why they are
    // atomic.
    std::unique_ptr<FakeChatServer> server;
    std::atomic<bool> refuseStart{false};
    std::atomic<bool> holdStart{false};
    std::atomic<uint64_t> nextCallId{0x77};
};

TEST_F(ChatCallWireTest, AStartAcceptedMakesTheCallTheChatsAndStateChangesJoinLeaveAndPublish) {
    auto chat = privateChat();
    ACallInfo* call = chat->startCall(nullptr);
    ASSERT_NE(call, nullptr);
    // Waits for both: the chat has taken the call, and the start action has left the queue. A
    // state change made earlier would meet the start still pending.
    ASSERT_TRUE(pumpUntil([&] { return chat->callInfo() != nullptr && chat->firstAction() == nullptr; }));
    auto starts = sent(20);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(textOf(starts[0], 14), call->invite()->name) << "the invitation carries the call's name";
    EXPECT_EQ(chat->callInfo(), call);
    EXPECT_EQ(call->invite()->callId, 0x77u) << "the id the service gave";
    EXPECT_EQ(call->userCallState(), uint32_t(UCC::JOINED));
    // A message id is given here, so the joined state can be published on that message. Tests that
    // pass 0 do not get this publication.
    placeCall(*chat, uint64_t(50) << 32);
    EXPECT_EQ(chat->events, (std::vector<std::string>{"started 119"}));

    chat->setCallState(UCC::LEAVE);
    // The packet reaching the server and the action leaving the queue are separate steps, so both
    // are awaited. Otherwise the next state could fall into the same check as this one.
    ASSERT_TRUE(pumpUntil([&] { return sent(21).size() == 1 && chat->firstAction() == nullptr; }));
    chat->setCallState(UCC::JOINED);
    ASSERT_TRUE(pumpUntil([&] { return sent(21).size() == 2 && chat->firstAction() == nullptr; }));
    auto subscriptions = sent(21);
    EXPECT_EQ(subscriptions[0].u32At(36), 0u) << "left";
    EXPECT_EQ(subscriptions[1].u32At(36), 1u) << "joined again";
    EXPECT_EQ(subscriptions[1].u64At(40), 0x77u);
    auto notes = sent(19);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(textOf(notes[0], 15), R"({"type":"call_state", "call_id":119, "state":"LEAVE"})");
    EXPECT_EQ(textOf(notes[1], 15), R"({"type":"call_state", "call_id":119, "state":"JOINED"})");
    // The user's own state changes to declined, but what was published for the call message must
    // remain the join.
    chat->setCallState(UCC::DECLINED);
    // There is no packet to wait for, since the check is that a second publication does not come.
    // Settling gives an unwanted one time to arrive.
    settle();
    auto published = sent(28);
    ASSERT_EQ(published.size(), 1u) << "the join, recorded on the call message once placed, is never downgraded";
    EXPECT_EQ(published[0].u64At(56), uint64_t(50) << 32);
    EXPECT_EQ(textOf(published[0], 17), R"({"type":"call_state", "state":"JOINED"})");
    EXPECT_EQ(sent(20).size(), 1u) << "a placed call is never started again";
}

TEST_F(ChatCallWireTest, ARefusedStartTellsTheChatAndThePlugInAndAllowsAnother) {
    refuseStart = true;
    auto chat = privateChat();
    ASSERT_NE(chat->startCall(nullptr), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return chat->firstAction() == nullptr; }));
    // A refused start never became the chat's call, so there is only a failure event and no
    // finish.
    EXPECT_EQ(chat->events, (std::vector<std::string>{"fail " + std::to_string(0x800005)})) << "the service's code";
    EXPECT_EQ(heard, (std::vector<std::string>{"fail"}));
    EXPECT_EQ(chat->callInfo(), nullptr);
    // The failed action has left the queue, so it no longer blocks a new start.
    EXPECT_NE(chat->startCall(nullptr), nullptr);
}

TEST_F(ChatCallWireTest, AJoinedCallLostWithTheConnectionIsStartedAgainOnce) {
    auto chat = privateChat();
    ASSERT_NE(chat->startCall(nullptr), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return chat->callInfo() != nullptr && chat->firstAction() == nullptr; }));
    placeCall(*chat, 0);
    // Queues a sync action that the drop then catches unfinished. The call itself must survive,
    // because its user is joined.
    chat->setCallState(UCC::JOINED);
    server->drop();
    ASSERT_TRUE(pumpUntil([&] { return client->count(UCC::Disconnected) >= 1; }));
    // The chat is not in the client's list, so the test passes the disconnection on. This is where
    // the pending sync action is discarded.
    chat->onClientDisconnected();
    EXPECT_TRUE(queue(*chat).empty()) << "the sync action goes with the connection";
    ASSERT_NE(chat->callInfo(), nullptr);

    settle();
    // Moves the test clock forward so that the waiting reconnection becomes due without real time
    // passing.
    clock.advance(1500);
    ASSERT_TRUE(pumpUntil([&] { return client->count(UCC::Established) == 2 && client->isReady(); }));
    // Readiness republishes the joined state, which asks for the call anew.
    LogCapture log;
    chat->onClientReady();
    EXPECT_TRUE(log.contains(Log::EVT, "sync call [" + chat->callInfo()->invite()->name + "] ..."));
    ASSERT_TRUE(pumpUntil([&] { return sent(20).size() == 2 && chat->firstAction() == nullptr; }));
    auto restart = sent(20)[1];
    // An id of 0 asks for a new call, while the name stays the same. The service then gives the
    // next number, so the call goes from 0x77 to 0x78.
    EXPECT_EQ(restart.u64At(56), 0u) << "asked as a new call";
    EXPECT_EQ(textOf(restart, 14), chat->callInfo()->invite()->name);
    EXPECT_EQ(chat->callInfo()->invite()->callId, 0x78u);
    settle();
    EXPECT_EQ(sent(20).size(), 2u) << "once accepted, not asked again";
    // Accepting the restart already makes this user a member, so a further join would be
    // superfluous.
    EXPECT_EQ(sent(21).size(), 0u) << "still joined: nothing to subscribe anew";
}

// A call another member started reaches this client as the service's invitation: declining or joining it sends
// the answer and never starts a call of this user's own.
TEST_F(ChatCallWireTest, AnOfferedCallAnsweredIsNeverStartedAgain) {
    // Each round uses a fresh chat with the offered call 0x90, which is 144 in the notification
    // text. Starts and notifications are counted before the answer, because the server still holds
    // those of the round before.
    for (int state : {int(UCC::DECLINED), int(UCC::JOINED)}) {
        auto chat = privateChat();
        chat->onConfInvite(makeInvite(chat->info()->id(), {0x90, 1, false}).get());
        ASSERT_NE(chat->callInfo(), nullptr);
        const size_t starts = sent(20).size();
        const size_t notes = sent(19).size();
        chat->setCallState(state);
        ASSERT_TRUE(pumpUntil([&] { return sent(19).size() > notes && chat->firstAction() == nullptr; })) << state;
        settle();
        EXPECT_EQ(textOf(sent(19).back(), 15),
                  std::string(R"({"type":"call_state", "call_id":144, "state":")") + UCC::ucs2str(state) + "\"}");
        EXPECT_EQ(sent(20).size(), starts) << state << ": no call started";
        ASSERT_NE(chat->callInfo(), nullptr);
        EXPECT_EQ(chat->callInfo()->invite()->callId, 0x90u) << state;
    }
}

TEST_F(ChatCallWireTest, AStartAnsweredAfterItsChatWentIsIgnored) {
    for (const bool accepted : {true, false}) {
        holdStart = true;
        heard.clear();
        const size_t starts = sent(20).size();
        auto chat = privateChat();
        ASSERT_NE(chat->startCall(nullptr), nullptr);
        ASSERT_TRUE(pumpUntil([&] { return sent(20).size() == starts + 1; })) << accepted;
        // Kept for its request id, which the late answer has to carry.
        const cw::Packet start = sent(20).back();
        const int chatsBefore = AChat::s_objectsCount.load();
        // Drops the only reference that the test holds. The count going down by one proves that
        // the waiting start does not keep the chat alive.
        chat.reset();
        ASSERT_EQ(AChat::s_objectsCount.load(), chatsBefore - 1) << "the chat is gone";
        cw::Packet answer = answerTo(accepted ? 1 : 2, 0, start, true);
        answer.body = accepted ? cw::Body().u64(4, 0x55).bytes() : cw::Body().u32(1, 5).str(2, "no calls").bytes();
        server->send(answer);
        // Answers come in order: once a later start is answered, the one above was handled.
        holdStart = false;
        auto later = privateChat();
        ASSERT_NE(later->startCall(nullptr), nullptr);
        ASSERT_TRUE(pumpUntil([&] { return later->callInfo() != nullptr; })) << accepted;
        // The later start was accepted, but acceptance alone tells the plug-in nothing; a start
        // event comes with an invitation. So an entry here could only come from the start whose
        // chat is gone.
        EXPECT_TRUE(heard.empty()) << accepted << ": nobody is told";
    }
}

// The restart's answer comes late: meanwhile the user may leave, or the service report the call itself.
TEST_F(ChatCallWireTest, ALateRestartAnswerJoinsOrLeavesAsWantedOrLeavesTheSyncWaiting) {
    struct Case {
        const char* what;
        bool accepted;
        bool placedMeanwhile;
        int stateMeanwhile;
        std::vector<uint32_t> subscriptions;  // 1 join, 0 leave, after the reconnection
        uint32_t stateAfter;
        bool syncWaits;
        uint32_t logLevel;
        const char* log;
    };
    // Two things decide the outcome: whether the call was placed meanwhile, and which state the
    // user wants by then. A refusal leaves the sync waiting only when nobody else has placed the
    // call; otherwise the placed call is kept. A leave is sent once in the rows that end with one
    // and are not waiting.
    const std::vector<Case> cases = {
        {"accepted", true, false, UCC::JOINED, {}, UCC::JOINED, false, Log::DBG, "(restart mode)"},
        // The accepted start makes this user a member of the call again: a leave asked for meanwhile goes out after.
        {"accepted, left meanwhile", true, false, UCC::LEAVE, {0}, UCC::LEAVE, false, Log::DBG, "(restart mode)"},
        {"refused", false, false, UCC::JOINED, {}, UCC::LEAVE, true, Log::PNC, "start call fail 8388613: no calls"},
        {"refused, placed by another", false, true, UCC::JOINED, {}, UCC::JOINED, false, Log::DBG, "someone else"},
        {"refused, placed by another, left", false, true, UCC::LEAVE, {0}, UCC::LEAVE, false, Log::DBG, "someone else"},
    };
    // Every chat stays until the end: they share the chat service's chat.
    std::vector<RefObj::Ptr<CallChat>> chats;
    // Counts the connections made so far. Every row drops one and waits for the next, so in the
    // first row it expects one disconnection and then two established connections.
    size_t connections = 1;
    for (const Case& c : cases) {
        holdStart = false;
        chats.push_back(privateChat());
        CallChat& chat = *chats.back();
        ASSERT_NE(chat.startCall(nullptr), nullptr) << c.what;
        ASSERT_TRUE(pumpUntil([&] { return chat.callInfo() != nullptr && chat.firstAction() == nullptr; })) << c.what;
        placeCall(chat, 0);
        const uint64_t firstId = chat.callInfo()->invite()->callId;
        // Chosen well away from the ids that the handler gives, so the checks can tell which call
        // was kept: with 0x77 first, an accepted restart becomes 0x177 and a refused one stays at
        // 0x77.
        const uint64_t restartId = firstId + 0x100;

        server->drop();
        ASSERT_TRUE(pumpUntil([&] { return client->count(UCC::Disconnected) >= connections; })) << c.what;
        // The connection is shared, so the chats of earlier rows lose it too and must hear of it.
        // For the refused row this also clears the sync action that was left waiting.
        for (auto& each : chats) each->onClientDisconnected();
        settle();
        clock.advance(1500);
        ASSERT_TRUE(pumpUntil([&] { return client->count(UCC::Established) == connections + 1 && client->isReady(); }))
            << c.what;
        ++connections;

        // Set before readiness is announced, since that is what sends the restart. The handler
        // then stays silent and the test decides when the answer comes.
        holdStart = true;
        const size_t starts = sent(20).size();
        const size_t subscriptionsBefore = sent(21).size();
        chat.onClientReady();
        ASSERT_TRUE(pumpUntil([&] { return sent(20).size() == starts + 1; })) << c.what;
        const cw::Packet restart = sent(20).back();
        EXPECT_EQ(restart.u64At(56), 0u) << c.what;
        // Happens while the restart is unanswered, which is the situation that the "someone else"
        // rows need.
        if (c.placedMeanwhile) placeCall(chat, 0);
        if (c.stateMeanwhile != UCC::JOINED) chat.setCallState(c.stateMeanwhile);

        // Capturing starts after the restart was sent, so the log holds what handling the answer
        // writes.
        LogCapture log;
        cw::Packet answer = answerTo(c.accepted ? 1 : 2, 0, restart, true);
        answer.body =
            c.accepted ? cw::Body().u64(4, restartId).bytes() : cw::Body().u32(1, 5).str(2, "no calls").bytes();
        server->send(answer);
        if (c.syncWaits) {
            ASSERT_TRUE(pumpUntil([&] { return log.contains(c.logLevel, c.log); })) << c.what;
            settle();
            EXPECT_EQ(queue(chat), std::vector<std::string>{"SyncCallAction"})
                << c.what << ": stuck until the next drop";
            // Stuck, it only takes the wanted state: no leave, no new start.
            chat.setCallState(UCC::LEAVE);
            EXPECT_EQ(queue(chat), std::vector<std::string>{"SyncCallAction"}) << c.what;
        } else {
            ASSERT_TRUE(pumpUntil([&] { return chat.firstAction() == nullptr; })) << c.what;
            EXPECT_TRUE(log.contains(c.logLevel, c.log)) << c.what;
        }
        // A leave sent as the action ends may still be on its way to the server.
        EXPECT_TRUE(pumpUntil([&] { return sent(21).size() >= subscriptionsBefore + c.subscriptions.size(); }))
            << c.what;
        settle();
        // An accepted restart replaces the call's id with the new one. After a refusal the call
        // keeps the id it had before the drop.
        const uint64_t callId = c.accepted ? restartId : firstId;
        EXPECT_EQ(chat.callInfo()->invite()->callId, callId) << c.what;
        std::vector<uint32_t> flags;
        auto all = sent(21);
        // Skips the subscriptions of earlier rows. A leave must name the id that is valid now, so
        // the id is checked for each packet as well as the flag.
        for (size_t i = subscriptionsBefore; i < all.size(); ++i) {
            EXPECT_EQ(all[i].u64At(40), callId) << c.what;
            flags.push_back(all[i].u32At(36));
        }
        EXPECT_EQ(flags, c.subscriptions) << c.what;
        EXPECT_EQ(chat.callInfo()->userCallState(), c.stateAfter) << c.what;
        EXPECT_EQ(sent(20).size(), starts + 1) << c.what << ": asked once";
    }
}

// States set in one burst run before the action's check on the next turn; each burst then settles.
TEST_F(ChatCallWireTest, JoinsAndLeavesFollowTheWantedStateOncePerCrossing) {
    struct Case {
        const char* what;
        std::vector<std::vector<int>> bursts;
        std::vector<uint32_t> subscriptions;  // 1 join, 0 leave
    };
    // The wanted state matters only where it crosses between joined and not joined. After a leave,
    // the burst joined, joined sends one join, giving 0, 1; the burst joined, left sends both,
    // giving 0, 1, 0. Declined followed by left crosses once and gives a single 0.
    const std::vector<Case> cases = {
        {"already joined by the start", {{UCC::JOINED}}, {}},
        {"joined twice in a row", {{UCC::LEAVE}, {UCC::JOINED, UCC::JOINED}}, {0, 1}},
        {"joined again after the join settled", {{UCC::LEAVE}, {UCC::JOINED}, {UCC::JOINED}}, {0, 1}},
        {"joined then left before the check", {{UCC::LEAVE}, {UCC::JOINED, UCC::LEAVE}}, {0, 1, 0}},
        {"left then joined before the check", {{UCC::LEAVE, UCC::JOINED}}, {0, 1}},
        {"declined, then left: both not joined", {{UCC::DECLINED}, {UCC::LEAVE}}, {0}},
    };
    // Every chat stays until the end: they share the chat service's chat.
    std::vector<RefObj::Ptr<CallChat>> chats;
    for (const Case& c : cases) {
        chats.push_back(privateChat());
        CallChat& chat = *chats.back();
        ASSERT_NE(chat.startCall(nullptr), nullptr) << c.what;
        ASSERT_TRUE(pumpUntil([&] { return chat.callInfo() != nullptr && chat.firstAction() == nullptr; })) << c.what;
        placeCall(chat, 0);
        const uint64_t callId = chat.callInfo()->invite()->callId;
        // Filters by call id, because the server also holds the subscriptions of the earlier rows'
        // calls.
        auto subscriptions = [&] {
            std::vector<uint32_t> flags;
            for (const auto& p : sent(21))
                if (p.u64At(40) == callId) flags.push_back(p.u32At(36));
            return flags;
        };
        for (const auto& burst : c.bursts) {
            // There is no pumping between the states of one burst, so the action's check has not
            // run when the last one is set.
            for (int state : burst) chat.setCallState(state);
            ASSERT_TRUE(pumpUntil([&] { return chat.firstAction() == nullptr; })) << c.what;
        }
        // Waits for at least the expected number, then settles, so that one subscription too many
        // is seen as well as one too few.
        ASSERT_TRUE(pumpUntil([&] { return subscriptions().size() >= c.subscriptions.size(); })) << c.what;
        settle();
        EXPECT_EQ(subscriptions(), c.subscriptions) << c.what;
        EXPECT_EQ(chat.callInfo()->userCallState(), uint32_t(c.bursts.back().back())) << c.what;
    }
}

// The move takes the call's pending check along; the source then carries a call of its own from scratch.
TEST_F(ChatCallWireTest, AMovedCallLeavesNoActionBehindAndTheSourceTakesANewCall) {
    auto chat = privateChat();
    ASSERT_NE(chat->startCall(nullptr), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return chat->callInfo() != nullptr && chat->firstAction() == nullptr; }));
    placeCall(*chat, 0);
    chat->setCallSID("sid-1");
    // Not pumped on purpose: the sync action must still be queued when the call moves.
    chat->setCallState(UCC::LEAVE);
    ASSERT_EQ(queue(*chat), (std::vector<std::string>{"SyncCallAction"})) << "its check is still to come";
    RefObj::Ptr<AChatInfo> roomInfo(new AChatInfo(UCC::UserChatID{UCP::ChatID(0x1000000000000077ull, 5), kMe}, 2));
    RefObj::Ptr<CallChat> room(new CallChat(roomInfo.get(), client->mainPersona()));

    chat->doMoveCall(room.get());
    EXPECT_EQ(chat->callInfo(), nullptr);
    EXPECT_TRUE(queue(*chat).empty());
    EXPECT_EQ(chat->myCallId(), "");
    EXPECT_EQ(idOf(room->callInfo()), "119");
    ASSERT_EQ(queue(*room), (std::vector<std::string>{"SyncCallAction"}));
    EXPECT_EQ(room->firstAction()->chat, room.get());
    EXPECT_EQ(room->myCallId(), "sid-1");
    ASSERT_TRUE(pumpUntil([&] { return room->firstAction() == nullptr; })) << "the check completes in the room";

    // Sent twice so that the new call is both created and placed. Its id 0x99 keeps its
    // subscriptions apart from those of the moved call 0x77.
    chat->onConfInvite(makeInvite(chat->info()->id(), {0x99, 1, false}).get());
    chat->onConfInvite(makeInvite(chat->info()->id(), {0x99, 1, false}).get());
    ASSERT_TRUE(chat->callInfo()->isPlaced());
    chat->setCallState(UCC::JOINED);
    ASSERT_TRUE(pumpUntil([&] {
        for (const auto& p : sent(21))
            if (p.u64At(40) == 0x99 && p.u32At(36) == 1) return true;
        return false;
    })) << "a sync action of its own joins the new call";
    ASSERT_TRUE(pumpUntil([&] { return chat->firstAction() == nullptr; }));
    EXPECT_EQ(idOf(room->callInfo()), "119") << "the moved call is untouched";
    EXPECT_EQ(room->callInfo()->userCallState(), uint32_t(UCC::LEAVE));
}

TEST_F(ChatCallWireTest, ATransferGoesToMyOtherDevicesAndOneFromThereHandsTheCallOver) {
    auto chat = privateChat();
    ASSERT_NE(chat->startCall(nullptr), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return chat->callInfo() != nullptr && chat->firstAction() == nullptr; }));
    placeCall(*chat, 0);
    chat->setCallSID("sid-1");
    chat->tranferCallToThisDevice();
    // Two notifications are expected by now, and the transfer is the second. Its target is this
    // device, which tells the user's other devices to give the call up.
    ASSERT_TRUE(pumpUntil([&] { return sent(19).size() == 2 && chat->firstAction() == nullptr; }));
    auto transfer = sent(19)[1];
    const std::string device = client->netClient()->deviceUUID();
    EXPECT_EQ(textOf(transfer, 15), R"({"type":"transfer_call", "call": 119, "target": ")" + device + R"("})");
    EXPECT_EQ(transfer.u64At(40), kMe) << "addressed to this user's own devices";

    struct Case {
        const char* what;
        uint64_t sender;
        uint64_t call;
        std::string target;
        bool handedOver;
    };
    // The row that hands the call over comes last, because it leaves the call and clears the call
    // id that the other rows expect to find unchanged. A transfer counts only when it comes from
    // this user, names the current call 0x77 and targets a different device.
    const std::vector<Case> cases = {
        {"another call", kMe, 0x99, "elsewhere", false},
        {"this device", kMe, 0x77, device, false},
        {"another member's text", kPeer, 0x77, "elsewhere", false},
        {"another device", kMe, 0x77, "elsewhere", true},
    };
    for (const Case& c : cases) {
        chat->events.clear();
        heard.clear();
        UCC::BaseMessage note;
        note.sender = c.sender;
        note.mine = c.sender == kMe;
        note.text =
            R"({"type":"transfer_call", "call": )" + std::to_string(c.call) + R"(, "target": ")" + c.target + R"("})";
        chat->onNotification(&note);
        ASSERT_NE(chat->callInfo(), nullptr) << c.what << ": the call stays with the chat";
        // Handing over does not finish the call: the chat still holds it, now as left, and both
        // listeners hear an update.
        if (c.handedOver) {
            EXPECT_EQ(chat->callInfo()->userCallState(), uint32_t(UCC::LEAVE)) << c.what;
            EXPECT_EQ(chat->myCallId(), "") << c.what;
            EXPECT_EQ(chat->events, (std::vector<std::string>{"updated 119"})) << c.what;
            EXPECT_EQ(heard, (std::vector<std::string>{"updated 119"})) << c.what;
        } else {
            EXPECT_EQ(chat->callInfo()->userCallState(), uint32_t(UCC::JOINED)) << c.what;
            EXPECT_EQ(chat->myCallId(), "sid-1") << c.what;
            EXPECT_TRUE(chat->events.empty()) << c.what;
        }
    }
}

TEST_F(ChatCallWireTest, CallStatesOfOthersAreToldAndMyOtherDevicesStatePublished) {
    auto chat = privateChat();
    ASSERT_NE(chat->startCall(nullptr), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return chat->callInfo() != nullptr && chat->firstAction() == nullptr; }));
    struct Case {
        uint64_t sender;
        bool mine;
        std::string text;
        std::vector<std::string> events;
        uint32_t published;
    };
    // The events show the numeric states: declined is 1 and leave is 3. A notification without a
    // call id is taken to mean the current call, while 120 does not match 119 and is ignored. Only
    // this user's own state changes the published value, so that row comes last; the others expect
    // it to be still 0.
    const std::vector<Case> cases = {
        {kPeer, false, R"({"type":"call_state", "call_id":119, "state":"DECLINED"})", {"ucs 2002 1"}, 0},
        {kPeer, false, R"({"type":"call_state", "call_id":120, "state":"DECLINED"})", {}, 0},
        {kPeer, false, R"({"type":"call_state", "state":"LEAVE"})", {"ucs 2002 3"}, 0},
        {kMe, true, R"({"type":"call_state", "call_id":119, "state":"LEAVE"})", {"ucs 1001 3", "updated 119"}, 3},
    };
    for (const Case& c : cases) {
        chat->events.clear();
        UCC::BaseMessage note;
        note.sender = c.sender;
        note.mine = c.mine;
        note.text = c.text;
        chat->onNotification(&note);
        EXPECT_EQ(chat->events, c.events) << c.text;
        EXPECT_EQ(chat->callInfo()->mudValue(), c.published) << c.text;
    }
}

TEST_F(ChatCallWireTest, StoppingAskedOfTheServiceKeepsTheCallUntilItsEndedInvitation) {
    auto chat = privateChat();
    ASSERT_NE(chat->startCall(nullptr), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return chat->callInfo() != nullptr && chat->firstAction() == nullptr; }));
    placeCall(*chat, 0);
    chat->stopCall(UCC::REJECTED);
    ASSERT_TRUE(pumpUntil([&] { return sent(20).size() == 2; }));
    // The first command 20 was the start, so the stop is the second. It uses the same command with
    // the Removed flag, the id of the call and the reason as text.
    auto stop = sent(20)[1];
    EXPECT_NE(stop.flags & cw::Removed, 0u);
    EXPECT_EQ(stop.u64At(56), 0x77u);
    EXPECT_EQ(textOf(stop, 45), "REJECTED");
    ASSERT_NE(chat->callInfo(), nullptr);
    // Asking to stop does not end the call locally. The service's own invitation does that, copied
    // here from the held one so that it matches, with the ended mark set. The copy leaves the held
    // invitation untouched until the chat handles it.
    RefObj::Ptr<UCC::ConfInvite> ended(new UCC::ConfInvite(*chat->callInfo()->invite()));
    ended->ended = true;
    chat->onConfInvite(ended.get());
    EXPECT_EQ(chat->callInfo(), nullptr);
    EXPECT_EQ(chat->events.back(), "finished 119");
}

}  // namespace chat_call_test
}  // namespace cvn::testing
