/*
 * Runs the controller's call and invitation handling against a fake chat service, with loop time
 * moved by hand. The hooks that show a screen, play a tone, ask or join are lambdas that write a
 * line to `asked`, and the fixture's plain fields supply the answers the controller reads. A test
 * sets those fields, raises a call or an invitation through the chat model or the client, advances
 * the loop where time matters and then compares `asked`. Chat pointers come from the client's list
 * and are not used after releaseClient.
 */
#include "TeamchatController/TeamChatController.h"

#include "Account/Records/Credentials.h"
#include "Meeting/Attendee/TeamClient.h"
#include "Meeting/Calls/IChatCall.h"
#include "Meeting/IMeeting.h"
#include "Teamchat/Chats/ChatList.h"
#include "Teamchat/Chats/ChatUtils.h"
#include "Teamchat/TeamChat.h"
#include "async/TaskList.h"
#include "async/Tasks/Tasks.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/APersonalInvite.h"
#include "cvn_libucc_ui/UCC/UI/TCCCallInfo.h"
#include "cvn_platform_mainloop/MainThread.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_uikit/Value.h"
#include "cvn_testing/FakeChatServer.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/ManualTimerQueue.h"
#include "cvn_testing/PumpUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace teamchatcalls_test {

using Controller = Controllers::TeamChatController;
using cvn::mainloop::kSchedulerBeatPeriod;

class CallsTestDispatcher final : public IThreadDispatcher {
public:
    // Posts the call and returns at once, so work handed over by the team client runs later on the
    // main thread, when the loop is pumped or advanced, and not inside the caller.
    void dispatchCall(std::function<void()> call) override { post_to_main_thread(std::move(call)); }
};

// A running chat call that records what it is told.
class CallsTestChatCall final : public Meeting::IChatCall {
public:
    Team::TeamChat* chat() override { return ownChat; }
    void onChatStartCallFail(UCC::UI::ACallInfo*, unsigned, const std::string&, Team::TeamChat*) override {
        told.push_back("fail");
    }
    void onChatCallBusy(UCC::UI::ACallInfo*, Team::TeamChat*) override { told.push_back("busy"); }
    void onChatCallStarted(UCC::UI::ACallInfo*, Team::TeamChat*) override { told.push_back("started"); }
    void onChatCallRestarted(UCC::UI::ACallInfo*, Team::TeamChat*) override { told.push_back("restarted"); }
    void onChatCallUpdated(UCC::UI::ACallInfo*, Team::TeamChat*) override { told.push_back("updated"); }
    void onChatCallFinished(UCC::UI::ACallInfo*, Team::TeamChat*) override { told.push_back("finished"); }
    void onChatCallDeclined(UCC::UI::ACallInfo*, Team::TeamChat*) override { told.push_back("declined"); }

    Team::TeamChat* ownChat = nullptr;
    std::vector<std::string> told;
};

// Hears what the dial-out hears of the client.
class CallsTestDialOutListener final : public Meeting::DialOut::ClientListener {
public:
    void onTeamClientWillRemove(Meeting::DialOut::Client*) override { ++removals; }
    int removals = 0;
};

// The controller connected to a fake chat service with two chats, on a manual-clock main loop; the screen, the
// tone and the meeting controller are the fields below, and what they were asked is in `asked`.
class TeamChatCallsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Utils::SOM::instance().initAll(); }
    void SetUp() override {
        UCC::Client::setAllowPlainLoginForTesting(true);
        // Drives the async tasks from the loop's clock: each beat of loop time lets them go on
        // once, so a test that does not advance the loop sees no delayed step.
        loop.addRepeatingTimer(kSchedulerBeatPeriod, [] {
            if (async::active_tasks() != 0) async::heartbit();
        });
        Team::TeamClientThread::setName("TEAM");
        teamClock = std::make_unique<cvn::testing::ManualTimerQueue>(Team::TeamClientThread::instance()->ioService());
        Controller::Environment env;
        // Read through the lambda when the controller asks, because the port is known only once
        // the fake server runs, further below.
        env.presenceServerUrl = [this] { return serverUrl; };
        env.isLoggedIn = [] { return true; };
        env.inMeeting = [this] { return conferenceInMeeting; };
        env.isInConference = [this] { return inConference; };
        env.conferenceNumber = [] { return std::optional<uint64_t>(); };
        env.chatCall = [this]() -> Meeting::IChatCall* { return runningChatCall; };
        env.meetingInMeeting = [this] { return stateInMeeting; };
        auto& c = env.calls;
        // Writes both flags as words: `show banner window` for both, `show - -` for neither, which
        // is how a withdrawn offer appears in `asked`.
        c.showChatIncomingCall = [this](bool banner, bool window) {
            asked.push_back(std::string("show ") + (banner ? "banner" : "-") + (window ? " window" : " -"));
            return screenAnswers;
        };
        c.applicationActive = [this] { return appActive; };
        c.playRinging = [this] { asked.push_back("ring"); };
        c.stopRinging = [this] { asked.push_back("stop ringing"); };
        c.incomingCallShown = [this] { return incomingCallShown; };
        c.showMainWindow = [this] { asked.push_back("main window"); };
        c.mainWindowShown = [this] { return mainWindowShown; };
        c.meetingState = [this] { return meetingState; };
        c.hasSoftPhoneCall = [this] { return softPhoneCall; };
        c.stopMeeting = [this](int kind, uint32_t flags, const std::string& target) {
            asked.push_back("stop " + std::to_string(kind) + " " + std::to_string(flags) + " " + target);
        };
        // mustUpdate is read when the posted task runs, not when the question is put, so a test
        // must leave it unchanged until the beats after the question are over.
        c.checkUpdates = [this](std::function<void(bool)> done) {
            asked.push_back("check updates");
            // The configuration answers a beat later.
            async::post([this, done] { done(mustUpdate); });
        };
        c.confirmUpdate = [this] { asked.push_back("confirm update"); };
        c.joinChatCall = [this](Team::TeamChat* chat, bool audio, bool video) {
            asked.push_back(callText("join", chat, audio, video));
            return true;
        };
        c.startChatCall = [this](Team::TeamChat* chat, bool audio, bool video) {
            asked.push_back(callText("place", chat, audio, video));
            return true;
        };
        // Keeps the callback instead of answering, so a test can show that nothing runs before the
        // answer and then choose the answer itself.
        c.confirmWithTitle = [this](const std::string& text, const std::string& title,
                                    std::function<void(const std::string&)> answered) {
            asked.push_back("ask " + title + ": " + text);
            pendingAnswer = std::move(answered);
        };
        c.meetingNames = [] { return std::make_pair(std::string("Ann Example"), std::string("ann@example.test")); };
        // The five digits at the end are the request's fields in the order written here: 01010 has
        // skipLobby and welcomePrompt set and the other three clear.
        c.joinWithCredentials = [this](const JoinCredentials& credentials, const Meeting::MeetingStartRequest& r) {
            asked.push_back("join meeting " + credentials.meetingId + " as " + credentials.name + " <" +
                            credentials.email + "> " + flag(r.replaceCurrent) + flag(r.skipLobby) + flag(r.startVideo) +
                            flag(r.welcomePrompt) + flag(r.joinedOwnMeeting));
        };
        controller = std::make_shared<Controller>(std::move(env));
        controller->initialize(&dispatcher);
        Team::TeamClientThread::instance()->wait4Run();

        cvn::testing::FakeChatServer::Options options;
        options.uid = kMe;
        server = std::make_unique<cvn::testing::FakeChatServer>(options);
        serverUrl = "ws://127.0.0.1:" + std::to_string(server->port());
        Controller::ConnectInfo info;
        info.login = "ann";
        info.token = "secret-token";
        info.withCredentials = true;
        controller->connect(info, {});
        // Both conditions are needed: addChat below goes through chatsList, which the second one
        // shows to be there. The wait ends after ten seconds, and the ASSERT then stops the
        // set-up.
        ASSERT_TRUE(cvn::testing::pumpUntil(
            loop, [&] { return controller->isConnected() && controller->chatsList(); }, std::chrono::seconds(10)));
        // The fake service's sign-in answer does not name the user; the client learns it as from a real one.
        controller->teamClient()->setMyUID(kMe);
        own = addChat(2002);
        other = addChat(3003);
        ASSERT_NE(own, nullptr);
        ASSERT_NE(other, nullptr);
        chatCall.ownChat = own;
    }
    void TearDown() override {
        // The order matters: the controller stops first, then the team thread, then the clock that
        // sits on its io service. Only then is the controller cleaned up and freed, with no team
        // thread left to call into it.
        controller->stop();
        Team::TeamClientThread::instance()->stop(true);
        teamClock.reset();
        controller->cleanup();
        controller.reset();
        Team::TeamClientThread::setName("");
        // Tasks still waiting may hold `this`, as the update check's does, so they are dropped
        // before the fixture goes.
        async::force_clear();
        server.reset();
        UCC::Client::setAllowPlainLoginForTesting(false);
    }

    static std::string flag(bool on) { return on ? "1" : "0"; }
    std::string callText(const std::string& what, Team::TeamChat* chat, bool audio, bool video) const {
        return what + " " + (chat == own ? "own" : chat == other ? "other" : "?") + " " + flag(audio) + flag(video);
    }
    // Makes a private chat between this user and the peer and enters it in the controller's list.
    // The info stays in `infos` so that it lives as long as the fixture; a null result means the
    // list gave no TeamChat, so callers check it.
    Team::TeamChat* addChat(uint64_t peer) {
        infos.emplace_back(new UCC::UI::AChatInfo(UCC::UserChatID{UCP::ChatID(kMe, peer), kMe}, 1));
        return dynamic_cast<Team::TeamChat*>(controller->chatsList()->syncChatInfo(infos.back().get()));
    }
    // The chat's call starts as the chat model reports it: its call set, then the start raised.
    UCC::UI::ACallInfo* ring(Team::TeamChat* chat, bool mine = false, uint32_t deviceState = 0,
                             uint32_t syncedState = 0) {
        RefObj::Ptr<UCC::ConfInvite> invite(new UCC::ConfInvite());
        invite->chat = chat->info()->id();
        // A new id for each ring, 501 first, so ringing the same chat twice makes two calls and
        // not an update of one.
        invite->callId = ++lastCallId;
        invite->startValue = 1;
        invite->mine = mine;
        RefObj::Ptr<UCC::UI::TCCCallInfo> call(new UCC::UI::TCCCallInfo(invite.get()));
        call->setUserCallState(deviceState);
        if (syncedState != 0) call->syncMUDValue(chat, syncedState);
        chat->assignCallInfo(call.get());
        chat->onCallStarted(call.get(), nullptr);
        return chat->callInfo();
    }
    // Hands the invitation to the client directly, without the fake server, so a test can look at
    // the outcome as soon as this returns. Sender and body are free, which allows one from this
    // user or one with a broken body.
    void personalInvite(const std::string& uuid, uint64_t from, const std::string& body) {
        UCC::PersonalInviteInfo info;
        info.uuid = uuid;
        info.from = from;
        info.to = kMe;
        info.content = body;
        info.timeout = 60;
        info.status = UCC::UI::APersonalInvite::New;
        controller->teamClient()->onPersonalInvite(info);
    }
    void beats(int n) {
        for (int i = 0; i < n; ++i) loop.advance(kSchedulerBeatPeriod);
    }
    // Rounds up to whole beats: if a beat were 40 ms, asking for 100 would advance three times and
    // move 120. The period's count is taken as milliseconds.
    void advanceMs(uint32_t ms) {
        for (uint32_t done = 0; done < ms; done += uint32_t(kSchedulerBeatPeriod.count()))
            loop.advance(kSchedulerBeatPeriod);
    }

    static constexpr uint64_t kMe = 1001;
    cvn::mainloop::TestMainLoop loop;
    CallsTestDispatcher dispatcher;
    std::unique_ptr<cvn::testing::ManualTimerQueue> teamClock;
    std::unique_ptr<cvn::testing::FakeChatServer> server;
    std::shared_ptr<Controller> controller;
    std::vector<RefObj::Ptr<UCC::UI::AChatInfo>> infos;
    Team::TeamChat* own = nullptr;
    Team::TeamChat* other = nullptr;
    CallsTestChatCall chatCall;
    Meeting::IChatCall* runningChatCall = nullptr;
    uint64_t lastCallId = 500;

    std::string serverUrl;
    std::vector<std::string> asked;
    bool screenAnswers = true;
    bool appActive = true;
    bool inConference = false;
    bool conferenceInMeeting = false;
    bool stateInMeeting = false;
    bool softPhoneCall = false;
    bool incomingCallShown = false;
    bool mainWindowShown = true;
    bool mustUpdate = false;
    int meetingState = 0;
    std::function<void(const std::string&)> pendingAnswer;
};

// Two results are checked apart: whether the call is offered to the user, and whether the running
// call hears of it. The second happens in each row, also where the first does not.
TEST_F(TeamChatCallsTest, OnlyACallNeitherPlacedHereNorJoinedAnywhereIsOfferedYetEachStartReachesTheRunningCall) {
    struct Row {
        const char* what;
        bool mine;
        uint32_t deviceState, syncedState;
        bool offered;
    };
    // Device state 1 still lets the call be offered, while 2 holds it back, whether set on this
    // device or synced from another; `mine` alone holds it back too.
    const Row rows[] = {
        {"placed by another member", false, 0, 0, true},  {"declined here before", false, 1, 0, true},
        {"placed by this user", true, 0, 0, false},       {"joined on this device", false, 2, 0, false},
        {"joined on another device", false, 0, 2, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Clears the offer left by the row before; a pending offer would keep the new call from
        // being offered.
        controller->assignIncomingCall(nullptr);
        asked.clear();
        chatCall.told.clear();
        runningChatCall = &chatCall;
        ring(own, row.mine, row.deviceState, row.syncedState);
        EXPECT_EQ(controller->incomingCallChat(), row.offered ? own : nullptr);
        const std::vector<std::string> offer = {"show banner -", "ring"};
        EXPECT_EQ(asked, row.offered ? offer : std::vector<std::string>());
        EXPECT_EQ(chatCall.told, std::vector<std::string>{"started"});
    }
}

// The user's state picks the surface: idle gives the banner, with the window added when the
// application is behind; busy gives the window alone. The tone follows only when the user is idle
// and the screen took the offer.
TEST_F(TeamChatCallsTest, ABusyUserGetsTheWindowWithoutTheToneAndAnIdleOneTheBannerOrBoth) {
    struct Row {
        const char* what;
        bool inConference;
        int meetingState;
        bool appActive;
        bool screenAnswers;
        std::vector<std::string> asked;
    };
    // The fourth row has inConference false and meetingState 1, so it shows that the meeting's
    // state alone makes the user busy. In the last row the screen answers false, so `show banner
    // -` is not followed by `ring`.
    const Row rows[] = {
        {"idle, application in front", false, 0, true, true, {"show banner -", "ring"}},
        {"idle, application behind", false, 0, false, true, {"show banner window", "ring"}},
        {"in a conference", true, 2, true, true, {"show - window"}},
        {"a meeting starting", false, 1, true, true, {"show - window"}},
        {"a telephone call on the screen", false, 0, true, false, {"show banner -"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        controller->assignIncomingCall(nullptr);
        inConference = row.inConference;
        meetingState = row.meetingState;
        appActive = row.appActive;
        screenAnswers = row.screenAnswers;
        asked.clear();
        ring(own);
        EXPECT_EQ(asked, row.asked);
    }
}

// The time is counted from the latest start: the first ring is at 0 s and the second at 20 s, so
// the offer is still there at 49 s, when 29 s have passed since the second, and gone at 50.5 s.
TEST_F(TeamChatCallsTest, AnUnansweredOfferGoesThirtySecondsAfterTheLatestStart) {
    ring(own);
    advanceMs(20000);
    // A second call is not offered, but counts the time again.
    asked.clear();
    ring(other);
    EXPECT_EQ(controller->incomingCallChat(), own);
    EXPECT_TRUE(asked.empty());
    advanceMs(29000);
    EXPECT_EQ(controller->incomingCallChat(), own);
    EXPECT_TRUE(asked.empty());
    advanceMs(1500);
    EXPECT_EQ(controller->incomingCallChat(), nullptr);
    EXPECT_EQ(asked, (std::vector<std::string>{"show - -", "stop ringing"}));
}

// Each row starts from a fresh offer for `own`, unless `offered` is false, does one thing and
// checks both the pending chat and what was asked. A withdrawal is the pair `show - -` and then
// `stop ringing`.
TEST_F(TeamChatCallsTest, TheOfferEndsWithAnyFinishedCallAJoinElsewhereADeclineOrTheClientsRelease) {
    Team::TeamChat* quiet = addChat(4004);
    ASSERT_NE(quiet, nullptr);
    struct Row {
        const char* what;
        std::function<void()> act;
        bool withdrawn;
        bool offered = true;
    };
    // The first row finishes the call of `other` while `own` is the one offered, and the offer
    // still goes: the finish is not matched against the offered chat. A decline likewise needs
    // just a known chat; the unknown id made from 9999 changes nothing.
    const Row rows[] = {
        {"another chat's call finishes", [&] { other->onCallFinished(other->callInfo()); }, true},
        {"the offered call is joined on another device",
         [&] {
             own->callInfo()->syncMUDValue(own, 2);
             own->onCallUpdated(own->callInfo());
         },
         true},
        {"an update without a join elsewhere", [&] { own->onCallUpdated(own->callInfo()); }, false},
        {"declined", [&] { controller->declineCall(own->info()->id().cid); }, true},
        {"an unknown chat declined", [&] { controller->declineCall(UCP::ChatID(kMe, 9999)); }, false},
        {"a chat without a call declined", [&] { controller->declineCall(quiet->info()->id().cid); }, true},
        // With nothing offered the tone and the screen may be a phone call's: they are left alone.
        {"a call finishes with nothing offered",
         [&] {
             ring(other, true);
             other->onCallFinished(other->callInfo());
         },
         false, false},
        {"a call declined after its offer went", [&] { controller->declineCall(own->info()->id().cid); }, false, false},
    };
    // Gives `other` a call to finish in the first row; marked as this user's own, it is not
    // offered and does not take the place of the offer for `own`.
    ring(other, true);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        controller->assignIncomingCall(nullptr);
        if (row.offered) {
            ring(own);
            ASSERT_EQ(controller->incomingCallChat(), own);
        }
        asked.clear();
        row.act();
        EXPECT_EQ(controller->incomingCallChat(), row.offered && !row.withdrawn ? own : nullptr);
        const std::vector<std::string> withdrawal = {"show - -", "stop ringing"};
        EXPECT_EQ(asked, row.withdrawn ? withdrawal : std::vector<std::string>());
    }
    controller->assignIncomingCall(nullptr);
    ring(own);
    controller->releaseClient();
    EXPECT_EQ(controller->incomingCallChat(), nullptr);
    asked.clear();
    // Releasing the client must also end the thirty-second limit: 31 s later nothing is asked,
    // where a leftover timer could have written a withdrawal.
    advanceMs(31000);
    EXPECT_TRUE(asked.empty()) << "the withdrawal went with the client";
}

// Both paths wait for the main window first. Then a running conference or softphone call is
// stopped with the chat's id as the target; otherwise the update check decides between the call
// and the request to update.
TEST_F(TeamChatCallsTest, AcceptingOrPlacingWaitsForTheWindowLeavesARunningMeetingOrChecksForUpdatesFirst) {
    const UCP::ChatID id = own->info()->id().cid;
    const std::string idText = Team::ChatUtils::CID_2_STR(id);
    struct Row {
        const char* what;
        bool accept;
        bool inMeeting, softPhone, mustUpdate;
        bool audio, video;
        std::vector<std::string> asked;
        bool offerStays;
    };
    // An accepted call loses its offer only just before the join. When an update is demanded the
    // tone stops but the banner and the offer stay; placing a call does not touch the offer at
    // all.
    const Row rows[] = {
        {"accept",
         true,
         false,
         false,
         false,
         true,
         false,
         {"main window", "check updates", "show - -", "stop ringing", "join own 10"},
         false},
        {"place with video",
         false,
         false,
         false,
         false,
         true,
         true,
         {"main window", "check updates", "place own 11"},
         true},
        {"accept during a conference",
         true,
         true,
         false,
         false,
         true,
         true,
         {"main window", "stop 6 193 " + idText},
         true},
        {"place during a softphone call",
         false,
         false,
         true,
         false,
         false,
         false,
         {"main window", "stop 7 1 " + idText},
         true},
        {"accept when an update is demanded",
         true,
         false,
         false,
         true,
         true,
         false,
         {"main window", "check updates", "show banner -", "stop ringing", "confirm update"},
         true},
        {"place when an update is demanded",
         false,
         false,
         false,
         true,
         true,
         false,
         {"main window", "check updates", "confirm update"},
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        controller->assignIncomingCall(nullptr);
        ring(own);
        conferenceInMeeting = row.inMeeting;
        softPhoneCall = row.softPhone;
        mustUpdate = row.mustUpdate;
        mainWindowShown = false;
        asked.clear();
        if (row.accept) {
            controller->acceptCall(id, row.audio, row.video);
        } else {
            controller->startCall(id, row.audio, row.video);
        }
        beats(3);
        EXPECT_EQ(asked, std::vector<std::string>{"main window"}) << "nothing until the window shows";
        mainWindowShown = true;
        // Several beats are needed, as the update check's answer is a posted task of its own and
        // the call follows after it.
        beats(4);
        EXPECT_EQ(asked, row.asked);
        EXPECT_EQ(controller->incomingCallChat(), row.offerStays ? own : nullptr);
    }
}

TEST_F(TeamChatCallsTest, ACallWhoseChatWentBeforeItsStepIsNeitherJoinedNorPlaced) {
    // The id is copied first, because `own` must not be used once the client is released.
    const UCP::ChatID id = own->info()->id().cid;
    controller->acceptCall(id, true, false);
    controller->releaseClient();
    asked.clear();
    beats(6);
    for (const auto& step : asked) {
        EXPECT_EQ(step.rfind("join", 0), std::string::npos) << step;
    }
}

// confirmedCall returns true and runs the action at once when nothing is going on. Otherwise it
// returns false, puts the question and runs the action only if the answer is exactly `yes`; `Yes`
// does not count.
TEST_F(TeamChatCallsTest, LeavingARunningCallOrMeetingIsAskedFirstAndOnlyAnExactYesGoesAhead) {
    struct Row {
        const char* what;
        bool softPhone, inMeeting;
        const char* answer;  // none: not asked
        std::string question;
        bool ran;
    };
    // The second row has both a softphone call and a meeting, and the call's question is the one
    // put, so the softphone call takes precedence. An empty question means the text is not
    // compared.
    const Row rows[] = {
        {"nothing running", false, false, nullptr, "", true},
        {"a softphone call", true, true, "yes",
         "ask Leave Call: You are already participating in the call. Do you want to leave it and hop to the new "
         "meeting ?",
         true},
        {"a meeting", false, true, "yes",
         "ask Leave Meeting: You are already participating in the meeting. Do you want to leave it and hop to the "
         "new meeting ?",
         true},
        {"a meeting, answered Yes", false, true, "Yes", "", false},
        {"a meeting, answered no", false, true, "no", "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        softPhoneCall = row.softPhone;
        stateInMeeting = row.inMeeting;
        asked.clear();
        pendingAnswer = nullptr;
        int runs = 0;
        const bool now = controller->confirmedCall([&] { ++runs; });
        EXPECT_EQ(now, row.answer == nullptr);
        if (row.answer) {
            ASSERT_TRUE(pendingAnswer);
            if (!row.question.empty()) {
                EXPECT_EQ(asked, std::vector<std::string>{row.question});
            }
            EXPECT_EQ(runs, 0);
            pendingAnswer(row.answer);
        }
        EXPECT_EQ(runs, row.ran ? 1 : 0);
    }
}

// The fields are read in the order id, from, meeting_url, and reading stops at the first value of
// the wrong kind: with from set to -1 the id `i-1` is kept and meeting_url stays empty, though its
// value was good.
TEST_F(TeamChatCallsTest, InvitationBodiesReadTheirTextsAndNumbersAndStopAtAnyOtherValue) {
    struct Row {
        const char* body;
        std::string id, from, meetingUrl;
        const char* logged;  // FLT line text; none when nothing is logged
    };
    // A whole number that is not negative is taken as text, up to 18446744073709551615, the
    // largest unsigned 64-bit value; null is passed over and reading goes on. An empty body is a
    // parse error, `{}` is not.
    const Row rows[] = {
        {R"({"id":"i-1","from":"u-2","meeting_url":"123456789"})", "i-1", "u-2", "123456789", nullptr},
        {R"({"meeting_url":18446744073709551615})", "", "", "18446744073709551615", nullptr},
        {R"({"id":null,"meeting_url":"m"})", "", "", "m", nullptr},
        {R"({})", "", "", "", nullptr},
        {R"({"id":"i-1","from":-1,"meeting_url":"m"})", "i-1", "", "",
         "JSON converting error: \"from\" is not a string"},
        {R"({"id":true,"from":"u-2","meeting_url":"m"})", "", "", "", "\"id\" is not a string"},
        {R"({"meeting_url":1.5})", "", "", "", "\"meeting_url\" is not a string"},
        {R"({"id":"i-1","from":["u-2"],"meeting_url":"m"})", "i-1", "", "", "\"from\" is not a string"},
        {R"({"meeting_url":{"m":1}})", "", "", "", "\"meeting_url\" is not a string"},
        {"not json", "", "", "", "JSON parse error: "},
        {"", "", "", "", "JSON parse error: "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.body);
        cvn::testing::LogCapture log;
        const auto invite = Controller::readPersonalInvite(row.body);
        EXPECT_EQ(invite.id, row.id);
        EXPECT_EQ(invite.from, row.from);
        EXPECT_EQ(invite.meeting_url, row.meetingUrl);
        if (row.logged) {
            EXPECT_TRUE(log.contains(Log::FLT, row.logged));
        }
    }
}

// Three outcomes are told apart: offered; declined at once without screen or tone, which takes it
// off the client's list; and, for one from this user, neither, so it stays in the list unanswered.
TEST_F(TeamChatCallsTest, AnInvitationIsOfferedOnlyWhenNothingElseRingsItCameFromSomeoneElseAndNamesAMeeting) {
    struct Row {
        const char* what;
        bool pending, callShown;
        uint64_t from;
        std::string body;
        bool offered, answered;
    };
    const Row rows[] = {
        {"a meeting", false, false, 2002, R"({"meeting_url":"123456789"})", true, false},
        {"another one pending", true, false, 2002, R"({"meeting_url":"123456789"})", false, true},
        {"a call on the screen", false, true, 2002, R"({"meeting_url":"123456789"})", false, true},
        {"from this user", false, false, kMe, R"({"meeting_url":"123456789"})", false, false},
        {"no meeting", false, false, 2002, "{}", false, true},
        {"not JSON", false, false, 2002, "meeting", false, true},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        controller->declinePersonalInvite();
        // The first invitation takes the pending place and rings, so `asked` is cleared after it
        // and the row's own invitation meets an occupied place.
        if (row.pending) personalInvite("first-" + std::to_string(n), 3003, R"({"meeting_url":"1"})");
        incomingCallShown = row.callShown;
        asked.clear();
        const std::string uuid = "inv-" + std::to_string(n++);
        personalInvite(uuid, row.from, row.body);
        auto* held = controller->teamClient()->findPersonalInvite(uuid);
        EXPECT_EQ(held == nullptr, row.answered) << "a declined invitation leaves the client's list";
        if (row.offered) {
            EXPECT_EQ(controller->personalInvite().id, uuid);
            EXPECT_EQ(controller->personalInvite().from, Team::ChatUtils::UID_2_STR(row.from));
            EXPECT_EQ(controller->personalInvite().meetingUrl, "123456789");
            EXPECT_EQ(asked, (std::vector<std::string>{"show banner -", "ring"}));
        } else {
            EXPECT_NE(controller->personalInvite().id, uuid);
            EXPECT_TRUE(asked.empty());
        }
    }
    incomingCallShown = false;
}

// Accepting answers the invitation and ends the offer at once, while joining waits for the window.
// In a conference the last step is a stop with the meeting's number as target; a softphone call
// alone does not prevent the join.
TEST_F(TeamChatCallsTest, AcceptingAnInvitationAnswersItThenJoinsOrLeavesTheConferenceFirst) {
    struct Row {
        const char* what;
        bool inMeeting, softPhone;
        bool audio, video;
        std::string last;
    };
    // The start request's flags in order: replace the current meeting, audio, video, welcome prompt, own meeting.
    const Row rows[] = {
        {"idle", false, false, true, false, "join meeting 123456789 as Ann Example <ann@example.test> 01010"},
        {"in a conference", true, false, true, true, "stop 3 193 123456789"},
        {"in a softphone call's meeting", false, true, false, true,
         "join meeting 123456789 as Ann Example <ann@example.test> 00110"},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string uuid = "acc-" + std::to_string(n++);
        personalInvite(uuid, 2002, R"({"meeting_url":"123456789"})");
        ASSERT_EQ(controller->personalInvite().id, uuid);
        conferenceInMeeting = row.inMeeting;
        softPhoneCall = row.softPhone;
        mainWindowShown = false;
        asked.clear();
        controller->acceptPersonalInvite(row.audio, row.video);
        EXPECT_EQ(controller->teamClient()->findPersonalInvite(uuid), nullptr) << "answered at once";
        EXPECT_TRUE(controller->personalInvite().id.empty());
        EXPECT_EQ(asked, (std::vector<std::string>{"main window", "show - -", "stop ringing"}));
        beats(3);
        EXPECT_EQ(asked.size(), 3u) << "nothing until the window shows";
        mainWindowShown = true;
        beats(3);
        ASSERT_EQ(asked.size(), 4u);
        EXPECT_EQ(asked.back(), row.last);
    }
}

// The pending place is emptied in three ways here: by a removal that names the pending uuid, by a
// decline and by the client's release. The first two are also checked to clear the screen and stop
// the tone.
TEST_F(TeamChatCallsTest, AnInvitationEndsWithItsDeclineOrItsOwnRemovalAndNoOther) {
    // Nothing pending: both answers do nothing.
    controller->acceptPersonalInvite(true, false);
    controller->declinePersonalInvite();
    beats(3);
    EXPECT_TRUE(asked.empty());

    personalInvite("mine", 2002, R"({"meeting_url":"42"})");
    personalInvite("other", 3003, R"({"meeting_url":"43"})");
    ASSERT_EQ(controller->personalInvite().id, "mine");
    // "other" was declined at once; the peer's later answer to it changes nothing here.
    asked.clear();
    UCC::PersonalInviteInfo removal;
    removal.uuid = "mine";
    // A removal comes in through the same onPersonalInvite as a new invitation; the status, with
    // the uuid, makes it end the pending one.
    removal.status = UCC::UI::APersonalInvite::Cancelled;
    removal.from = 2002;
    removal.to = kMe;
    controller->teamClient()->onPersonalInvite(removal);
    EXPECT_TRUE(controller->personalInvite().id.empty());
    EXPECT_EQ(asked, (std::vector<std::string>{"show - -", "stop ringing"}));

    personalInvite("again", 2002, R"({"meeting_url":"44"})");
    ASSERT_EQ(controller->personalInvite().id, "again");
    asked.clear();
    controller->declinePersonalInvite();
    EXPECT_EQ(controller->teamClient()->findPersonalInvite("again"), nullptr);
    EXPECT_TRUE(controller->personalInvite().id.empty());
    EXPECT_EQ(asked, (std::vector<std::string>{"show - -", "stop ringing"}));

    // Releasing the client ends a pending one.
    personalInvite("last", 2002, R"({"meeting_url":"45"})");
    controller->releaseClient();
    EXPECT_TRUE(controller->personalInvite().id.empty());
}

// The dial-out works through the controller's client, so its listener must hear of the release
// once and the controller must give out no client afterwards. The `dialOut` pointer is not used
// after the release.
TEST_F(TeamChatCallsTest, TheDialOutSeesTheClientsUsersAndHearsTheClientGo) {
    Meeting::DialOut::Client* dialOut = controller->dialOutClient();
    ASSERT_NE(dialOut, nullptr);
    controller->chatsList()->startPrivateChat(2002);
    CallsTestDialOutListener listener;
    dialOut->addListener(&listener);
    EXPECT_EQ(dialOut->usersList().findByUID(999999), nullptr);
    controller->releaseClient();
    EXPECT_EQ(listener.removals, 1);
    EXPECT_EQ(controller->dialOutClient(), nullptr);
}

}  // namespace teamchatcalls_test
