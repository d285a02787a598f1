/*
 * Runs the leave task against a fake meeting session and checks which box is shown, which session
 * calls follow the answer and whether the user counts as having left. meeting() sets the media
 * flags and brings the attendees in through events. leave() then steps the task by hand to its
 * end, answers a box through BoxScreen and raises the session's end itself if the task still waits
 * for it. The last test leaves the task aside and follows the attendee manager's count and its
 * delayed announcement.
 */
#include "Meeting/Start/TaskLeaveConference.h"

#include "MeetingSessionFixture.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Meeting::StopMeeting;

// The leave box as the user sees it, answered by the test.
struct BoxScreen {
    // Stays empty until the task asks, which is how leave() tells "no box" from a box.
    std::optional<Meeting::LeaveBox> shown;
    std::function<void(const std::string&)> answer;
    int count = 0;

    // The returned function holds `this`, so the screen must outlive the task that may call it. In
    // leave() the screen is declared first and is therefore destroyed last.
    Meeting::TaskLeaveBoxResponse::Show show() {
        return [this](const Meeting::LeaveBox& box, std::function<void(const std::string&)> respond) {
            shown = box;
            answer = std::move(respond);
            ++count;
        };
    }
};

class LeaveConferenceTest : public cvn::testing::MeetingSessionFixture {
protected:
    // meeting() numbers the other attendees from 100 upwards, so they never share this id.
    static constexpr uint32_t kSelf = 10;

    // Runs the leave task to its end: answers the box when one is shown and ends the session when asked.
    struct Outcome {
        enum Box { None, Host, Common } box = None;
        std::string title, text;
        std::vector<std::string> calls;
        bool left = false;
    };

    Outcome leave(bool host, StopMeeting request, const std::string& answer, bool withManager = true) {
        BoxScreen screen;
        Meeting::TaskLeaveConference::Dependencies deps;
        // Left unset when withManager is false, so the task has no attendee manager to ask.
        if (withManager) deps.attendees = [] { return Meeting::Attendee::getAttendeeManager(); };
        deps.showBox = screen.show();
        auto task = std::make_shared<Meeting::TaskLeaveConference>(host, request, deps);
        // The session's calls add up over the whole test; only those recorded after this count
        // belong to this leave.
        const size_t before = sessionCalls().size();
        (*task)();
        Outcome out;
        if (screen.shown) {
            out.box = screen.shown->hostBox ? Outcome::Host : Outcome::Common;
            out.title = screen.shown->title;
            out.text = screen.shown->text;
            (*task)();
            EXPECT_FALSE(task->is_done()) << "waits for the answer";
            // The task stored its responder when it showed the box; calling it stands for the
            // user's click.
            screen.answer(answer);
        }
        // Bounded, because a task that waits for the session's end would never finish by stepping
        // alone.
        for (int i = 0; i < 3 && !task->is_done(); ++i) (*task)();
        if (!task->is_done()) {
            // Still not done means that the task waits for the session to end. The event has to be
            // delivered before the next step can see it.
            events.sessionEnded(1);
            deliver();
            (*task)();
        }
        EXPECT_TRUE(task->is_done());
        EXPECT_LE(screen.count, 1);
        const auto calls = sessionCalls();
        out.calls.assign(calls.begin() + static_cast<long>(before), calls.end());
        out.left = task->left;
        return out;
    }

    // The conference with the local attendee (with these media flags) and `others` more attendees.
    void meeting(unsigned selfMedia, int others) {
        // The decision table calls this many times on one fixture, so the flags of the previous
        // pass must go first.
        session->attendeeFeature.mediaFlags.clear();
        session->attendeeFeature.mediaFlags[kSelf] = selfMedia;
        for (int i = 0; i < others; ++i) session->attendeeFeature.mediaFlags[100 + uint32_t(i)] = 1;
        startAttendees(kSelf, {});
        auto& bundled = Meeting::getMeetingEvents().bundledAttendee;
        // The local attendee joins by the same event as the others and is counted too: with
        // `others` 1 the meeting has two attendees.
        bundled.onAttendeeJoined(rz::types::SessionId(kSelf));
        for (int i = 0; i < others; ++i) bundled.onAttendeeJoined(rz::types::SessionId(100 + i));
        deliver();
    }
};

TEST_F(LeaveConferenceTest, DecisionTableWithEachAnswer) {
    using O = Outcome;
    // As the application closes unattended.
    constexpr uint32_t kUnattended = StopMeeting::PlainLeave | StopMeeting::NeverEndForOthers | StopMeeting::Unattended;
    // stopConference is what ends the meeting for all, while close is this user's own leaving. An
    // empty list stands for a cancelled leave, which must not touch the session.
    const std::vector<std::string> close{"session.close"}, stop{"session.stopConference"}, none{};
    struct Case {
        const char* name;
        bool host;
        unsigned media;
        int others;
        int kind;
        uint32_t flags;
        O::Box box;
        // Calls for the answers "leave"/"yes", "end", "cancel" (unused when no box is shown).
        std::vector<std::string> onLeave, onEnd = {}, onCancel = {};
    };
    // Examples of how the flags combine: a host with two others and PlainLeave gets no box and
    // stops the conference, but with NeverEndForOthers added the session is just closed.
    // CallerExtra brings up a box in the rows of kind 0 and not in those of kinds 1 and 3.
    // Unattended suppresses the box even where the 0x08 media bit or CallerExtra would otherwise
    // ask.
    const Case cases[] = {
        {"host with others, asked", true, 1, 1, 0, 0, O::Host, close, stop, none},
        {"host with others, plain leave ends for all", true, 0, 2, 0, StopMeeting::PlainLeave, O::None, stop},
        {"host with others, plain leave never for all", true, 0, 1, 0,
         StopMeeting::PlainLeave | StopMeeting::NeverEndForOthers, O::None, close},
        {"host alone with media", true, 1, 0, 0, 0, O::Common, close, stop, none},
        {"host alone, extra flag of kind 0", true, 0, 0, 0, StopMeeting::CallerExtra, O::Common, close, stop, none},
        {"host alone, extra flag of kind 3", true, 0, 0, 3, StopMeeting::CallerExtra, O::None, close},
        {"host alone without media", true, 0, 0, 0, 0, O::None, close},
        {"host alone with media, plain leave", true, 1, 0, 0, StopMeeting::PlainLeave, O::None, close},
        {"attendee, not plain", false, 0, 3, 0, 0, O::Common, close, stop, none},
        {"attendee, plain leave", false, 1, 3, 0, StopMeeting::PlainLeave, O::None, close},
        {"attendee presenting", false, 0x08 | 1, 1, 0, StopMeeting::PlainLeave, O::Common, close, stop, none},
        {"attendee, window closes", false, 0, 1, 0, StopMeeting::PlainLeave | StopMeeting::WindowCloses, O::Common,
         close, stop, none},
        {"attendee, extra flag of kind 0", false, 0, 1, 0, StopMeeting::PlainLeave | StopMeeting::CallerExtra,
         O::Common, close, stop, none},
        {"attendee, extra flag of kind 1", false, 0, 1, 1, StopMeeting::PlainLeave | StopMeeting::CallerExtra, O::None,
         close},
        // The desktop asked the application to quit: nobody answers, so nobody is asked, and the others stay.
        {"attendee presenting, unattended", false, 0x08 | 1, 1, 8, StopMeeting::ApplicationCloses | kUnattended,
         O::None, close},
        {"host with others, unattended", true, 1, 2, 8, StopMeeting::ApplicationCloses | kUnattended, O::None, close},
        {"host with media, unattended", true, 1, 0, 0, StopMeeting::CallerExtra | kUnattended, O::None, close},
    };
    for (const auto& c : cases) {
        // Without a box there is a single pass, whose empty answer is never delivered and whose
        // expected calls stand in onLeave. With a box, "whatever" checks that an unknown answer is
        // treated like leaving, not like cancelling.
        const std::vector<std::pair<std::string, std::vector<std::string>>> answers =
            c.box == O::None ? std::vector<std::pair<std::string, std::vector<std::string>>>{{"", c.onLeave}}
                             : std::vector<std::pair<std::string, std::vector<std::string>>>{
                                   {c.box == O::Host ? "leave" : "yes", c.onLeave},
                                   {"whatever", c.onLeave},
                                   {"end", c.onEnd},
                                   {"cancel", c.onCancel}};
        for (const auto& [answer, calls] : answers) {
            SCOPED_TRACE(std::string(c.name) + " / " + answer);
            meeting(c.media, c.others);
            const auto out = leave(c.host, {c.kind, c.flags, ""}, answer);
            EXPECT_EQ(out.box, c.box);
            EXPECT_EQ(out.calls, calls);
            // Holds for the rows without a box as well: their answer is empty, so `left` must be
            // true.
            EXPECT_EQ(out.left, answer != "cancel");
        }
    }
}

TEST_F(LeaveConferenceTest, CommonBoxTextsAndTheHostBoxCarriesNone) {
    meeting(1, 0);
    auto out = leave(true, {0, 0, ""}, "cancel");
    EXPECT_EQ(out.title, "Leave meeting");
    EXPECT_EQ(out.text, "Do you want to leave the meeting?");

    // Kind 8 with ApplicationCloses changes the question, as the application goes down with the
    // meeting.
    out = leave(false, {8, StopMeeting::ApplicationCloses, ""}, "cancel");
    EXPECT_EQ(out.text, "Do you want to leave the meeting and close the application?");

    // One more attendee is enough to turn the host's common box into the host box, which comes
    // without texts.
    meeting(1, 1);
    out = leave(true, {0, 0, ""}, "cancel");
    EXPECT_EQ(out.box, Outcome::Host);
    EXPECT_TRUE(out.title.empty());
    EXPECT_TRUE(out.text.empty());
}

TEST_F(LeaveConferenceTest, WithoutAttendeesNoMediaAndNoPresentingCount) {
    // A host whose own attendee has media would be asked; without the manager or the attendee record nothing is
    // known, so the host leaves without a box.
    meeting(1, 3);
    // With three others this host would get the host box if the manager could be asked.
    auto out = leave(true, {0, 0, ""}, "", /*withManager=*/false);
    EXPECT_EQ(out.box, Outcome::None);
    EXPECT_EQ(out.calls, std::vector<std::string>{"session.close"});

    // This time there is a manager, but the table has no entry for kSelf, so no record of the
    // local attendee can be found.
    session->attendeeFeature.mediaFlags.clear();
    conference->attendeeManager.reset();
    startAttendees(kSelf, {});
    out = leave(true, {0, 0, ""}, "");
    EXPECT_EQ(out.box, Outcome::None);
    EXPECT_EQ(out.calls, std::vector<std::string>{"session.close"});
}

TEST_F(LeaveConferenceTest, CountFollowsJoinsAndLeaves) {
    auto& table = session->attendeeFeature.mediaFlags;
    table = {{kSelf, 1}, {11, 1}};
    auto manager = startAttendees(kSelf, {rz::types::SessionId(kSelf), rz::types::SessionId(11)});
    int changes = 0;
    manager->connectCountChanged([&] { ++changes; });
    auto& bundled = Meeting::getMeetingEvents().bundledAttendee;
    // The table changes ahead of each event, so a lookup made on the event already finds the new
    // state.
    table[12] = 1;
    bundled.onAttendeeJoined(rz::types::SessionId(12));
    table.erase(11);
    bundled.onAttendeeLeft(rz::types::SessionId(11));
    // Attendee 99 never joined, so this must not lower the count: 2 at the start, plus 12, minus
    // 11, leaves 2.
    bundled.onAttendeeLeft(rz::types::SessionId(99));
    deliver();
    EXPECT_EQ(manager->getAttendeesCount(), 2u);
    EXPECT_EQ(manager->getSelfId(), rz::types::SessionId(kSelf));
    // One announcement for the burst, once its period has passed.
    EXPECT_EQ(changes, 0);
    loop.advance(std::chrono::milliseconds(Meeting::Attendee::AttendeeManager::kCountPeriodMs));
    beat();
    EXPECT_EQ(changes, 1);

    // After stop() a join is no longer announced, even when a full period has passed.
    manager->stop();
    table[13] = 1;
    bundled.onAttendeeJoined(rz::types::SessionId(13));
    deliver();
    loop.advance(std::chrono::milliseconds(Meeting::Attendee::AttendeeManager::kCountPeriodMs));
    beat();
    EXPECT_EQ(changes, 1);
}

}  // namespace
