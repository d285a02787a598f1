// Chat calls through the real meeting controller and the real SDK session against the fake conference bridge: the
// call's plan comes from the fake service, the chat's side from the team chat's fake, the sounds from a recording
// softphone controller.
#include "Meeting/Calls/ChatCall.h"

#include "ServiceFixture.h"

#include "Application/App.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Audio/AudioController.h"
#include "Meeting/Audio/SdkAudioSession.h"
#include "Meeting/Dialout/DialoutController.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Meeting/Invite/InMeetingInvite.h"
#include "Meeting/MeetingController.h"
#include "Meeting/Start/StartResultInfo.h"
#include "Meeting/Video/VideoCallController.h"
#include "OM/Meeting/Meeting.h"
#include "WebAPI/Data/WebData.h"

#include "HeadlessSession.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/DelegatesProvider.h"
#include "cvn_meetingclient/rz/meeting/MeetingClient.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"
#include "cvn_meetingclient_testing/RecordingDelegates.h"
#include "cvn_platform_uikit/Backend.h"
#include "cvn_testing/FakeConferenceServer.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/FakeTeamChat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using cvn::testing::FakeConferenceServer;
using cvn::testing::FakeRestService;
using cvn::testing::FakeTeamChat;
using Meeting::MeetingController;
using Strings = std::vector<std::string>;

constexpr char kRoom[] = "team.room";
constexpr char kAccessCode[] = "555666777";
// A whole start through the SDK: under a sanitizer beside other tests it can take longer than a step.
constexpr cvn::testing::Millis kSessionBound{30000};

std::string hostPin() { return FakeConferenceServer::Options().hostPin; }

// The call's meeting: its plan has the bridge's number.
cvn::testing::HttpResponse roomPlan() {
    return FakeRestService::json(R"({"retcode":0,"subscription":{"id":"room","status":"active","access_code":")" +
                                 std::string(kAccessCode) + R"(","subscriber_pin":")" + hostPin() +
                                 R"(","toll_numbers":[{"id":"42","country_code":"us","dial_in_number":")" +
                                 FakeConferenceServer::Options().number + R"("}]}})");
}

// The real SDK session, started once for the suite, with the application's adaptors as its delegates; each case
// gets a bridge of its own, named by the SBC option, and the real meeting controller with the team chat's fake.
class ChatCallTest : public cvn::testing::ServiceFixture {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(cvn::testing::SdkEnvironment::services());
        s_sdk = new Meeting::SuiteMeetingClient;
        ASSERT_TRUE(s_sdk->init());
    }
    static void TearDownTestSuite() {
        delete s_sdk;
        s_sdk = nullptr;
    }

    void SetUp() override {
        meetingClient = [] { return s_sdk->client; };
        ServiceFixture::SetUp();
        fake.on("GET", std::string("/api/v4/meeting_url/") + kRoom + "/subscription", roomPlan());
        controller = std::make_shared<MeetingController>(environment());
        controller->initialize();
        Application::App::Environment env;
        env.meeting = [c = controller] { return std::static_pointer_cast<Meeting::IMeetingController>(c); };
        Application::installApp(std::make_unique<Application::App>(std::move(env)));
        signalling = bridge.wsURL();
        Meeting::getMeetingEvents().session.addListener(&cleanUps);
        chat.setDisplayName("Bob Callee");
        chat.callToStart.onlineId = kRoom;
        chat.callToStart.accessCode = kAccessCode;
        chat.callToStart.pin = hostPin();
    }
    void TearDown() override {
        // The session goes back to idle for the next case.
        if (auto current = RURevodore::instance().session(); current && current->isActive()) {
            current->close();
            pumpUntil([&] { return !current->isActive(); });
        }
        if (HasFailure())
            for (const auto& line : log.lines({"[call]", "[meeting]", "[AudioController]"}))
                std::cerr << "seen: " << line << "\n";
        Meeting::getMeetingEvents().session.removeListener(&cleanUps);
        controller->cleanup();
        controller.reset();
        ServiceFixture::TearDown();
    }

    MeetingController::Environment environment() {
        MeetingController::Environment e;
        e.signallingOverride = [this] { return signalling; };
        e.createChatCall = [this](Meeting::IMeetingControl* control, Team::TeamChat* c, bool skipLobby,
                                  bool startVideo) {
            return std::make_shared<Meeting::ChatCall>(control, c, skipLobby, startVideo, conferenceServices(),
                                                       chatServices());
        };
        e.teamChatConnected = [this] { return teamChat.connected; };
        e.acceptChatCall = [this](const std::string& id, bool skipLobby, bool startVideo) {
            teamChat.acceptCall(id, skipLobby, startVideo);
        };
        e.startTeamChatCall = [this](const std::string& id, bool skipLobby, bool startVideo) {
            teamChat.startCall(id, skipLobby, startVideo);
        };
        e.createConference = [this](Meeting::IMeetingControl*, bool,
                                    const MeetingController::ConferenceInput&) -> std::shared_ptr<Meeting::IMeeting> {
            return createConference ? createConference() : nullptr;
        };
        e.createLobby = [this] { return lobby; };
        // As the program's wiring does; the plan's local country is what the account's lookup would give.
        e.createDialout = [](bool host, std::shared_ptr<web::Subscription> subscription) {
            if (subscription) subscription->local_country_code = "us";
            return std::make_shared<Meeting::DialoutController>(host, std::move(subscription));
        };
        e.stopDialout = [](Meeting::DialoutController& dialout) { dialout.stop(); };
        e.closeIncomingCall = [this] { log.record("screen.closeIncomingCall"); };
        return e;
    }
    Meeting::ConferenceServices conferenceServices() {
        Meeting::ConferenceServices s;
        s.makeAudio = [this](uint32_t flags) {
            Meeting::AudioController::Env env;
            env.session = [] { return Meeting::SdkAudioSession::current(); };
            env.meetingController = [] { return Meeting::getMeetingController(); };
            env.lobby = [this]() -> std::shared_ptr<Meeting::ILobbyController> { return lobby; };
            env.attendeeManager = []() -> std::shared_ptr<Meeting::Attendee::IAttendeeManager> {
                return Meeting::Attendee::getAttendeeManager();
            };
            auto made = Meeting::AudioController::create(flags, std::move(env));
            audio = made;
            return made;
        };
        s.showEnterConferenceError = [this](const Meeting::StartResultInfo& info) {
            log.record("screen.startError " + std::to_string(info.result));
        };
        s.leave.attendees = [] { return Meeting::Attendee::getAttendeeManager(); };
        // The invitation reaches nothing of the program here.
        s.makeInvite = [](std::shared_ptr<web::Subscription> subscription) {
            return std::make_shared<Meeting::InMeetingInvite>(std::move(subscription),
                                                              Meeting::InMeetingInviteServices{});
        };
        return s;
    }
    Meeting::ChatCallServices chatServices() {
        Meeting::ChatCallServices s;
        s.phone = [this] { return &phone; };
        s.showContactUnavailable = [this](const std::string& name, uint64_t first, uint64_t second) {
            log.record("screen.contactUnavailable " + name + " " + std::to_string(first) + " " +
                       std::to_string(second));
        };
        return s;
    }

    bool until(const std::function<bool()>& condition) {
        return cvn::testing::pumpUntil(
            loop,
            [&] {
                beat();
                return condition();
            },
            kSessionBound);
    }
    // A few more beats, for what must not come.
    void settle() {
        for (int i = 0; i < 30; ++i) {
            beat();
            loop.runPending();
        }
    }
    bool inMeeting() const { return controller->getState()->inMeeting; }
    // The meeting has ended and the session has cleaned its call up: the next call finds it idle.
    bool meetingGone() {
        return until([&] {
            const auto session = RURevodore::instance().session();
            return !controller->getMeeting() && cleanUps.count > cleanUpsBefore && !(session && session->isActive());
        });
    }
    void markCall() { cleanUpsBefore = cleanUps.count; }
    Strings calls(const std::string& prefix) const {
        Strings out;
        for (const auto& call : log.calls())
            if (call.rfind(prefix, 0) == 0) out.push_back(call);
        return out;
    }
    // Places the chat's call; the meeting starts once the chat's call has started.
    void placeCall(FakeTeamChat& c, bool skipLobby, bool startVideo = false) {
        markCall();
        ASSERT_TRUE(controller->startChatCall(&c, skipLobby, startVideo));
        ASSERT_TRUE(teamChat.callStarted(&c, c.callInfo()));
    }
    void placeAndStart(FakeTeamChat& c, bool skipLobby) {
        placeCall(c, skipLobby);
        ASSERT_TRUE(until([&] { return inMeeting(); }));
    }
    // The meeting's pages ask for the end: the chat call stops like any meeting.
    void leave() {
        Meeting::StopMeeting request;
        request.kind = Meeting::StopMeeting::KindReplacedOrEnded;
        request.flags = Meeting::StopMeeting::PlainLeave;
        ASSERT_TRUE(controller->stop(request));
        ASSERT_TRUE(meetingGone());
    }

    struct CleanUps : rz::SessionNotificationsNullDelegate {
        void sessionCleanUpRequired() override { ++count; }
        int count = 0;
    };

    cvn::testing::CallLog log;
    CleanUps cleanUps;
    int cleanUpsBefore = 0;
    FakeConferenceServer bridge;
    std::shared_ptr<MeetingController> controller;
    // The session border controller the command line names: the bridge of the case.
    std::string signalling;
    cvn::testing::FakeTeamChatController teamChat{
        [this] { return std::static_pointer_cast<Meeting::IMeetingController>(controller); }};
    cvn::testing::RecordingPhoneController phone{log};
    std::shared_ptr<cvn::testing::FakeLobby> lobby = std::make_shared<cvn::testing::FakeLobby>(log);
    std::weak_ptr<Meeting::AudioController> audio;
    // The conferences the controller makes; none unless a case sets it.
    std::function<std::shared_ptr<Meeting::IMeeting>()> createConference;
    // The private chat of users 7001 and 7002.
    FakeTeamChat chat{7001, 7002};

    static inline Meeting::SuiteMeetingClient* s_sdk = nullptr;
};

TEST_F(ChatCallTest, AnsweredCallRunsTheMeetingWithAudioAndLeavesTheChatsCallAtTheEnd) {
    ASSERT_TRUE(controller->startChatCall(&chat, true, false));
    EXPECT_EQ(chat.callStarts, 1);
    // Placed: pending in state 1 with the connection sound looping, not started before the chat's call has.
    const auto* state = controller->getState();
    EXPECT_TRUE(state->joining && state->chatCall && state->outgoingCall && !state->incomingCall);
    EXPECT_EQ(controller->getMeetingState(), Meeting::Starting);
    EXPECT_EQ(controller->getConference(), nullptr);
    EXPECT_EQ(calls("phone."), (Strings{"phone.play 3 loop=1"}));
    settle();
    EXPECT_EQ(bridge.calls(), 0);

    // An event of another chat does not reach the call.
    FakeTeamChat other;
    EXPECT_FALSE(teamChat.callFinished(&other, nullptr));

    chat.setMyCallId("sid-1");
    ASSERT_TRUE(teamChat.callStarted(&chat, chat.callInfo()));
    // The chat's call starting again while the meeting starts: one start, one call to the bridge.
    ASSERT_TRUE(teamChat.callRestarted(&chat, chat.callInfo()));
    EXPECT_TRUE(log.contains(Log::WRN, "[meeting] Chat call start already under way"));
    ASSERT_TRUE(until([&] { return inMeeting(); }));
    EXPECT_EQ(bridge.calls(), 1);
    EXPECT_TRUE(bridge.lastCallerIsModerator());
    EXPECT_EQ(controller->getMeeting()->getType(), Meeting::IMeeting::TypeChatCall);
    EXPECT_EQ(calls("phone."), (Strings{"phone.play 3 loop=1", "phone.stopSound"}));
    EXPECT_EQ(chat.sentCallStates, (Strings{"JOINED"}));
    // The lobby is skipped: the computer audio is up (the call's ringing tone brings the voice line up with the
    // session, so starting it finds it running).
    ASSERT_TRUE(until([&] {
        const auto a = audio.lock();
        return a && a->getState().audioCallStarted;
    }));
    EXPECT_TRUE(calls("lobby.show").empty());

    // In the meeting: the chat's call starting again joins nothing, other entries are refused.
    ASSERT_TRUE(teamChat.callStarted(&chat, chat.callInfo()));
    ASSERT_TRUE(teamChat.callRestarted(&chat, chat.callInfo()));
    settle();
    EXPECT_EQ(bridge.calls(), 1);
    EXPECT_FALSE(log.contains(Log::WRN, "[meeting] Cannot enter a chat call"));
    EXPECT_FALSE(controller->joinChatCall(&other, false, false));
    EXPECT_TRUE(log.contains(Log::WRN, "[meeting] Cannot enter a chat call - another meeting is in progress"));
    EXPECT_FALSE(controller->startChatCall(&other, false, false));
    EXPECT_TRUE(log.contains(Log::WRN, "[meeting] Cannot start a chat call - another meeting is in progress"));
    EXPECT_EQ(other.callStarts, 0);

    // The other side hangs up in the chat: the meeting ends and the chat's call is left.
    ASSERT_TRUE(teamChat.callFinished(&chat, chat.callInfo()));
    ASSERT_TRUE(meetingGone());
    EXPECT_EQ(chat.sentCallStates, (Strings{"JOINED", "LEAVE"}));
    EXPECT_EQ(chat.sentCallSIDs, (Strings{""}));
    EXPECT_TRUE(chat.stoppedCalls.empty());
    EXPECT_TRUE(calls("screen.contactUnavailable").empty());
    EXPECT_FALSE(state->inMeeting || state->chatCall || state->joining);
}

// Another chat's call, accepted or placed in the team chat while a chat call runs: the running meeting is left
// first, and its stop's follow-up brings the new chat's call up as the next meeting.
TEST_F(ChatCallTest, AnotherChatsCallWhileAMeetingRunsLeavesItFirstThenStartsTheNewOne) {
    struct Row {
        const char* name;
        bool accept;
    };
    for (const Row row : {Row{"accept", true}, Row{"place", false}}) {
        SCOPED_TRACE(row.name);
        FakeTeamChat first, second;
        first.callToStart = chat.callToStart;
        second.callToStart = chat.callToStart;
        if (row.accept) second.giveCall(kRoom, kAccessCode, hostPin(), false);
        teamChat.chats["chat-2"] = &second;
        placeAndStart(first, true);
        const int bridgeCalls = bridge.calls();
        markCall();

        if (row.accept)
            teamChat.acceptCall("chat-2", true, false);
        else
            teamChat.startCall("chat-2", true, false);
        ASSERT_TRUE(until([&] { return first.sentCallStates.size() == 2; }));
        EXPECT_EQ(first.sentCallStates, (Strings{"JOINED", "LEAVE"}));
        if (!row.accept) {
            ASSERT_TRUE(until([&] { return second.callStarts == 1; }));
            ASSERT_TRUE(teamChat.callStarted(&second, second.callInfo()));
        }
        ASSERT_TRUE(until([&] {
            const auto meeting = controller->getMeeting();
            auto* call = dynamic_cast<Meeting::IChatCall*>(meeting.get());
            return call && call->chat() == &second && inMeeting();
        }));
        EXPECT_EQ(bridge.calls(), bridgeCalls + 1);
        EXPECT_EQ(second.sentCallStates, (Strings{"JOINED"}));
        leave();
        teamChat.chats.clear();
    }
}

TEST_F(ChatCallTest, ToneRunningOutStopsTheMeetingAndOnlyTheRingingToneTellsTheUser) {
    struct Row {
        const char* name;
        bool busyTone;
        std::string displayName;
        Strings stopped, states, notices;
        // A group chat names no two users.
        bool groupChat = false;
    };
    const Row rows[] = {
        {"ringing, unanswered",
         false,
         "Bob Callee",
         {"UNANSWERED"},
         {"JOINED"},
         {"screen.contactUnavailable Bob Callee 7001 7002"}},
        {"ringing, no name", false, "", {"UNANSWERED"}, {"JOINED"}, {"screen.contactUnavailable User 7001 7002"}},
        {"ringing in a group chat",
         false,
         "Team",
         {"UNANSWERED"},
         {"JOINED"},
         {"screen.contactUnavailable Team 0 0"},
         true},
        // After the other party left: the meeting just ends.
        {"busy", true, "Bob Callee", {}, {"JOINED", "LEAVE"}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeConferenceServer rowBridge;
        signalling = rowBridge.wsURL();
        auto made = row.groupChat ? std::make_unique<FakeTeamChat>() : std::make_unique<FakeTeamChat>(7001, 7002);
        FakeTeamChat& c = *made;
        c.callToStart = chat.callToStart;
        c.setDisplayName(row.displayName);
        const size_t notices = calls("screen.contactUnavailable").size();
        placeAndStart(c, true);
        if (HasFatalFailure()) return;
        Meeting::getMeetingEvents().session.sessionRingingTerminated(row.busyTone);
        ASSERT_TRUE(meetingGone());
        EXPECT_EQ(c.stoppedCalls, row.stopped);
        EXPECT_EQ(c.sentCallStates, row.states);
        const Strings all = calls("screen.contactUnavailable");
        EXPECT_EQ(Strings(all.begin() + static_cast<long>(notices), all.end()), row.notices);
        EXPECT_TRUE(log.contains(
            Log::EVT, std::string("[meeting] Chat call ") + (row.busyTone ? "busy" : "ringing") + " tone ended"));
    }
}

TEST_F(ChatCallTest, DeclineEndsOnlyACallThisUserPlaced) {
    struct Row {
        const char* name;
        bool placedHere;
        bool ends;
        Strings stopped;
    };
    const Row rows[] = {
        {"placed here", true, true, {"REJECTED"}},
        {"placed by the other", false, false, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeConferenceServer rowBridge;
        signalling = rowBridge.wsURL();
        FakeTeamChat c;
        c.callToStart = chat.callToStart;
        if (row.placedHere) {
            placeAndStart(c, true);
            if (HasFatalFailure()) return;
        } else {
            // An incoming call accepted: the chat's call is the other side's.
            c.giveCall(kRoom, kAccessCode, hostPin(), false);
            markCall();
            ASSERT_TRUE(controller->joinChatCall(&c, true, false));
            EXPECT_TRUE(controller->getState()->incomingCall);
            ASSERT_TRUE(until([&] { return inMeeting(); }));
        }
        ASSERT_TRUE(teamChat.callDeclined(&c, c.callInfo()));
        if (row.ends) {
            ASSERT_TRUE(meetingGone());
        } else {
            settle();
            EXPECT_TRUE(inMeeting());
            EXPECT_EQ(c.sentCallStates, (Strings{"JOINED"}));
            leave();
        }
        EXPECT_EQ(c.stoppedCalls, row.stopped);
        EXPECT_TRUE(calls("screen.contactUnavailable").empty());
    }
}

TEST_F(ChatCallTest, SessionStartingAfterADeclineOrWithoutTheChatsCallIsStoppedAtOnce) {
    // The video call controller of each meeting that started, kept past its end.
    std::vector<std::shared_ptr<Meeting::VideoCallController>> videoCalls;
    auto started = controller->connectMeetingStatus([&](bool active) {
        auto* conference = controller->getConference();
        // The toggle count is the concrete controller's test hook.
        if (active && conference)
            videoCalls.push_back(
                std::dynamic_pointer_cast<Meeting::VideoCallController>(conference->getVideoCallController()));
    });
    struct Row {
        const char* name;
        // What happens in the chat while the session starts.
        std::function<void(FakeTeamChat&)> meanwhile;
        bool stopsAtOnce;
        Strings stopped;
    };
    const Row rows[] = {
        {"declined",
         [this](FakeTeamChat& c) { EXPECT_TRUE(teamChat.callDeclined(&c, c.callInfo())); },
         true,
         {"REJECTED"}},
        {"the chat's call gone", [](FakeTeamChat& c) { c.setCall(nullptr); }, true, {}},
        // The chat object went away: the meeting goes on without a chat.
        {"the chat gone",
         [this](FakeTeamChat& c) { EXPECT_TRUE(teamChat.callUpdated(&c, nullptr, nullptr)); },
         false,
         {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeConferenceServer rowBridge;
        signalling = rowBridge.wsURL();
        FakeTeamChat c;
        c.callToStart = chat.callToStart;
        videoCalls.clear();
        // The video is asked for: it starts only with a meeting that goes on.
        placeCall(c, true, true);
        if (HasFatalFailure()) return;
        row.meanwhile(c);
        ASSERT_TRUE(until([&] { return inMeeting() || !controller->getMeeting(); }));
        if (row.stopsAtOnce) {
            ASSERT_TRUE(meetingGone());
        } else {
            settle();
            EXPECT_TRUE(inMeeting());
            leave();
        }
        EXPECT_EQ(c.stoppedCalls, row.stopped);
        EXPECT_EQ(rowBridge.calls(), 1);
        ASSERT_EQ(videoCalls.size(), 1u);
        ASSERT_TRUE(videoCalls[0]);
        EXPECT_EQ(videoCalls[0]->toggleRequests(), row.stopsAtOnce ? 0u : 1u);
    }
    started.disconnect();
}

TEST_F(ChatCallTest, ChatSideStartFailureBeforeTheSessionFreesThePendingSlot) {
    ASSERT_TRUE(controller->startChatCall(&chat, false, false));
    chat.setMyCallId("sid-1");
    ASSERT_TRUE(teamChat.callStartFailed(&chat, chat.callInfo(), 503, "unavailable"));
    // A failed start: the sound stops, the chat's call is left, and the controller lets the meeting go.
    EXPECT_EQ(calls("phone."), (Strings{"phone.play 3 loop=1", "phone.stopSound"}));
    EXPECT_EQ(chat.sentCallStates, (Strings{"LEAVE"}));
    EXPECT_EQ(chat.sentCallSIDs, (Strings{""}));
    EXPECT_EQ(controller->getMeeting(), nullptr);
    EXPECT_EQ(controller->getMeetingState(), Meeting::Idle);
    EXPECT_FALSE(controller->getState()->joining);
    EXPECT_TRUE(calls("screen.startError").empty());

    // A later call is accepted and runs.
    FakeTeamChat next;
    next.callToStart = chat.callToStart;
    placeAndStart(next, true);
    if (HasFatalFailure()) return;
    EXPECT_EQ(bridge.calls(), 1);
    leave();
    EXPECT_EQ(next.sentCallStates, (Strings{"JOINED", "LEAVE"}));
}

TEST_F(ChatCallTest, CallStartsFromTheChatItsEventsNamedLast) {
    // The chat object the call was placed from is replaced before the call starts; the old one's call leads
    // nowhere.
    ASSERT_TRUE(controller->startChatCall(&chat, true, false));
    chat.giveCall("gone.room", kAccessCode, hostPin(), true);
    FakeTeamChat replacement;
    replacement.giveCall(kRoom, kAccessCode, hostPin(), true);
    ASSERT_TRUE(teamChat.callUpdated(&chat, &replacement, replacement.callInfo()));
    EXPECT_EQ(controller->getMeeting()->getType(), Meeting::IMeeting::TypeChatCall);
    EXPECT_FALSE(teamChat.callStarted(&chat, chat.callInfo()));
    markCall();
    ASSERT_TRUE(teamChat.callStarted(&replacement, replacement.callInfo()));
    ASSERT_TRUE(until([&] { return inMeeting(); }));
    EXPECT_EQ(bridge.calls(), 1);
    EXPECT_TRUE(calls("screen.startError").empty());
    leave();
    EXPECT_EQ(replacement.sentCallStates, (Strings{"JOINED", "LEAVE"}));
    EXPECT_TRUE(chat.sentCallStates.empty());
}

TEST_F(ChatCallTest, JoinDoesNotRestartAnotherMeetingThatIsStarting) {
    auto conference = std::make_shared<cvn::testing::FakeConference>(log);
    createConference = [&] { return conference; };
    ASSERT_TRUE(controller->hostConference(std::make_shared<web::Subscription>(), std::nullopt));
    ASSERT_EQ(conference->starts.size(), 1u);
    chat.giveCall(kRoom, kAccessCode, hostPin(), false);
    EXPECT_FALSE(controller->joinChatCall(&chat, false, false));
    EXPECT_TRUE(log.contains(Log::WRN, "[meeting] Pending meeting in progress"));
    EXPECT_EQ(conference->starts.size(), 1u);
    EXPECT_EQ(controller->getMeeting(), conference);
    EXPECT_TRUE(calls("phone.").empty());
}

TEST_F(ChatCallTest, EntriesRefuseWhatCannotRunAndChangeNothing) {
    FakeTeamChat noCall;
    FakeTeamChat cannotStart;
    cannotStart.canStartCall = false;
    struct Row {
        const char* name;
        std::function<bool()> enter;
        bool connected;
        int callStarts;
        const char* line;
    };
    const Row rows[] = {
        {"start without a chat", [this] { return controller->startChatCall(nullptr, false, false); }, true, 0, ""},
        {"start while the team chat is disconnected", [&] { return controller->startChatCall(&chat, false, false); },
         false, 0, ""},
        {"start the chat cannot place", [&] { return controller->startChatCall(&cannotStart, false, false); }, true, 1,
         ""},
        {"join without a chat", [this] { return controller->joinChatCall(nullptr, false, false); }, true, 0, ""},
        {"join a chat without a call", [&] { return controller->joinChatCall(&noCall, false, false); }, true, 0,
         "[meeting] Cannot enter a chat call - no meeting is in the chat"},
    };
    int changes = 0;
    auto watch = controller->connectStateChanged([&] { ++changes; });
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        teamChat.connected = row.connected;
        EXPECT_FALSE(row.enter());
        EXPECT_EQ(controller->getMeeting(), nullptr);
        EXPECT_EQ(changes, 0);
        EXPECT_EQ(chat.callStarts + cannotStart.callStarts, row.callStarts);
        cannotStart.callStarts = chat.callStarts = 0;
        if (*row.line) {
            EXPECT_TRUE(log.contains(Log::FLT, row.line));
        }
    }
    watch.disconnect();
    EXPECT_TRUE(calls("phone.").empty());
}

// The meeting's script objects over the real controller: which of them belong to one meeting, and their
// commands reaching the bridge as the conference's lines.
TEST_F(ChatCallTest, TheMeetingScriptObjectsFollowTheMeetingAndTheirCommandsReachTheBridge) {
    using cvn::uikit::Kit;
    using sciter::value;
    constexpr char kDialRoom[] = "dial.room";
    fake.on("GET", std::string("/api/v4/meeting_url/") + kDialRoom + "/subscription",
            FakeRestService::json(R"({"retcode":0,"subscription":{"id":"dial","status":"active","access_code":")" +
                                  std::string(kAccessCode) + R"(","subscriber_pin":")" + hostPin() +
                                  R"(","audio_attrs":{"conference_dialout_policy":"all"},)" +
                                  R"("toll_numbers":[{"id":"42","country_code":"us","dial_in_number":")" +
                                  FakeConferenceServer::Options().number + R"("}]}})"));
    chat.callToStart.onlineId = kDialRoom;
    OM::Meeting::attendeeManager = []() -> std::shared_ptr<Meeting::Attendee::IAttendeeManager> {
        return Meeting::Attendee::getAttendeeManager();
    };
    sciter::om::hasset<OM::Meeting> meeting(new OM::Meeting(controller));
    // The UI host's part: the meeting's children go before the pages hear of the end.
    int ends = 0;
    const boost::signals2::scoped_connection ended = controller->connectMeetingStatus([&](bool active) {
        if (active) return;
        meeting->onMeetingEnded();
        ++ends;
    });
    auto get = [&](const char* name) { return Kit::getProperty(meeting.ptr(), name); };
    auto on = [&](const char* child, const char* method, std::vector<value> args = {}) {
        return Kit::callMethod(get(child).get_asset(), method, args);
    };
    // The client's lines since `from`, without their command ids and the session's own attribute reads.
    auto sentSince = [&](size_t from, const std::string& keyword) {
        Strings got;
        until([&] {
            got.clear();
            const auto lines = bridge.clientLines();
            for (size_t i = from; i < lines.size(); ++i) {
                std::string line = lines[i];
                if (line.rfind("ATTRIBUTE-GET", 0) == 0) continue;
                // "<command> <id> ..." on the wire: the id goes.
                const size_t first = line.find(' ');
                if (first != std::string::npos) {
                    const size_t second = line.find(' ', first + 1);
                    const std::string id =
                        line.substr(first + 1, second == std::string::npos ? second : second - first - 1);
                    if (!id.empty() && id.find_first_not_of("0123456789") == std::string::npos)
                        line.erase(first, id.size() + 1);
                }
                got.push_back(line);
            }
            return std::any_of(got.begin(), got.end(), [&](const std::string& l) { return l.find(keyword) == 0; });
        });
        return got;
    };
    auto hasLine = [](const Strings& lines, const std::string& prefix) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    };

    // Before joining: nothing of a meeting, and the controls are there but answer undefined.
    EXPECT_TRUE(get("invite").is_null());
    EXPECT_TRUE(get("dialout").is_null());
    EXPECT_EQ(get("inMeeting"), value(false));
    const char* kept[] = {"lobby", "audio", "videoCall", "screenSharing", "inMeetingBubble", "broadcaster"};
    std::map<std::string, som_asset_t*> before;
    for (const char* name : kept) {
        before[name] = get(name).get_asset();
        ASSERT_NE(before[name], nullptr) << name;
    }
    for (const char* name : {"audio", "videoCall", "screenSharing", "inMeetingBubble"})
        EXPECT_TRUE(on(name, "getState").is_undefined()) << name;

    // Someone is there already: the call's ringing does not run out.
    bridge.addAttendee({7, "Ann", "Speaker", "audio", "5550107"});
    placeAndStart(chat, true);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Kit::callMethod(meeting.ptr(), "getState", {}).get_item("inMeeting"), value(true));
    const value invite = get("invite");
    const value dialout = get("dialout");
    ASSERT_TRUE(invite.is_asset());
    ASSERT_TRUE(dialout.is_asset());
    for (const char* name : kept) EXPECT_EQ(get(name).get_asset(), before[name]) << name;
    EXPECT_TRUE(on("audio", "getState").is_map());
    EXPECT_EQ(on("videoCall", "getState").get_item("disabledReason"), value("no-device"));
    EXPECT_TRUE(on("inMeetingBubble", "getState").is_map());
    ASSERT_TRUE(until([&] { return get("attendeesCount") != value(0); }));
    // The computer audio is up, so the line can be muted.
    ASSERT_TRUE(until([&] { return on("audio", "getState").get_item("audioCallStarted") == value(true); }));

    struct Command {
        const char* name;
        std::function<void()> act;
        std::string line;
    };
    const Command commands[] = {
        {"mute", [&] { on("audio", "toggleMute"); }, "MUTE"},
        {"like", [&] { Kit::callMethod(meeting.ptr(), "reactWithEmoji", {value("like")}); }, "SET-TELEMOJI"},
        {"policy", [&] { on("screenSharing", "setSSPolicy", {value("all")}); },
         "ATTRIBUTE-SET conference_ss_policy hp"},
        {"dial-out",
         [&] {
             EXPECT_EQ(on("dialout", "dialout", {value(true), value("+1 (555) 010-4477")}), value(true))
                 << on("dialout", "getState").to_json_literal();
         },
         "DIALOUT"},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.name);
        const size_t from = bridge.clientLines().size();
        c.act();
        const Strings sent = sentSince(from, c.line);
        EXPECT_TRUE(hasLine(sent, c.line)) << [&] {
            std::string all;
            for (const auto& l : sent) all += l + "\n";
            return all;
        }();
    }
    {
        const size_t from = bridge.clientLines().size();
        Kit::callMethod(meeting.ptr(), "reactWithEmoji", {value("Like")});
        const Strings sent = sentSince(from, "SET-TELEMOJI");
        ASSERT_TRUE(hasLine(sent, "SET-TELEMOJI"));
        EXPECT_EQ(sent.back().substr(sent.back().rfind(' ') + 1), "0") << "another spelling withdraws the reaction";
    }

    leave();
    EXPECT_EQ(ends, 1);
    // After the end: the old children are gone from the meeting object; the page's old dial-out dials nothing.
    EXPECT_TRUE(get("invite").is_null());
    EXPECT_TRUE(get("dialout").is_null());
    EXPECT_EQ(get("attendeesCount"), value(0));
    EXPECT_EQ(Kit::callMethod(dialout.get_asset(), "dialout", {value(true), value("+15550104477")}), value(false));
    for (const char* name : {"audio", "videoCall", "screenSharing", "inMeetingBubble"})
        EXPECT_TRUE(on(name, "getState").is_undefined()) << name;

    // The next meeting: new invitation and dial-out objects, the same controls.
    placeAndStart(chat, true);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(get("invite").is_asset());
    ASSERT_TRUE(get("dialout").is_asset());
    EXPECT_NE(get("invite").get_asset(), invite.get_asset());
    EXPECT_NE(get("dialout").get_asset(), dialout.get_asset());
    for (const char* name : kept) EXPECT_EQ(get(name).get_asset(), before[name]) << name;
    leave();
    OM::Meeting::attendeeManager = nullptr;
}

}  // namespace
