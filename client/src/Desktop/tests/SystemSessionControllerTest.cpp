/*
 * Checks when the system session controller turns its sleep guard on and off as the meeting state,
 * a telephone call and the user's own media change. Small scripts of one-word steps set fields on
 * the fakes or fire their signals. The guard's calls and the controller's log lines end up in one
 * ordered record, and only what is added after a script's marker is compared. Field steps have no
 * effect by themselves; a signal step must follow before the controller reacts.
 */
#include "Desktop/SystemSessionController.h"

#include "Desktop/SleepGuard.h"

#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using Controllers::SystemSessionController;
using cvn::testing::CallLog;
using Meeting::Attendee::ChangedReason;

// Records its destruction as well, which is how a test sees that stop lets go of the guard. It
// keeps a reference to the log, so the log must outlive it.
class RecordingGuard final : public SleepGuard {
public:
    explicit RecordingGuard(CallLog& log) : m_log(log) {}
    ~RecordingGuard() override { m_log.record("guard.destroyed"); }
    void enable() override { m_log.record("guard.enable"); }
    void disable() override { m_log.record("guard.disable"); }

private:
    CallLog& m_log;
};

// The conference step gives the conference this id, so attendee changes carrying it count as the
// user's own, and those with the other id do not.
constexpr uint32_t kSelf = 7;
constexpr uint32_t kOther = 8;

// A small world: one meeting controller whose meeting is a conference or a telephone call, the conference's
// attendee manager and the controller under test, with its guard's calls and its log lines in one record.
struct World {
    // Declared before the controller so that it is destroyed after it: a guard released together
    // with the controller still writes its last line here.
    CallLog log;
    std::shared_ptr<cvn::testing::FakeMeetingController> meeting =
        std::make_shared<cvn::testing::FakeMeetingController>(log);
    std::shared_ptr<cvn::testing::FakeAttendeeManager> attendees =
        std::make_shared<cvn::testing::FakeAttendeeManager>();
    std::shared_ptr<SystemSessionController> controller;

    World() {
        SystemSessionController::Environment env;
        // Reads the member at each call, so conference, call and none can swap the meeting's kind
        // while the controller is running.
        env.meeting = [this] { return meeting; };
        env.attendees = [this] { return attendees; };
        env.createSleepGuard = [this] { return std::make_shared<RecordingGuard>(log); };
        controller = std::make_shared<SystemSessionController>(std::move(env));
        // Only initialized, not started: start is a script step, so that a case can send events
        // before it.
        controller->initialize();
    }

    // One step of a script, a word each: start, stop, conference, call, none, state=<n>, flags=<n>, started,
    // ended, media-self, media-other, role-self.
    void run(const std::string& word) {
        if (word == "start") return controller->start();
        if (word == "stop") return controller->stop();
        if (word == "conference") {
            meeting->phoneCall.reset();
            // A new conference replaces the old one along with its media flags, so a flags step
            // has to come after this one.
            meeting->conference = std::make_shared<cvn::testing::FakeConference>(log);
            meeting->conference->clientId = rz::types::SessionId(kSelf);
            return;
        }
        if (word == "call") {
            meeting->conference.reset();
            meeting->phoneCall = std::make_shared<cvn::testing::FakePhoneCall>();
            return;
        }
        if (word == "none") {
            meeting->conference.reset();
            meeting->phoneCall.reset();
            return;
        }
        // rfind with position 0 is a prefix test. Both prefixes are six characters long, so
        // substr(6) leaves the number: state=2 gives 2.
        if (word.rfind("state=", 0) == 0) {
            meeting->state = Meeting::MeetingState(std::stoi(word.substr(6)));
            return;
        }
        if (word.rfind("flags=", 0) == 0) {
            // Needs a conference; after call or none the pointer is null.
            meeting->conference->mediaFlags = uint32_t(std::stoul(word.substr(6)));
            return;
        }
        if (word == "started") return meeting->meetingStatus(true);
        if (word == "ended") return meeting->meetingStatus(false);
        if (word == "media-self")
            return attendees->attendeeChanged(rz::types::SessionId(kSelf), ChangedReason::MediaFlags);
        if (word == "media-other")
            return attendees->attendeeChanged(rz::types::SessionId(kOther), ChangedReason::MediaFlags);
        if (word == "role-self") return attendees->attendeeChanged(rz::types::SessionId(kSelf), ChangedReason::Role);
        // Marks the test as failed but leaves only this function, so the rest of the script still
        // runs.
        FAIL() << "unknown step " << word;
    }

    // Keeps only the controller's log lines and the guard's calls, in the order they happened, so
    // calls recorded by other fakes cannot disturb the comparison.
    std::vector<std::string> record() const { return log.lines({"[system session]", "[call] guard."}); }
};

TEST(SystemSessionControllerTest, GuardFollowsMeetingStateAndOwnMedia) {
    const std::string on = "[system session] enable sleep guard";
    const std::string off = "[system session] disable sleep guard";
    const std::string enable = "[call] guard.enable";
    const std::string disable = "[call] guard.disable";
    struct Case {
        const char* name;
        const char* script;  // applied after the marker "|" is reached; steps before it are set-up
        std::vector<std::string> expected;
    };
    // In a conference the guard needs state 2 and own media: flags=1 with state 1 or 3 turns it
    // off. A telephone call in state 2 turns it on with no media flags at all. The log line
    // precedes the guard's call, and an unchanged result is still applied again.
    const Case cases[] = {
        {"in meeting without media stays off, own media turns it on",
         "start conference state=2 flags=0 started | flags=1 media-self",
         {on, enable}},
        {"another attendee's media change is not followed",
         "start conference state=2 flags=0 started | flags=1 media-other",
         {}},
        {"another reason of the own attendee is not followed",
         "start conference state=2 flags=0 started | flags=1 role-self",
         {}},
        {"a meeting that is stopping turns it off",
         "start conference state=2 flags=1 | state=3 started",
         {off, disable}},
        {"a starting meeting turns it off", "start conference state=1 flags=1 | started", {off, disable}},
        {"a telephone call turns it on", "start | call state=2 started", {on, enable}},
        {"a telephone call makes no attendee connection", "start call state=2 started | media-self", {}},
        {"meeting end cuts the attendee connection", "start conference state=2 flags=1 started ended | media-self", {}},
        {"meeting end turns it off", "start conference state=2 flags=1 started | none state=0 ended", {off, disable}},
        {"after stop a meeting end logs nothing", "start conference state=2 flags=1 started stop | none ended", {}},
        {"stop releases the guard and cuts the attendees",
         "start conference state=2 flags=1 started | stop media-self",
         {"[call] guard.destroyed"}},
        {"before start events only evaluate", "| conference state=2 flags=1 started media-self", {}},
        {"every update calls the guard again", "start conference state=2 flags=1 started | media-self", {on, enable}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world per case, so no connection, guard or log line carries over.
        World world;
        std::istringstream words(c.script);
        std::string word;
        while (words >> word && word != "|") world.run(word);
        // The first loop has consumed the marker, so this counts the set-up lines to cut off
        // below. A script that begins with the marker has none.
        const auto before = world.record().size();
        while (words >> word) world.run(word);
        auto lines = world.record();
        lines.erase(lines.begin(), lines.begin() + long(before));
        EXPECT_EQ(lines, c.expected);
    }
}

TEST(SystemSessionControllerTest, ControllerGoneBeforeTheMeetingController) {
    World world;
    world.run("start");
    world.run("conference");
    world.run("state=2");
    world.run("flags=1");
    world.run("started");
    // Stop comes first, while the controller still exists, to cut the attendee connection; the
    // reset then drops the test's own reference.
    world.controller->stop();
    world.controller.reset();
    // The meeting controller's connection outlives the controller and must find it gone.
    world.meeting->meetingStatus(false);
    world.attendees->attendeeChanged(rz::types::SessionId(kSelf), ChangedReason::MediaFlags);
    // Zero slots shows that the attendee connection was really removed, not merely ignored when
    // the signal fired.
    EXPECT_EQ(world.attendees->attendeeChanged.num_slots(), 0u);
}

}  // namespace
