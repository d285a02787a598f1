/*
 * Checks the script-facing chat object against team chats built by hand, with no server behind
 * them. The fixture starts a processor, makes a client on its io service and installs a controller
 * whose outgoing events land in a vector. A test makes a chat with groupChat, wraps it in one or
 * more OM::Chat objects, then calls script methods by name through Kit or changes the chat's
 * members and guests. It checks the object's stored state, the chat's listener slot, reference
 * counts or the recorded events. Chats are made with the client's persona and the client with the
 * processor's service, so teardown runs in the reverse order.
 */
#include "OM/Chat.h"

#include "Teamchat/ChatAttendee.h"
#include "Teamchat/TeamChat.h"
#include "TeamchatController/TeamChatController.h"

#include "cvn_common/ASIO/Processor.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AClient.h"
#include "cvn_libucc_ui/UCC/UI/AGuest.h"
#include "cvn_libucc_ui/UCC/UI/AGuestInfo.h"
#include "cvn_libucc_ui/UCC/UI/AMember.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/AUser.h"
#include "cvn_platform_mainloop/MainThread.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_uikit/Backend.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace chat_object_test {

using cvn::uikit::Kit;
using sciter::value;

constexpr uint64_t kMe = 1001;
// The selection tests expect this id as the text "2002", because a selected member's attendee id
// is its uid in decimal.
constexpr uint64_t kPeer = 2002;
constexpr uint64_t kThird = 3003;

// A client without a link: it makes plain personas, ignores connection changes and errors, and
// passes UI calls on to the main thread.
class UnconnectedClient final : public UCC::UI::AClient {
public:
    explicit UnconnectedClient(boost::asio::io_context& io) : AClient(io, 0, "") {}
    UCC::UI::APersona* createPersona(uint64_t uid) override { return new UCC::UI::APersona(netClient(), uid); }
    // The caller may be on the processor's thread, so the call is handed to the main thread
    // instead of being run here. TearDown drains what is still queued.
    void ioPostUICall(const boost::function<void()>& call) override { ::post_to_main_thread(call); }
    void onConnectionChanged(UCC::ConnectionState) override {}
    void onError(UCC::Error*) override {}
};

// One call of the controller's sendEvent. The vector keeps the calls in sending order, so a test
// can check the names as a sequence and then look at a payload by its index.
struct Event {
    std::string name;
    value payload;
};

// Chats of a UI client that is never connected, and the team-chat controller whose events the object sends.
class ChatObjectTest : public ::testing::Test {
protected:
    // The processor must be running before the client is made on its io service. The environment
    // is moved into the controller, so sendEvent has to be set before that.
    void SetUp() override {
        team.start();
        team.wait4Run();
        client = std::make_unique<UnconnectedClient>(team.ioService());
        client->init(kMe, "", false);
        Controllers::TeamChatController::Environment env;
        env.sendEvent = [this](const std::string& name, const value& payload) { events.push_back({name, payload}); };
        controller = std::make_shared<Controllers::TeamChatController>(std::move(env));
        Controllers::setTeamChatController(controller);
    }
    void TearDown() override {
        // The references to the chats go first, while the client whose persona they were made with
        // still exists. The client goes before the processor stops, and the loop runs last to take
        // calls that the shutdown itself posted to the main thread.
        chats.clear();
        controller.reset();
        client->destroy();
        client.reset();
        team.stop(true);
        loop.runPending();
    }
    // Returns a borrowed pointer: the fixture's vector holds the reference, so the pointer is good
    // until that is cleared, unless an object of the chat still holds it. Chats made here share
    // one chat id but are separate TeamChat instances.
    Team::TeamChat* groupChat(const std::vector<uint64_t>& members) {
        RefObj::Ptr<UCC::UI::AChatInfo> info(
            new UCC::UI::AChatInfo(UCC::UserChatID{UCP::ChatID(0x10000000000005ull, 6), kMe}, 2));
        // Being a key of the map is what makes a uid a member; the value stays at its defaults.
        for (uint64_t uid : members) info->info.members[uid] = UCC::MRSInfo{};
        chats.emplace_back(new Team::TeamChat(nullptr, info.get(), client->mainPersona(), nullptr));
        chats.back()->doCreate();
        return chats.back().get();
    }
    // The chat service's next view of the chat, with only these members and the same guests.
    static void keepMembers(Team::TeamChat* chat, const std::vector<uint64_t>& members) {
        RefObj::Ptr<UCC::UI::AChatInfo> next(new UCC::UI::AChatInfo(chat->info()->id(), chat->info()->info.type));
        // The guests are carried over so that the sync differs from the current state in its
        // members alone. A uid that is missing from the new map is one that leaves.
        next->info.guests = chat->info()->info.guests;
        for (uint64_t uid : members) next->info.members[uid] = UCC::MRSInfo{};
        chat->syncInfo(next.get());
    }
    // The identifier and name are not constructor arguments; they arrive through syncInfo, so the
    // record is not ready for syncGuestInfo before that call.
    static RefObj::Ptr<UCC::UI::AGuestInfo> guestInfo(uint64_t id, const std::string& identifier) {
        RefObj::Ptr<UCC::UI::AGuestInfo> info(new UCC::UI::AGuestInfo(UCC::UserChatID{UCP::ChatID(), kMe}, id));
        UCC::GuestInfo given;
        given.identifier = identifier;
        given.name = "Guest " + identifier;
        info->syncInfo(given);
        return info;
    }
    // Walks the chat's linked list and returns a borrowed pointer, or null when the uid is not
    // there. Entries without a user are passed over.
    static UCC::UI::AMember* memberOf(Team::TeamChat* chat, uint64_t uid) {
        for (UCC::UI::AMember* m = chat->firstMember(); m; m = m->next)
            if (m->user && m->user->uid() == uid) return m;
        return nullptr;
    }
    // The comparison is exact, so "g-Ab" and "g-ab" are found as two different guests.
    static UCC::UI::AGuest* guestOf(Team::TeamChat* chat, const std::string& identifier) {
        for (UCC::UI::AGuest* g = chat->firstGuest(); g; g = g->next)
            if (g->info && g->info->identifier() == identifier) return g;
        return nullptr;
    }
    // Makes a new object on each call, so two calls for one chat give two objects that compete for
    // its listener slot. The returned holder owns a reference, and assigning nullptr to it gives
    // that up.
    static sciter::om::hasset<OM::Chat> object(Team::TeamChat* chat) { return new OM::Chat(chat); }
    std::vector<std::string> eventNames() const {
        std::vector<std::string> names;
        for (const auto& e : events) names.push_back(e.name);
        return names;
    }

    // Declared first, so it is constructed before the other members and destroyed after them.
    cvn::mainloop::TestMainLoop loop;
    ASIO::Processor team{"TEAM"};
    std::unique_ptr<UnconnectedClient> client;
    std::shared_ptr<Controllers::TeamChatController> controller;
    std::vector<RefObj::Ptr<Team::TeamChat>> chats;
    std::vector<Event> events;
};

// Compares whole lists instead of looking names up, so an added, missing, renamed or moved member
// fails the test. A change to the script interface has to be made in these tables too, at the same
// position.
TEST_F(ChatObjectTest, ThePassportListsEveryMemberInOrderWithItsArgumentCount) {
    Team::TeamChat* chat = groupChat({kMe, kPeer});
    auto chatObject = object(chat);
    const std::vector<std::pair<std::string, size_t>> methods = {
        {"messageAt", 1},
        {"fetchRecordsBefore", 1},
        {"fetchRecordsAfter", 1},
        {"indexOfRecordByKey", 1},
        {"messageBy", 1},
        {"presented", 2},
        {"sendMessage", 1},
        {"deleteMessage", 1},
        {"updateDraft", 1},
        {"startCall", 2},
        {"joinCall", 2},
        {"selectAttendee", 1},
        {"sendTypingNotification", 1},
        {"selectAttendeeByUID", 1},
        {"loadAttendees", 1},
        {"resetUnreadMessages", 0},
        {"setVisible", 1},
        {"launchAttachment", 1},
        {"saveAttachment", 2},
        {"cancelAttachment", 1},
        {"drop", 1},
        {"leave", 0},
        {"addToFavorites", 0},
        {"removeFromFavorites", 0},
        {"mute", 0},
        {"unmute", 0},
        {"addUsers", 1},
        {"removeUser", 1},
        {"findUsers", 4},
        {"setTitle", 1},
        {"searchInChat", 4},
        {"searchClose", 1},
        {"openSearchHistory", 2},
        {"foundMessagesCount", 1},
        {"currentFoundMessage", 1},
        {"currentFoundMessageIndex", 1},
        {"nextFoundMessage", 1},
        {"previousFoundMessage", 1},
        {"setEditingMessage", 1},
        {"reactToMessage", 2},
        {"messageReadMembers", 1},
        {"lastMessageReaders", 1},
        {"releasePictureThumbnails", 0},
    };
    const std::vector<std::string> properties = {"messageCount",
                                                 "mayHaveRecordsBefore",
                                                 "mayHaveRecordsAfter",
                                                 "id",
                                                 "title",
                                                 "name",
                                                 "position",
                                                 "runtimeId",
                                                 "isGroup",
                                                 "isPrivate",
                                                 "isRoom",
                                                 "isSMS",
                                                 "isConference",
                                                 "phoneNumber",
                                                 "blocked",
                                                 "unreadMessagesCount",
                                                 "members",
                                                 "notMembers",
                                                 "attendees",
                                                 "call",
                                                 "type",
                                                 "draft",
                                                 "lastUpdateSeconds",
                                                 "isInChat",
                                                 "selectedAttendee",
                                                 "attachmentsEnabled",
                                                 "recentMessage",
                                                 "recentEditableMessage",
                                                 "editingMessage",
                                                 "attendeeCount",
                                                 "policy",
                                                 "isFavorite",
                                                 "isMuted",
                                                 "isMe",
                                                 "peerUser",
                                                 "textToSearch",
                                                 "gallery"};

    Kit::ClassInfo info;
    ASSERT_TRUE(Kit::describe(chatObject.ptr(), &info));
    EXPECT_EQ(info.name, "Chat");
    std::vector<std::string> methodNames;
    for (const auto& [name, count] : methods) methodNames.push_back(name);
    EXPECT_EQ(info.methods, methodNames);
    // Kit reports a flag with each property name. The expected flag is false throughout, so a
    // property that became writable would fail here even with its name and place unchanged.
    std::vector<std::pair<std::string, bool>> readOnly;
    for (const auto& name : properties) readOnly.emplace_back(name, false);
    EXPECT_EQ(info.properties, readOnly);

    const som_passport_t* passport = chatObject->asset_get_passport();
    // This has to be an ASSERT, because the loop below indexes the passport's method array by the
    // size of the expected table.
    ASSERT_EQ(passport->n_methods, methods.size());
    for (size_t i = 0; i < methods.size(); ++i) {
        SCOPED_TRACE(methods[i].first);
        EXPECT_EQ(passport->methods[i].params, methods[i].second);
    }
    // One passport for every object of the class.
    auto second = object(groupChat({kMe}));
    EXPECT_EQ(second->asset_get_passport(), passport);
}

// Creating an object takes the slot from an earlier one, and destroying an object empties the slot
// only if it is the holder. The first half drops the newer object first and the slot stays empty;
// the second half drops the older one first and the newer must keep it.
TEST_F(ChatObjectTest, TheNewestObjectOfAChatHoldsItsListenerSlot) {
    Team::TeamChat* chat = groupChat({kMe, kPeer});
    {
        auto older = object(chat);
        EXPECT_EQ(chat->participantListener(), older.ptr());
        {
            auto newer = object(chat);
            EXPECT_EQ(chat->participantListener(), newer.ptr());
        }
        // The older one does not get the slot back.
        EXPECT_EQ(chat->participantListener(), nullptr);
    }
    EXPECT_EQ(chat->participantListener(), nullptr);

    auto older = object(chat);
    auto newer = object(chat);
    // The older object no longer holds the slot, so its destruction must leave the newer one's
    // entry alone.
    older = nullptr;
    EXPECT_EQ(chat->participantListener(), newer.ptr());
    newer = nullptr;
    EXPECT_EQ(chat->participantListener(), nullptr);
}

// The chat has a single listener slot and the newer object holds it, so the older one has to
// notice a departure by another way. Both are given the same selection and must end in the same
// state.
TEST_F(ChatObjectTest, EveryObjectOfAChatLetsItsSelectionGoWhenThatParticipantLeaves) {
    struct Case {
        const char* what;
        bool selectGuest;          // else the member kPeer
        bool memberLeaves;         // kPeer leaves
        const char* guestLeaving;  // identifier of the guest that leaves, or none
        bool cleared;
    };
    // In the last row "g-ab" is removed while "g-Ab" is selected, so the selection must still read
    // "g-Ab". A comparison that ignored case would clear it and fail.
    const Case cases[] = {
        {"the selected member leaves", false, true, nullptr, true},
        {"another member leaves", false, false, nullptr, false},
        {"a guest leaves while a member is selected", false, false, "g-Ab", false},
        {"the selected guest leaves", true, false, "g-Ab", true},
        {"a member leaves while a guest is selected", true, true, nullptr, false},
        {"a guest whose id differs only in case leaves", true, false, "g-ab", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Team::TeamChat* chat = groupChat({kMe, kPeer, kThird});
        // The infos are kept in variables because removeGuest is later given the same records that
        // were synced in.
        const auto selectedInfo = guestInfo(41, "g-Ab");
        const auto otherInfo = guestInfo(42, "g-ab");
        chat->syncGuestInfo(selectedInfo.get());
        chat->syncGuestInfo(otherInfo.get());
        ASSERT_NE(guestOf(chat, "g-Ab"), nullptr);
        ASSERT_NE(memberOf(chat, kPeer), nullptr);

        auto older = object(chat);
        auto newer = object(chat);
        const Team::ChatAttendee selected = c.selectGuest ? Team::ChatAttendee(guestOf(chat, "g-Ab"), nullptr)
                                                          : Team::ChatAttendee(memberOf(chat, kPeer), nullptr);
        older->selectAttendeeForTesting(selected);
        newer->selectAttendeeForTesting(selected);

        // Without a leaving guest, a member leaves in either case: kPeer when memberLeaves is set,
        // otherwise kThird. With a leaving guest and memberLeaves false the member list is not
        // synced, so the guest's removal is the one change.
        if (c.memberLeaves) {
            keepMembers(chat, {kMe, kThird});
        } else if (!c.guestLeaving) {
            keepMembers(chat, {kMe, kPeer});
        }
        if (c.guestLeaving)
            chat->removeGuest(std::string(c.guestLeaving) == "g-Ab" ? selectedInfo.get() : otherInfo.get());

        for (auto* chatObject : {older.ptr(), newer.ptr()}) {
            const Team::ChatAttendee& now = chatObject->selectedAttendeeForTesting();
            if (c.cleared) {
                EXPECT_EQ(now.member, nullptr);
                EXPECT_EQ(now.guest, nullptr);
                EXPECT_EQ(now.id(), "");
            } else {
                // Still readable: the selection counts what it names.
                EXPECT_EQ(now.id(), c.selectGuest ? "g-Ab" : "2002");
            }
        }
    }
}

// The newer object takes the slot and empties it again when it goes, so the older one is left
// without notifications. Its selection must then neither dangle nor go on naming someone who has
// left.
TEST_F(ChatObjectTest, AnOlderObjectsSelectionStaysReadableAfterTheChatLetsTheMemberGo) {
    Team::TeamChat* chat = groupChat({kMe, kPeer});
    auto older = object(chat);
    older->selectAttendeeForTesting(Team::ChatAttendee(memberOf(chat, kPeer), nullptr));
    auto newer = object(chat);
    newer = nullptr;  // the chat has no participant listener now
    // Taken before the sync, since memberOf cannot find the member afterwards. The pointer is
    // borrowed and stays good through the reference in the older object's selection.
    UCC::UI::AMember* departed = memberOf(chat, kPeer);
    const int32_t countBefore = departed->refCount();
    keepMembers(chat, {kMe});
    // The chat dropped its reference; the older object's one keeps the member alive until it looks again.
    EXPECT_EQ(departed->refCount(), countBefore - 1);
    // Must come before the next check: reading the selection lets the departed member go, and the
    // raw pointer may not be used after that.
    EXPECT_EQ(departed->user->uid(), kPeer);
    EXPECT_EQ(older->selectedAttendeeForTesting().member, nullptr);
}

// The object owns a reference to its chat, so clearing the fixture's list must not destroy the
// chat or detach the object from it.
TEST_F(ChatObjectTest, TheObjectKeepsItsChatAfterTheChatWentFromTheList) {
    Team::TeamChat* chat = groupChat({kMe, kPeer});
    auto chatObject = object(chat);
    // Counts the list's reference and the object's own, among others. Clearing the list must lower
    // it by exactly one.
    const int32_t held = chat->refCount();
    chats.clear();
    EXPECT_EQ(chatObject->teamChat()->refCount(), held - 1);
    EXPECT_EQ(chatObject->teamChat()->participantListener(), chatObject.ptr());
    EXPECT_EQ(Kit::callMethod(chatObject.ptr(), "resetUnreadMessages", {}), value());
}

// A visibility change and an unread reset both send the same two events. Setting the visibility
// the chat already has sends nothing, while a reset sends them even when nothing was unread.
TEST_F(ChatObjectTest, VisibilityChangesAndUnreadResetsTellThePages) {
    Team::TeamChat* chat = groupChat({kMe, kPeer});
    auto chatObject = object(chat);
    // The order matters: the payload checks below rely on the unread count event being the second
    // one, at index 1.
    const std::vector<std::string> both = {"chat-change", "unread-messages-count-change"};
    struct Step {
        const char* what;
        const char* method;
        std::vector<value> args;
        bool visibleAfter;
        bool sends;
    };
    // The steps share one chat, so each starts from the visibility the one before left and they
    // cannot be reordered freely. For example, value(1) is silent because the chat is already
    // visible, and the text "yes" then hides it and sends both events.
    const Step steps[] = {
        {"false on a hidden chat", "setVisible", {value(false)}, false, false},
        {"true on a hidden chat", "setVisible", {value(true)}, true, true},
        {"true again", "setVisible", {value(1)}, true, false},
        {"a text counts as false", "setVisible", {value("yes")}, false, true},
        {"a non-zero integer counts as true", "setVisible", {value(7)}, true, true},
        {"undefined counts as false", "setVisible", {}, false, true},
        {"a reset with nothing unread", "resetUnreadMessages", {}, false, true},
        {"a reset with arguments it ignores", "resetUnreadMessages", {value(3)}, false, true},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        events.clear();
        EXPECT_TRUE(Kit::callMethod(chatObject.ptr(), s.method, s.args).is_undefined());
        EXPECT_EQ(bool(chat->flags() & UCC::UI::AChat::Visible), s.visibleAfter);
        EXPECT_EQ(eventNames(), s.sends ? both : std::vector<std::string>{});
        // A silent step recorded no events, so there is no second payload to read.
        if (!s.sends) continue;
        EXPECT_EQ(events[1].payload.get_item("count"), value(0));
        EXPECT_EQ(events[1].payload.get_item("conference"), value(false));
    }
}

// A new object starts with the range 0 to -1, which holds no rows. After that, each call replaces
// both ends.
TEST_F(ChatObjectTest, PresentedStoresTheReportedRange) {
    auto chatObject = object(groupChat({kMe}));
    EXPECT_EQ(chatObject->presentedRangeForTesting(), (std::pair<int32_t, int32_t>{0, -1}));
    struct Case {
        std::vector<value> args;
        std::pair<int32_t, int32_t> stored;
    };
    // An argument that is not an integer, or is missing, becomes 0: the text "3" is not parsed,
    // and a lone 5 gives 5 to 0. The ends are stored as given, without being put in order, and a
    // third argument is ignored.
    const Case cases[] = {
        {{value(3), value(9)}, {3, 9}},
        {{value("3"), value()}, {0, 0}},
        {{value(5)}, {5, 0}},
        {{value(0), value(-1)}, {0, -1}},
        {{value::make_map(), value(2), value(8)}, {0, 2}},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(Kit::callMethod(chatObject.ptr(), "presented", c.args).is_undefined());
        EXPECT_EQ(chatObject->presentedRangeForTesting(), c.stored);
    }
}

}  // namespace chat_object_test
