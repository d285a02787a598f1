// Quitting in every state, through the real program: the local tree's corvana against corvana-local-service on a
// desk without a tray (no session bus). The window's close (Alt+F4, the window manager's close) and the desktop's
// quit (SIGTERM) end the program within 3 s, and a caller it had in a meeting or its lobby is gone from the
// service's list. A link handed to the running program carries its name and e-mail.
#include "cvn_journeys/Journey.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace cvn::journeys::quit_journey {

using namespace std::chrono_literals;

// What "gone within 3 s" allows the program from the close or the signal to its end.
constexpr Millis kQuitBound = 3s;
// Ann's attendees button on her toolbar, whose list admits the lobby.
constexpr Spot kAttendees{518, 729};
// The leave box's Yes: the box stands centred over the main window.
constexpr Spot kLeaveBoxYes{512, 424};

class QuitJourney : public Journey {
protected:
    static void SetUpTestSuite() { startSuite("QuitJourney"); }
    static void TearDownTestSuite() { stopSuite(); }

    // Ben's program once more, on the named profile (a new name is a fresh profile), placed on his half.
    static ::testing::AssertionResult startBen(const std::string& profile) {
        if (!startProgram(kBen, profile)) return ::testing::AssertionFailure() << s_failure;
        if (!place(kBen)) return ::testing::AssertionFailure() << s_failure;
        return ::testing::AssertionSuccess();
    }

    // The caller id of the service's line "caller <id> joined..." after the mark.
    static std::optional<std::string> callerJoined(size_t mark, const std::string& how) {
        const auto line = s_service->line(" joined" + how, kStep, mark);
        if (!line) return std::nullopt;
        const size_t at = line->find(" caller ");
        if (at == std::string::npos) return std::nullopt;
        const size_t from = at + 8;
        return line->substr(from, line->find(' ', from) - from);
    }

    // The desktop's quit (SIGTERM) ends Ben's program within the bound, and the service no longer lists the caller.
    static void quitEndsTheCall(const std::string& caller, const std::string& step) {
        const size_t mark = s_service->lines();
        const auto asked = std::chrono::steady_clock::now();
        const int status = s_ben->stop(kQuitBound);
        const auto took = std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - asked);
        shot(step);
        EXPECT_NE(-1, status) << "still running " << kQuitBound.count() << " ms after SIGTERM:\n" << s_ben->log();
        EXPECT_TRUE(s_service->line("caller " + caller + " left", 5s, mark))
            << "the service still lists caller " << caller << " (quit took " << took.count() << " ms):\n"
            << s_service->output();
    }
};

// At home without a tray nothing could bring a closed main window back: its close ends the program.
TEST_F(QuitJourney, AtHomeClosingTheWindowEndsTheProgram) {
    auto ben = front(*s_ben);
    ASSERT_TRUE(ben) << s_desktop->describeWindows();
    shot("01-ben-home");
    ASSERT_TRUE(s_desktop->key("F4", {"Alt_L"}));
    const bool gone = waitUntil([] { return !s_ben->running(); }, kQuitBound);
    shot("01-ben-closed");
    EXPECT_TRUE(gone) << "the program runs on with no window:\n" << s_desktop->describeWindows() << s_ben->log();
}

TEST_F(QuitJourney, AtHomeTheDesktopsQuitEndsTheProgram) {
    ASSERT_TRUE(startBen(kBen.name));
    ASSERT_TRUE(front(*s_ben)) << s_desktop->describeWindows();
    EXPECT_NE(-1, s_ben->stop(kQuitBound)) << s_ben->log();
    shot("02-ben-quit-at-home");
}

// Ben waits in the lobby of Ann's meeting when the desktop quits his program: he leaves it, and the service hears.
TEST_F(QuitJourney, InTheLobbyTheDesktopsQuitLeavesTheMeeting) {
    ASSERT_TRUE(signIn(kAnn));
    ASSERT_TRUE(host());
    ASSERT_TRUE(startBen(kBen.name));
    const size_t mark = s_service->lines();
    ASSERT_TRUE(joinAsGuest("03-ben-join-form"));
    const auto caller = callerJoined(mark, " (in the lobby)");
    ASSERT_TRUE(caller) << s_service->output();
    shot("03-ben-lobby");
    quitEndsTheCall(*caller, "03-ben-quit-in-the-lobby");
}

// Waiting in the lobby, the window's close asks whether to leave, as in the meeting; Yes leaves the lobby and, with
// nothing to bring the window back, ends the program.
TEST_F(QuitJourney, InTheLobbyClosingTheWindowLeavesAndEndsTheProgram) {
    ASSERT_TRUE(startBen(kBen.name));
    const size_t mark = s_service->lines();
    ASSERT_TRUE(joinAsGuest());
    const auto caller = callerJoined(mark, " (in the lobby)");
    ASSERT_TRUE(caller) << s_service->output();
    auto ben = front(*s_ben);
    ASSERT_TRUE(ben) << s_desktop->describeWindows();
    ASSERT_TRUE(s_desktop->key("F4", {"Alt_L"}));
    ASSERT_TRUE(s_desktop->waitForWindow(s_ben->pid(), "Leave meeting", kStep)) << s_desktop->describeWindows();
    std::this_thread::sleep_for(1s);
    shot("03-ben-asked-to-leave-the-lobby");
    const size_t leaving = s_service->lines();
    click(*ben, kLeaveBoxYes);
    EXPECT_TRUE(s_service->line("caller " + *caller + " left", 5s, leaving)) << s_service->output();
    // A guest's last word, the sign-up offer, when it shows.
    if (!waitUntil([] { return !s_ben->running(); }, 2s)) s_desktop->key("Escape");
    const bool gone = waitUntil([] { return !s_ben->running(); }, kQuitBound);
    shot("03-ben-closed-in-the-lobby");
    EXPECT_TRUE(gone) << s_desktop->describeWindows() << s_ben->log();
}

// Admitted into the meeting, the same.
TEST_F(QuitJourney, InAMeetingTheDesktopsQuitLeavesTheMeeting) {
    ASSERT_TRUE(startBen(kBen.name));
    const size_t mark = s_service->lines();
    ASSERT_TRUE(joinAsGuest());
    const auto caller = callerJoined(mark, " (in the lobby)");
    ASSERT_TRUE(caller) << s_service->output();
    ASSERT_TRUE(admitFromList(kAttendees, "04-ann-attendees"));
    ASSERT_TRUE(s_service->line("caller " + *caller + " admitted from the lobby", kStep, mark)) << s_service->output();
    std::this_thread::sleep_for(2s);
    shot("04-ben-in-the-meeting");
    quitEndsTheCall(*caller, "04-ben-quit-in-the-meeting");
}

// In a meeting the window's close asks whether to leave; the answer Yes leaves it and, with nothing to bring the
// window back, the program ends once the meeting's last word (the sign-up offer to a guest) is dismissed.
TEST_F(QuitJourney, InAMeetingClosingTheWindowLeavesAndEndsTheProgram) {
    ASSERT_TRUE(startBen(kBen.name));
    const size_t mark = s_service->lines();
    ASSERT_TRUE(joinAsGuest());
    const auto caller = callerJoined(mark, " (in the lobby)");
    ASSERT_TRUE(caller) << s_service->output();
    // Ann's list is still open from before: her Admit all is there.
    auto ann = front(*s_ann);
    ASSERT_TRUE(ann) << s_desktop->describeWindows();
    if (sidePanelOpen(*ann))
        ASSERT_TRUE(clickUntilService(*s_ann, kAdmitAll, "caller " + *caller + " admitted from the lobby", mark, kStep))
            << s_service->output();
    else
        ASSERT_TRUE(admitFromList(kAttendees));
    ASSERT_TRUE(s_service->line("caller " + *caller + " admitted from the lobby", kStep, mark)) << s_service->output();
    std::this_thread::sleep_for(2s);
    auto ben = front(*s_ben);
    ASSERT_TRUE(ben) << s_desktop->describeWindows();
    ASSERT_TRUE(s_desktop->key("F4", {"Alt_L"}));
    std::this_thread::sleep_for(2s);
    shot("05-ben-asked-to-leave");
    const size_t leaving = s_service->lines();
    click(*ben, kLeaveBoxYes);
    EXPECT_TRUE(s_service->line("caller " + *caller + " left", 5s, leaving)) << s_service->output();
    // The meeting's end offers a guest to sign up; the application closes once he has dismissed it.
    std::this_thread::sleep_for(2s);
    shot("05-ben-offer");
    s_desktop->key("Escape");
    const bool gone = waitUntil([] { return !s_ben->running(); }, kQuitBound);
    shot("05-ben-closed-in-the-meeting");
    EXPECT_TRUE(gone) << s_desktop->describeWindows() << s_ben->log();
}

// On a fresh profile (no saved name to fall back on) the running program takes a link, as the desktop hands it over
// by a second start, with the name that holds a space and the e-mail address: it joins Ann's meeting, into the lobby,
// instead of stopping at the join form for a missing name.
TEST_F(QuitJourney, ALinkToTheRunningProgramCarriesNameAndEmail) {
    ASSERT_TRUE(startBen("link-guest"));
    ASSERT_TRUE(front(*s_ben)) << s_desktop->describeWindows();
    const size_t mark = s_service->lines();
    const size_t logMark = s_ben->log().size();
    EXPECT_EQ(0, s_ben->startAgain({"qa-plenaro://--join ann.local -n \"Link Guest\" -e link@x.local"}, kStep));
    EXPECT_TRUE(s_ben->running());
    EXPECT_TRUE(s_ben->waitForLog("[command line] execute: ", kStep, logMark)) << s_ben->log();
    const bool joined = s_service->line("joined (in the lobby)", kStep, mark).has_value();
    shot("06-ben-joined-from-link");
    EXPECT_TRUE(joined) << s_service->output() << s_ben->log().substr(logMark);
    if (const auto caller = callerJoined(mark, " (in the lobby)")) quitEndsTheCall(*caller, "06-ben-quit");
}

}  // namespace cvn::journeys::quit_journey
