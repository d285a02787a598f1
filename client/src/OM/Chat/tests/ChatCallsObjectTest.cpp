/*
 * Calls the chat script object by method and property name, as a page would, and checks what
 * reaches the chat record, the phone, the modal box and the meeting. The fixture installs an
 * application around a fake meeting and a real screen controller, then a real team chat controller
 * whose environment callbacks write into the log, the events and the commands. Tests build a chat
 * from a bare record, wrap it in a script object, act on it and read those recordings.
 * Application, contacts and controller are process-wide, so they are set before use and taken down
 * after every test.
 */
#include "OM/Chat/Chat.h"

#include "Composition/Composition.h"
#include "Contacts/ContactsController.h"
#include "Meeting/Attendee/ConferenceAttendee.h"
#include "Phone/IPhoneController.h"
#include "Screen/ScreenController.h"
#include "Teamchat/Chats/ChatUtils.h"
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
#include "cvn_libucc_ui/UCC/UI/ChatAction.h"
#include "cvn_platform_mainloop/MainThread.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_uikit/Backend.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace chat_calls_object_test {

using cvn::uikit::Kit;
using Meeting::Attendee::ConferenceAttendee;
using rz::types::CallRole;
using sciter::value;

constexpr uint64_t kMe = 1001;
constexpr uint64_t kPeer = 2002;
// Bit 56 is set above the digits 15550100. With this id as the peer, a chat of type 1 reads as a
// text message chat, and the blocked contact further down carries the same digits, which is how
// the chat is matched to it.
constexpr uint64_t kPhoneUser = (uint64_t(1) << 56) | 15550100;
const UCP::ChatID kRoomId((uint64_t(1) << 60) | 4, 5);
const UCP::ChatID kMeetingChatId((uint64_t(3) << 60) | 123456789, 0);

// A chat client that never connects: the chats are their own records.
class ObjectClient final : public UCC::UI::AClient {
public:
    explicit ObjectClient(boost::asio::io_context& io) : AClient(io, 0, "") {}
    UCC::UI::APersona* createPersona(uint64_t uid) override { return new UCC::UI::APersona(netClient(), uid); }
    // Calls for the UI are handed to the main thread and not run in place, so their effects may
    // show only after the test's loop has been pumped.
    void ioPostUICall(const boost::function<void()>& call) override { ::post_to_main_thread(call); }
    void onConnectionChanged(UCC::ConnectionState) override {}
    void onError(UCC::Error*) override {}
};

// Places the telephone calls it is asked for in its list.
class DialingPhone final : public ::Phone::IPhoneController {
public:
    State& getState() override { return state; }
    bool isPhoneReady() override { return true; }
    void showDialer(const std::string&) override {}
    std::shared_ptr<::Phone::IncomingCall> getIncomingCall() override { return nullptr; }
    void startCall(const std::string& number) override { dialed.push_back(number); }

    State state;
    std::vector<std::string> dialed;
};

// Builds an attendee from a bare meeting record, with no conference behind it. Presenting is one
// bit among the media flags, so it is or-ed in. For example, attendee(22, Speaker, 2, true) is
// "Attendee 22", presenting in room 2.
std::shared_ptr<ConferenceAttendee> attendee(uint32_t session, CallRole role, int room, bool presenting = false,
                                             uint64_t subscription = 0) {
    rz::meeting::MeetingAttendeeData record;
    record.alive = true;
    record.sessionId = rz::types::SessionId(session);
    record.primaryIdentifier = "Attendee " + std::to_string(session);
    record.role = role;
    record.room = room;
    record.subscriptionId = subscription;
    if (presenting) record.mediaFlags |= rz::types::MEDIA_SCREEN_SHARING_PRESENTER;
    return std::make_shared<ConferenceAttendee>(record);
}

class ChatCallsObjectTest : public ::testing::Test {
protected:
    // The order matters: the application has to be installed before its controllers can be given
    // the screen and the phone, and the environment must be complete before it is moved into the
    // chat controller.
    void SetUp() override {
        // Stands in for the application's scheduler: each period that passes on the test loop
        // gives the async tasks one beat, and periods without active tasks do nothing. Without it,
        // work continued through the scheduler would never finish in a test.
        loop.addRepeatingTimer(cvn::mainloop::kSchedulerBeatPeriod, [] {
            if (async::active_tasks() != 0) async::heartbit();
        });
        Application::App::Environment app;
        app.meeting = [m = meeting] { return std::static_pointer_cast<Meeting::IMeetingController>(m); };
        Application::installApp(std::make_unique<Application::App>(std::move(app)));
        Application::registry().app->controllers().screen = screen;
        // The hook is a static, so it holds the screen only weakly. An owning capture would keep
        // this test's screen alive for as long as the hook stays installed.
        OM::Chat::screenCommands = [held = std::weak_ptr<Screen::ScreenController>(screen)] {
            return Application::screenCommands(held.lock());
        };
        Application::registry().app->controllers().phone = phone;

        Controllers::TeamChatController::Environment env;
        env.sendEvent = [this](const std::string& name, const value&) { events.push_back(name); };
        // The message generator's commands: it takes only "generatemessages:2".
        env.notices.chatCommand = [this](Team::TeamChat*, const std::string& text) {
            // Recorded before the verdict, so a text the generator turns down is still seen. The
            // returned true means that the text was taken as a command.
            commands.push_back(text);
            return text == "generatemessages:2";
        };
        // Both answers come from the fixture's own flag, which is separate from the state of the
        // fake meeting controller. Tests about replacing a running meeting set this flag; tests
        // about addressees and selection call inConference() instead. Setting one does not change
        // the other.
        env.inMeeting = [this] { return inMeeting; };
        env.meetingInMeeting = [this] { return inMeeting; };
        env.calls.hasSoftPhoneCall = [] { return false; };
        env.calls.confirmWithTitle = [this](const std::string& text, const std::string& title,
                                            std::function<void(const std::string&)> answered) {
            // Sends the controller's question to the real screen controller, so boxTitle() can see
            // it and modalBoxResponse() can answer it.
            screen->confirmWithTitle(text, title, std::move(answered));
        };
        env.calls.showMainWindow = [this] { log.record("showMainWindow"); };
        env.calls.mainWindowShown = [] { return true; };
        // The second argument is left out of the log. The entry is "stopMeeting", the kind and the
        // target, and the expectations build their text in the same form, so the two must change
        // together.
        env.calls.stopMeeting = [this](int kind, uint32_t, const std::string& target) {
            log.record("stopMeeting " + std::to_string(kind) + " " + target);
        };
        controller = std::make_shared<Controllers::TeamChatController>(std::move(env));
        Controllers::setTeamChatController(controller);

        // The processor must be running before the client is created on its io service.
        team.start();
        team.wait4Run();
        client = std::make_unique<ObjectClient>(team.ioService());
        client->init(kMe, "", false);
    }
    // Releases in reverse order of dependence: script objects before the chats they wrap, chats
    // before the client whose persona they were built with, and the client before the processor it
    // runs on. Pending tasks are dropped and queued calls run before the application goes, since
    // they may still refer to it.
    void TearDown() override {
        objects.clear();
        chats.clear();
        Contacts::setContacts(nullptr);
        Controllers::setTeamChatController(nullptr);
        controller.reset();
        client->destroy();
        client.reset();
        team.stop(true);
        async::force_clear();
        loop.runPending();
        Application::resetForTesting();
    }

    // Members are put in the record before the chat is built from it. The result is borrowed: the
    // fixture's list holds the reference, so the pointer is good until the chat is removed from
    // that list.
    Team::TeamChat* chat(uint32_t type, const UCP::ChatID& id, std::vector<uint64_t> members = {}) {
        RefObj::Ptr<UCC::UI::AChatInfo> info(new UCC::UI::AChatInfo(UCC::UserChatID{id, kMe}, type));
        for (uint64_t uid : members) info->info.members[uid] = UCC::MRSInfo{};
        chats.emplace_back(new Team::TeamChat(nullptr, info.get(), client->mainPersona(), nullptr));
        chats.back()->doCreate();
        return chats.back().get();
    }
    // Makes a new script object on every call, even for the same chat. A test of something the
    // object itself remembers, such as the loaded attendees or the selection, must keep using one
    // result. The pointer is borrowed and ends with objects.clear().
    som_asset_t* object(Team::TeamChat* c) {
        objects.emplace_back(new OM::Chat(c));
        return objects.back().ptr();
    }
    static value call(som_asset_t* o, const char* method, std::vector<value> args = {}) {
        return Kit::callMethod(o, method, args);
    }
    static value get(som_asset_t* o, const char* property) { return Kit::getProperty(o, property); }
    // No value means that no box is open, which differs from a box with an empty title.
    std::optional<std::string> boxTitle() const {
        const auto& box = screen->getState().modalBox;
        if (!box) return std::nullopt;
        return box->title;
    }
    // The conference is shared with the fixture, so a test can go on changing its attributes after
    // this call and the chat sees the new values.
    void inConference(bool host = false) {
        meeting->state = Meeting::InMeeting;
        conference->host = host;
        meeting->conference = conference;
    }
    // Advances one period at a time, so that a task which continues in several steps gets a
    // separate beat for each of them.
    void beats(int n) {
        for (int i = 0; i < n; ++i) loop.advance(cvn::mainloop::kSchedulerBeatPeriod);
    }

    cvn::mainloop::TestMainLoop loop;
    // Declared ahead of the meeting and the conference because both are constructed with it, and
    // members are initialized in the order of declaration.
    cvn::testing::CallLog log;
    std::shared_ptr<cvn::testing::FakeMeetingController> meeting =
        std::make_shared<cvn::testing::FakeMeetingController>(log);
    std::shared_ptr<cvn::testing::FakeConference> conference = std::make_shared<cvn::testing::FakeConference>(log);
    std::shared_ptr<Screen::ScreenController> screen =
        std::make_shared<Screen::ScreenController>(Screen::ScreenServices{});
    std::shared_ptr<DialingPhone> phone = std::make_shared<DialingPhone>();
    std::shared_ptr<Controllers::TeamChatController> controller;
    bool inMeeting = false;
    std::vector<std::string> events;
    std::vector<std::string> commands;

    // Declared before the client, so that even without the explicit teardown the processor would
    // be destroyed after the client that uses its io service.
    ASIO::Processor team{"TEAM"};
    std::unique_ptr<ObjectClient> client;
    std::vector<RefObj::Ptr<Team::TeamChat>> chats;
    std::vector<sciter::om::hasset<OM::Chat>> objects;
};

TEST_F(ChatCallsObjectTest, ATextMessageChatDialsItsPeerWithoutAskingEvenDuringAMeeting) {
    // With the flag set, a call that went through the chat controller would open the "Leave
    // Meeting" box. That gives the checks for no box and an empty log their meaning.
    inMeeting = true;
    Team::TeamChat* sms = chat(1, UCP::ChatID(kMe, kPhoneUser));
    ASSERT_TRUE(sms->isSMS());
    const std::string number = sms->peerPstnNumber();
    ASSERT_FALSE(number.empty());
    EXPECT_TRUE(call(object(sms), "startCall", {value(true), value(true)}).is_undefined());
    EXPECT_EQ(phone->dialed, std::vector<std::string>{number});
    EXPECT_FALSE(boxTitle());
    EXPECT_TRUE(log.calls().empty()) << "the chat controller was not asked";
}

// The controller asks before a call replaces the running meeting; only "yes" goes on, and then the meeting is
// stopped for the start or the join of this chat's call.
TEST_F(ChatCallsObjectTest, ACallDuringAMeetingGoesAheadOnlyAfterYes) {
    Team::TeamChat* room = chat(2, kRoomId, {kMe, kPeer});
    const std::string id = Team::ChatUtils::CID_2_STR(kRoomId);
    struct Case {
        const char* method;
        std::string answer;
        std::vector<std::string> calls;
    };
    const std::string start = "stopMeeting " + std::to_string(Meeting::StopMeeting::KindStartChatCall) + " " + id;
    const std::string join = "stopMeeting " + std::to_string(Meeting::StopMeeting::KindAcceptChatCall) + " " + id;
    // Only the exact lower-case "yes" counts as consent; "Yes" is refused like "no". On consent
    // the main window is shown first and the meeting stopped second, and the kind tells a start
    // from a join.
    const Case cases[] = {
        {"startCall", "no", {}},
        {"startCall", "Yes", {}},
        {"startCall", "yes", {"showMainWindow", start}},
        {"joinCall", "cancel", {}},
        {"joinCall", "yes", {"showMainWindow", join}},
    };
    inMeeting = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.answer);
        som_asset_t* o = object(room);
        EXPECT_TRUE(call(o, c.method, {value(true), value(true)}).is_undefined());
        ASSERT_EQ(boxTitle(), std::optional<std::string>("Leave Meeting"));
        // The pages may let the object go before the user answers.
        objects.clear();
        // The log grows over all the cases, so only what is added from here on is compared. The
        // last case, for example, must not count the two entries left by the accepted startCall.
        const size_t before = log.calls().size();
        screen->modalBoxResponse(c.answer, false);
        // Consent may be carried out by scheduled tasks, so the beats let it finish. For a refusal
        // they show that nothing follows later either.
        beats(3);
        const std::vector<std::string> all = log.calls();
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()), c.calls);
    }
}

// The counterpart of the case above: with no meeting to replace there is no question and no
// stopMeeting entry, only the main window being shown.
TEST_F(ChatCallsObjectTest, JoiningWithoutARunningMeetingGoesAheadAtOnce) {
    Team::TeamChat* room = chat(2, kRoomId, {kMe, kPeer});
    EXPECT_TRUE(call(object(room), "joinCall", {value(true)}).is_undefined());
    EXPECT_FALSE(boxTitle());
    EXPECT_EQ(log.calls(), std::vector<std::string>{"showMainWindow"});
    EXPECT_TRUE(get(object(room), "call").is_undefined()) << "a chat without a call";
}

TEST_F(ChatCallsObjectTest, DropDeletesAtOnceOrAfterExactlyYesEvenWhenTheObjectWent) {
    struct Case {
        bool confirm;
        std::optional<std::string> answer;  // none: no box is expected
        bool dropped;
    };
    const Case cases[] = {{false, std::nullopt, true}, {true, "no", false}, {true, "YES", false}, {true, "yes", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.value_or("without asking"));
        // The second half of the id grows with the list, giving 10, 11, 12 and 13 over the four
        // cases, so no case meets the chat dropped by an earlier one.
        Team::TeamChat* room = chat(2, UCP::ChatID((uint64_t(1) << 60) | 4, chats.size() + 10), {kMe, kPeer});
        // Marks the chat as a favourite first, so that the checks can tell a drop, which clears
        // the bit, from a refusal, which leaves it set.
        room->info()->info.appFlags |= 1;
        EXPECT_TRUE(call(object(room), "drop", {value(c.confirm)}).is_undefined());
        if (c.answer) {
            ASSERT_EQ(boxTitle(), std::optional<std::string>("Delete conversation"));
            EXPECT_EQ(screen->getState().modalBox->message, "Are you sure you want to delete this conversation?");
            EXPECT_EQ(room->flags() & UCC::UI::AChat::Dropped, 0u);
            // Only the box keeps the chat now.
            objects.clear();
            // Holds a reference across the answer so that the flags can be read afterwards,
            // whatever the box releases when it closes.
            RefObj::Ptr<Team::TeamChat> last = chats.back();
            chats.pop_back();
            screen->modalBoxResponse(*c.answer, false);
            EXPECT_EQ((last->flags() & UCC::UI::AChat::Dropped) != 0, c.dropped);
            EXPECT_EQ((last->info()->info.appFlags & 1) == 0, c.dropped);
            // Back in the list, the chat is released in teardown before the client, and the list
            // keeps growing so that the next id is new.
            chats.push_back(last);
        } else {
            EXPECT_FALSE(boxTitle());
            EXPECT_NE(room->flags() & UCC::UI::AChat::Dropped, 0u);
            EXPECT_EQ(room->info()->info.appFlags & 1, 0u) << "no longer a favourite";
        }
    }
}

// Who may be addressed privately: the host anyone but themself; a participant the moderators with the host bit,
// and the others of their own room (all of them with show-all, else only those presenting) with the all bit.
TEST_F(ChatCallsObjectTest, TheAddresseesFollowTheHostTheRoomsAndThePolicy) {
    Team::TeamChat* room = chat(2, kRoomId, {kMe, kPeer});
    UCC::UI::AMember* peer = room->findMember(kPeer);
    UCC::UI::AMember* self = room->findMember(kMe);
    ASSERT_NE(peer, nullptr);
    ASSERT_NE(self, nullptr);
    RefObj::Ptr<UCC::UI::AMember> noRecord(new UCC::UI::AMember(nullptr));
    RefObj::Ptr<UCC::UI::AGuestInfo> guestInfo(new UCC::UI::AGuestInfo(UCC::UserChatID{kRoomId, kMe}, 77));
    RefObj::Ptr<UCC::UI::AGuest> guest(new UCC::UI::AGuest(guestInfo.get()));

    // The meeting is passed to the check as plain data, so no conference is set up here. Each
    // further side is a copy with one field changed, which means a new default set here also
    // reaches the host, starting and stopping sides.
    OM::Chat::MeetingSide participant;
    participant.state = Meeting::InMeeting;
    participant.conference = true;
    participant.room = 2;
    participant.selfSession = 10;
    participant.showAll = false;
    OM::Chat::MeetingSide host = participant;
    host.host = true;
    OM::Chat::MeetingSide showAll = participant;
    showAll.showAll = true;
    OM::Chat::MeetingSide starting = host;
    starting.state = Meeting::Starting;
    OM::Chat::MeetingSide stopping = participant;
    stopping.state = Meeting::Stopping;
    OM::Chat::MeetingSide noConference = host;
    noConference.conference = false;

    const auto moderatorElsewhere = attendee(20, CallRole::Moderator, 5);
    const auto plainHere = attendee(21, CallRole::Speaker, 2);
    const auto presentingHere = attendee(22, CallRole::Speaker, 2, true);
    const auto presentingElsewhere = attendee(23, CallRole::Speaker, 4, true);
    // Has session 10, the same as selfSession. The host is refused this attendee even when it is
    // paired with another user's member, so the session is compared as well as the member.
    const auto local = attendee(10, CallRole::Speaker, 2);

    struct Case {
        const char* what;
        Team::ChatAttendee who;
        uint32_t mask;
        const OM::Chat::MeetingSide& side;
        bool visible;
    };
    // Neighbouring cases differ in one respect. With 0x400, a speaker in room 2 is reachable when
    // presenting and not otherwise; with 0x800 the presenting one is refused too. A presenter in
    // room 4 stays out of reach even with every bit set, while a moderator in room 5 is reached
    // with 0x800 because the room does not matter for moderators.
    const Case cases[] = {
        {"host: another room, no policy", {peer, presentingElsewhere}, 0, host, true},
        {"host: a guest", {guest.get(), plainHere}, 0, host, true},
        {"host: the local attendee", {peer, local}, 0, host, false},
        {"host: the user's own member", {self, plainHere}, 0, host, false},
        {"host: a member without a user record", {noRecord.get(), plainHere}, 0, host, false},
        {"host: not in the meeting", {peer, nullptr}, 0, host, false},
        {"host while starting", {peer, plainHere}, 0, starting, false},
        {"no conference", {peer, plainHere}, 0, noConference, false},
        {"moderator without the host bit", {peer, moderatorElsewhere}, 0x400, participant, false},
        {"moderator with the host bit", {peer, moderatorElsewhere}, 0x800, participant, true},
        {"same room, not presenting", {peer, plainHere}, 0x400, participant, false},
        {"same room, presenting", {peer, presentingHere}, 0x400, participant, true},
        {"same room, presenting, host bit only", {peer, presentingHere}, 0x800, participant, false},
        {"other room, presenting", {peer, presentingElsewhere}, 0xFFFFFFFF, participant, false},
        {"same room with show-all", {guest.get(), plainHere}, 0x400, showAll, true},
        {"stopping still counts", {peer, presentingHere}, 0x400, stopping, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(OM::Chat::attendeeVisible(c.who, c.mask, kMe, c.side), c.visible);
    }
}

TEST_F(ChatCallsObjectTest, TheDefaultEntryNamesTheAudienceOfAMessageWithoutAddressee) {
    struct Case {
        int state;
        bool conference;
        int selfRoom;
        bool rooms;
        const char* label;
    };
    // Room 0 is the main room and a higher number a breakout room, but only when the meeting has
    // rooms. While stopping, the label is already "Everyone", unlike the addressee check, where
    // stopping still counts as being in the meeting.
    const Case cases[] = {{Meeting::InMeeting, true, 3, true, "This room"},
                          {Meeting::InMeeting, true, 0, true, "Main room"},
                          {Meeting::InMeeting, true, -1, false, "Everyone"},
                          {Meeting::Stopping, true, 3, true, "Everyone"},
                          {Meeting::InMeeting, false, 3, true, "Everyone"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        OM::Chat::MeetingSide side;
        side.state = c.state;
        side.conference = c.conference;
        side.selfRoom = c.selfRoom;
        side.hasRooms = c.rooms;
        EXPECT_STREQ(OM::Chat::defaultAttendeeLabel(side), c.label);
    }

    som_asset_t* o = object(chat(4, kMeetingChatId));
    EXPECT_TRUE(get(o, "attendees").is_undefined());
    // The argument decides whether the default entry is included, so with nobody to offer the list
    // is either empty or that single entry. The attendees property is undefined until the first
    // load and afterwards gives the list loaded last.
    EXPECT_EQ(call(o, "loadAttendees", {value(false)}).to_json_literal(), "[]");
    EXPECT_EQ(call(o, "loadAttendees", {value(true)}).to_json_literal(),
              R"([{"id":"","session_id":"","name":"Everyone"}])");
    EXPECT_EQ(get(o, "attendees").to_json_literal(), R"([{"id":"","session_id":"","name":"Everyone"}])");
    EXPECT_EQ(get(o, "selectedAttendee").to_json_literal(), R"({"id":"","session_id":"","name":"Everyone"})");
}

TEST_F(ChatCallsObjectTest, ASelectionNeedsTheMeetingAndIsForgottenOnceNoLongerAddressable) {
    Team::TeamChat* room = chat(2, kRoomId, {kMe, kPeer});
    UCC::UI::AMember* peer = room->findMember(kPeer);
    ASSERT_NE(peer, nullptr);
    som_asset_t* o = object(room);
    // The same object as o, by its own type, because the testing accessors are not reachable
    // through the script interface.
    OM::Chat* chatObject = objects.back().ptr();

    EXPECT_EQ(call(o, "selectAttendee", {value("")}), value(false));
    EXPECT_EQ(call(o, "selectAttendeeByUID", {value("2002")}), value(false));
    EXPECT_TRUE(events.empty()) << "outside a meeting nothing is announced";

    inConference();
    conference->attributes[rz::types::ConferenceAttributeType::ChatPolicy] = 0x400;
    // An empty id selects nobody and so returns false, yet inside a meeting the change is still
    // announced to the pages.
    EXPECT_EQ(call(o, "selectAttendee", {value("")}), value(false));
    EXPECT_EQ(events, std::vector<std::string>{"chat-change"});

    // A participant of the same room (the conference's room -1) while every attendee is shown.
    chatObject->selectAttendeeForTesting(Team::ChatAttendee(peer, attendee(30, CallRole::Speaker, -1)));
    const value selected = get(o, "selectedAttendee");
    EXPECT_EQ(selected.get_item("id"), value("2002"));
    EXPECT_EQ(selected.get_item("session_id"), value("30"));

    // The same member gone to a breakout room is out of reach: the default entry, and the selection is let go.
    chatObject->selectAttendeeForTesting(Team::ChatAttendee(peer, attendee(30, CallRole::Speaker, 3)));
    EXPECT_EQ(get(o, "selectedAttendee").get_item("name"), value("Everyone"));
    // Reading selectedAttendee is what let the selection go: the getter checks again whether the
    // attendee can be addressed and clears one that cannot. The read must therefore come before
    // this check.
    EXPECT_EQ(chatObject->selectedAttendeeForTesting().member, nullptr);

    conference->attributes[rz::types::ConferenceAttributeType::ChatPolicy] = 0;
    chatObject->selectAttendeeForTesting(Team::ChatAttendee(peer, attendee(30, CallRole::Speaker, -1)));
    EXPECT_EQ(get(o, "selectedAttendee").get_item("id"), value("")) << "the policy forbids private messages";
}

TEST_F(ChatCallsObjectTest, TheAttendeeCountIsMembersAndGuestsWhetherInTheMeetingOrNot) {
    Team::TeamChat* c = chat(4, kMeetingChatId, {kMe, kPeer, 3003});
    RefObj::Ptr<UCC::UI::AGuestInfo> guest(new UCC::UI::AGuestInfo(UCC::UserChatID{kMeetingChatId, kMe}, 77));
    c->info()->info.addGuest(guest.get());
    // Three members, the user included, and one guest make four, with no meeting running.
    EXPECT_EQ(get(object(c), "attendeeCount"), value(4));
}

TEST_F(ChatCallsObjectTest, MutingAndFavouritesChangeTheChatAndMutingTellsThePages) {
    Team::TeamChat* room = chat(2, kRoomId, {kMe, kPeer});
    som_asset_t* o = object(room);
    struct Step {
        const char* method;
        const char* property;
        bool value;
        std::vector<std::string> events;
    };
    // The second mute changes nothing in the chat and still raises the event, so repeats are not
    // filtered. Favourites raise none.
    const Step steps[] = {
        {"mute", "isMuted", true, {"chat-change"}},       {"mute", "isMuted", true, {"chat-change"}},
        {"unmute", "isMuted", false, {"chat-change"}},    {"addToFavorites", "isFavorite", true, {}},
        {"removeFromFavorites", "isFavorite", false, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.method);
        events.clear();
        EXPECT_TRUE(call(o, step.method).is_undefined());
        EXPECT_EQ(get(o, step.property), value(step.value));
        EXPECT_EQ(events, step.events);
    }
    EXPECT_EQ(room->info()->info.userFlags & 1, 0u);
}

TEST_F(ChatCallsObjectTest, WhatAChatOffersFollowsItsKind) {
    auto contacts = std::make_shared<Contacts::ContactsController>(Contacts::ContactsController::Env{});
    rapidjson::Document doc;
    doc.Parse(R"({"id":9,"display_name":"Blocked","contact_phone_numbers":[{"id":1,"phone_number":"+15550100",)"
              R"("e164_phone_number":"15550100","international_format_phone_number":"+1 555 0100"}]})");
    ASSERT_FALSE(doc.HasParseError());
    ASSERT_TRUE(contacts->blockedContacts().addContactFromJSON(doc));
    // Set process-wide, so the chats find the blocked number without being given the contacts;
    // teardown removes it again.
    Contacts::setContacts(contacts);
    const uint64_t freeNumber = (uint64_t(1) << 56) | 15550199;
    const char* allowed =
        R"({"ParticipantPublicMessageToAll":true,"ParticipantPrivateMessageToAll":true,"ParticipantPrivateMessageToHost":true})";
    struct Case {
        const char* what;
        uint32_t type;
        UCP::ChatID id;
        std::vector<uint64_t> members;
        bool isMe, blocked, attachments;
    };
    // The room with the user as its only member is not isMe, so being alone is not enough: only
    // the private chat of the user with themself counts. Both telephone numbers refuse
    // attachments, so that follows from the kind of chat and not from blocking. Outside a meeting
    // the policy allows everything, for the meeting chat too.
    const Case cases[] = {
        {"private with another user", 1, UCP::ChatID(kMe, kPeer), {kMe, kPeer}, false, false, true},
        {"the user's own conversation", 1, UCP::ChatID(kMe, kMe), {kMe}, true, false, true},
        {"a room of the user alone", 2, kRoomId, {kMe}, false, false, true},
        {"a blocked number", 1, UCP::ChatID(kMe, kPhoneUser), {}, false, true, false},
        {"a number not blocked", 1, UCP::ChatID(kMe, freeNumber), {}, false, false, false},
        {"a meeting chat outside its meeting", 4, kMeetingChatId, {}, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        som_asset_t* o = object(chat(c.type, c.id, c.members));
        EXPECT_EQ(get(o, "isMe"), value(c.isMe));
        EXPECT_EQ(get(o, "blocked"), value(c.blocked));
        EXPECT_EQ(get(o, "attachmentsEnabled"), value(c.attachments));
        EXPECT_EQ(get(o, "policy").to_json_literal(), allowed);
        EXPECT_TRUE(get(o, "peerUser").is_undefined()) << "no chat client to ask";
    }
}

TEST_F(ChatCallsObjectTest, APrivateChatKeepsNoTitleAndARoomTakesIt) {
    Team::TeamChat* pair = chat(1, UCP::ChatID(kMe, kPeer), {kMe, kPeer});
    Team::TeamChat* room = chat(2, kRoomId, {kMe, kPeer});
    EXPECT_TRUE(call(object(pair), "setTitle", {value("Plans")}).is_undefined());
    EXPECT_TRUE(call(object(room), "setTitle", {value("Plans")}).is_undefined());
    EXPECT_EQ(pair->info()->info.profile.title, "");
    EXPECT_EQ(room->info()->info.profile.title, "Plans");
    EXPECT_EQ(commands, (std::vector<std::string>{"Plans", "Plans"})) << "every title goes to the generator";
    EXPECT_TRUE(events.empty());
    // This text is taken by the generator, and the pages are then told that the messages changed.
    // The earlier "Plans" was turned down by it and raised no event.
    EXPECT_TRUE(call(object(room), "setTitle", {value("generatemessages:2")}).is_undefined());
    EXPECT_EQ(events, std::vector<std::string>{"chat-messages-change"}) << "the generator changed the messages";
}

}  // namespace chat_calls_object_test
