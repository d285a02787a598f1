/*
 * Drives MeetingController through hosting, joining, replacing, leaving, panels, time limits and
 * telephone calls, with its surroundings replaced by fakes. The fixture hands the controller an
 * Environment of lambdas, which either write a line to a shared call log or return a fixture
 * field, so a test sets fields first and compares the log afterwards. The fake conferences do not
 * start or end by themselves: started() and ended() report that to the controller. Deferred work
 * moves only when beats() advances the clock. The usual path is running(), an action, beats(),
 * ended(), more beats() and a look at fresh().
 */
#include "Meeting/MeetingController.h"

#include "Composition/Composition.h"
#include "Meeting/Start/SecurityCodeController.h"
#include "Phone/Call/Call.h"
#include "Video/Layout/ViewMode.h"
#include "WebAPI/Data/WebData.h"
#include "async/TaskList.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAccount.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/ScopedRegistry.h"

#include <gtest/gtest.h>
#include <boost/variant/get.hpp>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using cvn::testing::FakeConference;
using Meeting::MeetingController;
using Meeting::MeetingStartRequest;
using Meeting::StopMeeting;
using AttributeType = rz::types::ConferenceAttributeType;

std::string onOff(bool b) { return b ? "1" : "0"; }

// Counts the drops instead of setting a flag, so a test can tell a call dropped once from one
// dropped twice.
class DroppableCall final : public Phone::Call {
public:
    void drop() override { ++drops; }
    int drops = 0;
};

// Replacing has no default, so each caller decides it. joinedOwnMeeting starts false, which means
// that a true seen later in a conference's start was put there by the controller. For example,
// request(false, true, true, false) replaces nothing, skips the lobby, starts video and plays no
// welcome prompt.
MeetingStartRequest request(bool replace, bool skipLobby = false, bool startVideo = false, bool welcome = true) {
    MeetingStartRequest r;
    r.replaceCurrent = replace;
    r.skipLobby = skipLobby;
    r.startVideo = startVideo;
    r.welcomePrompt = welcome;
    r.joinedOwnMeeting = false;
    return r;
}

class MeetingControllerTest : public ::testing::Test {
protected:
    // The registry and the account are filled before the controller is created and initialised, so
    // it finds them ready. The change counter is connected last and therefore does not count
    // changes made during initialisation.
    MeetingControllerTest() {
        registry.set(&Application::Registry::uiHost, uiHost);
        account->loggedIn = true;
        account->subscription = std::make_shared<web::Subscription>();
        account->subscription->meeting_url = "room.42";
        account->hostNames = {"Ann Host", "ann@example.com"};
        controller = std::make_shared<MeetingController>(env());
        controller->initialize();
        stateChanges = controller->connectStateChanged([this] { ++changes; });
    }
    // The counter is disconnected first, then the controller is cleaned up and destroyed while the
    // fixture's members still exist, and the registry is reset after it. Some tests call cleanup()
    // themselves, so it has to bear a second call on the same controller. The pointer must not be
    // null here.
    ~MeetingControllerTest() override {
        stateChanges.disconnect();
        controller->cleanup();
        controller.reset();
        Application::resetForTesting();
    }

    // The lambdas capture the fixture and read its fields when they are called, so a test can
    // change popupOpen, viewMode or chatStatus long after the controller was built. The fixture
    // must outlive each controller made from this.
    MeetingController::Environment env() {
        MeetingController::Environment e;
        e.account = [this] { return account; };
        e.createConference = [this](Meeting::IMeetingControl* control, bool host,
                                    const MeetingController::ConferenceInput& input) {
            // Kept in conferences as well as returned, so a test can inspect a conference after
            // the controller has let go of it. The input's index in the log tells which
            // alternative of the variant was given.
            auto conference = std::make_shared<FakeConference>(log);
            conference->control = control;
            conference->host = host;
            conference->subscription = subscriptionOf(input);
            conferences.push_back(conference);
            log.record("conference.create host=" + onOff(host) + " input=" + std::to_string(input.which()));
            return conference;
        };
        e.createSoftPhoneCall = [this](Meeting::IMeetingControl* control, std::shared_ptr<Phone::Call>) {
            auto call = std::make_shared<FakeConference>(log);
            // The telephone test expects this type to read back as TypeSoftPhone. Calls go into
            // the same list as conferences, so conferences.back() finds whichever was made last.
            call->type = 2;
            call->control = control;
            conferences.push_back(call);
            return call;
        };
        e.createLobby = [this] { return lobby; };
        e.initializeLobby = [this](Meeting::ILobbyController&, std::shared_ptr<web::Subscription>, bool host,
                                   const std::string& pin) {
            log.record("lobby.initialize host=" + onOff(host) + " pin=" + pin);
        };
        e.cleanupLobby = [this](Meeting::ILobbyController&) { log.record("lobby.cleanup"); };
        e.closeIncomingCall = [this] { log.record("screen.closeIncomingCall"); };
        // Asks nobody and answers nothing: the question is kept as "title: text" and the answer
        // function is stored, so the test chooses when and what to answer.
        e.confirmWithTitle = [this](const std::string& text, const std::string& title,
                                    std::function<void(const std::string&)> answer) {
            confirmations.push_back(title + ": " + text);
            confirmAnswer = std::move(answer);
        };
        e.cancelModal = [this](bool announce) { log.record("screen.cancelModal " + onOff(announce)); };
        e.showDialpadWindow = [this](bool shown) { log.record("screen.showDialpadWindow " + onOff(shown)); };
        e.showMainWindow = [this](bool forward) { log.record("screen.showMainWindow " + onOff(forward)); };
        e.hasPostMeetingPopup = [this] { return popupOpen; };
        e.proxyWindowShown = [this] { return proxyWindow; };
        // A missing request and a request with the flag off both log 0, so these lines cannot tell
        // the two apart.
        e.joinWithCredentials = [this](const JoinCredentials& c, std::optional<MeetingStartRequest> r) {
            log.record("home.join " + c.meetingId + " '" + c.name + "' " + c.email +
                       " skipLobby=" + onOff(r && r->skipLobby) + " video=" + onOff(r && r->startVideo) +
                       " replace=" + onOff(r && r->replaceCurrent));
        };
        e.logout = [this] { log.record("home.logout"); };
        e.closeApplication = [this](bool first, bool restart) {
            log.record("app.close " + onOff(first) + " " + onOff(restart));
        };
        e.startPhoneCall = [this](const std::string& number) { log.record("phone.startCall " + number); };
        e.acceptChatCall = [this](const std::string& id, bool skip, bool video) {
            log.record("chat.acceptCall " + id + " " + onOff(skip) + " " + onOff(video));
        };
        e.startTeamChatCall = [this](const std::string& id, bool skip, bool video) {
            log.record("chat.startCall " + id + " " + onOff(skip) + " " + onOff(video));
        };
        e.meetingChatType = [this] { return chatType; };
        e.videoViewMode = [this] { return viewMode; };
        e.trackInMeetingEvent = [this](const std::string& action, const std::string& label, const std::string&) {
            log.record("analytics " + action + " " + label);
        };
        e.sendDTMF = [this](const std::string& digits) { log.record("session.sendDTMF " + digits); };
        // Only the chat attribute can have a value, and even that is absent while chatStatus is
        // unset; other attributes read as missing.
        e.attribute = [this](Meeting::IConference&, AttributeType type) -> std::optional<uint32_t> {
            if (type == AttributeType::ChatEnabled) return chatStatus;
            return std::nullopt;
        };
        auto& a = e.attendees;
        a.isSelfHost = [this](Meeting::IConference&) { return selfHost; };
        a.showAttendees = [this](Meeting::IConference&) { return showAll; };
        // The slot is connected to the fixture's own signal, so a test raises attendee changes by
        // calling attendeeChanged. The connection goes back to the controller, which has to cut it
        // when the meeting ends.
        a.connectAttendeeChanged =
            [this](Meeting::IConference&,
                   std::function<void(rz::types::SessionId, Meeting::Attendee::ChangedReason)> slot) {
                return attendeeChanged.connect(std::move(slot));
            };
        a.hasAttendeeList = [](Meeting::IConference&) { return true; };
        a.showAttendeeList = [this](Meeting::IConference&, bool shown) { log.record("list.show " + onOff(shown)); };
        return e;
    }

    static std::shared_ptr<web::Subscription> subscriptionOf(const MeetingController::ConferenceInput& input) {
        // The pointer form of boost::get returns null when the variant holds something else, where
        // the reference form would throw. A conference made from other input thus gets a null
        // subscription.
        if (const auto* s = boost::get<std::shared_ptr<web::Subscription>>(&input)) return *s;
        return nullptr;
    }

    // Hosts with the account's plan; the conference made for it, or none.
    std::shared_ptr<FakeConference> host(std::optional<MeetingStartRequest> r = std::nullopt, bool* ok = nullptr) {
        // The sizes are compared because a refused call adds nothing, and back() would then hand
        // out an older conference as if it were new. The controller's own result is passed out
        // separately through ok.
        const size_t before = conferences.size();
        const bool result = controller->hostConference(account->subscription, r);
        if (ok) *ok = result;
        return conferences.size() > before ? conferences.back() : nullptr;
    }
    // The state is set before the report, so that code reading the conference while handling the
    // report already finds it in the meeting. ended() keeps the same order.
    void started(const std::shared_ptr<FakeConference>& c) {
        c->setState(Meeting::InMeeting);
        controller->notifyMeetingStarted(c);
    }
    void ended(const std::shared_ptr<FakeConference>& c) {
        c->setState(Meeting::Idle);
        controller->notifyMeetingEnded(c);
    }
    // A conference in the meeting, with what its start did forgotten.
    std::shared_ptr<FakeConference> running(bool asHost = true) {
        // Call this with no other meeting running: host() would return null and the next line
        // would dereference it. The role is overwritten between creation and the start's report,
        // which gives a participant's meeting without going through a join.
        auto c = host();
        c->host = asHost;
        started(c);
        fresh();
        return c;
    }

    // Scheduler beats on the main loop's clock.
    void beats(int n) {
        // Each round moves the clock by one period, lets the scheduler run what has come due and
        // then delivers what that posted to the main loop. The tests reckon 120 ms a beat, so
        // beats(5) is 600 ms.
        for (int i = 0; i < n; ++i) {
            loop.advance(cvn::mainloop::kSchedulerBeatPeriod);
            async::heartbit();
            loop.runPending();
        }
    }

    // The calls since the last look, without the pages' events.
    std::vector<std::string> fresh() {
        // The member seen is a cursor into the log, so each line is returned at most once and
        // calling this without using the result discards what came before. Lines beginning with
        // "uihost." are skipped but still counted as seen; pageEvents() covers the pages instead.
        auto all = log.calls();
        std::vector<std::string> out;
        for (size_t i = seen; i < all.size(); ++i)
            if (all[i].rfind("uihost.", 0) != 0) out.push_back(all[i]);
        seen = all.size();
        return out;
    }
    // Counts from the beginning of the test; fresh() does not reset it.
    size_t pageEvents(const std::string& name) const {
        size_t n = 0;
        for (const auto& e : uiHost->events) n += e.first == name ? 1 : 0;
        return n;
    }
    const Meeting::IMeetingController::State& state() { return *controller->getState(); }

    // Order matters in these members. The loop comes first and is destroyed last; the log precedes
    // the fakes whose initialisers take a reference to it; the controller comes last, so it would
    // be the first to go.
    cvn::mainloop::TestMainLoop loop;
    cvn::testing::CallLog log;
    std::shared_ptr<cvn::testing::FakeUIHost> uiHost = std::make_shared<cvn::testing::FakeUIHost>(log);
    cvn::testing::ScopedRegistry registry;
    std::shared_ptr<cvn::testing::FakeAccount> account = std::make_shared<cvn::testing::FakeAccount>(log);
    std::shared_ptr<cvn::testing::FakeLobby> lobby = std::make_shared<cvn::testing::FakeLobby>(log);
    std::vector<std::shared_ptr<FakeConference>> conferences;
    boost::signals2::signal<void(rz::types::SessionId, Meeting::Attendee::ChangedReason)> attendeeChanged;
    // The leave questions asked (title and text), and the answer function of the last.
    std::vector<std::string> confirmations;
    std::function<void(const std::string&)> confirmAnswer;
    std::optional<int> chatType;
    std::optional<uint32_t> chatStatus;
    int viewMode = static_cast<int>(Video::ViewMode::ActiveSpeaker);
    bool popupOpen = false;
    bool proxyWindow = false;
    bool selfHost = false;
    bool showAll = true;
    size_t seen = 0;
    int changes = 0;
    boost::signals2::connection stateChanges;
    std::shared_ptr<MeetingController> controller;
};

TEST_F(MeetingControllerTest, HostingWhileAMeetingRunsIsRefusedUnlessItReplacesIt) {
    auto first = running();
    // No request at all must be treated like one that does not ask to replace: both are refused
    // and the running meeting gets no stop.
    for (const auto& r : {std::optional<MeetingStartRequest>(), std::optional(request(false))}) {
        SCOPED_TRACE(r ? "replaceCurrent false" : "no request");
        // Starts as true so that the false expected below can only come from the controller.
        bool ok = true;
        EXPECT_EQ(host(r, &ok), nullptr);
        EXPECT_FALSE(ok);
        EXPECT_TRUE(first->stops.empty());
    }
    EXPECT_TRUE(log.contains(Log::WRN, "[meeting] Cannot host conference - another meeting is in progress"));
    EXPECT_TRUE(state().inMeeting);
    EXPECT_FALSE(state().switching);
}

TEST_F(MeetingControllerTest, ReplacingLeavesTheRunningMeetingAndStartsTheNewOneAfterItsEnd) {
    auto first = running();
    changes = 0;
    bool ok = false;
    // The second conference is created at once, while the first still runs; only its start is held
    // back. The request asks for replacement and for skipping the lobby, and the second flag is
    // looked for again in the start.
    auto second = host(request(true, true, false, true), &ok);
    ASSERT_TRUE(ok);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(first->stops.size(), 1u);
    EXPECT_EQ(first->stops[0].kind, StopMeeting::KindReplacedOrEnded);
    EXPECT_EQ(first->stops[0].flags, 0x11u) << "a plain leave that never ends the meeting for the others";
    EXPECT_TRUE(first->stops[0].target.empty());
    EXPECT_TRUE(state().switching);
    EXPECT_GE(changes, 1);

    // The old meeting ends after two beats, 240 ms. Four more bring the clock to 720 ms with still
    // no start, and the seventh beat, at 840 ms, brings it.
    beats(2);
    ended(first);
    beats(4);  // the end is first looked at 500 ms after the stop; the new meeting starts on a later beat
    EXPECT_TRUE(second->starts.empty());
    beats(1);
    ASSERT_EQ(second->starts.size(), 1u);
    EXPECT_TRUE(second->starts[0]->skipLobby);
    EXPECT_TRUE(state().switching) << "until the new meeting has started";
    EXPECT_TRUE(state().joining);
    EXPECT_EQ(controller->getMeetingState(), Meeting::Starting);
    EXPECT_EQ(controller->getConference(), nullptr) << "a pending meeting is no conference yet";
    EXPECT_TRUE(log.contains(Log::EVT, "[meeting] Meeting stopped. Stop result=1"));

    started(second);
    EXPECT_FALSE(state().switching);
    EXPECT_FALSE(state().joining);
    EXPECT_EQ(controller->getConference(), second.get());
}

TEST_F(MeetingControllerTest, ReplacingGivesUpWhenTheRunningMeetingDoesNotEnd) {
    auto first = running();
    auto second = host(request(true));
    ASSERT_NE(second, nullptr);
    // 500 ms to the first look, then 5,000 ms of looks: still waiting shortly before the end of it.
    const int beatsTo5400 = 5400 / 120;
    // 5400 / 120 gives 45 beats, just short of the 5,500 ms at which waiting ends. The ten beats
    // after the checks bring the total to 6,600 ms, well past it.
    beats(beatsTo5400);
    EXPECT_TRUE(state().switching);
    EXPECT_FALSE(log.contains(Log::WRN, "Meeting stop failed"));
    beats(10);
    EXPECT_TRUE(log.contains(Log::EVT, "[meeting] Meeting stopped. Stop result=0"));
    EXPECT_TRUE(log.contains(Log::WRN, "[meeting] Meeting stop failed. Cannot enter new meeting"));
    EXPECT_FALSE(state().switching);
    EXPECT_TRUE(second->starts.empty());
    // Giving up leaves the old meeting as the current one, and the replacement, though already
    // created, is never started.
    EXPECT_EQ(controller->getConference(), first.get());

    // A late end of the old meeting starts nothing.
    ended(first);
    beats(10);
    EXPECT_TRUE(second->starts.empty());
    EXPECT_EQ(controller->getMeetingState(), Meeting::Idle);
}

TEST_F(MeetingControllerTest, JoinOfTheOwnNumberHostsAndOfTheOwnAdhocIdHostsTheAdhocMeeting) {
    // The account's own number is "room.42", set by the fixture. The ad hoc id is a second one of
    // its own, with a separate plan, so the checks below can tell from the subscription which plan
    // was hosted.
    account->adhoc->adhocMeetingId = "adhoc.7";
    account->adhoc->subscription = std::make_shared<web::Subscription>();
    struct Case {
        const char* typed;
        int adhocCode;
        // The conference made: "none", "join" or "host".
        const char* made;
        bool ownMeeting;
        bool adhocPlan;
    };
    const Case cases[] = {
        {"room.42", 0, "host", true, false},
        {"adhoc.7", 0, "host", false, true},
        {"adhoc.7", 5, "none", false, false},  // the ad hoc plan cannot be loaded
        {"someone.else", 0, "join", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed + std::string(" code ") + std::to_string(c.adhocCode));
        conferences.clear();
        account->adhoc->subscriptionCode = c.adhocCode;
        // Set back to Pmi in each round, so that ExistingAdhoc found afterwards was chosen by this
        // join and is not left from an earlier one.
        account->adhoc->option = Controllers::IAdhocController::Pmi;
        JoinCredentials credentials;
        credentials.meetingId = c.typed;
        credentials.name = "Joe";
        // True even in the round where no conference follows: the ad hoc plan that fails to load
        // shows in the log and not in the result.
        EXPECT_TRUE(controller->joinConference(credentials, request(false, true, true, false)));
        beats(3);
        if (std::string(c.made) == "none") {
            EXPECT_TRUE(conferences.empty());
            EXPECT_TRUE(log.contains(Log::WRN, "[adhoc] failed to start conference invalid sub"));
            continue;
        }
        ASSERT_EQ(conferences.size(), 1u);
        auto made = conferences[0];
        EXPECT_EQ(made->host, std::string(c.made) == "host");
        ASSERT_EQ(made->starts.size(), 1u);
        const auto& r = made->starts[0];
        if (c.adhocPlan) {
            EXPECT_EQ(made->subscription, account->adhoc->subscription);
            EXPECT_EQ(account->adhoc->option, Controllers::IAdhocController::ExistingAdhoc);
            EXPECT_FALSE(r.has_value()) << "the ad hoc start is given no request";
        } else {
            // The request's flags travel unchanged into the start, for a join and for the own
            // number alike. Only joinedOwnMeeting differs: the request says false, and for
            // "room.42" the controller turns it to true.
            ASSERT_TRUE(r.has_value());
            EXPECT_EQ(r->joinedOwnMeeting, c.ownMeeting);
            EXPECT_TRUE(r->skipLobby);
            EXPECT_TRUE(r->startVideo);
            EXPECT_FALSE(r->welcomePrompt);
        }
        // Clears the pending meeting, which would otherwise stand in the way of the next round's
        // join. The round without a conference has nothing to clear.
        controller->notifyMeetingStartFailed(made, Meeting::SessionFailed);
    }
}

TEST_F(MeetingControllerTest, AJoinWaitsForTheSubscriptionAndASecondJoinMeanwhileGoesStraightOn) {
    account->subscriptionLoading = true;
    JoinCredentials own;
    own.meetingId = "room.42";
    changes = 0;
    // Telling whether "room.42" is the own number takes the subscription, which is still loading.
    // The join is accepted and reported as a wait, with no conference made yet.
    EXPECT_TRUE(controller->joinConference(own, std::nullopt));
    EXPECT_TRUE(state().subscriptionWait);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(conferences.empty());

    JoinCredentials other = own;  // the own number, but nobody checks it now
    EXPECT_TRUE(controller->joinConference(other, std::nullopt));
    ASSERT_EQ(conferences.size(), 1u);
    EXPECT_FALSE(conferences[0]->host);

    // The later join was made first and holds index 0; the join that waited gets index 1 when the
    // load finishes. Being a host start that meets a pending meeting, it is dropped and index 0
    // stays the controller's meeting.
    account->finishSubscriptionLoad();
    EXPECT_FALSE(state().subscriptionWait);
    ASSERT_EQ(conferences.size(), 2u);
    EXPECT_TRUE(conferences[1]->host) << "the waiting join turned into a host start";
    EXPECT_TRUE(conferences[1]->starts.empty()) << "but it finds a pending meeting and is dropped";
    EXPECT_TRUE(log.contains(Log::WRN, "[meeting] Pending meeting in progress"));
    EXPECT_EQ(controller->getMeeting(), conferences[0]);

    // Signed out: the own number is not looked at either.
    controller->notifyMeetingStartFailed(conferences[0], Meeting::SessionFailed);
    // With nobody signed in, the same number makes a plain participant's join and does not wait
    // for a subscription.
    account->loggedIn = false;
    EXPECT_TRUE(controller->joinConference(own, std::nullopt));
    ASSERT_EQ(conferences.size(), 3u);
    EXPECT_FALSE(conferences[2]->host);
}

TEST_F(MeetingControllerTest, ConfirmationEntersAtOnceOrOnlyOnAnExactYes) {
    std::vector<std::optional<MeetingStartRequest>> entered;
    auto enter = [&](std::optional<MeetingStartRequest> r) { entered.push_back(r); };

    // The result tells whether enter was called at once. True means nothing was running and no
    // question was asked; false means that the decision now lies with the stored answer function.
    EXPECT_TRUE(controller->confirmAndEnterConference(enter, request(false, true)));
    ASSERT_EQ(entered.size(), 1u);
    EXPECT_FALSE(entered[0]->replaceCurrent) << "nothing runs: the request goes on unchanged";
    EXPECT_TRUE(confirmations.empty());

    // One meeting serves all the cases. Enter is the test's own function and replaces nothing, so
    // the meeting is still running when the next question is asked.
    running();
    struct Case {
        const char* answer;
        bool given;
        bool enters;
    };
    const Case cases[] = {{"yes", true, true},     {"yes", false, true}, {"no", true, false},
                          {"cancel", true, false}, {"Yes", true, false}, {"", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("answer '") + c.answer + "' given " + onOff(c.given));
        entered.clear();
        // Cleared so that the check after the call proves that this round asked a question of its
        // own.
        confirmAnswer = nullptr;
        const auto given = c.given ? std::optional(request(false, true, true, false)) : std::nullopt;
        EXPECT_FALSE(controller->confirmAndEnterConference(enter, given));
        EXPECT_EQ(confirmations, (std::vector<std::string>{"Leave Meeting: You are already participating in the "
                                                           "meeting. Do you want to leave it and hop to the new "
                                                           "meeting ?"}));
        confirmations.clear();
        ASSERT_TRUE(confirmAnswer);
        EXPECT_TRUE(entered.empty());
        confirmAnswer(c.answer);
        ASSERT_EQ(entered.size(), c.enters ? 1u : 0u);
        if (!c.enters) continue;
        ASSERT_TRUE(entered[0].has_value());
        EXPECT_TRUE(entered[0]->replaceCurrent);
        // A given request keeps its flags, here lobby skipped, video on and prompt off, and gains
        // only replaceCurrent. Without one, a fresh request is made with lobby, no video and the
        // prompt. Both follow from c.given, the prompt as its opposite.
        EXPECT_EQ(entered[0]->skipLobby, c.given);
        EXPECT_EQ(entered[0]->startVideo, c.given);
        EXPECT_EQ(entered[0]->welcomePrompt, !c.given);
    }
}

TEST_F(MeetingControllerTest, StopFollowUpsRunOnceTheMeetingHasEnded) {
    struct Case {
        int kind;
        uint32_t flags;
        const char* target;
        std::vector<std::string> calls;
    };
    // The kind picks the follow-up, the flags shape it and the target feeds it. 0x40 comes out as
    // skipLobby=1 in the join and as the first 1 of chat.startCall, 0x80 as the last 1 of
    // chat.acceptCall, and adding 0x20 to 0x8 turns app.close 1 0 into 1 1. A join without a
    // target does nothing. The name and address in the join are those of the signed-in account.
    const Case cases[] = {
        {StopMeeting::KindJoinMeeting,
         0x40,
         "123456",
         {"home.join 123456 'Ann Host' ann@example.com skipLobby=1 video=0 replace=0"}},
        {StopMeeting::KindJoinMeeting, 0x80, "", {}},
        {StopMeeting::KindPhoneCall, 0, "+15551234", {"phone.startCall +15551234"}},
        {StopMeeting::KindSignOut, 0, "", {"home.logout"}},
        {StopMeeting::KindAcceptChatCall, 0x1 | 0x80, "chat-9", {"chat.acceptCall chat-9 0 1"}},
        {StopMeeting::KindStartChatCall, 0x40, "chat-9", {"chat.startCall chat-9 1 0"}},
        {StopMeeting::KindReplacedOrEnded, 0x8 | 0x20, "", {"app.close 1 1"}},
        {StopMeeting::KindReplacedOrEnded, 0x8, "", {"app.close 1 0"}},
        {StopMeeting::KindWindowClose, 0x4, "", {"screen.showMainWindow 0"}},
        {StopMeeting::KindScript, 0x100, "", {"home.logout"}},
        {StopMeeting::KindScript, 0x1, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " flags " + std::to_string(c.flags));
        auto conference = running();
        StopMeeting stop;
        stop.kind = c.kind;
        stop.flags = c.flags;
        stop.target = c.target;
        // The stop is passed on to the conference with its flags unchanged and is also remembered
        // in the state. The follow-up is worked out from that remembered copy once the end is
        // reported.
        ASSERT_TRUE(controller->stop(stop));
        ASSERT_EQ(conference->stops.size(), 1u);
        EXPECT_EQ(conference->stops[0].flags, c.flags);
        ASSERT_TRUE(state().pendingStop.has_value());
        beats(3);
        EXPECT_TRUE(fresh().empty()) << "nothing follows before the end";
        ended(conference);
        EXPECT_FALSE(state().pendingStop.has_value());
        beats(3);
        auto calls = fresh();
        // Takes out the lobby's cleanup and the dialpad's closing, which the end itself brings.
        // The prefix "screen.showD" catches showDialpadWindow but leaves showMainWindow, which is
        // one of the follow-ups being tested.
        std::erase_if(
            calls, [](const std::string& s) { return s.rfind("lobby.", 0) == 0 || s.rfind("screen.showD", 0) == 0; });
        EXPECT_EQ(calls, c.calls);
    }
}

TEST_F(MeetingControllerTest, ClosingFollowUpsWaitForThePopupsAndYieldToANewMeeting) {
    auto conference = running();
    StopMeeting stop;
    stop.kind = StopMeeting::KindWindowClose;
    stop.flags = StopMeeting::WindowCloses;
    controller->stop(stop);
    popupOpen = true;
    ended(conference);
    // Twenty beats are 2,400 ms, far more than the three that suffice once the popup has gone.
    // Only what the end itself does may appear in that time.
    beats(20);
    EXPECT_EQ(fresh(), (std::vector<std::string>{"lobby.cleanup", "screen.showDialpadWindow 0"}));
    popupOpen = false;
    beats(3);
    EXPECT_EQ(fresh(), (std::vector<std::string>{"screen.showMainWindow 0"}));

    // The application's close is skipped when a new meeting started meanwhile.
    conference = running();
    stop.kind = StopMeeting::KindReplacedOrEnded;
    stop.flags = StopMeeting::ApplicationCloses;
    controller->stop(stop);
    popupOpen = true;
    ended(conference);
    // The new meeting comes while the close is still waiting for the popup. The log is then
    // emptied, so in the five beats after the popup closes even one line would mean that the
    // dropped close had run.
    host();
    fresh();
    popupOpen = false;
    beats(5);
    EXPECT_EQ(fresh(), std::vector<std::string>{});
}

// An unattended close (the desktop quits the application) waits for no popup: nobody would close it.
TEST_F(MeetingControllerTest, AnUnattendedCloseWaitsForNoPopup) {
    auto conference = running();
    StopMeeting stop;
    stop.kind = StopMeeting::KindReplacedOrEnded;
    stop.flags = StopMeeting::ApplicationCloses | StopMeeting::PlainLeave | StopMeeting::Unattended;
    controller->stop(stop);
    popupOpen = true;
    ended(conference);
    // The popup stays open throughout these three beats. The end writes lines of its own, so the
    // close is searched for among them and the log is not compared as a whole.
    beats(3);
    const auto calls = fresh();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "app.close 1 0"), calls.end()) << ::testing::PrintToString(calls);
    popupOpen = false;
}

TEST_F(MeetingControllerTest, StopMarksTheSignOutOfASignedOutAccountAndIsRefusedWithoutAMeeting) {
    StopMeeting stop;
    stop.kind = StopMeeting::KindMenu;
    EXPECT_FALSE(controller->stop(stop));
    EXPECT_TRUE(log.contains(Log::WRN, "[meeting] Cannot stop meeting."));
    EXPECT_FALSE(state().pendingStop.has_value());

    auto conference = running();
    // A conference may refuse to be stopped, and the controller's result then says so.
    conference->stoppable = false;
    EXPECT_FALSE(controller->stop(stop));
    conference->stoppable = true;

    // The test sets no flags itself, so the single flag found in the stop was added by the
    // controller because the account is signed out.
    account->loggedIn = false;
    ASSERT_TRUE(controller->stop(stop));
    ASSERT_EQ(conference->stops.size(), 1u);
    EXPECT_EQ(conference->stops[0].flags, uint32_t{StopMeeting::SignOutAfter});

    // A pending meeting can be stopped too.
    ended(conference);
    // Lets the follow-up of the ended meeting run and empties the log before the next meeting is
    // made.
    beats(2);
    fresh();
    account->loggedIn = true;
    auto pending = host();
    ASSERT_TRUE(controller->stop(stop));
    EXPECT_EQ(pending->stops.size(), 1u);
}

TEST_F(MeetingControllerTest, AJoinerLeavingTheSecurityCodeScreenEndsItsTask) {
    // The plan carries a password scoped to meetings, so the task made for a participant has a
    // code to ask for and cannot finish by itself.
    auto plan = std::make_shared<web::Subscription>();
    plan->meeting_url = "locked.room";
    plan->resource_password = "7731";
    plan->resource_password_scope = {"meeting"};
    struct Case {
        const char* name;
        std::function<void()> leave;
    };
    // The cleanup case stands last because the controller is not initialised again after it.
    const Case cases[] = {
        {"the user stops the start",
         [this] {
             StopMeeting stop;
             stop.kind = StopMeeting::KindMenu;
             EXPECT_TRUE(controller->stop(stop));
         }},
        {"the controller is cleaned up", [this] { controller->cleanup(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto pending = host();
        ASSERT_TRUE(pending);
        // Still starting: only the security-code step can be left.
        pending->stoppable = false;
        std::string code;
        const auto task = controller->getSecurityCodeController()->createTask(false, plan, code);
        ASSERT_TRUE(task);
        (*task)();
        ASSERT_FALSE(task->is_done());
        c.leave();
        // stop() succeeds although the conference refuses to be stopped: leaving the code screen
        // is enough, and the conference gets no stop of its own.
        EXPECT_TRUE(task->is_done());
        EXPECT_FALSE(task->ok);
        EXPECT_TRUE(pending->stops.empty());
        EXPECT_FALSE(controller->getSecurityCodeController()->asking());
        // The completion lets go of the task within a beat.
        beats(2);
        // The test's pointer is the one reference left; any other would mean that something still
        // held on to the finished task.
        EXPECT_EQ(task.use_count(), 1);
        controller->notifyMeetingStartFailed(pending, Meeting::SecurityCodeRequired);
        ended(pending);
        beats(2);
        fresh();
    }
    EXPECT_FALSE(log.contains(Log::WRN, "[meeting] Cannot stop meeting."));
}

TEST_F(MeetingControllerTest, ACancelledLeaveDropsTheFollowUp) {
    auto conference = running();
    StopMeeting stop;
    stop.kind = StopMeeting::KindSignOut;
    controller->stop(stop);
    // Cancelling forgets the remembered stop, so the end that comes later for another reason signs
    // nobody out.
    controller->notifyMeetingStopCancelled(conference);
    EXPECT_FALSE(state().pendingStop.has_value());
    ended(conference);
    beats(3);
    auto calls = fresh();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "home.logout"), 0);
}

TEST_F(MeetingControllerTest, SignOutLeavesARunningMeetingWithAPlainLeave) {
    // Only starting: left alone.
    auto starting = host();
    // A meeting that is only starting gets no stop on sign-out; the test then fails it by hand to
    // make room for a running one.
    account->logInChanged(false);
    beats(2);
    EXPECT_TRUE(starting->stops.empty());
    controller->notifyMeetingStartFailed(starting, Meeting::SessionFailed);

    auto conference = running();
    // The sign-in report before the sign-out must have no effect: the log compared below holds
    // nothing but the closed modal.
    account->logInChanged(true);
    account->logInChanged(false);
    EXPECT_TRUE(log.contains(Log::EVT, "[meeting] Leave meeting on logout."));
    EXPECT_EQ(fresh(), (std::vector<std::string>{"screen.cancelModal 1"}));
    EXPECT_TRUE(conference->stops.empty()) << "the leave runs on a later beat";
    beats(1);
    ASSERT_EQ(conference->stops.size(), 1u);
    EXPECT_EQ(conference->stops[0].kind, StopMeeting::KindReplacedOrEnded);
    EXPECT_EQ(conference->stops[0].flags, 0x11u);
    // This leave does not go into pendingStop, unlike one asked for through controller->stop().
    EXPECT_FALSE(state().pendingStop.has_value()) << "no follow-up runs at the end";
}

TEST_F(MeetingControllerTest, AStartFailureClearsThePendingMeetingAndALaterStartWorks) {
    auto first = host();
    // The state follows the lobby's own shown flag, and the failure further down has to clear it
    // together with joining.
    lobby->setShown(true);
    EXPECT_TRUE(state().lobbyShown);
    // Both calls come while the meeting is pending. The first prepares the lobby with the role of
    // host, the second shows it, and the failure then cleans it up.
    controller->notifySubscriptionLoaded(account->subscription, true);
    controller->showLobby(true, false);
    controller->notifyMeetingStartFailed(first, Meeting::SessionFailed);
    EXPECT_FALSE(state().joining);
    EXPECT_FALSE(state().lobbyShown);
    EXPECT_EQ(controller->getMeeting(), nullptr);
    EXPECT_EQ(controller->getMeetingState(), Meeting::Idle);
    auto calls = fresh();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "lobby.initialize host=1 pin="), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "lobby.show true false"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "lobby.cleanup"), calls.end());
    // With nothing to replace, the start happens inside hostConference itself, so no beat is
    // needed before looking at starts.
    auto second = host();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->starts.size(), 1u);
}

// A meeting's tasks can keep it alive after the controller has gone: it must then have no controller to call.
TEST_F(MeetingControllerTest, MeetingsOutlivingTheControllerNoLongerReachIt) {
    const auto current = running();
    ASSERT_EQ(current->control, controller.get());
    // A conference holds its controller by plain pointer, which would dangle if the controller
    // went first. Here cleanup() clears the pointer of the current meeting.
    controller->cleanup();
    EXPECT_EQ(current->control, nullptr);

    controller = std::make_shared<MeetingController>(env());
    const auto pending = host();
    ASSERT_EQ(pending->control, controller.get());
    // No cleanup() this time: destroying the controller has to clear the pointer too, and for a
    // meeting that is still pending.
    controller.reset();
    EXPECT_EQ(pending->control, nullptr);
    // The fixture's destructor calls cleanup() through this pointer, so a controller has to be
    // there again.
    controller = std::make_shared<MeetingController>(env());
}

TEST_F(MeetingControllerTest, PanelTogglesActOnTheFlagsOfTheCurrentView) {
    // Outside a meeting a toggle only warns and leaves the flag as it was.
    controller->toggleAttendeeList(std::nullopt);
    EXPECT_TRUE(log.contains(Log::WRN, "[meeting] Not in meeting"));
    EXPECT_FALSE(state().attendeeListShownViewer);
    running();
    // Held by reference across all the toggles below, which relies on the controller changing this
    // same state object in place.
    const auto& s = state();
    struct Case {
        Video::ViewMode view;
        std::optional<bool> value;
        bool viewer, compact;
        std::vector<std::string> calls;
    };
    // The rows build on one another. There is one flag for the compact view and one for the
    // others: row one opens the viewer's, row three adds the compact one, row four closes that
    // again, and in the gallery the toggle closes the viewer's. The list is shown while either
    // flag is set, hence "list.show 1" in row four. Analytics are sent on opening, not on closing.
    const Case cases[] = {
        {Video::ViewMode::ActiveSpeaker, std::nullopt, true, false, {"list.show 1", "analytics attendee_list main"}},
        {Video::ViewMode::ActiveSpeaker, true, true, false, {}},  // already open: no event, no analytics
        {Video::ViewMode::Compact, std::nullopt, true, true, {"list.show 1", "analytics attendee_list compact"}},
        {Video::ViewMode::Compact, false, true, false, {"list.show 1"}},  // still open in the main window
        {Video::ViewMode::Gallery, std::nullopt, false, false, {"list.show 0"}},
    };
    for (const auto& c : cases) {
        viewMode = static_cast<int>(c.view);
        SCOPED_TRACE("view " + std::to_string(viewMode));
        const int before = changes;
        controller->toggleAttendeeList(c.value);
        EXPECT_EQ(s.attendeeListShownViewer, c.viewer);
        EXPECT_EQ(s.attendeeListShownCompact, c.compact);
        EXPECT_EQ(fresh(), c.calls);
        // A call that alters nothing, as in the second row, must not announce a change; each other
        // row announces exactly one.
        EXPECT_EQ(changes - before, c.calls.empty() ? 0 : 1);
    }

    viewMode = static_cast<int>(Video::ViewMode::Compact);
    // The chat has the same pair of flags. It is opened in both views here, so that switching it
    // off has two flags to clear with a single change; a second switch-off finds none and stays
    // silent.
    controller->toggleAttendeeChat(std::nullopt);
    viewMode = static_cast<int>(Video::ViewMode::ActiveSpeaker);
    controller->toggleAttendeeChat(true);
    EXPECT_EQ(fresh(),
              (std::vector<std::string>{"analytics chat_open compact mode", "analytics chat_open main window"}));
    const int before = changes;
    controller->toggleAttendeeChatsOff();
    EXPECT_FALSE(s.attendeeChatShownViewer || s.attendeeChatShownCompact);
    EXPECT_EQ(changes - before, 1);
    controller->toggleAttendeeChatsOff();
    EXPECT_EQ(changes - before, 1);

    controller->toggleBroadcasterControl(true);
    EXPECT_TRUE(s.broadcasterControlShown);
    controller->toggleBroadcasterControl(std::nullopt);
    EXPECT_FALSE(s.broadcasterControlShown);

    controller->toggleAttendeeListRequest();
    // Set between the two requests: the list's request still reaches the pages, while the chat's
    // is withheld because the proxy window is shown.
    proxyWindow = true;
    controller->toggleAttendeeChatRequest();
    EXPECT_EQ(pageEvents("toggle-attendee-list-request"), 1u);
    EXPECT_EQ(pageEvents("toggle-attendee-chat-request"), 0u);
}

TEST_F(MeetingControllerTest, TimeLimitReportsShowTheTimerAndTheEndNotification) {
    EXPECT_EQ(controller->getCurrentTime(), -1);
    auto conference = running();
    struct Case {
        int duration, left;
        bool timer, notification;
    };
    // The notification shows at 600 and at 0 seconds left but not at 601 or -5, so both ends of
    // its range are tried. The timer shows in the two rows with time left. The total is the sum of
    // the two numbers, for instance 100 + 600 = 700 and 3000 - 5 = 2995.
    const Case cases[] = {
        {100, 600, true, true}, {100, 601, true, false}, {3000, 0, false, true}, {3000, -5, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.left) + " s left");
        const int before = changes;
        controller->notifyMeetingTimeLimitChanged(conference, c.duration, c.left);
        EXPECT_EQ(state().endMeetingTimerShown, c.timer);
        EXPECT_EQ(state().endMeetingNotificationShown, c.notification);
        EXPECT_EQ(state().totalTime, c.duration + c.left);
        EXPECT_EQ(changes - before, 1);
    }
    // Reported again because the last row left the notification hidden, and closing it below needs
    // one that is shown. It also sets the reported duration back to 100.
    controller->notifyMeetingTimeLimitChanged(conference, 100, 600);
    EXPECT_EQ(controller->getCurrentTime(), 100);
    loop.advance(std::chrono::milliseconds(2500));
    // The current time is the reported duration plus the whole seconds since: 2,500 ms add 2 to
    // 100, and the half second is cut off.
    EXPECT_EQ(controller->getCurrentTime(), 102);

    const int before = changes;
    controller->notifyMeetingNotificationClose();
    EXPECT_FALSE(state().endMeetingNotificationShown);
    EXPECT_EQ(changes - before, 1);

    ended(conference);
    EXPECT_EQ(state().totalTime, -1);
    EXPECT_FALSE(state().endMeetingTimerShown);
    EXPECT_EQ(controller->getCurrentTime(), -1);
}

TEST_F(MeetingControllerTest, TimeLimitBeyondTheIntRangeSaturatesTheTotalTime) {
    auto conference = running();
    const int most = std::numeric_limits<int>::max(), least = std::numeric_limits<int>::min();
    struct Case {
        int duration, left, total;
    };
    // Adding these as int would overflow, which is undefined in C++. The first two sums are held
    // at the nearest limit; the third, the largest plus the smallest int, is exactly -1 and fits.
    const Case cases[] = {{most, most, most}, {least, -1, least}, {most, least, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.duration) + " + " + std::to_string(c.left));
        controller->notifyMeetingTimeLimitChanged(conference, c.duration, c.left);
        EXPECT_EQ(state().totalTime, c.total);
    }
    // The last report left a total of -1, the value the state also has after a meeting's end, and
    // the current time reads -1 as well, whatever the duration was.
    EXPECT_EQ(controller->getCurrentTime(), -1);
}

TEST_F(MeetingControllerTest, ChatIsEnabledByTheMeetingChatAndTheConferenceChatStatus) {
    struct Case {
        std::optional<int> chatType;
        std::optional<uint32_t> status;
        bool enabled;
    };
    const Case cases[] = {
        {std::nullopt, 1, false},  // no meeting chat
        {4, 1, true},
        {4, 2, true},
        {4, 0, false},            // a conference's chat switched off
        {4, std::nullopt, true},  // no status reads as on
        {2, 0, true},             // not a conference's chat
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.chatType.value_or(-1)) + " status " +
                     std::to_string(c.status.value_or(99)));
        // Both are set before the meeting is made, because the flag is worked out when the start
        // is reported.
        chatType = c.chatType;
        chatStatus = c.status;
        auto conference = running();
        EXPECT_EQ(state().chatEnabled, c.enabled);
        ended(conference);
    }

    // A change while the meeting only starts leaves the flag but still reaches the attribute's listeners.
    chatType = 4;
    chatStatus = 1;
    auto starting = host();
    int heard = 0;
    auto listening = controller->attributeSignal.connect([&](const rz::meeting::Attribute&) { ++heard; });
    chatStatus = 0;
    // Reported for a meeting that is still pending. The start afterwards reads the status anew,
    // finds 0 and keeps the chat off; only the change that follows, with the status at 1, turns it
    // on.
    controller->notifyMeetingChange(starting, rz::meeting::Attribute(AttributeType::ChatEnabled, "off"));
    EXPECT_FALSE(state().chatEnabled);
    EXPECT_EQ(heard, 1);
    started(starting);
    EXPECT_FALSE(state().chatEnabled);
    chatStatus = 1;
    controller->notifyMeetingChange(starting, rz::meeting::Attribute(AttributeType::ChatEnabled, "on"));
    EXPECT_TRUE(state().chatEnabled);
    EXPECT_EQ(heard, 2);
}

TEST_F(MeetingControllerTest, AttendeeCountIsShownToTheHostAlwaysAndToOthersWhenTheAttributeSaysAll) {
    struct Case {
        bool host;
        bool showAllAtStart;
        const char* change;
        bool shownAtStart, shownAfter;
    };
    // For a participant the start goes by showAll and a later change by its text: "all" shows the
    // count, while "host" and the unknown "other" hide it. The second row is the host, for whom
    // "host" hides nothing.
    const Case cases[] = {
        {false, true, "host", true, false},
        {true, true, "host", true, true},
        {false, false, "all", false, true},
        {false, true, "other", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.host ? "host " : "participant ") + c.change);
        showAll = c.showAllAtStart;
        auto conference = running(c.host);
        EXPECT_EQ(state().attendeeCountShown, c.shownAtStart);
        controller->notifyMeetingChange(conference, rz::meeting::Attribute(AttributeType::ShowAttendees, c.change));
        EXPECT_EQ(state().attendeeCountShown, c.shownAfter);
        ended(conference);
    }
}

TEST_F(MeetingControllerTest, OnlyARoleChangeOfTheLocalAttendeeMovesTheHostFlag) {
    auto conference = running(false);
    conference->clientId = rz::types::SessionId(7);
    // Set before the first two signals, so a controller that reacted to another attendee or to a
    // mute would already have turned the flag on. The id is given after the start, so it is the
    // one in force when the change arrives that counts.
    selfHost = true;
    attendeeChanged(rz::types::SessionId(8), Meeting::Attendee::Role);
    attendeeChanged(rz::types::SessionId(7), Meeting::Attendee::MuteState);
    EXPECT_FALSE(state().host);
    attendeeChanged(rz::types::SessionId(7), Meeting::Attendee::Role);
    EXPECT_TRUE(state().host);
    EXPECT_FALSE(state().hostExtra) << "the start's role stays";
    ended(conference);
    // The environment still answers that this client is host, so the flag stays false because the
    // controller no longer listens and not because the answer changed.
    attendeeChanged(rz::types::SessionId(7), Meeting::Attendee::Role);
    EXPECT_FALSE(state().host) << "cut at the end";
}

TEST_F(MeetingControllerTest, TheMeetingReportsReachThePagesAndTheStatusListeners) {
    std::vector<bool> status;
    auto listening = controller->connectMeetingStatus([&](bool active) { status.push_back(active); });
    auto conference = host();
    EXPECT_TRUE(state().joining);
    lobby->setShown(true);
    started(conference);
    EXPECT_TRUE(state().inMeeting);
    controller->sendInMeetingDTMF("12#");
    ended(conference);
    EXPECT_FALSE(state().inMeeting);
    EXPECT_FALSE(state().lobbyShown);
    // One report for the start and one for the end; the time spent joining is not reported as
    // active.
    EXPECT_EQ(status, (std::vector<bool>{true, false}));
    EXPECT_GE(pageEvents("meeting-changed"), 4u);
    const auto calls = fresh();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "session.sendDTMF 12#"), calls.end());
    EXPECT_EQ(calls.back(), "screen.showDialpadWindow 0");
}

TEST_F(MeetingControllerTest, ATelephoneCallReplacesTheMeetingOrIsDroppedWhenItDoesNotEnd) {
    for (const bool meetingEnds : {true, false}) {
        SCOPED_TRACE(meetingEnds ? "the meeting ends" : "the meeting stays");
        auto conference = running();
        auto call = std::make_shared<DroppableCall>();
        EXPECT_TRUE(controller->startSoftPhoneCallMeeting(call));
        // The call's meeting exists before the old one has ended, as with a replacing conference,
        // and is the newest in the shared list.
        auto meeting = conferences.back();
        ASSERT_EQ(meeting->getType(), Meeting::IMeeting::TypeSoftPhone);
        ASSERT_EQ(conference->stops.size(), 1u);
        EXPECT_EQ(conference->stops[0].flags, 0x11u);
        if (meetingEnds) ended(conference);
        // 5500 / 120 is 45, so this makes 50 beats or 6,000 ms, past the 500 ms before the first
        // look and the 5,000 ms of looks. By then the call has either been started or been
        // dropped.
        beats(5500 / 120 + 5);
        EXPECT_EQ(call->drops, meetingEnds ? 0 : 1);
        EXPECT_EQ(meeting->starts.size(), meetingEnds ? 1u : 0u);
        if (!meetingEnds) {
            EXPECT_TRUE(log.contains(Log::WRN, "[meeting] Failed to stop meeting. Drop SPC call."));
            // Ends the old meeting that outlasted the wait, so the round does not leave it
            // running.
            ended(conference);
            continue;
        }
        // Asked to leave the call both while its session is joining and once it runs.
        for (const bool joined : {false, true}) {
            SCOPED_TRACE(joined ? "joined" : "joining");
            if (joined) started(meeting);
            EXPECT_FALSE(
                controller->confirmAndEnterConference([](std::optional<MeetingStartRequest>) {}, std::nullopt));
            EXPECT_EQ(confirmations,
                      (std::vector<std::string>{"Leave Call: You are already participating in the call. "
                                                "Do you want to leave it and hop to the new meeting ?"}));
            confirmations.clear();
        }
        EXPECT_EQ(controller->getConference(), nullptr) << "a telephone call is no conference";
        EXPECT_FALSE(state().chatEnabled);
        ended(meeting);
    }
}

}  // namespace
