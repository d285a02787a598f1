/*
 * Checks the dial-out controller by comparing the exact order of its state changes and call
 * signals with an expected trail. The first group of tests fires session events by hand and uses
 * beat() and deliver() to let tasks and notifications move on. The second sends DIALOUT lines to a
 * fake conference server and pumps until the answers have come back. Both groups share the plan
 * set up by allowDialout() and the same wording of trail entries, so their expectations can be
 * read alike.
 */
#include "Meeting/Dialout/DialoutController.h"

#include "Meeting/Dialout/DialoutStateFields.h"
#include "OM/Values/ValueFieldSetter.h"

#include "MeetingSessionFixture.h"
#include "RealSessionFixture.h"

#include "cvn_common/Log/Logger.h"

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Meeting::DialoutCallStatus;
using rz::types::DialoutState;
using rz::types::SessionId;

std::string statusName(DialoutCallStatus s) {
    switch (s) {
        case DialoutCallStatus::Dialing:
            return "Dialing";
        case DialoutCallStatus::Started:
            return "Started";
        case DialoutCallStatus::StartFailed:
            return "StartFailed";
        case DialoutCallStatus::Completed:
            return "Completed";
    }
    // Reached for a value outside the enumerators. The switch has no default, so compilers that
    // warn about unhandled enumerators point here when a status is added.
    return "?";
}

// A plan that lets everyone dial out, with a default toll number and an access code.
void allowDialout(web::Subscription& plan) {
    plan.audio_attrs.conference_dialout_policy = "all";
    plan.local_country_code = "us";
    plan.access_code = "123456";
    web::Number toll;
    // Expected as the second word of a request and as the number from getCallFrom(). The callees'
    // numbers differ from it, so swapped arguments would show.
    toll.dial_in_number = "15550001111";
    plan.toll_numbers = {toll};
}

// Fixture for the tests that fire the session events by hand. The plan is shared with the
// controllers, so a test can change it after make() and the next request is judged by the new
// values, as the refusal cases do with the policy.
class DialoutControllerTest : public cvn::testing::MeetingSessionFixture {
protected:
    void SetUp() override {
        MeetingSessionFixture::SetUp();
        allowDialout(*subscription);
        // startDialout() gives up without an attendee manager, so the attendee side has to run
        // before a test places a call.
        startAttendees(10, {});
    }

    // A controller whose state changes and signals are written, in order, to `events`.
    std::shared_ptr<Meeting::DialoutController> make(bool host = true) {
        auto c = std::make_shared<Meeting::DialoutController>(host, subscription);
        // Both slots append to the fixture's one trail, so the entries of two controllers made in
        // the same test would be mixed.
        c->stateChanged.connect([this] { trail.push_back("state"); });
        c->callStatus.connect([this](bool invite, DialoutCallStatus s) {
            trail.push_back(std::string(invite ? "invite " : "callme ") + statusName(s));
        });
        return c;
    }

    std::vector<std::string> requests() const {
        std::vector<std::string> out;
        // The log holds other calls as well; rfind() at position 0 matches at the start alone,
        // which makes it a prefix test.
        for (const auto& call : log.calls())
            if (call.rfind("dialout.request", 0) == 0) out.push_back(call);
        return out;
    }
    // Returns the entries so far and leaves the trail empty, so a bare call discards what a test
    // does not want to compare.
    std::vector<std::string> take() { return std::exchange(trail, {}); }

    // GoogleTest builds a new fixture for each test, so changes to the plan do not reach other
    // tests, but they do carry over between the cases of a loop.
    std::shared_ptr<web::Subscription> subscription = std::make_shared<web::Subscription>();
    std::vector<std::string> trail;
};

// Tries both ends of the range after the punctuation is taken out: "1234" passes and "123" fails,
// 15 digits pass and 16 fail. "+1 (555) 123-4567" counts as 11 digits, "+-() ." leaves none, and a
// letter makes the number invalid.
TEST_F(DialoutControllerTest, IsValidNumber) {
    const auto controller = make();
    const struct {
        const char* number;
        bool valid;
    } cases[] = {
        {"+1 (555) 123-4567", true}, {"1.555.123.4567", true},    {"1234", true},      {"123", false},
        {"123456789012345", true},   {"1234567890123456", false}, {"555-12a4", false}, {"", false},
        {"+-() .", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(controller->isValidNumber(c.number), c.valid);
    }
}

// The first two cases break several rules at once, so the error shows which check comes first. In
// the first, the running request, the policy "none" and the two-digit number would each refuse,
// and the request in progress wins.
TEST_F(DialoutControllerTest, RefusalsInTheirOrderSendNoSignal) {
    struct Case {
        const char* name;
        std::string policy;
        bool host;
        bool busy;  // an earlier request has not reported its start
        bool noPlan;
        const char* number;
        const char* error;
    };
    const Case cases[] = {
        {"in progress before anything else", "none", false, true, false, "12", "Dialout is in progress"},
        {"not allowed before the number", "host", false, false, false, "12", "Dialout is not allowed"},
        {"no plan", "all", true, false, true, "5550002222", "Dialout is not allowed"},
        {"bad number", "all", true, false, false, "555-12a4", "Phone number is not valid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case left its own policy in the shared plan, and the busy request below has
        // to be accepted first.
        subscription->audio_attrs.conference_dialout_policy = "all";
        auto controller = make(c.host);
        if (c.busy) {
            // No beat() follows, so no start is reported and this request is still in progress
            // when the case makes its own.
            ASSERT_TRUE(controller->dialout(true, "5550002222"));
        }
        subscription->audio_attrs.conference_dialout_policy = c.policy;
        // Built without make(), so nothing writes this controller's changes to the trail; the
        // trail check below is left out for it.
        if (c.noPlan) controller = std::make_shared<Meeting::DialoutController>(c.host, nullptr);
        // A copy, since getState() returns a reference to the state that the refusal is about to
        // change.
        const auto before = controller->getState();
        take();

        EXPECT_FALSE(controller->dialout(false, c.number));
        EXPECT_EQ(controller->getState().error, c.error);
        EXPECT_EQ(controller->getState().progress, before.progress);
        EXPECT_EQ(controller->getState().dialout_progress, before.dialout_progress);
        if (!c.noPlan) {
            // One state change for the new error, and no call status beside it.
            EXPECT_EQ(take(), std::vector<std::string>{"state"});
        }
        // Ends the busy request; the entries this adds are dropped by the take() of the next case.
        controller->stop();
    }
}

TEST_F(DialoutControllerTest, StatePublishesItsKeysInOrder) {
    auto controller = make();
    EXPECT_FALSE(controller->dialout(false, "12"));
    const sciter::value v = sciter::serialization::toValue(controller->getState());
    ASSERT_TRUE(v.is_map());
    std::vector<std::string> keys;
    // The keys are collected by walking the map, because a lookup by name would not show the order
    // set by BOOST_FUSION_ADAPT_STRUCT.
    for (const auto& [k, _] : *v.map_items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"error", "progress", "dialout_progress"}));
    EXPECT_EQ(v.get_item("error"), sciter::value(std::string("Phone number is not valid")));
    EXPECT_EQ(v.get_item("progress"), sciter::value(false));
}

TEST_F(DialoutControllerTest, InviteStartsWhenTheConferenceReportsItsSession) {
    auto controller = make();
    // A stale error is planted to show that an accepted request clears it.
    controller->getState().error = "old";
    ASSERT_TRUE(controller->dialout(true, "+1 555 000-2222"));
    EXPECT_EQ(take(), (std::vector<std::string>{"state", "invite Dialing"}));
    EXPECT_TRUE(controller->getState().error.empty());
    EXPECT_TRUE(controller->getState().progress);
    EXPECT_FALSE(controller->getState().dialout_progress);

    // Accepting the request places no call by itself; the task does so when it runs here.
    beat();
    // The typed "+1 555 000-2222" goes out as 15550002222, so the punctuation is gone before the
    // conference sees the number.
    EXPECT_EQ(requests(), std::vector<std::string>{"dialout.request 15550002222 15550001111 123456 "});
    EXPECT_TRUE(log.contains(Log::EVT, "[diaout] Dialout to: 15550002222"));

    events.dialoutStarted(SessionId(501));
    deliver();
    // The start is signalled before its state change, the reverse of the order at acceptance,
    // where the change comes before Dialing.
    EXPECT_EQ(take(), (std::vector<std::string>{"invite Started", "state"}));
    EXPECT_FALSE(controller->getState().progress);
    EXPECT_FALSE(controller->getCallFrom());  // an invite keeps no call
    EXPECT_TRUE(log.contains(Log::EVT, "[dialout] Call start result: 1"));

    // The invite no longer listens.
    events.dialoutState(SessionId(501), DialoutState{8});
    deliver();
    // Extra rounds give a task that was still alive the chance to report or to dial again.
    for (int i = 0; i < 3; ++i) beat();
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(requests().size(), 1u);
}

// Each case feeds reports to a call-me whose session is 77. States 1 and 2 start the call whatever
// id they carry, but the others need 77, so {78, 3} and {0, 8} leave the trail empty. State 8
// before a start fails the start and brings no completion, whereas state 4 fails the start and
// also completes.
TEST_F(DialoutControllerTest, CallMeSequences) {
    struct Report {
        uint32_t id;
        int state;  // -1: dialoutFailed
    };
    struct Case {
        const char* name;
        std::vector<Report> reports;
        // What the reports alone must add; the entries of the request itself are taken before they
        // are fired.
        std::vector<std::string> trail;
        const char* error;
        bool callAfter;  // a call task remains (getCallFrom answers)
    };
    const Case cases[] = {
        {"ringing then confirm",
         {{0, 1}, {77, 3}},
         {"callme Started", "state", "state", "callme Completed"},
         "",
         false},
        {"ringing then busy", {{0, 1}, {77, 8}}, {"callme Started", "state", "state", "callme Completed"}, "", false},
        {"answered, still talking", {{5, 2}}, {"callme Started", "state"}, "", true},
        {"busy before any start", {{77, 8}}, {"callme StartFailed", "state"}, "Connection failed. Try again.", false},
        {"no confirmation",
         {{77, 4}},
         {"callme StartFailed", "state", "state", "callme Completed"},
         "Connection failed. Try again.",
         false},
        {"confirm without ringing", {{77, 3}}, {"callme Started", "state", "state", "callme Completed"}, "", false},
        {"other session ignored", {{78, 3}, {0, 8}}, {}, "", false},
        {"request failed", {{0, -1}}, {"callme StartFailed", "state"}, "Connection failed. Try again.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto controller = make();
        ASSERT_TRUE(controller->dialout(false, "5550003333"));
        EXPECT_TRUE(controller->getState().dialout_progress);
        beat();
        events.dialoutStarted(SessionId(77));
        deliver();
        take();
        for (const auto& r : c.reports) {
            if (r.state < 0)
                events.dialoutFailed(3);
            else
                events.dialoutState(SessionId(r.id), DialoutState{r.state});
        }
        deliver();
        EXPECT_EQ(take(), c.trail);
        EXPECT_EQ(controller->getState().error, c.error);
        // An empty trail means that the start is still pending, and then getCallFrom() answers for
        // the attempt being started. That is why the ignored reports expect a number too.
        EXPECT_EQ(bool(controller->getCallFrom()), c.callAfter || c.trail.empty());
        if (c.callAfter) {
            EXPECT_EQ(controller->getCallFrom()->dial_in_number, "15550001111");
            EXPECT_TRUE(controller->getState().dialout_progress);
        }
        controller->stop();
        take();
    }
}

// Once its start is reported, a call-me no longer counts as a request in progress, so an invite is
// accepted while the first call is still on. stop() then has two attempts to end, the invite
// before its start and the call-me after it.
TEST_F(DialoutControllerTest, CallMeCallDoesNotBlockANewRequestAndStopCompletesItOnce) {
    auto controller = make();
    EXPECT_FALSE(controller->getCallFrom());
    ASSERT_TRUE(controller->dialout(false, "5550003333"));
    beat();
    events.dialoutStarted(SessionId(77));
    events.dialoutState(SessionId(77), DialoutState{1});
    deliver();
    ASSERT_TRUE(controller->getCallFrom());
    take();

    ASSERT_TRUE(controller->dialout(true, "5550004444"));
    EXPECT_EQ(take(), (std::vector<std::string>{"state", "invite Dialing"}));

    controller->stop();
    // The invite being started fails and completes; the call-me call completes once.
    EXPECT_EQ(take(), (std::vector<std::string>{"invite StartFailed", "state", "state", "callme Completed", "state",
                                                "callme Completed"}));
    EXPECT_FALSE(controller->getCallFrom());
    EXPECT_FALSE(controller->getState().dialout_progress);
    // A late confirmation for the call that was ended; its task no longer listens, so nothing may
    // be added.
    events.dialoutState(SessionId(77), DialoutState{3});
    deliver();
    for (int i = 0; i < 3; ++i) beat();
    EXPECT_TRUE(take().empty());
}

TEST_F(DialoutControllerTest, StopDuringAStartFailsItAndPlacesNoCall) {
    // This is the fixture's meeting controller, not the dial-out one. In this state the meeting is
    // not ready, so the task registers and waits.
    controller->state = Meeting::Starting;
    auto dialout = make();
    ASSERT_TRUE(dialout->dialout(false, "5550003333"));
    beat();  // registered, waiting for the meeting
    take();
    dialout->stop();
    // An attempt stopped before its start reports a failed start and then a completion. Each comes
    // with a state change, after StartFailed but before Completed.
    EXPECT_EQ(take(), (std::vector<std::string>{"callme StartFailed", "state", "state", "callme Completed"}));
    EXPECT_EQ(dialout->getState().error, "Connection failed. Try again.");
    EXPECT_FALSE(dialout->getState().progress);

    // Joining now would make a task that was still waiting place its call.
    events.sessionJoined();
    deliver();
    for (int i = 0; i < 3; ++i) beat();
    EXPECT_TRUE(requests().empty());
    EXPECT_TRUE(take().empty());
}

TEST_F(DialoutControllerTest, WaitsForTheMeetingThenCalls) {
    controller->state = Meeting::Starting;
    auto dialout = make();
    ASSERT_TRUE(dialout->dialout(true, "5550002222"));
    // Several rounds show that the task stays in its waiting step instead of dialing on a later
    // run.
    for (int i = 0; i < 3; ++i) beat();
    EXPECT_TRUE(requests().empty());
    events.sessionJoined();
    // sessionJoined() just marks the meeting as ready; the call goes out when the task runs next.
    beat();
    EXPECT_EQ(requests().size(), 1u);
}

// Both failures arise when the task tries to place the call, after the request was accepted. So
// dialout() returns true, and the error arrives with the first beat().
TEST_F(DialoutControllerTest, StartFailsWithoutTollNumberOrSession) {
    for (const bool noSession : {false, true}) {
        SCOPED_TRACE(noSession);
        subscription->toll_numbers.clear();
        if (noSession) {
            // In this pass the list has an entry again and the session is switched off instead.
            subscription->toll_numbers.push_back(web::Number{});
            session->active = false;
        }
        auto controller = make();
        ASSERT_TRUE(controller->dialout(false, "5550003333"));
        take();
        beat();
        EXPECT_EQ(take(), (std::vector<std::string>{"callme StartFailed", "state"}));
        EXPECT_EQ(controller->getState().error, "Connection failed. Try again.");
        EXPECT_FALSE(controller->getState().dialout_progress);
        EXPECT_TRUE(requests().empty());
    }
}

TEST_F(DialoutControllerTest, TasksOfADroppedControllerReportNothing) {
    // The attendee manager's count throttle runs for the whole session.
    beat();
    // Counted before the request, so that the comparison at the end shows whether its task has
    // ended.
    const size_t sessionTasks = async::active_tasks();
    auto controller = make();
    ASSERT_TRUE(controller->dialout(false, "5550003333"));
    beat();
    // The task holds its listener weakly. The reports below still carry it to its end, but there
    // is nobody left to tell.
    controller.reset();
    take();
    events.dialoutStarted(SessionId(77));
    events.dialoutState(SessionId(77), DialoutState{1});
    events.dialoutState(SessionId(77), DialoutState{3});
    deliver();
    for (int i = 0; i < 3; ++i) beat();
    EXPECT_TRUE(take().empty());
    // The attendee model lists the confirmed call until its dial-out update, whose task then ends.
    loop.advance(std::chrono::milliseconds(3120));
    for (int i = 0; i < 3; ++i) beat();
    EXPECT_EQ(async::active_tasks(), sessionTasks);
}

// Starts as a non-host under a host-only plan, so the first request is refused. Moderator then
// counts as host and Speaker does not.
TEST_F(DialoutControllerTest, RoleChangesDecideWhetherAHostOnlyPlanAllows) {
    subscription->audio_attrs.conference_dialout_policy = "host";
    auto controller = make(false);
    EXPECT_FALSE(controller->dialout(true, "5550002222"));
    controller->sessionRoleChanged(rz::types::CallRole::Moderator);
    EXPECT_TRUE(controller->dialout(true, "5550002222"));
    // The accepted request has to end first; otherwise the last refusal would be for a dial-out in
    // progress and not for the role.
    controller->stop();
    controller->sessionRoleChanged(rz::types::CallRole::Speaker);
    EXPECT_FALSE(controller->dialout(true, "5550002222"));
    EXPECT_EQ(controller->getState().error, "Dialout is not allowed");
}

// Through the real session against the fake bridge: the request goes out as the DIALOUT line, and the bridge's
// answer and dial-out states come back through the session's notifications.
using cvn::testing::RealSessionTest;

// A controller over a plan that allows dial-out, writing its state changes and signals to `trail`, in order.
struct DialoutTrail {
    // The default member initialisers run before this body, so the plan already exists here.
    DialoutTrail() { allowDialout(*plan); }
    std::shared_ptr<Meeting::DialoutController> make() {
        auto c = std::make_shared<Meeting::DialoutController>(true, plan);
        // The slots capture this object, so it has to outlive the controller's signals; the tests
        // declare it before the controller.
        c->stateChanged.connect([this] { trail.push_back("state"); });
        c->callStatus.connect([this](bool invite, DialoutCallStatus s) {
            trail.push_back(std::string(invite ? "invite " : "callme ") + statusName(s));
        });
        return c;
    }
    std::shared_ptr<web::Subscription> plan = std::make_shared<web::Subscription>();
    std::vector<std::string> trail;
};

// The words after the command id of each DIALOUT line the bridge received.
std::vector<std::string> dialoutArguments(const cvn::testing::FakeConferenceServer& server) {
    std::vector<std::string> out;
    for (const std::string& line : server.clientLines()) {
        if (line.rfind("DIALOUT ", 0) != 0) continue;
        // "DIALOUT " has 8 characters, so the search starts at the command id and finds the blank
        // after it: "DIALOUT 7 1555 1666 99" gives "1555 1666 99". A line without arguments still
        // adds an entry, which keeps the count of requests right.
        const size_t blank = line.find(' ', 8);
        out.push_back(blank == std::string::npos ? std::string() : line.substr(blank + 1));
    }
    return out;
}

// Whether the bridge has answered the last DIALOUT line.
bool dialoutAnswered(const cvn::testing::FakeConferenceServer& server) {
    std::string answer;
    bool answered = false;
    for (const auto& line : server.lines()) {
        if (line.fromClient && line.text.rfind("DIALOUT ", 0) == 0) {
            std::istringstream words(line.text);
            std::string keyword, id;
            words >> keyword >> id;
            // The closing blank keeps id 7 from matching the answer to id 71.
            answer = "RESPONSE " + id + " ";
            // A newer request discards the answer seen for an earlier one, so the result is about
            // the last DIALOUT line.
            answered = false;
        } else if (!line.fromClient && !answer.empty() && line.text.rfind(answer, 0) == 0) {
            answered = true;
        }
    }
    return answered;
}

TEST_F(RealSessionTest, DialoutSequencesThroughTheSession) {
    startAttendees(cvn::testing::FakeConferenceServer::Options().firstConnectionId);
    ASSERT_TRUE(join());
    struct Case {
        const char* name;
        bool invite;
        int answer;                       // the bridge's result code for DIALOUT
        bool rings;                       // the bridge reports RINGING right after its answer
        std::vector<std::string> states;  // the dial-out's later states, from the bridge
        std::vector<std::string> trail;
        const char* error;
        bool callAfter;  // a call-me call is still on (getCallFrom answers)
    };
    const std::vector<std::string> started = {"callme Started", "state"};
    const std::vector<std::string> completed = {"callme Started", "state", "state", "callme Completed"};
    const std::vector<std::string> failed = {"callme StartFailed", "state"};
    const Case cases[] = {
        {"invite", true, 0, true, {}, {"invite Started", "state"}, "", false},
        {"call-me rings, then is confirmed", false, 0, true, {"CONFIRM"}, completed, "", false},
        {"call-me rings, then is busy", false, 0, true, {"BUSY"}, completed, "", false},
        {"call-me rings and goes on", false, 0, true, {}, started, "", true},
        {"call-me busy before it rang", false, 0, false, {"BUSY"}, failed, "Connection failed. Try again.", false},
        {"refused by the bridge", false, 3, false, {}, failed, "Connection failed. Try again.", false},
    };
    uint32_t dialoutId = 900;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new id for each case, 901 for the first, so that a late end state of an earlier
        // dial-out does not match the current call.
        ++dialoutId;
        server.setNextDialoutId(dialoutId);
        server.setResponseCode("DIALOUT", c.answer);
        // With a description of its own the bridge reports no state by itself.
        server.setResponseText("DIALOUT", c.rings ? "" : std::to_string(dialoutId));
        DialoutTrail watch;
        const auto controller = watch.make();
        EXPECT_FALSE(controller->getCallFrom());
        // The server keeps its lines from case to case, so the new request is recognised by the
        // count growing by one.
        const size_t sent = dialoutArguments(server).size();

        ASSERT_TRUE(controller->dialout(c.invite, "+1 (555) 000-3333"));
        EXPECT_EQ(std::exchange(watch.trail, {}),
                  (std::vector<std::string>{"state", c.invite ? "invite Dialing" : "callme Dialing"}));
        // The answer is awaited as well as the request, because the states sent below must come
        // after it: an end state whose id the task has not stored yet is ignored.
        ASSERT_TRUE(pumpUntil([&] { return dialoutArguments(server).size() == sent + 1 && dialoutAnswered(server); }));
        EXPECT_EQ(dialoutArguments(server).back(), "15550003333 15550001111 123456");
        for (const std::string& state : c.states) {
            if (c.rings) {
                // The start must be reported before the end is sent, or BUSY would count as a
                // failed start and not as a completion.
                ASSERT_TRUE(pumpUntil([&] { return !watch.trail.empty(); }));
            }
            server.send("NOTIFY-DIALOUT " + std::to_string(dialoutId) + " " + state);
        }
        // Waits for at least the expected number of entries; any surplus is caught by the full
        // comparison below.
        ASSERT_TRUE(pumpUntil([&] { return watch.trail.size() >= c.trail.size(); }));
        pumpUntil([] { return false; }, std::chrono::milliseconds(100));  // nothing more follows
        EXPECT_EQ(watch.trail, c.trail);
        EXPECT_EQ(controller->getState().error, c.error);
        EXPECT_FALSE(controller->getState().progress);
        // A call-me that goes on keeps this flag set although `progress` is already false, since
        // its start has been reported.
        EXPECT_EQ(controller->getState().dialout_progress, c.callAfter);
        EXPECT_EQ(bool(controller->getCallFrom()), c.callAfter);
        if (c.callAfter) {
            EXPECT_EQ(controller->getCallFrom()->dial_in_number, "15550001111");
        }
        // Ends a call that is still on, whose task would otherwise keep listening during the next
        // cases.
        controller->stop();
    }
}

// Two controllers wait side by side, each with a trail of its own, to show that stopping one
// leaves the other's request in place.
TEST_F(RealSessionTest, DialoutWaitsForTheMeetingAndOneStoppedDuringItsStartPlacesNoCall) {
    controller->state = Meeting::Starting;
    startAttendees(cvn::testing::FakeConferenceServer::Options().firstConnectionId);
    DialoutTrail stoppedWatch;
    const auto stopped = stoppedWatch.make();
    ASSERT_TRUE(stopped->dialout(false, "5550004444"));
    DialoutTrail waitingWatch;
    const auto waiting = waitingWatch.make();
    ASSERT_TRUE(waiting->dialout(true, "5550002222"));
    for (int i = 0; i < 3; ++i) beat();
    stopped->stop();
    EXPECT_EQ(stoppedWatch.trail, (std::vector<std::string>{"state", "callme Dialing", "callme StartFailed", "state",
                                                            "state", "callme Completed"}));
    EXPECT_EQ(stopped->getState().error, "Connection failed. Try again.");
    EXPECT_TRUE(server.clientLines().empty()) << "no call yet";

    controller->state = Meeting::InMeeting;
    ASSERT_TRUE(join());
    // Two entries come from the accepted request and two from its start.
    ASSERT_TRUE(pumpUntil([&] { return waitingWatch.trail.size() >= 4; }));
    EXPECT_EQ(waitingWatch.trail, (std::vector<std::string>{"state", "invite Dialing", "invite Started", "state"}));
    pumpUntil([] { return false; }, std::chrono::milliseconds(100));
    // One line for the waiting invite; a call by the stopped controller would add a second one
    // with 5550004444.
    EXPECT_EQ(dialoutArguments(server), std::vector<std::string>{"5550002222 15550001111 123456"});
    EXPECT_EQ(stoppedWatch.trail.size(), 6u) << "the stopped one reports nothing more";
}

}  // namespace
