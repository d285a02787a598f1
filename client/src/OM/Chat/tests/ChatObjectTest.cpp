/*
 * Exercises the scriptable chat object on real Team::TeamChat instances that belong to a client
 * without a connection. Tests mostly go through Kit, which calls methods and reads properties by
 * name, so argument conversion is covered together with the chat logic. The base fixture starts
 * the processor, client and controller, in that order, and collects the controller's events in a
 * vector, so a test changes the chat, reads the object and compares what was sent. A second
 * fixture adds an application with a fake meeting and a screen for the paths that send, edit,
 * delete and react. Chats come from a shared builder that keeps them counted until teardown.
 */
#include "OM/Chat/Chat.h"

#include "Composition/Composition.h"
#include "Meeting/Attendee/RoomsController.h"
#include "OM/Chat/ChatEventValues.h"
#include "Screen/ScreenController.h"
#include "Teamchat/Chats/ChatUtils.h"
#include "Teamchat/Generator/ChatGenerator.h"
#include "Teamchat/TeamChat.h"
#include "TeamchatController/InMeeting/ChatAttendee.h"
#include "TeamchatController/TeamChatController.h"

#include "async/TaskList.h"
#include "cvn_common/ASIO/Processor.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AClient.h"
#include "cvn_libucc_ui/UCC/UI/AGuest.h"
#include "cvn_libucc_ui/UCC/UI/AGuestInfo.h"
#include "cvn_libucc_ui/UCC/UI/AMember.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/AUser.h"
#include "cvn_libucc_ui/UCC/UI/AUsersList.h"
#include "cvn_libucc_ui/UCC/UI/ChatMessagesManager.h"
#include "cvn_libucc_ui/UCC/UI/MessageInfo.h"
#include "cvn_libucc_ui/UCC/UI/MessagesHistory.h"
#include "cvn_platform_mainloop/MainThread.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_uikit/Backend.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace chat_object_test {

using cvn::uikit::Kit;
using sciter::value;

// The uid the client is initialised with, and the sender that textAt marks as Mine. Several
// expectations spell the uids out as text, such as "2002" for kPeer, so changing a value here
// means changing those strings too.
constexpr uint64_t kMe = 1001;
constexpr uint64_t kPeer = 2002;
constexpr uint64_t kThird = 3003;

// Supplies the overrides AClient asks for with nothing behind them: state changes and errors are
// dropped, and calls meant for the UI are posted to the main thread, where they wait until the
// fixture's main loop runs them.
class UnconnectedClient final : public UCC::UI::AClient {
public:
    explicit UnconnectedClient(boost::asio::io_context& io) : AClient(io, 0, "") {}
    UCC::UI::APersona* createPersona(uint64_t uid) override { return new UCC::UI::APersona(netClient(), uid); }
    void ioPostUICall(const boost::function<void()>& call) override { ::post_to_main_thread(call); }
    void onConnectionChanged(UCC::ConnectionState) override {}
    void onError(UCC::Error*) override {}
};

// One call of the controller's sendEvent. The fixture appends them as they come, so the index in
// the vector is the order of sending.
struct Event {
    std::string name;
    value payload;
};

// The chat's own listener, which the controller is in the program: here it counts the draft changes.
class DraftChanges final : public Team::TeamClientListener {
public:
    void onTeamChatDraftChanged(Team::TeamChat*) override { ++count; }
    int count = 0;
};

// A text message of the chat at that second, with that record key.
RefObj::Ptr<Team::TeamChatMessage> textAt(uint32_t seconds, uint64_t key, uint64_t sender,
                                          const std::string& text = "hello") {
    UCC::UI::MessageInfo info;
    info.type = UCC::UI::MessageInfo::Text;
    RefObj::Ptr<Team::TeamChatMessage> m(new Team::TeamChatMessage(info));
    // The seconds sit in the upper 32 bits and the lower half is fixed at 1, so textAt(100, ...)
    // gets 429496729601. Two messages of the same second would share a time stamp, and tests look
    // messages up by it, so give each message of a chat its own second.
    m->ts = m->modTs = (uint64_t(seconds) << 32) | 1;
    // This is the id that indexOfRecordByKey searches for. It is separate from the time stamp,
    // which messageBy, setEditingMessage and the message maps use.
    m->objectId = key;
    m->type = UCC::UI::AMessage::Text;
    m->senderUid = sender;
    m->text = text;
    // A message made without a service record counts as composed here.
    m->flags = sender == kMe ? uint32_t(UCC::UI::AMessage::Mine) : 0u;
    return m;
}

// Record ids and time stamps both travel to the object as this text; the method that receives it
// decides which of the two it means.
std::string key(uint64_t id) { return Team::ChatUtils::ID2STR(id); }

// A map with nothing but a time stamp is enough for the calls that look a message up, such as
// deleteMessage and reactToMessage. The number need not belong to a message: 999 serves as an
// unknown one, and the read receipt tests pass plain marks such as 500.
value messageNamed(uint64_t ts) {
    value v = value::make_map();
    v.set_item("timestamp", value(key(ts)));
    return v;
}

// Chats of a UI client that is never connected, and the team-chat controller whose events the object sends.
class ChatObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        team.start();
        // The client below is built on this processor's io service, so the processor is started
        // and waited for first.
        team.wait4Run();
        client = std::make_unique<UnconnectedClient>(team.ioService());
        // Gives the client its own uid. chatOf passes the client's main persona to each chat it
        // makes, so no chat can be built before this.
        client->init(kMe, "", false);
        Controllers::TeamChatController::Environment env;
        // The payload builders are the program's own, so the texts, counts and flags that tests
        // read from an event are made by real code and not by the fixture.
        env.values = OM::ChatUtils::teamChatEventValues();
        // The callback writes into this fixture's vector, so it must not be called once the
        // fixture is gone.
        env.sendEvent = [this](const std::string& name, const value& payload) { events.push_back({name, payload}); };
        controller = std::make_shared<Controllers::TeamChatController>(std::move(env));
        Controllers::setTeamChatController(controller);
    }
    // The order matters. The chats go first because they were given raw pointers to the draft
    // listener and the client's persona. The client is destroyed before the processor whose io
    // service it uses is stopped, and the main loop runs last to take in what was posted up to
    // then.
    void TearDown() override {
        chats.clear();
        controller.reset();
        client->destroy();
        client.reset();
        team.stop(true);
        loop.runPending();
    }
    // The id is fixed, so two group chats made in one test are separate objects with the same id.
    // State kept by chat id elsewhere, such as the generator's lists, is therefore shared between
    // them and has to be removed by the test that made it.
    Team::TeamChat* groupChat(const std::vector<uint64_t>& members) {
        return chatOf(2, UCP::ChatID((uint64_t(1) << 60) | 5, 6), members);
    }
    // Builds the chat from an info record whose members have default read marks. The returned
    // pointer is borrowed: the counted reference is in the chats vector, so it stays usable until
    // that is cleared, or longer if a chat object still holds the chat. Later calls may grow the
    // vector without moving the chats themselves.
    Team::TeamChat* chatOf(uint32_t type, const UCP::ChatID& id, const std::vector<uint64_t>& members) {
        RefObj::Ptr<UCC::UI::AChatInfo> info(new UCC::UI::AChatInfo(UCC::UserChatID{id, kMe}, type));
        for (uint64_t uid : members) info->info.members[uid] = UCC::MRSInfo{};
        chats.emplace_back(new Team::TeamChat(&draftChanges, info.get(), client->mainPersona(), nullptr));
        chats.back()->doCreate();
        return chats.back().get();
    }
    // Messages in the chat's loaded history, oldest first.
    static std::vector<RefObj::Ptr<Team::TeamChatMessage>> withHistory(
        Team::TeamChat* chat, std::vector<RefObj::Ptr<Team::TeamChatMessage>> messages) {
        // The last message is read again on each round, so every message goes behind the one
        // before it and the vector's order becomes the chain's order. The returned vector holds
        // the test's own references, which let a test look at a message after the history has let
        // it go.
        for (auto& m : messages) chat->messages().history().putMessage(m.get(), chat->messages().history().last, false);
        return messages;
    }
    // The chat service's next view of the chat, with only these members and the same guests.
    static void keepMembers(Team::TeamChat* chat, const std::vector<uint64_t>& members) {
        // The chat learns of a departure by comparison with a new record: whoever is missing from
        // the list has left. Id and type are copied so that it is still a view of the same chat.
        RefObj::Ptr<UCC::UI::AChatInfo> next(new UCC::UI::AChatInfo(chat->info()->id(), chat->info()->info.type));
        next->info.guests = chat->info()->info.guests;
        // Read marks start from their defaults here, so marks a test has set on the members are
        // not part of the new view.
        for (uint64_t uid : members) next->info.members[uid] = UCC::MRSInfo{};
        chat->syncInfo(next.get());
    }
    static RefObj::Ptr<UCC::UI::AGuestInfo> guestInfo(uint64_t id, const std::string& identifier) {
        // The number and the identifier are two different ids of a guest. guestOf and the
        // selection expectations go by the identifier, while the number just keeps the records
        // apart.
        RefObj::Ptr<UCC::UI::AGuestInfo> info(new UCC::UI::AGuestInfo(UCC::UserChatID{UCP::ChatID(), kMe}, id));
        UCC::GuestInfo given;
        given.identifier = identifier;
        given.name = "Guest " + identifier;
        info->syncInfo(given);
        return info;
    }
    static UCC::UI::AMember* memberOf(Team::TeamChat* chat, uint64_t uid) {
        // Returns a borrowed pointer into the chat's member list, or null if the uid is not there.
        // A member whose user has been set to null is passed over, so fetch the member before
        // taking its user away.
        for (UCC::UI::AMember* m = chat->firstMember(); m; m = m->next)
            if (m->user && m->user->uid() == uid) return m;
        return nullptr;
    }
    static UCC::UI::AGuest* guestOf(Team::TeamChat* chat, const std::string& identifier) {
        // The identifier is compared with its case, which is what lets a test hold "g-Ab" and
        // "g-ab" as two guests of one chat.
        for (UCC::UI::AGuest* g = chat->firstGuest(); g; g = g->next)
            if (g->info && g->info->identifier() == identifier) return g;
        return nullptr;
    }
    // Each call makes a further object for the same chat, and the newest one takes the chat's
    // participant listener slot. Tests that need an older and a newer object rely on the order of
    // these calls.
    static sciter::om::hasset<OM::Chat> object(Team::TeamChat* chat) { return new OM::Chat(chat); }
    std::vector<std::string> eventNames() const {
        std::vector<std::string> names;
        for (const auto& e : events) names.push_back(e.name);
        return names;
    }

    // Declared first and so destroyed last, after the processor and the client that can still post
    // to the main thread.
    cvn::mainloop::TestMainLoop loop;
    ASIO::Processor team{"TEAM"};
    std::unique_ptr<UnconnectedClient> client;
    std::shared_ptr<Controllers::TeamChatController> controller;
    std::vector<RefObj::Ptr<Team::TeamChat>> chats;
    std::vector<Event> events;
    // Declared after the chats and so destroyed before them. The chats hold its address, which is
    // why TearDown clears them explicitly instead of leaving that to the destructor.
    DraftChanges draftChanges;
};

TEST_F(ChatObjectTest, ThePassportListsEveryMemberInOrderWithItsArgumentCount) {
    Team::TeamChat* chat = groupChat({kMe, kPeer});
    auto chatObject = object(chat);
    // The names are compared as an ordered list, so the position in this table counts as much as
    // the name. Adding, moving or renaming a method of the object, or changing its argument count,
    // needs the same change here.
    const std::vector<std::pair<std::string, size_t>> methods = {
        {"messageAt", 1},
        {"messagesAt", 2},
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
        {"lastMessageReadersOf", 1},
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
    std::vector<std::pair<std::string, bool>> readOnly;
    // Each property is expected with false, the mark of a read-only one, so a property that gained
    // a setter would fail the comparison even with its name and place unchanged.
    for (const auto& name : properties) readOnly.emplace_back(name, false);
    EXPECT_EQ(info.properties, readOnly);

    const som_passport_t* passport = chatObject->asset_get_passport();
    // Asserted rather than expected, because the loop below indexes the passport's raw method
    // array by the size of this table.
    ASSERT_EQ(passport->n_methods, methods.size());
    for (size_t i = 0; i < methods.size(); ++i) {
        SCOPED_TRACE(methods[i].first);
        EXPECT_EQ(passport->methods[i].params, methods[i].second);
    }
    // One passport for every object of the class.
    auto second = object(groupChat({kMe}));
    EXPECT_EQ(second->asset_get_passport(), passport);
}

// The slot holds one object and keeps no memory of earlier holders. The nested scopes end the
// newer object first and find the slot empty; the second half ends the older one first and finds
// the newer one still in place.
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
    // The older object no longer holds the slot, so its end must leave the slot alone. If it
    // cleared the slot without checking who is in it, the living newer object would stop hearing
    // of departures.
    older = nullptr;
    EXPECT_EQ(chat->participantListener(), newer.ptr());
    newer = nullptr;
    EXPECT_EQ(chat->participantListener(), nullptr);
}

TEST_F(ChatObjectTest, EveryObjectOfAChatLetsItsSelectionGoWhenThatParticipantLeaves) {
    struct Case {
        const char* what;
        bool selectGuest;          // else the member kPeer
        bool memberLeaves;         // kPeer leaves
        const char* guestLeaving;  // identifier of the guest that leaves, or none
        bool cleared;
    };
    // Only the departure of the very participant that is selected clears the selection. In the
    // rows where something else leaves, the selection has to survive and still give its id.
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
        // Both guests are in the chat in every row. When "g-ab" leaves while "g-Ab" is selected, a
        // comparison that ignored case would clear the selection and fail the last row.
        const auto selectedInfo = guestInfo(41, "g-Ab");
        const auto otherInfo = guestInfo(42, "g-ab");
        chat->syncGuestInfo(selectedInfo.get());
        chat->syncGuestInfo(otherInfo.get());
        ASSERT_NE(guestOf(chat, "g-Ab"), nullptr);
        ASSERT_NE(memberOf(chat, kPeer), nullptr);

        auto older = object(chat);
        // From here on the chat notifies just the newer object. The older one is checked as well,
        // so clearing the selection cannot depend on holding the listener slot alone.
        auto newer = object(chat);
        const Team::ChatAttendee selected = c.selectGuest ? Team::ChatAttendee(guestOf(chat, "g-Ab"), nullptr)
                                                          : Team::ChatAttendee(memberOf(chat, kPeer), nullptr);
        older->selectAttendeeForTesting(selected);
        newer->selectAttendeeForTesting(selected);

        if (c.memberLeaves) {
            keepMembers(chat, {kMe, kThird});
        } else if (!c.guestLeaving) {
            // In this row kThird is the one who leaves: the chat began with three members and the
            // new view lacks that one, while the selected kPeer stays.
            keepMembers(chat, {kMe, kPeer});
        }
        if (c.guestLeaving)
            chat->removeGuest(std::string(c.guestLeaving) == "g-Ab" ? selectedInfo.get() : otherInfo.get());

        for (auto* chatObject : {older.ptr(), newer.ptr()}) {
            const Team::ChatAttendee& now = chatObject->selectedAttendeeForTesting();
            if (c.cleared) {
                EXPECT_EQ(now.member, nullptr);
                EXPECT_EQ(now.guest, nullptr);
                // A cleared selection answers an empty id instead of failing, so callers can ask
                // for the id without testing the pointers first.
                EXPECT_EQ(now.id(), "");
            } else {
                // Still readable: the selection counts what it names.
                EXPECT_EQ(now.id(), c.selectGuest ? "g-Ab" : "2002");
            }
        }
    }
}

TEST_F(ChatObjectTest, AnOlderObjectsSelectionStaysReadableAfterTheChatLetsTheMemberGo) {
    Team::TeamChat* chat = groupChat({kMe, kPeer});
    auto older = object(chat);
    older->selectAttendeeForTesting(Team::ChatAttendee(memberOf(chat, kPeer), nullptr));
    auto newer = object(chat);
    newer = nullptr;  // the chat has no participant listener now
    UCC::UI::AMember* departed = memberOf(chat, kPeer);
    // At this point the chat and the older object's selection both count the member. After the
    // departure exactly one reference fewer is expected, which shows that the chat let go and the
    // selection did not.
    const int32_t countBefore = departed->refCount();
    keepMembers(chat, {kMe});
    // The chat dropped its reference; the older object's one keeps the member alive until it looks again.
    EXPECT_EQ(departed->refCount(), countBefore - 1);
    EXPECT_EQ(departed->user->uid(), kPeer);
    // This read has to stay last. It notices that the member is no longer in the chat and drops
    // the selection, and with it the reference that kept the raw departed pointer usable in the
    // lines above.
    EXPECT_EQ(older->selectedAttendeeForTesting().member, nullptr);
}

TEST_F(ChatObjectTest, TheObjectKeepsItsChatAfterTheChatWentFromTheList) {
    Team::TeamChat* chat = groupChat({kMe, kPeer});
    auto chatObject = object(chat);
    // Counts the fixture's reference and the object's. Clearing the vector takes one away, and the
    // object's own keeps the chat alive, so it is still reached through teamChat() and its methods
    // still work.
    const int32_t held = chat->refCount();
    chats.clear();
    EXPECT_EQ(chatObject->teamChat()->refCount(), held - 1);
    EXPECT_EQ(chatObject->teamChat()->participantListener(), chatObject.ptr());
    EXPECT_EQ(Kit::callMethod(chatObject.ptr(), "resetUnreadMessages", {}), value());
}

// The gallery is made on the first read and then handed out again; it keeps the chat after the chat object went.
TEST_F(ChatObjectTest, TheGalleryIsMadeOnceAndKeepsItsChat) {
    Team::TeamChat* chat = groupChat({kMe, kPeer});
    auto chatObject = object(chat);
    // With a count of n here, the first read of the gallery makes it n + 1 and the second read
    // leaves it there, because the same asset is returned. When the chat object goes its reference
    // goes too, so the count is n again while the gallery still holds its own.
    const int32_t before = chat->refCount();
    const value first = Kit::getProperty(chatObject.ptr(), "gallery");
    ASSERT_TRUE(first.is_asset());
    EXPECT_EQ(chat->refCount(), before + 1);
    EXPECT_EQ(Kit::getProperty(chatObject.ptr(), "gallery").get_asset(), first.get_asset());
    EXPECT_EQ(chat->refCount(), before + 1);
    chatObject = sciter::om::hasset<OM::Chat>();
    EXPECT_EQ(chat->refCount(), before);
    Kit::ClassInfo info;
    ASSERT_TRUE(Kit::describe(first.get_asset(), &info));
    EXPECT_EQ(info.name, "ChatGallery");
}

TEST_F(ChatObjectTest, VisibilityChangesAndUnreadResetsTellThePages) {
    Team::TeamChat* chat = groupChat({kMe, kPeer});
    auto chatObject = object(chat);
    // The order is part of the expectation: the change of the chat comes first and the unread
    // count second, which is why the payload checks below read events[1].
    const std::vector<std::string> both = {"chat-change", "unread-messages-count-change"};
    struct Step {
        const char* what;
        const char* method;
        std::vector<value> args;
        bool visibleAfter;
        bool sends;
    };
    // The steps share one chat, and each starts from the visibility the one before left. The chat
    // is hidden, then shown by true; 1 changes nothing and sends nothing; "yes" reads as false and
    // hides it; 7 shows it; a missing argument hides it again. The two resets leave it hidden and
    // send their events even with nothing unread.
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
        // Steps that send nothing leave the vector empty, so events[1] may not be touched for
        // them.
        if (!s.sends) continue;
        EXPECT_EQ(events[1].payload.get_item("count"), value(0));
        EXPECT_EQ(events[1].payload.get_item("conference"), value(false));
    }
}

TEST_F(ChatObjectTest, PresentedStoresTheReportedRange) {
    auto chatObject = object(groupChat({kMe}));
    // Before a page has reported anything the range is empty, with its last index below its first.
    EXPECT_EQ(chatObject->presentedRangeForTesting(), (std::pair<int32_t, int32_t>{0, -1}));
    struct Case {
        std::vector<value> args;
        std::pair<int32_t, int32_t> stored;
    };
    // Each argument is converted on its own. One that is missing or is not a number becomes 0
    // while the other keeps its value, so a lone 5 is stored as {5, 0}. A third argument is
    // ignored, and {0, -1} is stored as it came, so an empty range can be reported again.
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

// Leaving out args calls the method with no arguments at all, which the object accepts: missing
// ones are read as their default, as the tests on argument conversion show.
value call(som_asset_t* o, const char* method, std::vector<value> args = {}) {
    return Kit::callMethod(o, method, args);
}
value get(som_asset_t* o, const char* property) { return Kit::getProperty(o, property); }
std::string text(const value& v) {
    std::string out;
    sciter::getter(v, &out);
    return out;
}

TEST_F(ChatObjectTest, RecordsFollowTheChainUntilAnEndOfItChanges) {
    Team::TeamChat* chat = groupChat({kMe, kPeer});
    auto chatObject = object(chat);
    som_asset_t* o = chatObject.ptr();
    // An empty history answers with a count of 0 and undefined records, so a page can read a new
    // chat without asking first whether it has messages.
    EXPECT_EQ(get(o, "messageCount"), value(0));
    EXPECT_TRUE(call(o, "messageAt", {value(0)}).is_undefined());
    EXPECT_TRUE(call(o, "indexOfRecordByKey", {value(key(0))}).is_undefined());

    auto messages = withHistory(
        chat, {textAt(100, 11, kPeer, "one"), textAt(200, 12, kMe, "two"), textAt(300, 13, kPeer, "three")});
    const uint64_t second = messages[1]->ts;
    EXPECT_EQ(get(o, "messageCount"), value(3));
    EXPECT_EQ(call(o, "messageAt", {value(1)}).get_item("text"), value("two"));
    EXPECT_EQ(call(o, "messageAt", {value(1)}).get_item("loaded"), value(true));
    EXPECT_TRUE(call(o, "messageAt", {value(3)}).is_undefined());
    EXPECT_TRUE(call(o, "messageAt", {value(-1)}).is_undefined());

    struct Case {
        const char* what;
        std::string key;
        value index;
        const char* foundText;  // of messageBy, or none
    };
    // The two lookups use different keys. "12" is the record id of "two", so the index is found
    // and messageBy finds nothing; its time stamp does the reverse. Texts that do not read as a
    // number become 0, which no message here has as its id or stamp.
    const Case cases[] = {
        {"a record's id", key(12), value(1), nullptr},
        {"a record's time stamp", key(second), value(), "two"},
        {"a signed id", "+13", value(2), nullptr},
        {"a negative id wraps", "-1", value(), nullptr},
        {"not a number reads as 0", "abc", value(), nullptr},
        {"the empty text reads as 0", "", value(), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(call(o, "indexOfRecordByKey", {value(c.key)}), c.index);
        const value found = call(o, "messageBy", {value(c.key)});
        if (c.foundText) {
            EXPECT_EQ(found.get_item("text"), value(c.foundText));
        } else {
            EXPECT_TRUE(found.is_undefined());
        }
    }

    // A newer message: one more record, the former ones at their indices.
    messages.push_back(textAt(400, 14, kPeer, "four"));
    chat->messages().history().putMessage(messages.back().get(), chat->messages().history().last, false);
    // Appending moves the chain's last end, which is enough for the object to take the new message
    // in; "three" keeps index 2.
    EXPECT_EQ(get(o, "messageCount"), value(4));
    EXPECT_EQ(call(o, "messageAt", {value(2)}).get_item("text"), value("three"));

    // A message taken out between the ends keeps its index; the list counts it, so it stays readable.
    chat->messages().history().popMessage(messages[1].get());
    // popMessage unlinks the message but leaves the history's reference to the caller, so it has
    // to be released by hand here. Without this the message would stay alive for the wrong reason
    // and the next check would prove nothing.
    messages[1]->releaseRef();  // the history's own
    // Drops the test's own reference as well. What keeps "two" readable at index 1 is then the
    // reference held by the object's record list.
    messages[1] = nullptr;
    EXPECT_EQ(get(o, "messageCount"), value(4));
    EXPECT_EQ(call(o, "messageAt", {value(1)}).get_item("text"), value("two"));
    // Once an end changes the list follows the chain again.
    chat->messages().history().popMessage(messages[0].get());
    messages[0]->releaseRef();
    // Four records were listed while the chain had three. Removing the first message changes an
    // end, so the list is read anew and holds just "three" and "four", with "three" moved from
    // index 2 to index 0.
    EXPECT_EQ(get(o, "messageCount"), value(2));
    EXPECT_EQ(call(o, "messageAt", {value(0)}).get_item("text"), value("three"));
}

TEST_F(ChatObjectTest, ARunOfRecordsReadsAsTheRecordsOneByOne) {
    Team::TeamChat* chat = groupChat({kMe, kPeer});
    auto chatObject = object(chat);
    som_asset_t* o = chatObject.ptr();
    auto messages = withHistory(
        chat, {textAt(100, 11, kPeer, "one"), textAt(200, 12, kMe, "two"), textAt(300, 13, kPeer, "three")});
    struct Case {
        const char* what;
        int first, count;
        std::vector<std::string> texts;
    };
    // With three records, a start of 1 and a count of 5 gives records 1 and 2. The last row guards
    // the end computation: if -1 is taken as the largest unsigned 32-bit number, adding 4 wraps to
    // 3, which would look like a valid end of the list. The answer must be an empty run.
    const Case cases[] = {
        {"the whole list", 0, 3, {"one", "two", "three"}},
        {"a run past the end stops there", 1, 5, {"two", "three"}},
        {"from the end", 3, 2, {}},
        {"no count", 0, 0, {}},
        {"a first index near the largest does not wrap", -1, 4, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const value run = call(o, "messagesAt", {value(c.first), value(c.count)});
        // A run without records is still an array, so a caller can loop over it without a test for
        // undefined.
        ASSERT_TRUE(run.is_array());
        std::vector<std::string> texts;
        for (size_t i = 0; i < run.length(); ++i) {
            texts.push_back(text(run.get_item(i).get_item("text")));
            // Each the same value as the record's own read.
            EXPECT_EQ(run.get_item(i), call(o, "messageAt", {value(c.first + int(i))}));
        }
        EXPECT_EQ(texts, c.texts);
    }
}

TEST_F(ChatObjectTest, APageOfOlderMessagesReadWhileItArrivesIsCountedWhole) {
    Team::TeamChat* chat = groupChat({kMe, kPeer});
    auto chatObject = object(chat);
    som_asset_t* o = chatObject.ptr();
    auto newest = withHistory(chat, {textAt(500, 20, kPeer, "newest")});
    EXPECT_EQ(get(o, "messageCount"), value(1));
    // The page comes oldest first: from its second message on, each goes in between the chain's two ends.
    std::vector<RefObj::Ptr<Team::TeamChatMessage>> older{textAt(100, 11, kPeer, "a"), textAt(200, 12, kPeer, "b"),
                                                          textAt(300, 13, kPeer, "c")};
    // A null predecessor puts the message at the front of the chain; after that each message goes
    // behind the one just added, and "newest" stays at the end.
    UCC::UI::AMessage* after = nullptr;
    for (size_t i = 0; i < older.size(); ++i) {
        chat->messages().history().putMessage(older[i].get(), after, false);
        after = older[i].get();
        // Only the first of the three changes an end of the chain. After it the ends stay "a" and
        // "newest" while "b" and "c" arrive between them, so a list that watched just its two ends
        // would stop at 2. The expected counts are 2, 3 and 4.
        EXPECT_EQ(get(o, "messageCount"), value(int(i + 2))) << "after " << (i + 1);
    }
    EXPECT_EQ(call(o, "messageAt", {value(2)}).get_item("text"), value("c"));
    EXPECT_EQ(call(o, "messageAt", {value(3)}).get_item("text"), value("newest"));
}

TEST_F(ChatObjectTest, FetchesAskOnceWhileARequestIsPendingAndNeverForNewerOutsideASearch) {
    Team::TeamChat* chat = groupChat({kMe, kPeer});
    auto chatObject = object(chat);
    som_asset_t* o = chatObject.ptr();
    // A chat that has loaded nothing may have older messages, but newer ones are ruled out as long
    // as no search is open.
    EXPECT_EQ(get(o, "mayHaveRecordsBefore"), value(true));
    EXPECT_EQ(get(o, "mayHaveRecordsAfter"), value(false));
    // A zero count is answered true, and nothing is asked for.
    EXPECT_EQ(call(o, "fetchRecordsBefore", {value(0)}), value(true));
    EXPECT_EQ(chat->messages().historyRequested(), 0u);
    EXPECT_EQ(call(o, "fetchRecordsBefore", {value(30)}), value(true));
    EXPECT_EQ(chat->messages().historyRequested(), 30u);
    EXPECT_EQ(call(o, "fetchRecordsBefore", {value(5)}), value(true));
    // The second call is answered true as well, but its count of 5 is neither added to the pending
    // 30 nor put in its place. A page may therefore ask repeatedly while it scrolls without
    // causing more requests.
    EXPECT_EQ(chat->messages().historyRequested(), 30u);
    EXPECT_EQ(call(o, "fetchRecordsAfter", {value(30)}), value(false));
}

TEST_F(ChatObjectTest, AGeneratedListStandsInForTheRecords) {
    Team::TeamChat* chat = groupChat({kMe, kPeer});
    withHistory(chat, {textAt(100, 11, kPeer, "one")});
    auto chatObject = object(chat);
    som_asset_t* o = chatObject.ptr();
    Controllers::ChatGenerator::GeneratorParams params;
    params.textCount = 3;
    Controllers::ChatGenerator::instance().generateMessages(chat, params);
    // The generator is one shared instance and keeps its lists by chat id, apart from the chat and
    // its history.
    const auto list = Controllers::ChatGenerator::instance().chatMessages(chat->info()->id().cid);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ(get(o, "messageCount"), value(3));
    EXPECT_TRUE(call(o, "messageAt", {value(3)}).is_undefined());
    // A generated record reads as the generated message's value, not the history's message.
    const value second = call(o, "messageAt", {value(1)});
    ASSERT_TRUE(second.is_map());
    EXPECT_EQ(second.get_item("id"), value(key((*list)[1]->id)));
    EXPECT_EQ(call(o, "indexOfRecordByKey", {value(key((*list)[2]->id))}), value(2));
    // The history's message is still loaded, yet its time stamp finds nothing while the generated
    // list stands in. Lookups follow the same source as the count and the records.
    EXPECT_TRUE(call(o, "messageBy", {value(key(chat->messages().history().last->ts))}).is_undefined());
    EXPECT_EQ(get(o, "mayHaveRecordsBefore"), value(false));
    EXPECT_EQ(call(o, "fetchRecordsBefore", {value(30)}), value(false));
    // Fetching is refused outright for a generated list: the answer is false and no request
    // reaches the chat's messages.
    EXPECT_EQ(chat->messages().historyRequested(), 0u);
    EXPECT_EQ(call(o, "fetchRecordsAfter", {value(30)}), value(false));

    // The list would outlive this test, and the chats of groupChat have the same id, so a later
    // test would read generated records instead of its history. With the list gone, the one
    // message of the history is visible again.
    Controllers::ChatGenerator::instance().deleteMessages(chat->info()->id().cid);
    EXPECT_EQ(get(o, "messageCount"), value(1));
}

TEST_F(ChatObjectTest, IdentityFollowsTheChatKind) {
    // A uid made of a telephone number with one higher bit set. The chat keeps type 1, and the uid
    // of its other member is what makes it an SMS chat with a phone number.
    constexpr uint64_t kPhone = (uint64_t(1) << 56) | 15551234567ull;
    struct Case {
        const char* what;
        uint32_t type;
        UCP::ChatID id;
        std::vector<uint64_t> members;
        bool group, isPrivate, room, sms, conference;
    };
    // The flags are not exclusive. The chat with a telephone user is private and SMS at once, and
    // the history sync chat is a group without being a room or a conference. In these rows isGroup
    // is false for type 1 and true for types 2, 3 and 4.
    const Case cases[] = {
        {"private", 1, UCP::ChatID(kMe, kPeer), {kMe, kPeer}, false, true, false, false, false},
        {"with a telephone user", 1, UCP::ChatID(kMe, kPhone), {kMe, kPhone}, false, true, false, true, false},
        {"room", 2, UCP::ChatID((uint64_t(1) << 60) | 4, 5), {kMe, kPeer}, true, false, true, false, false},
        {"meeting", 4, UCP::ChatID((uint64_t(3) << 60) | 123456789, 0), {kMe}, true, false, false, false, true},
        {"history sync", 3, UCP::ChatID(7, 8), {kMe}, true, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto chatObject = object(chatOf(c.type, c.id, c.members));
        som_asset_t* o = chatObject.ptr();
        EXPECT_EQ(get(o, "isGroup"), value(c.group));
        EXPECT_EQ(get(o, "isPrivate"), value(c.isPrivate));
        EXPECT_EQ(get(o, "isRoom"), value(c.room));
        EXPECT_EQ(get(o, "isSMS"), value(c.sms));
        EXPECT_EQ(get(o, "isConference"), value(c.conference));
        EXPECT_EQ(get(o, "type"), value(int(c.type)));
        EXPECT_EQ(get(o, "id"), value(Team::ChatUtils::CID_2_STR(c.id)));
        // The fixture makes its chats directly and places them in no list, so there is no position
        // to report.
        EXPECT_EQ(get(o, "position"), value(-1));
        EXPECT_EQ(get(o, "isInChat"), value(true));
        EXPECT_EQ(!text(get(o, "phoneNumber")).empty(), c.sms);
        EXPECT_EQ(get(o, "name").get_item("main").is_string(), true);
    }
}

TEST_F(ChatObjectTest, LastUpdateIsTheDraftsTimeBeforeTheNewestMessages) {
    Team::TeamChat* chat = groupChat({kMe, kPeer});
    auto chatObject = object(chat);
    EXPECT_EQ(get(chatObject.ptr(), "lastUpdateSeconds"), value(0));
    withHistory(chat, {textAt(1700000000, 11, kPeer)});
    // The seconds come back from the upper half of the message's time stamp, where textAt put
    // them.
    EXPECT_EQ(get(chatObject.ptr(), "lastUpdateSeconds"), value(1700000000));
    // A chat outside a client stamps its draft 0: still the draft's time wins.
    chat->updateDraft(Team::TeamChat::DraftInfo{"unsent", 0, "", 0});
    EXPECT_EQ(get(chatObject.ptr(), "lastUpdateSeconds"), value(0));
}

TEST_F(ChatObjectTest, MembersCarryTheirTypingAndNotMembersAreTheOtherUsers) {
    Team::TeamChat* chat = groupChat({kMe, kPeer, kThird});
    // A deadline on the member is what typing is read from; no notification has to arrive for it.
    memberOf(chat, kPeer)->typingDeadline = 5;
    // Adds a user to the persona's list who is not a member of the chat, so notMembers has exactly
    // one entry to find.
    ASSERT_NE(client->mainPersona()->usersList()->findByUID(4004, UCC::UI::AUsersList::CreateTmp), nullptr);
    auto chatObject = object(chat);
    const value members = get(chatObject.ptr(), "members");
    ASSERT_EQ(members.length(), 3u);
    // Comparing with true makes an absent typing flag count as false too. The loop therefore tells
    // who is typing, not whether the others carry the key.
    std::vector<std::pair<std::string, bool>> seen;
    for (size_t i = 0; i < members.length(); ++i)
        seen.emplace_back(text(members.get_item(i).get_item("id")),
                          members.get_item(i).get_item("typing") == value(true));
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{{"1001", false}, {"2002", true}, {"3003", false}}));

    const value others = get(chatObject.ptr(), "notMembers");
    ASSERT_EQ(others.length(), 1u);
    EXPECT_EQ(others.get_item(size_t(0)).get_item("id"), value("4004"));
    // Typing belongs to membership, so the value of a user outside the chat lacks the key instead
    // of having it as false.
    EXPECT_TRUE(others.get_item(size_t(0)).get_item("typing").is_undefined());

    // A member without a user record is left out.
    memberOf(chat, kThird)->user = nullptr;
    EXPECT_EQ(get(chatObject.ptr(), "members").length(), 2u);

    auto lonely = object(chatOf(2, UCP::ChatID((uint64_t(1) << 60) | 9, 9), {}));
    // A chat without members answers an empty list here, although user 4004 is in no member list
    // either.
    EXPECT_EQ(get(lonely.ptr(), "notMembers").length(), 0u);
}

// With the application's meeting controller and screen, which sending reads for rooms and its refusal box.
class ChatSendingTest : public ChatObjectTest {
protected:
    void SetUp() override {
        ChatObjectTest::SetUp();
        Application::App::Environment env;
        // The lambda holds the same fake controller as the fixture, so a test changes what sending
        // sees by setting meeting->conference, without installing the application again.
        env.meeting = [c = meeting] { return std::static_pointer_cast<Meeting::IMeetingController>(c); };
        Application::installApp(std::make_unique<Application::App>(std::move(env)));
        Application::registry().app->controllers().screen = screen;
        // The hook is a static of the class and can outlast the fixture. The weak pointer keeps it
        // from holding the screen alive, and it yields null once the screen is gone.
        OM::Chat::screenCommands = [held = std::weak_ptr<Screen::ScreenController>(screen)] {
            return Application::screenCommands(held.lock());
        };
    }
    void TearDown() override {
        // Tasks still queued are dropped before the application is reset, so none of them can run
        // against parts that are no longer installed. The base fixture goes down last because it
        // was set up first.
        async::force_clear();
        Application::resetForTesting();
        ChatObjectTest::TearDown();
    }
    // Runs what async::post queued, a bounded number of beats.
    static void runPosted() {
        // The limit of ten beats keeps a task that posts itself again from holding the test
        // forever.
        for (int i = 0; i < 10 && async::active_tasks() != 0; ++i) async::heartbit();
    }
    std::optional<std::string> boxText() const {
        // No box and a box with an empty message are told apart: the first gives nullopt, the
        // second an empty text.
        const auto& box = screen->getState().modalBox;
        if (!box) return std::nullopt;
        return box->message;
    }
    static value newMessage(const std::string& text) {
        value m = value::make_map();
        // This exact status is what makes sendMessage create a message. A map without it, or with
        // another spelling, is handled as an edit of the message its time stamp names.
        m.set_item("status", value("new"));
        m.set_item("text", value(text));
        return m;
    }
    static size_t historySize(Team::TeamChat* chat) {
        size_t n = 0;
        // The limit of 1000 ends the count even if the chain were linked in a circle.
        for (auto* m = chat->messages().history().first; m && n < 1000; m = m->next) ++n;
        return n;
    }

    cvn::testing::CallLog log;
    std::shared_ptr<cvn::testing::FakeMeetingController> meeting =
        std::make_shared<cvn::testing::FakeMeetingController>(log);
    std::shared_ptr<Screen::ScreenController> screen =
        std::make_shared<Screen::ScreenController>(Screen::ScreenServices{});
};

std::string threeByteText(size_t characters) {
    std::string out;
    for (size_t i = 0; i < characters; ++i) out += "\xE2\x82\xAC";  // U+20AC
    return out;
}

TEST_F(ChatSendingTest, TextsAboveTenThousandBytesAreRefusedWithABoxAfterTheCall) {
    struct Case {
        const char* what;
        std::string text;
        bool sent;
    };
    // The limit counts bytes, not characters. 4,000 three-byte characters are refused at 12,000
    // bytes, although 4,000 plain letters would pass; 3,333 of them give 9,999 bytes, and the
    // added letter reaches exactly 10,000, which is still sent.
    const Case cases[] = {
        {"10,000 bytes", std::string(10000, 'a'), true},
        {"10,001 bytes", std::string(10001, 'a'), false},
        {"4,000 three-byte characters (12,000 bytes)", threeByteText(4000), false},
        {"3,333 three-byte characters and one byte", threeByteText(3333) + "a", true},
    };
    const std::string refusal = "The text entered exceeds the maximum length. The message won't be sent.";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Team::TeamChat* chat = groupChat({kMe, kPeer});
        auto chatObject = object(chat);
        // The screen is shared by the rows, so the box a refused text opened has to be closed
        // before the next one.
        screen->cancelModal(false);
        const value result = call(chatObject.ptr(), "sendMessage", {newMessage(c.text)});
        EXPECT_EQ(historySize(chat), c.sent ? 1u : 0u);
        EXPECT_FALSE(boxText().has_value()) << "the box opens after the call";
        // The refusal box is queued with async::post and not opened inside sendMessage, so it
        // appears just when the queue runs. The check before this line holds the object to that.
        runPosted();
        if (c.sent) {
            EXPECT_EQ(result.get_item("text"), value(c.text));
            EXPECT_FALSE(boxText().has_value());
        } else {
            EXPECT_TRUE(result.is_undefined());
            EXPECT_EQ(boxText(), refusal);
            EXPECT_EQ(screen->getState().modalBox->title, Screen::ScreenController::displayName);
        }
    }
    // An edit is held to the same limit.
    Team::TeamChat* chat = groupChat({kMe, kPeer});
    auto mine = withHistory(chat, {textAt(100, 11, kMe, "before")});
    auto chatObject = object(chat);
    // Without a status the map is an edit of the message with this time stamp. One byte over the
    // limit is refused as a whole: the stored text stays "before" and is not cut short.
    value edit = value::make_map();
    edit.set_item("timestamp", value(key(mine[0]->ts)));
    edit.set_item("text", value(std::string(10001, 'b')));
    EXPECT_TRUE(call(chatObject.ptr(), "sendMessage", {edit}).is_undefined());
    EXPECT_EQ(mine[0]->text, "before");
}

// A message the service has not accepted yet (while the chat is away, say) dates its chat in the chats list by when
// it was written, not by the placeholder its time stamp holds meanwhile; its own record stays without a time, as
// not yet sent.
TEST_F(ChatSendingTest, AMessageNotYetAcceptedDatesItsChatWhenItWasWritten) {
    Team::TeamChat* chat = groupChat({kMe, kPeer});
    // An older message with a far earlier time gives the chat another possible date, so a result
    // inside the measured window can come just from the new message.
    withHistory(chat, {textAt(1700000000, 11, kPeer)});
    auto chatObject = object(chat);
    const auto before = uint32_t(std::time(nullptr));
    const value sent = call(chatObject.ptr(), "sendMessage", {newMessage("written while away")});
    const auto after = uint32_t(std::time(nullptr));
    ASSERT_EQ(sent.get_item("pending"), value(true));
    // The clock may move to the next second during the call, so each second from before to after
    // is accepted, either as a number or as a date value.
    const auto inTime = [&](const value& shown) {
        for (uint32_t s = before; s <= after; ++s)
            if (shown == value(int(s)) || shown == value::make_date_from_unix(s)) return true;
        return false;
    };
    EXPECT_TRUE(inTime(get(chatObject.ptr(), "lastUpdateSeconds")));
    EXPECT_TRUE(sent.get_item("date").is_undefined());
    // The new message is at index 1, behind the older one, and a fresh read of its record must
    // still show it as pending.
    EXPECT_EQ(call(chatObject.ptr(), "messageAt", {value(1)}).get_item("pending"), value(true));
}

TEST_F(ChatSendingTest, OnlyTheExactStatusNewSendsAndAQuoteNoLongerLoadedIsDropped) {
    Team::TeamChat* chat = groupChat({kMe, kPeer});
    auto history = withHistory(chat, {textAt(100, 11, kPeer, "quoted one")});
    auto chatObject = object(chat);

    value capital = newMessage("changed");
    // The status is compared with its case, so "New" takes the edit path for the message named by
    // the time stamp, and the history stays at one message.
    capital.set_item("status", value("New"));
    capital.set_item("timestamp", value(key(history[0]->ts)));
    EXPECT_TRUE(call(chatObject.ptr(), "sendMessage", {capital}).is_undefined());
    EXPECT_EQ(historySize(chat), 1u) << "\"New\" edits";

    struct Case {
        const char* what;
        uint64_t quoted;
        bool quoteKept;
    };
    // The number 12345 is the time stamp of no message in this history, which is how a quote looks
    // once its message is no longer loaded.
    const Case cases[] = {{"a loaded quote", history[0]->ts, true}, {"a quote no longer loaded", 12345, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        value m = newMessage("reply");
        value quote = value::make_map();
        quote.set_item("textFull", value("quoted one"));
        quote.set_item("timestamp", value(key(c.quoted)));
        m.set_item("quote", quote);
        const value sent = call(chatObject.ptr(), "sendMessage", {m});
        ASSERT_FALSE(sent.is_undefined());
        EXPECT_EQ(chat->messages().history().last->text, "reply");
        // The quote is carried in the message's meta. If the quoted message cannot be found the
        // reply is sent all the same, with an empty meta.
        EXPECT_EQ(chat->messages().history().last->meta.empty(), !c.quoteKept);
    }
}

TEST_F(ChatSendingTest, TheSelectedAttendeeOrTheOpenRoomAddressesTheMessage) {
    struct Case {
        const char* what;
        bool selectMember, selectGuest;
        std::vector<int> openRooms;
        int myRoom;
        uint64_t receiverUid;
        int32_t room;
    };
    // A selected attendee goes before the room: with rooms open and room 2 joined, a selection
    // still leaves the room at -1. Without one, room 2 gives 2 and the main room, held as -1 by
    // the conference, is sent as 0. Once the rooms are closed the message has -1 again, even if
    // the conference still says 2.
    const Case cases[] = {
        {"a selected member", true, false, {1, 2}, 2, kPeer, -1},
        {"a selected guest", false, true, {1, 2}, 2, 0, -1},
        {"rooms open, in room 2", false, false, {1, 2}, 2, 0, 2},
        {"rooms open, in the main room", false, false, {1, 2}, -1, 0, 0},
        {"rooms closed", false, false, {}, 2, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto conference = std::make_shared<cvn::testing::FakeConference>(log);
        conference->rooms = std::make_shared<Meeting::Attendee::RoomsController>(c.openRooms);
        conference->room = c.myRoom;
        meeting->conference = conference;
        Team::TeamChat* chat = chatOf(4, UCP::ChatID((uint64_t(3) << 60) | 777, 0), {kMe, kPeer});
        const auto guest = guestInfo(51, "g-51");
        chat->syncGuestInfo(guest.get());
        auto chatObject = object(chat);
        if (c.selectMember) chatObject->selectAttendeeForTesting(Team::ChatAttendee(memberOf(chat, kPeer), nullptr));
        if (c.selectGuest) chatObject->selectAttendeeForTesting(Team::ChatAttendee(guestOf(chat, "g-51"), nullptr));
        ASSERT_FALSE(call(chatObject.ptr(), "sendMessage", {newMessage("to whom")}).is_undefined());
        const UCC::UI::AMessage* sent = chat->messages().history().last;
        ASSERT_NE(sent, nullptr);
        // A member is addressed by uid and a guest by identifier. The guest row therefore expects
        // a receiver of 0 together with "g-51".
        EXPECT_EQ(sent->receiverUid, c.receiverUid);
        EXPECT_EQ(sent->peerGuestId, c.selectGuest ? "g-51" : "");
        EXPECT_EQ(sent->room, c.room);
    }
    // The fake controller belongs to the fixture and would otherwise keep the last row's
    // conference into teardown.
    meeting->conference = nullptr;
}

TEST_F(ChatSendingTest, ReactionCodesAreHexadecimalAndOnlyOwnPositiveCodesApply) {
    struct Case {
        const char* code;
        std::optional<uint32_t> applied;
    };
    // Reading stops at the first character that is not a hexadecimal digit, and leading spaces and
    // a 0x prefix are accepted. The result is cut to 32 bits and taken as signed, so 1000000001
    // becomes 1, while 80000000 and ffffffff are negative and not applied. A text without digits
    // and a number wider than 64 bits apply nothing, whereas a plain 0 is applied.
    const Case cases[] = {
        {"1f44d", 0x1F44D},
        {"0x1F44D", 0x1F44D},
        {"  2764", 0x2764},
        {"1f44dzz", 0x1F44D},
        {"0", 0},
        {"ffffffff", std::nullopt},
        {"80000000", std::nullopt},
        {"1000000001", 1},  // the low 32 bits
        {"zz", std::nullopt},
        {"", std::nullopt},
        {"1ffffffffffffffff", std::nullopt},  // wider than 64 bits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        Team::TeamChat* chat = groupChat({kMe, kPeer});
        auto history = withHistory(chat, {textAt(100, 11, kPeer, "like me")});
        auto chatObject = object(chat);
        events.clear();
        EXPECT_TRUE(
            call(chatObject.ptr(), "reactToMessage", {messageNamed(history[0]->ts), value(c.code)}).is_undefined());
        if (c.applied) {
            // Asserted first because the next lines read element 0. The reaction is recorded under
            // the client's own uid, although kPeer sent the message.
            ASSERT_EQ(history[0]->emojis.size(), 1u);
            EXPECT_EQ(history[0]->emojis[0].code, *c.applied);
            EXPECT_EQ(history[0]->emojis[0].uid, kMe);
            EXPECT_EQ(eventNames(), std::vector<std::string>{"chat-message-change"});
        } else {
            EXPECT_TRUE(history[0]->emojis.empty());
            // A refused code must not announce a change either, since a page would redraw a
            // message that stayed the same.
            EXPECT_TRUE(events.empty());
        }
    }
    // A message not in the history: nothing.
    Team::TeamChat* chat = groupChat({kMe, kPeer});
    auto chatObject = object(chat);
    events.clear();
    EXPECT_TRUE(call(chatObject.ptr(), "reactToMessage", {messageNamed(999), value("1f44d")}).is_undefined());
    EXPECT_TRUE(events.empty());
}

TEST_F(ChatSendingTest, TheEditingMessageIsAnnouncedOnBothSidesAndGoesWithTheHistory) {
    Team::TeamChat* chat = groupChat({kMe, kPeer});
    auto history = withHistory(chat, {textAt(100, 11, kMe, "first"), textAt(200, 12, kMe, "second")});
    auto chatObject = object(chat);
    som_asset_t* o = chatObject.ptr();

    events.clear();
    EXPECT_EQ(call(o, "setEditingMessage", {value(key(history[0]->ts))}).get_item("text"), value("first"));
    EXPECT_EQ(eventNames(), std::vector<std::string>{"chat-message-change"});
    events.clear();
    EXPECT_EQ(call(o, "setEditingMessage", {value(key(history[1]->ts))}).get_item("text"), value("second"));
    // Moving the edit from one message to another changes how both are shown, so both are
    // announced, the one left first and the new one second. Starting from nothing, or ending with
    // an empty text, concerns one message and sends one event.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].payload.get_item("text"), value("first"));
    EXPECT_EQ(events[1].payload.get_item("text"), value("second"));
    EXPECT_EQ(get(o, "editingMessage").get_item("text"), value("second"));
    events.clear();
    EXPECT_TRUE(call(o, "setEditingMessage", {value("")}).is_undefined());
    EXPECT_EQ(eventNames(), std::vector<std::string>{"chat-message-change"});
    EXPECT_TRUE(get(o, "editingMessage").is_undefined());

    // The history lets the editing message go: it is no longer handed out, and the count kept it valid.
    call(o, "setEditingMessage", {value(key(history[1]->ts))});
    chat->messages().history().popMessage(history[1].get());
    history[1]->releaseRef();
    // With the history's and the test's references gone, the one kept for editing is what still
    // holds the message, so the check that it has left the history works on a live object.
    history[1] = nullptr;
    EXPECT_TRUE(get(o, "editingMessage").is_undefined());
    EXPECT_EQ(chat->editingMessage.get(), nullptr);
}

TEST_F(ChatSendingTest, DeletesAnswerWhetherTheMessageWasThereAndRecentMessagesSkipOthers) {
    Team::TeamChat* chat = groupChat({kMe, kPeer});
    auto history = withHistory(chat, {textAt(100, 11, kMe, "mine"), textAt(200, 12, kPeer, "theirs")});
    auto chatObject = object(chat);
    som_asset_t* o = chatObject.ptr();
    EXPECT_EQ(get(o, "recentMessage").get_item("text"), value("theirs"));
    // The newest message is from kPeer and is passed over, because just the client's own messages
    // can be edited.
    EXPECT_EQ(get(o, "recentEditableMessage").get_item("text"), value("mine"));
    // The answer tells whether a message with this time stamp was found; 999 belongs to none.
    EXPECT_EQ(call(o, "deleteMessage", {messageNamed(999)}), value(false));
    EXPECT_EQ(call(o, "deleteMessage", {messageNamed(history[0]->ts)}), value(true));
    EXPECT_TRUE(call(o, "sendTypingNotification", {value(3)}).is_undefined());
    EXPECT_TRUE(call(o, "sendTypingNotification", {value(-4)}).is_undefined());
}

TEST_F(ChatObjectTest, DraftsAreStoredReadBackAndClearedWithTheirEvents) {
    Team::TeamChat* chat = groupChat({kMe, kPeer});
    auto history = withHistory(chat, {textAt(100, 11, kMe, "being edited")});
    auto chatObject = object(chat);
    som_asset_t* o = chatObject.ptr();
    auto draftOf = [](const char* message, const char* stamp, const char* fragment, const char* reply) {
        value d = value::make_map();
        d.set_item("message", value(message));
        d.set_item("timestamp", value(stamp));
        d.set_item("replyMessageFragment", value(fragment));
        d.set_item("replyMessageTimestamp", value(reply));
        return d;
    };
    EXPECT_TRUE(get(o, "draft").is_undefined());
    // Null on a chat without a draft: nothing, and the editing message stays.
    chat->editingMessage = RefObj::Ptr<UCC::UI::AMessage>(history[0].get(), true);
    EXPECT_TRUE(call(o, "updateDraft", {value::null()}).is_undefined());
    EXPECT_EQ(draftChanges.count, 0);
    EXPECT_EQ(chat->editingMessage.get(), history[0].get());

    // An all-empty draft equals the new empty record: stored, not announced.
    call(o, "updateDraft", {draftOf("", "", "", "")});
    EXPECT_EQ(draftChanges.count, 0);
    const value empty = get(o, "draft");
    EXPECT_EQ(empty.get_item("message"), value(""));
    // Time stamps come back as twenty digits with leading zeros, so an empty text given for one
    // reads back as a row of zeros and not as an empty text.
    EXPECT_EQ(empty.get_item("timestamp"), value("00000000000000000000"));
    EXPECT_EQ(empty.get_item("replyMessageTimestamp"), value("00000000000000000000"));

    call(o, "updateDraft", {draftOf("typed", "5", "quoted part", "1")});
    call(o, "updateDraft", {draftOf("typed", "77", "quoted part", "1")});
    // The first call changes the message and is announced. The second differs only in its time
    // stamp, 77 instead of 5, and counts as the same draft, so typing without a real change does
    // not notify the listener again.
    EXPECT_EQ(draftChanges.count, 1) << "the time stamp is no part of the draft";
    const value stored = get(o, "draft");
    EXPECT_EQ(stored.get_item("message"), value("typed"));
    EXPECT_EQ(stored.get_item("replyMessageFragment"), value("quoted part"));
    EXPECT_EQ(stored.get_item("replyMessageTimestamp"), value("00000000000000000001"));
    // A map without the keys reads them as empty texts, an id that does not read as 0.
    call(o, "updateDraft", {value::make_map()});
    // The message goes from "typed" to empty, which is a real change and so the second
    // announcement. The draft still exists afterwards, as a record with empty texts.
    EXPECT_EQ(draftChanges.count, 2);
    EXPECT_EQ(get(o, "draft").get_item("message"), value(""));
    call(o, "updateDraft", {draftOf("x", "", "", "abc")});
    EXPECT_EQ(get(o, "draft").get_item("replyMessageTimestamp"), value("00000000000000000000"));

    // Null with a draft: cleared, announced once, and the editing ends.
    const int before = draftChanges.count;
    call(o, "updateDraft", {value::null()});
    EXPECT_EQ(draftChanges.count, before + 1);
    EXPECT_TRUE(get(o, "draft").is_undefined());
    EXPECT_EQ(chat->editingMessage.get(), nullptr);
    // Undefined is not null: an empty draft.
    call(o, "updateDraft", {value()});
    // Only null removes a draft. An undefined argument reads like a map without keys and leaves an
    // empty draft behind, so a page that means to clear it has to pass null.
    EXPECT_FALSE(get(o, "draft").is_undefined());
}

TEST_F(ChatObjectTest, ReadReceiptsNameTheOtherMembersPastTheMessage) {
    Team::TeamChat* chat = groupChat({kMe, kPeer, kThird, 4004});
    // The client's own mark is past every message asked about, so its uid would show up in each
    // answer if it were not left out.
    memberOf(chat, kMe)->mrs.value = 900;
    memberOf(chat, kPeer)->mrs.value = 500;
    // One below kPeer's mark, to pin the comparison: for message 500 a mark of 500 counts as read
    // and 499 does not.
    memberOf(chat, kThird)->mrs.value = 499;
    // A member without a user has no uid to report and must be missing from the answers, even for
    // a message that reads as 0.
    memberOf(chat, 4004)->user = nullptr;
    auto chatObject = object(chat);
    auto ids = [](const value& list) {
        std::vector<std::string> out;
        for (size_t i = 0; i < list.length(); ++i) out.push_back(text(list.get_item(i)));
        return out;
    };
    struct Case {
        const char* what;
        value message;
        std::vector<std::string> readers;
    };
    const Case cases[] = {
        {"at the second member's mark", messageNamed(500), {"2002"}},
        {"below both marks", messageNamed(100), {"2002", "3003"}},
        {"past every other mark, the own one included", messageNamed(600), {}},
        {"an id that does not read counts as 0", value::make_map(), {"2002", "3003"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ids(call(chatObject.ptr(), "messageReadMembers", {c.message})), c.readers);
    }
    // lastMessageReaders takes its answer from this list, kept under the exact time stamp, and not
    // from the members' marks: kThird is named for 500 although its mark is 499, and 501 has no
    // readers.
    chat->getUsersReadMessage(500) = {kPeer, kThird};
    EXPECT_EQ(ids(call(chatObject.ptr(), "lastMessageReaders", {messageNamed(500)})),
              (std::vector<std::string>{"2002", "3003"}));
    EXPECT_TRUE(ids(call(chatObject.ptr(), "lastMessageReaders", {messageNamed(501)})).empty());
    // Several messages at once: each one's readers in its place.
    value asked = value::make_array();
    // The message without readers is asked about first. Its empty list has to keep its place,
    // since the caller matches answers to messages by index.
    asked.append(messageNamed(501));
    asked.append(messageNamed(500));
    const value answers = call(chatObject.ptr(), "lastMessageReadersOf", {asked});
    ASSERT_EQ(answers.length(), 2u);
    EXPECT_TRUE(ids(answers.get_item(size_t(0))).empty());
    EXPECT_EQ(ids(answers.get_item(size_t(1))), (std::vector<std::string>{"2002", "3003"}));
    // A single message instead of an array gives an empty answer; it is not treated as a list of
    // one.
    EXPECT_EQ(call(chatObject.ptr(), "lastMessageReadersOf", {messageNamed(500)}).length(), 0u);
}

TEST_F(ChatObjectTest, AttachmentCallsOfUnknownIdsStillRefreshOnCancel) {
    auto chatObject = object(groupChat({kMe, kPeer}));
    EXPECT_TRUE(call(chatObject.ptr(), "launchAttachment", {value("no-such-sid")}).is_undefined());
    EXPECT_TRUE(call(chatObject.ptr(), "saveAttachment", {value("no-such-sid"), value("/tmp/x")}).is_undefined());
    // Checked before cancelAttachment is called, so just the two calls above are held to sending
    // no event for an unknown id.
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(call(chatObject.ptr(), "cancelAttachment", {value("no-such-sid")}).is_undefined());
    EXPECT_TRUE(call(chatObject.ptr(), "releasePictureThumbnails", {}).is_undefined());
}

TEST_F(ChatObjectTest, ArgumentsOfOddKindsCountsAndAbsenceReadAsTheBindingConvertsThem) {
    Team::TeamChat* chat = groupChat({kMe, kPeer});
    auto history = withHistory(chat, {textAt(100, 11, kPeer, "zero"), textAt(200, 12, kPeer, "one")});
    auto chatObject = object(chat);
    struct Case {
        const char* what;
        std::vector<value> args;
        const char* text;  // of the record answered
    };
    // Arguments that do not convert fall back to 0, which is a valid index. The first record is
    // named "zero" so that the fallback shows: the text "1" answers "zero" and not "one".
    const Case cases[] = {
        {"an index", {value(1)}, "one"},
        {"missing: 0", {}, "zero"},
        {"a text does not convert: 0", {value("1")}, "zero"},
        {"a map does not convert: 0", {value::make_map()}, "zero"},
        {"undefined and null: 0", {value::null()}, "zero"},
        {"too many: the rest is ignored", {value(1), value(0), value("x")}, "one"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(call(chatObject.ptr(), "messageAt", c.args).get_item("text"), value(c.text));
    }

    // A list of texts: the text form of each element of an array, nothing from any other value.
    struct ListCase {
        const char* what;
        value v;
        std::vector<std::string> texts;
    };
    value mixed = value::make_array();
    mixed.append(value("2002"));
    mixed.append(value(3003));
    // An undefined element keeps its place as an empty text, so the list that comes out is as long
    // as the array that went in.
    mixed.append(value());
    const ListCase lists[] = {
        {"an array of mixed kinds", mixed, {"2002", "3003", ""}},
        {"a text", value("2002"), {}},
        {"a map", value::make_map(), {}},
        {"undefined", value(), {}},
    };
    for (const auto& c : lists) {
        SCOPED_TRACE(c.what);
        // The vector starts with an old entry to show that the getter replaces its contents. For a
        // value that is not an array the result must be empty, without the old entry left in it.
        std::vector<std::string> out{"left over"};
        sciter::getter(c.v, &out);
        EXPECT_EQ(out, c.texts);
    }
}

}  // namespace chat_object_test
