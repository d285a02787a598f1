#include "Phone/Call/PhoneCall.h"
#include "Phone/Client/PhoneClient.h"
#include "Phone/PhoneController.h"
#include "UI/IUINotifications.h"
#include "async/TaskList.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/FakeSoftphoneService.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAccount.h"
#include "cvn_testing/app/ServiceTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace phone_calls_test {

using Svc = cvn::testing::FakeSoftphoneService;

// What the pages and the screen would see, in order.
class RecordingUI final : public Phone::IUINotifications {
public:
    void notifyResourcesChange() override {}
    void notifyResourceItemChange(const std::string&) override {}
    void notifyCountersChange() override {}
    void notifyPhoneStateChange() override { ++stateChanges; }
    void notifyIncomingCallChange() override {}
    void notifyCallStarted() override { events.push_back("started"); }
    void notifyCallStartError(const std::string& reason) override { events.push_back("error:" + reason); }
    void notifyDialerChange(const std::string&) override {}
    int stateChanges = 0;
    std::vector<std::string> events;
};

// One client of the service: its account, preferences, controller and what its calls asked for.
struct Handset {
    Handset(cvn::testing::FakeSoftphoneService& service, std::string number) : number(std::move(number)) {
        Phone::PhoneServices services;
        services.account = [this] { return std::static_pointer_cast<Controllers::IAccount>(account); };
        services.prefs = [this]() -> Application::Preferences& { return prefs; };
        services.defaultServerURL.clear();
        services.meetingState = [this] { return meetingState; };
        services.showScreen = [this](int screen) { screens.push_back(screen); };
        services.checkUpdates = [this](std::function<void(bool)> done) { done(mustUpdate); };
        services.confirmUpdate = [this](const std::vector<std::string>& args) { updateArguments.push_back(args); };
        services.showPhoneIncomingCall = [this](bool inApp, bool window) {
            presentations.push_back(std::string(inApp ? "app" : "-") + (window ? "+window" : ""));
        };
        services.calls.play = [this](Phone::Sound sound, bool loop) {
            sounds.push_back(std::to_string(sound) + (loop ? "loop" : ""));
        };
        services.calls.stopPlay = [this] { sounds.push_back("stop"); };
        services.calls.startCallMeeting = [this](std::shared_ptr<Phone::Call> call) {
            meetingCalls.push_back(call);
            return true;
        };
        services.calls.stopCallMeeting = [this](uint64_t id) { stoppedMeetings.push_back(id); };
        services.calls.now = [this] { return now; };
        services.calls.joinPeerMeeting = [this](const std::string& phone, const std::string& code) {
            peerMeetings.push_back(phone + " " + code);
        };
        services.calls.inConference = [this] { return inConference; };
        services.calls.meetingSwitching = [this] { return switching; };
        services.calls.myMeeting = [this] { return myMeeting; };
        services.calls.watchAttendees = [this](std::function<void(bool)> joined) -> std::shared_ptr<void> {
            attendeeJoined = std::move(joined);
            auto held = std::make_shared<int>(0);
            attendeeWatch = held;
            return held;
        };
        services.calls.hostMyMeeting = [this] { ++hosted; };
        services.isApplicationActive = [this] { return active; };
        services.afterServiceLoss = [this](std::function<void()> giveUp) -> std::shared_ptr<void> {
            serviceLossGiveUp = std::move(giveUp);
            auto held = std::make_shared<int>(0);
            serviceLossWait = held;
            return held;
        };
        phone = std::make_shared<Phone::PhoneController>(std::move(services));
        prefs.phone.url = service.url();
        prefs.phone.accept_incoming_calls = "on";
        phone->start(&ui);
        account->loggedIn = true;
        account->logInChanged(true);
        account->personalNumber.number = this->number;
        account->personalNumber.guid = "guid-" + this->number;
        account->personalNumber.hasNumber = true;
        account->personalNumberChanged();
    }
    bool ready() {
        const auto client = phone->getPhoneClient();
        return client && client->state() == SPC::Ready && phone->isPhoneReady();
    }
    bool soundsEnd(const std::vector<std::string>& tail) const {
        return sounds.size() >= tail.size() && std::equal(tail.begin(), tail.end(), sounds.end() - tail.size());
    }

    std::string number;
    cvn::testing::CallLog log;
    std::shared_ptr<cvn::testing::FakeAccount> account = std::make_shared<cvn::testing::FakeAccount>(log);
    Application::Preferences prefs;
    RecordingUI ui;
    std::shared_ptr<Phone::PhoneController> phone;
    int meetingState = 0;
    bool inConference = false;
    bool switching = false;
    bool active = true;
    bool mustUpdate = false;
    std::chrono::system_clock::time_point now = std::chrono::system_clock::time_point() + std::chrono::hours(1000);
    std::vector<int> screens;
    std::vector<std::vector<std::string>> updateArguments;
    std::vector<std::string> presentations;
    std::vector<std::string> sounds;
    std::vector<std::shared_ptr<Phone::Call>> meetingCalls;
    std::vector<uint64_t> stoppedMeetings;
    std::vector<std::string> peerMeetings;
    std::optional<Phone::MyMeetingAddress> myMeeting = Phone::MyMeetingAddress{"15557000000", "9131"};
    int hosted = 0;
    // What the last call watching its meeting's attendees is told, and whether it still watches.
    std::function<void(bool)> attendeeJoined;
    std::weak_ptr<int> attendeeWatch;
    // What the phone waits on while its service is away, and whether it still waits.
    std::function<void()> serviceLossGiveUp;
    std::weak_ptr<int> serviceLossWait;
};

class PhoneCallsTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (auto* h : {&a, &b})
            if (*h) (*h)->phone->stop();
        loop.runPending();
        async::force_clear();
    }
    bool settle(const std::function<bool()>& condition) {
        return cvn::testing::pumpUntil(loop, [&] {
            async::heartbit();
            return condition();
        });
    }
    // Two registered handsets.
    void connectBoth() {
        a = std::make_unique<Handset>(service, "15551000001");
        b = std::make_unique<Handset>(service, "15551000002");
        ASSERT_TRUE(settle([&] { return a->ready() && b->ready(); }));
    }
    // A dials B; both see the call ringing.
    void dialB() {
        a->phone->startCall("+1 (555) 100-0002");
        ASSERT_TRUE(settle([&] { return b->phone->getIncomingCall() && a->phone->getState().currentCall; }));
    }
    // An outgoing call of A that the service answers with the test's own call lines.
    void scriptedOutgoingCall() {
        service.setCommandHook([](const Svc::Command& c) { return c.name == "start-call"; });
        const size_t before = service.received("start-call").size();
        a->phone->startCall("15553000003");
        ASSERT_TRUE(settle([&] { return service.received("start-call").size() == before + 1; }));
        service.send(callLine("new"), service.sessionOf(a->number));
        ASSERT_TRUE(settle([&] { return a->meetingCalls.size() == 1; }));
    }
    std::string callLine(const std::string& status, const std::string& reason = std::string()) const {
        std::vector<std::pair<std::string, std::string>> attrs{{"id", std::to_string(kScriptedId)},
                                                               {"status", status},
                                                               {"dir", "out"},
                                                               {"local", a->number},
                                                               {"remote", "15553000003"}};
        if (!reason.empty()) attrs.emplace_back("reason", reason);
        return Svc::element("call", attrs);
    }

    static constexpr uint64_t kScriptedId = 77;
    cvn::testing::LogCapture capture;
    cvn::mainloop::TestMainLoop loop;
    cvn::testing::FakeSoftphoneService service;
    std::unique_ptr<Handset> a;
    std::unique_ptr<Handset> b;
};

TEST_F(PhoneCallsTest, ACallBetweenTwoPhonesRingsIsAnsweredTalksAndEndsWithTheDialog) {
    connectBoth();
    dialB();
    const auto start = service.received("start-call");
    ASSERT_EQ(start.size(), 1u);
    // The "+" goes out with the digits; the call is carried by a conference.
    EXPECT_EQ(Svc::attribute(start[0], "to"), "+15551000002");
    EXPECT_EQ(Svc::attribute(start[0], "destination").rfind("cconf", 0), 0u) << start[0];

    // The caller: connection tone, its meeting joins on "new", ring-back once it rings.
    EXPECT_EQ(a->sounds, (std::vector<std::string>{"3loop", "2loop"}));
    ASSERT_EQ(a->meetingCalls.size(), 1u);
    EXPECT_FALSE(a->phone->getState().outgoingCall);
    EXPECT_FALSE(a->phone->getState().progress);
    // The callee rings in the application's window, its meeting waits for the answer.
    EXPECT_EQ(b->sounds, (std::vector<std::string>{"1loop"}));
    EXPECT_EQ(b->presentations, (std::vector<std::string>{"app"}));
    EXPECT_TRUE(b->meetingCalls.empty());
    EXPECT_EQ(b->phone->getIncomingCall()->getOptions().acceptType, Phone::ACCEPT_ANSWER);
    EXPECT_EQ(b->phone->getPeerNumber(), a->phone->getState().number);

    b->phone->acceptIncomingCall(Phone::ACCEPT_ANSWER);
    // Both ends hear of the answer before their meeting sessions fill.
    ASSERT_TRUE(settle([&] {
        return b->phone->getState().currentCall &&
               a->phone->getCurrentCall()->status() == Phone::PhoneCall::Established;
    }));
    EXPECT_FALSE(b->phone->getIncomingCall());
    EXPECT_FALSE(b->phone->getState().progress);
    // The answer's own change report may come after the service's "established", and each shows the phone screen.
    EXPECT_FALSE(b->screens.empty());
    EXPECT_TRUE(std::all_of(b->screens.begin(), b->screens.end(), [](int s) { return s == 3; })) << b->screens.size();
    EXPECT_EQ(b->presentations.back(), "-");
    ASSERT_EQ(b->meetingCalls.size(), 1u);
    EXPECT_EQ(b->meetingCalls[0]->getMeetingCredentials().first, "sbc.test:5061");
    EXPECT_EQ(b->sounds.back(), "3loop");
    const auto accepts = service.received("accept-call");
    ASSERT_EQ(accepts.size(), 1u);

    // Talking begins with the second attendee that has audio; the timer counts from there.
    for (auto* h : {a.get(), b.get()}) {
        auto call = h->phone->getCurrentCall();
        ASSERT_TRUE(call);
        call->onAttendeeJoined(true);
        call->onAttendeeJoined(false);
        EXPECT_FALSE(call->isStarted());
        call->onAttendeeJoined(true);
        EXPECT_TRUE(call->isStarted());
        EXPECT_EQ(h->sounds.back(), "4");
        EXPECT_EQ(h->ui.events, (std::vector<std::string>{"started"}));
        h->now += std::chrono::seconds(3725);
        EXPECT_EQ(call->getDurationFormatted(), "01:02:05");
        // A later report of the established call keeps the duration counting from where it did.
        call->onSPC_CallChanged();
        EXPECT_EQ(call->getDurationFormatted(), "01:02:05") << h->number;
    }

    const uint64_t id = a->phone->getCurrentCall()->id();
    EXPECT_TRUE(a->phone->dropCall());
    ASSERT_TRUE(settle([&] { return !a->phone->getState().currentCall && !b->phone->getState().currentCall; }));
    EXPECT_EQ(service.received("drop-call").size(), 1u);
    EXPECT_FALSE(a->phone->dropCall());
    for (auto* h : {a.get(), b.get()}) {
        EXPECT_EQ(h->sounds.back(), "5") << h->number;
        EXPECT_EQ(h->stoppedMeetings, (std::vector<uint64_t>{id})) << h->number;
        // Both had talked: the dialog shows the call.
        EXPECT_TRUE(h->phone->getState().postCallDialogEnabled) << h->number;
        ASSERT_TRUE(h->phone->lastCall());
        EXPECT_EQ(h->phone->lastCall()->duration, "01:02:05");
    }
    EXPECT_EQ(a->phone->lastCall()->number, "+15551000002");
    // A new call hides the dialog again.
    a->phone->setPostCallPopupState(false);
    EXPECT_FALSE(a->phone->lastCall());
}

TEST_F(PhoneCallsTest, BusyPhonesDropNewCallsOnTheServiceAndAcceptRunsOnce) {
    connectBoth();
    dialB();
    // A second call while one rings at B is dropped at once.
    auto c = std::make_unique<Handset>(service, "15551000003");
    ASSERT_TRUE(settle([&] { return c->ready(); }));
    c->phone->startCall("15551000002");
    ASSERT_TRUE(settle([&] { return service.received("drop-call").size() == 1 && c->soundsEnd({"stop", "5"}); }));
    EXPECT_FALSE(c->phone->getState().currentCall);
    EXPECT_TRUE(capture.contains(Log::EVT, "[phone] drop new incoming call while the other one is in-progress"));
    ASSERT_TRUE(b->phone->getIncomingCall());

    b->meetingState = 1;  // a meeting is joining: the answer waits
    b->phone->acceptIncomingCall(Phone::ACCEPT_ANSWER);
    EXPECT_FALSE(b->phone->getState().progress);
    EXPECT_TRUE(service.received("accept-call").empty());
    b->meetingState = 0;
    b->phone->acceptIncomingCall(Phone::ACCEPT_ANSWER);
    b->phone->acceptIncomingCall(Phone::ACCEPT_ANSWER);
    EXPECT_TRUE(capture.contains(Log::WRN, "[phone] incoming call already accepted"));
    ASSERT_TRUE(settle([&] { return b->phone->getState().currentCall; }));
    EXPECT_EQ(service.received("accept-call").size(), 1u);
    c->phone->stop();
}

TEST_F(PhoneCallsTest, ARequiredUpdateStopsTheAnswerAndHandsOverToTheUpdate) {
    connectBoth();
    dialB();
    b->mustUpdate = true;
    b->phone->acceptIncomingCall(Phone::ACCEPT_ANSWER);
    EXPECT_EQ(b->updateArguments, (std::vector<std::vector<std::string>>{{}}));
    EXPECT_EQ(b->sounds.back(), "stop");
    EXPECT_EQ(b->presentations.back(), "app");
    EXPECT_FALSE(b->phone->getState().progress);
    loop.runPending();
    EXPECT_TRUE(service.received("accept-call").empty());
    ASSERT_TRUE(b->phone->getIncomingCall()) << "the call still rings";
}

// The far end moves a talking call into its meeting by the call's destination.
TEST_F(PhoneCallsTest, AnEstablishedCallFollowsTheFarEndIntoItsMeeting) {
    struct Case {
        const char* destination;
        std::vector<std::string> joins;
        bool completes;
    };
    const std::vector<Case> cases{{"meeting:555_9131", {"555 9131"}, true}, {"meeting:555", {}, false}};
    connectBoth();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination);
        a->peerMeetings.clear();
        scriptedOutgoingCall();
        service.send(callLine("ringing"), service.sessionOf(a->number));
        service.send(callLine("established"), service.sessionOf(a->number));
        ASSERT_TRUE(settle([&] {
            return a->phone->getCurrentCall() && a->phone->getCurrentCall()->status() == Phone::PhoneCall::Established;
        }));
        service.send(Svc::element("call", {{"id", std::to_string(kScriptedId)},
                                           {"status", "established"},
                                           {"dir", "out"},
                                           {"local", a->number},
                                           {"remote", "15553000003"},
                                           {"destination", c.destination}}),
                     service.sessionOf(a->number));
        ASSERT_TRUE(settle([&] {
            return c.completes ? !a->phone->getState().currentCall
                               : capture.contains(Log::WRN, "[phone] Wrong destination value: 555");
        }));
        EXPECT_EQ(a->peerMeetings, c.joins);
        // The access code stays out of the phone's log lines.
        for (const auto& line : capture.lines()) {
            if (line.text.rfind("[phone]", 0) == 0) {
                EXPECT_EQ(line.text.find("9131"), std::string::npos) << line.text;
            }
        }
        if (a->phone->getCurrentCall()) a->phone->dropCall();
        service.send(callLine("finished", "dropped"), service.sessionOf(a->number));
        ASSERT_TRUE(settle([&] { return !a->phone->getState().currentCall; }));
        a->meetingCalls.clear();
        a->phone->setPostCallPopupState(false);
        service.setCommandHook(nullptr);
    }
}

TEST_F(PhoneCallsTest, StartingACallWhileOneRingsDeclinesIt) {
    connectBoth();
    dialB();
    b->phone->startCall("15551000001");
    ASSERT_TRUE(settle([&] { return !a->phone->getState().currentCall && !b->phone->getIncomingCall(); }));
    EXPECT_EQ(service.received("drop-call").size(), 1u);
    // The callee declined a ringing call: no start error at the caller.
    EXPECT_TRUE(a->ui.events.empty());
    // B's own call went out after the decline and rings at A.
    EXPECT_TRUE(settle([&] { return service.received("start-call").size() == 2 && a->phone->getIncomingCall(); }));
}

TEST_F(PhoneCallsTest, InvalidNumbersAndRequiredUpdatesPlaceNoCall) {
    connectBoth();
    a->phone->startCall("12");
    EXPECT_EQ(a->sounds, (std::vector<std::string>{"6"}));
    EXPECT_EQ(a->ui.events, (std::vector<std::string>{"error:invalid_number"}));
    EXPECT_FALSE(a->phone->getState().progress);

    a->mustUpdate = true;
    a->phone->startCall("+1 555 100-0002");
    ASSERT_EQ(a->updateArguments.size(), 1u);
    EXPECT_EQ(a->updateArguments[0], (std::vector<std::string>{"-spc_call_to ", "15551000002"}));
    EXPECT_FALSE(a->phone->getState().progress);
    // Nothing reached the service.
    loop.runPending();
    EXPECT_TRUE(service.received("start-call").empty());
}

// How an outgoing call that never talked ends: the start error, its tones.
TEST_F(PhoneCallsTest, AnOutgoingCallEndingBeforeTalkReportsStartErrorsByReasonAndStatus) {
    struct Case {
        const char* reachedStatus;
        const char* reason;
        bool hangUp;
        std::vector<std::string> events;
        std::vector<std::string> tail;
    };
    const std::vector<Case> cases{
        {"new", "busy", false, {"error:busy"}, {"stop", "6"}},
        {"ringing", "fraud-detected", false, {"error:fraud-detected"}, {"stop", "6", "5"}},
        {"ringing", "fraud-detected ", false, {}, {"stop", "5"}},
        {"ringing", "fraud-detected", true, {}, {"stop", "5"}},
        {"ringing", "subscription-upgrade-required", false, {"error:subscription-upgrade-required"}, {"6", "5"}},
    };
    connectBoth();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.reachedStatus) + " " + c.reason);
        a->ui.events.clear();
        scriptedOutgoingCall();
        if (std::string(c.reachedStatus) != "new") {
            service.send(callLine(c.reachedStatus), service.sessionOf(a->number));
            ASSERT_TRUE(settle([&] { return a->phone->getState().currentCall; }));
        } else {
            // Still being placed: a second start is refused.
            EXPECT_TRUE(a->phone->getState().outgoingCall);
            EXPECT_FALSE(a->phone->canStartCall(false));
        }
        if (c.hangUp) {
            EXPECT_TRUE(a->phone->dropCall());
        }
        service.send(callLine("finished", c.reason), service.sessionOf(a->number));
        ASSERT_TRUE(settle([&] { return !a->phone->getState().currentCall && !a->phone->getState().outgoingCall; }));
        EXPECT_FALSE(a->phone->getState().progress);
        EXPECT_EQ(a->ui.events, c.events);
        EXPECT_TRUE(a->soundsEnd(c.tail)) << ::testing::PrintToString(a->sounds);
        a->meetingCalls.clear();
        a->phone->setPostCallPopupState(false);
        service.setCommandHook(nullptr);
    }
}

// The destination that the service gives a call held for an upgrade.
TEST_F(PhoneCallsTest, AnIncomingCallRingsUnlessBlockedOrRefusedOrInAMeeting) {
    struct Case {
        const char* destination;
        const char* accept;
        int meetingState;
        bool inConference;
        bool active;
        bool silent;
        bool ringing;
        int32_t acceptType;
        uint32_t context;
        // How the screen shows it: in the application ("app"), in a window of its own ("+window"), or not ("-").
        const char* presentation;
    };
    const std::vector<Case> cases{
        {"cconf:", "on", 0, false, true, false, true, Phone::ACCEPT_ANSWER, Phone::CONTEXT_CALL, "app"},
        {"cconf:", "on", 0, false, false, false, true, Phone::ACCEPT_ANSWER, Phone::CONTEXT_CALL, "app+window"},
        {"blocked:subscription-upgrade-required:na", "on", 0, false, true, true, false, Phone::ACCEPT_ANSWER,
         Phone::CONTEXT_CALL, "-"},
        {"blocked:subscription-upgrade-required:nb", "on", 0, false, true, false, true, Phone::ACCEPT_ANSWER,
         Phone::CONTEXT_CALL, "app"},
        {"cconf:", "off", 0, false, true, true, false, Phone::ACCEPT_ANSWER, Phone::CONTEXT_CALL, "-"},
        {"cconf:", "on", 2, true, true, false, false, Phone::ACCEPT_LEAVE_MEETING | Phone::ACCEPT_MERGE,
         Phone::CONTEXT_MEETING, "-+window"},
    };
    connectBoth();
    uint64_t id = 500;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.destination) + " " + c.accept + " " + c.presentation);
        b->prefs.phone.accept_incoming_calls = c.accept;
        b->meetingState = c.meetingState;
        b->inConference = c.inConference;
        b->active = c.active;
        b->sounds.clear();
        service.send(Svc::element("call", {{"id", std::to_string(++id)},
                                           {"status", "ringing"},
                                           {"dir", "in"},
                                           {"local", b->number},
                                           {"remote", "15554000004"},
                                           {"destination", c.destination}}),
                     service.sessionOf(b->number));
        ASSERT_TRUE(settle([&] { return b->phone->getIncomingCall() != nullptr; }));
        const auto call = b->phone->getIncomingCall();
        EXPECT_EQ(call->isSilent(), c.silent);
        EXPECT_EQ(call->isBlocked(),
                  std::string(c.destination).rfind("blocked:subscription-upgrade-required:na", 0) == 0);
        EXPECT_EQ(call->getOptions().acceptType, c.acceptType);
        EXPECT_EQ(call->getOptions().context, c.context);
        EXPECT_EQ(b->sounds == std::vector<std::string>{"1loop"}, c.ringing);
        EXPECT_EQ(b->presentations.back(), c.presentation);
        EXPECT_TRUE(b->phone->declineIncomingCall());
        service.send(Svc::element("call", {{"id", std::to_string(id)}, {"status", "finished"}, {"dir", "in"}}),
                     service.sessionOf(b->number));
        ASSERT_TRUE(settle([&] { return !b->phone->getIncomingCall(); }));
        // A call that never talked leaves no dialog.
        EXPECT_FALSE(b->phone->getState().postCallDialogEnabled);
    }
}

// Whether the caller sees the post-call dialog: not while its meeting controller hands over to another meeting;
// after its own hang-up only once talking had begun; otherwise always.
TEST_F(PhoneCallsTest, ThePostCallDialogShowsByWhoHungUpWhetherTheyTalkedAndAMeetingHandOver) {
    struct Case {
        const char* name;
        bool callerHangsUp;
        bool talked;
        bool switching;
        bool dialog;
    };
    const std::vector<Case> cases{
        {"the far end hangs up before talking", false, false, false, true},
        {"the caller hangs up before talking", true, false, false, false},
        {"the caller hangs up after talking", true, true, false, true},
        {"the far end hangs up during a hand-over", false, true, true, false},
    };
    connectBoth();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialB();
        b->phone->acceptIncomingCall(Phone::ACCEPT_ANSWER);
        ASSERT_TRUE(settle([&] { return b->phone->getState().currentCall; }));
        if (c.talked) {
            a->phone->getCurrentCall()->onAttendeeJoined(true);
            a->phone->getCurrentCall()->onAttendeeJoined(true);
        }
        a->switching = c.switching;
        EXPECT_TRUE((c.callerHangsUp ? a : b)->phone->dropCall());
        ASSERT_TRUE(settle([&] { return !a->phone->getState().currentCall && !b->phone->getState().currentCall; }));
        EXPECT_EQ(a->phone->getState().postCallDialogEnabled, c.dialog);
        EXPECT_EQ(a->phone->lastCall().has_value(), c.dialog);
        a->switching = false;
        for (auto* h : {a.get(), b.get()}) h->phone->setPostCallPopupState(false);
    }
}

// A call follows its meeting session's attendees from its join until talking begins, or until it ends unanswered.
TEST_F(PhoneCallsTest, ACallWatchesItsMeetingsAttendeesFromTheJoinUntilTalkingBeginsOrItEnds) {
    connectBoth();
    dialB();
    ASSERT_FALSE(a->attendeeWatch.expired()) << "the caller joined its meeting";
    EXPECT_TRUE(b->attendeeWatch.expired()) << "the callee joins only once it answers";
    a->attendeeJoined(true);
    a->attendeeJoined(false);
    EXPECT_FALSE(a->phone->getCurrentCall()->isStarted());
    a->attendeeJoined(true);
    EXPECT_TRUE(a->phone->getCurrentCall()->isStarted());
    EXPECT_EQ(a->ui.events, std::vector<std::string>{"started"});
    EXPECT_TRUE(a->attendeeWatch.expired());

    b->phone->acceptIncomingCall(Phone::ACCEPT_ANSWER);
    ASSERT_TRUE(settle([&] { return b->phone->getState().currentCall; }));
    ASSERT_FALSE(b->attendeeWatch.expired());
    EXPECT_TRUE(a->phone->dropCall());
    ASSERT_TRUE(settle([&] { return !b->phone->getState().currentCall; }));
    EXPECT_TRUE(b->attendeeWatch.expired()) << "the call ended before talking";
}

// The destinations of the service's accept commands that hand a call to a meeting.
std::vector<std::string> meetingAccepts(const Svc& service) {
    std::vector<std::string> out;
    for (const auto& command : service.received("accept-call")) {
        const std::string destination = Svc::attribute(command, "destination");
        if (destination.rfind("meeting:", 0) == 0) out.push_back(destination);
    }
    return out;
}

// The user takes a talking call into the own meeting: the service hands it over and lets go of it here, the far
// end follows by the meeting's number, the call ends without the end-of-talk tone or the dialog, and the meeting
// starts with the user as host.
TEST_F(PhoneCallsTest, UpgradingATalkingCallMovesItIntoTheUsersMeetingAndTheFarEndFollows) {
    connectBoth();
    EXPECT_FALSE(b->phone->upgradeCurrentCall());
    EXPECT_TRUE(capture.contains(Log::WRN, "[phone] No current call. Upgrade failed."));
    dialB();
    b->phone->acceptIncomingCall(Phone::ACCEPT_ANSWER);
    ASSERT_TRUE(settle([&] { return b->phone->getState().currentCall && a->phone->getState().currentCall; }));
    for (auto* h : {a.get(), b.get()}) {
        h->phone->getCurrentCall()->onAttendeeJoined(true);
        h->phone->getCurrentCall()->onAttendeeJoined(true);
    }

    // Without the account's plan nothing moves.
    b->myMeeting.reset();
    EXPECT_FALSE(b->phone->upgradeCurrentCall());
    EXPECT_TRUE(capture.contains(Log::WRN, "[phone] Missing subscription"));
    EXPECT_TRUE(b->phone->getState().currentCall);
    b->myMeeting = Phone::MyMeetingAddress{"15557000000", "9131"};

    const uint64_t id = b->phone->getCurrentCall()->id();
    const size_t soundsBefore = b->sounds.size();
    EXPECT_TRUE(b->phone->upgradeCurrentCall());
    EXPECT_FALSE(b->phone->getState().currentCall);
    EXPECT_FALSE(b->phone->getState().postCallDialogEnabled);
    EXPECT_EQ(b->hosted, 1);
    EXPECT_TRUE(capture.contains(Log::EVT, "[phone] mergeCallIntoMyMeeting " + std::to_string(id)));
    ASSERT_TRUE(
        settle([&] { return !a->phone->getState().currentCall && service.received("detach-call").size() == 1; }));
    EXPECT_EQ(meetingAccepts(service), (std::vector<std::string>{"meeting:15557000000_9131"}));
    EXPECT_EQ(Svc::attribute(service.received("detach-call")[0], "id"), std::to_string(id));
    EXPECT_EQ(a->peerMeetings, (std::vector<std::string>{"15557000000 9131"}));
    loop.runPending();
    // No end-of-talk tone: the talk goes on in the meeting.
    EXPECT_EQ(std::count(b->sounds.begin() + static_cast<std::ptrdiff_t>(soundsBefore), b->sounds.end(), "5"), 0)
        << ::testing::PrintToString(b->sounds);
}

// Accepting a ringing call into the user's meeting: inside a conference the call alone is handed over; beside a
// talking call both go into the meeting, which starts with the user as host; otherwise the accept is refused and
// the call goes on ringing.
TEST_F(PhoneCallsTest, AcceptingIntoTheMeetingMergesByTheMeetingStateAndTheCurrentCall) {
    struct Case {
        const char* name;
        int meetingState;
        bool inConference;
        bool withCurrentCall;
        bool merged;
    };
    const std::vector<Case> cases{
        {"in a conference", 2, true, false, true},
        {"beside a talking call", 2, false, true, true},
        {"a meeting but no call", 2, false, false, false},
        {"no meeting", 0, false, true, false},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        const std::string prefix = "155580" + std::to_string(round);
        for (auto* h : {&a, &b})
            if (*h) (*h)->phone->stop();
        a = std::make_unique<Handset>(service, prefix + "00001");
        b = std::make_unique<Handset>(service, prefix + "00002");
        auto x = std::make_unique<Handset>(service, prefix + "00003");
        ASSERT_TRUE(settle([&] { return a->ready() && b->ready() && x->ready(); }));
        const size_t acceptsBefore = meetingAccepts(service).size();
        const size_t detachesBefore = service.received("detach-call").size();
        if (c.withCurrentCall) {
            a->phone->startCall(b->number);
            ASSERT_TRUE(settle([&] { return b->phone->getIncomingCall() != nullptr; }));
            b->phone->acceptIncomingCall(Phone::ACCEPT_ANSWER);
            ASSERT_TRUE(settle([&] { return b->phone->getState().currentCall && a->phone->getState().currentCall; }));
        }
        b->meetingState = c.meetingState;
        b->inConference = c.inConference;
        x->phone->startCall(b->number);
        ASSERT_TRUE(settle([&] { return b->phone->getIncomingCall() != nullptr && x->phone->getState().currentCall; }));

        b->phone->acceptIncomingCall(Phone::ACCEPT_MERGE);
        EXPECT_FALSE(b->phone->getState().progress);
        if (c.merged) {
            EXPECT_FALSE(b->phone->getIncomingCall());
            EXPECT_FALSE(b->phone->getState().currentCall);
            EXPECT_EQ(b->hosted, c.withCurrentCall ? 1 : 0);
            ASSERT_TRUE(settle([&] { return !x->phone->getState().currentCall; }));
            EXPECT_EQ(x->peerMeetings, (std::vector<std::string>{"15557000000 9131"}));
            if (c.withCurrentCall) {
                ASSERT_TRUE(settle([&] { return !a->phone->getState().currentCall; }));
                EXPECT_EQ(a->peerMeetings, (std::vector<std::string>{"15557000000 9131"}));
            }
            // Only the talking call is let go of; the ringing one is handed over.
            EXPECT_TRUE(settle([&] {
                return service.received("detach-call").size() == detachesBefore + (c.withCurrentCall ? 1 : 0);
            }));
            EXPECT_EQ(meetingAccepts(service).size(), acceptsBefore + (c.withCurrentCall ? 2 : 1));
        } else {
            loop.runPending();
            ASSERT_TRUE(b->phone->getIncomingCall()) << "the call still rings";
            EXPECT_EQ(b->hosted, 0);
            EXPECT_EQ(meetingAccepts(service).size(), acceptsBefore);
            EXPECT_TRUE(x->peerMeetings.empty());
        }
        x->phone->stop();
    }
}

}  // namespace phone_calls_test
namespace phone_calls_test {

// The program stops the phone before the meeting that may still carry a call.
TEST_F(PhoneCallsTest, ACallThatItsMeetingOutlivesTheControllerEndsWithoutReachingIt) {
    connectBoth();
    dialB();
    const std::shared_ptr<Phone::Call> held = a->meetingCalls.at(0);
    a->phone->stop();
    a->meetingCalls.clear();
    a.reset();
    loop.runPending();
    held->onMeetingSessionComplete();
    EXPECT_FALSE(held->isAlive());
    loop.runPending();
}

// A talking call whose service goes away ends here, with the reason, once the phone has waited for it long enough,
// and at once when the user hangs up meanwhile; the drop reaches the service once it is back, which ends the call
// for the far end too.
TEST_F(PhoneCallsTest, ACallWhoseServiceStaysAwayEndsHereAndHangUpAlwaysEndsIt) {
    connectBoth();
    struct Case {
        const char* what;
        bool hangUp;
        const char* reason;
    };
    const Case cases[] = {{"the phone gives the service up", false, "service-lost"},
                          {"the user hangs up meanwhile", true, "canceled"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialB();
        b->phone->acceptIncomingCall(Phone::ACCEPT_ANSWER);
        ASSERT_TRUE(settle([&] { return b->phone->getState().currentCall && a->phone->getState().currentCall; }));
        const auto call = a->phone->getCurrentCall();
        call->onAttendeeJoined(true);
        call->onAttendeeJoined(true);
        ASSERT_TRUE(call->isStarted());
        const size_t drops = service.received("drop-call").size();
        // The service falls silent and A's connection breaks: her phone resumes in vain.
        const std::string sid = service.sessionOf(a->number);
        service.setSilent(true, sid);
        service.dropConnection(sid);
        ASSERT_TRUE(settle([&] { return !a->phone->isPhoneReady() && !a->serviceLossWait.expired(); }));
        EXPECT_TRUE(a->phone->getState().currentCall);
        if (c.hangUp) {
            EXPECT_TRUE(a->phone->dropCall());
        } else {
            a->serviceLossGiveUp();
        }
        EXPECT_FALSE(a->phone->getState().currentCall);
        EXPECT_TRUE(a->serviceLossWait.expired());
        EXPECT_TRUE(a->phone->getState().postCallDialogEnabled);
        ASSERT_TRUE(a->phone->lastCall());
        EXPECT_EQ(a->phone->lastCall()->reason, c.reason);
        EXPECT_EQ(a->stoppedMeetings.back(), call->id());
        EXPECT_EQ(a->sounds.back(), "5");
        // The service back: the drop goes out, and the far end's call ends too.
        service.setSilent(false, sid);
        ASSERT_TRUE(settle([&] {
            return a->ready() && service.received("drop-call").size() == drops + 1 && !b->phone->getState().currentCall;
        }));
        EXPECT_EQ(b->phone->lastCall()->reason, "dropped");
        a->phone->setPostCallPopupState(false);
        b->phone->setPostCallPopupState(false);
    }
}

// Both ends count the call from the service's word that it is established, which reaches them together, whenever
// each one's meeting session fills: the callee's can fill seconds after the caller's, or before the word comes.
TEST_F(PhoneCallsTest, BothEndsShowOneDurationCountedFromTheEstablishedCall) {
    connectBoth();
    for (const bool talkBeforeEstablished : {false, true}) {
        SCOPED_TRACE(talkBeforeEstablished ? "talk before the word" : "talk after the word");
        dialB();
        // One clock for both ends, as on one desk.
        const auto later = [&](std::chrono::seconds span) {
            a->now += span;
            b->now += span;
        };
        const auto talk = [&](Handset& h) {
            const std::shared_ptr<Phone::PhoneCall> current = h.phone->getCurrentCall();
            const std::shared_ptr<Phone::PhoneCall> call = current ? current : h.phone->getIncomingCall();
            ASSERT_TRUE(call);
            call->onAttendeeJoined(true);
            call->onAttendeeJoined(true);
        };
        const auto established = [&] {
            return b->phone->getState().currentCall && a->phone->getCurrentCall() &&
                   a->phone->getCurrentCall()->status() == Phone::PhoneCall::Established;
        };
        b->phone->acceptIncomingCall(Phone::ACCEPT_ANSWER);
        later(std::chrono::seconds(1));
        if (talkBeforeEstablished) {
            // The caller's meeting fills first and talks; the word comes after.
            talk(*a);
            ASSERT_TRUE(settle(established));
        } else {
            ASSERT_TRUE(settle(established));
            talk(*a);
        }
        // The callee's session fills four seconds after the caller's.
        later(std::chrono::seconds(4));
        talk(*b);
        later(std::chrono::seconds(77));
        EXPECT_EQ(a->phone->getCurrentCall()->getDurationFormatted(), "01:21");
        EXPECT_EQ(b->phone->getCurrentCall()->getDurationFormatted(), "01:21");
        EXPECT_TRUE(a->phone->dropCall());
        ASSERT_TRUE(settle([&] { return !a->phone->getState().currentCall && !b->phone->getState().currentCall; }));
        EXPECT_EQ(a->phone->lastCall()->duration, "01:21");
        EXPECT_EQ(b->phone->lastCall()->duration, "01:21");
        a->phone->setPostCallPopupState(false);
        b->phone->setPostCallPopupState(false);
    }
}

}  // namespace phone_calls_test
