// What a person does in a meeting, through the real program: the local tree's corvana against
// corvana-local-service, two instances on one screen under a window manager, clicked and typed at with XTest, checked
// by what the screen shows and what the service saw. Each step's screen goes into the test's output folder.
#include "cvn_journeys/Journey.h"
#include "cvn_journeys/MeetingSteps.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace cvn::journeys::meeting_journey {

using namespace std::chrono_literals;

// The meeting options' Join the meeting.
constexpr Spot kLobbyJoin{511, 579};
// The options' Mute above Join the meeting; the top of Join, where Mute's tooltip shows; the options' box beside.
constexpr Spot kOptionsMute{477, 505};
constexpr Spot kLobbyJoinUnderTooltip{480, 559};
constexpr Spot kOptionsBox{290, 580};
// On the attendees button whether the host's toolbar holds Chat yet (her meeting's chat) or not.
constexpr Spot kAttendees{518, 729};
constexpr Spot kPreferences{894, 733};
// Ben's row in Ann's attendee list (below her own), and its microphone, left of the actions icon.
constexpr Spot kBenRow{800, 275};
constexpr Spot kBenRowMute{977, 275};
// The avatar column of Ann's attendee list, left of the avatars' centres, down the rows; a disc spans more of it
// than a lobby header's line.
constexpr Spot kListAvatars{721, 170};
constexpr int kListHeight = 390;
constexpr int kDiscSpan = 15;
// Lock (Unlock while locked) in the conference controls above Ann's attendee list.
constexpr Spot kListLock{905, 130};
// In the Preferences window, from its top-left corner.
constexpr Spot kEnableShortcuts{204, 269};
constexpr Spot kPreferencesClose{750, -10};

// The pixels of Ben's stage that change at least when the share shows his window dragged 200 pixels across it.
constexpr int kMovedWindow = 5000;

// The pixels of two pictures of one size that differ by more than a trace.
int pixelsApart(const Picture& a, const Picture& b) {
    if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size()) return -1;
    int apart = 0;
    for (size_t i = 0; i + 2 < a.rgb.size(); i += 3)
        apart += std::abs(a.rgb[i] - b.rgb[i]) + std::abs(a.rgb[i + 1] - b.rgb[i + 1]) +
                     std::abs(a.rgb[i + 2] - b.rgb[i + 2]) >
                 40;
    return apart;
}

class MeetingJourney : public Journey {
protected:
    // Whether the window's left edge stands where it was moved to (the window manager's frame may add to it).
    static bool at(const ShownWindow& window, int left) {
        const auto now = s_desktop->current(window);
        return now && now->x >= left && now->x < left + 40;
    }
    // A program with the meeting's chat, and its toolbar's attendees and chat.
    struct Chatter {
        Program* program;
        Spot attendees;
        Spot chat;
    };
    // The text shown in the program's meeting chat.
    static int chatTextOf(Program& program) {
        const auto window = front(program);
        return window ? chatText(*window) : -1;
    }
    static void SetUpTestSuite() { startSuite("MeetingJourney"); }
    static void TearDownTestSuite() { stopSuite(); }

    // Whether the window shows the meeting options' white box (left of Join the meeting), not the dark stage.
    static bool optionsShown(const ShownWindow& window) {
        const Picture p = s_desktop->grab(window.x + kOptionsBox.x, window.y + kOptionsBox.y, 1, 1);
        return p.rgb.size() == 3 && p.rgb[0] > 240 && p.rgb[1] > 240 && p.rgb[2] > 240;
    }
    // The white bubble above the Attendees button.
    static bool waitingBubbleShown(const ShownWindow& window) {
        const Picture p = s_desktop->grab(window.x + kAttendees.x, window.y + kAttendees.y - 51, 1, 1);
        return p.rgb.size() == 3 && p.rgb[0] > 240 && p.rgb[1] > 240 && p.rgb[2] > 240;
    }
    // The share of near-white pixels around the middle of the Attendees button.
    static double attendeesLight(const ShownWindow& window) {
        const Picture p = s_desktop->grab(window.x + kAttendees.x - 20, window.y + kAttendees.y - 8, 40, 16);
        size_t light = 0;
        for (size_t i = 0; i + 2 < p.rgb.size(); i += 3)
            light += p.rgb[i] > 200 && p.rgb[i + 1] > 200 && p.rgb[i + 2] > 200;
        return p.rgb.empty() ? 1.0 : double(light) / double(p.rgb.size() / 3);
    }
    // Ann's mute hot key (once shortcuts are on), pressed twice: the conference hears her mute herself and Ben's
    // speaker goes silent of her tone; then she unmutes and he hears it again.
    static void muteAndUnmuteAnn(const std::string& shotPrefix) {
        for (const char* step : {"mute", "unmute"}) {
            SCOPED_TRACE(step);
            const size_t mark = s_service->lines();
            ASSERT_TRUE(s_desktop->key("m", {"Shift_L", "Alt_L"}));
            EXPECT_TRUE(s_service->line("ann.local command MUTE-SELF", 5s, mark)) << s_service->output();
            const bool muted = std::string(step) == "mute";
            EXPECT_TRUE(muted ? silent(kBen.name, kAnn.tone) : hears(kBen.name, kAnn.tone))
                << "Ben's speaker: " << s_desktop->heard(kBen.name, kAnn.tone);
            shot(shotPrefix + step);
        }
    }
    // The service stopped, and started again on its data folder and ports: each program's call named its session at
    // the gateway it had, and the conference took it back, neither joining anew.
    static void restartService(const std::string& backShot) {
        const size_t mark = s_service->lines();
        ASSERT_EQ(s_service->stop(Millis(20000)), 0) << s_service->output();
        std::string error;
        ASSERT_TRUE(s_service->start(s_service->port(), &error)) << error;
        constexpr Millis kBack{30000};
        // Ann's call was the meeting's first, Ben's the second.
        for (const char* caller : {"101", "102"}) {
            SCOPED_TRACE(caller);
            EXPECT_TRUE(s_service->line(std::string("ann.local caller ") + caller + " back", kBack, mark))
                << s_service->output();
        }
        shot(backShot);
        EXPECT_FALSE(s_service->line("joined", Millis(1000), mark)) << "a program joined anew: " << s_service->output();
    }
    // The attendee rows of Ann's open attendee list: the avatars' discs down its avatar column, beside their centres
    // so that two rows' discs do not touch.
    static int listRows() {
        auto window = s_desktop->waitForWindow(s_ann->pid(), "Corvana", 1s);
        if (!window) return -1;
        const Picture column = s_desktop->grab(window->x + kListAvatars.x, window->y + kListAvatars.y, 1, kListHeight);
        int rows = 0;
        int run = 0;
        for (size_t i = 0; i + 2 < column.rgb.size(); i += 3) {
            const bool disc = std::abs(column.rgb[i] - 231) <= 6 && std::abs(column.rgb[i + 1] - 234) <= 6 &&
                              std::abs(column.rgb[i + 2] - 235) <= 6;
            run = disc ? run + 1 : 0;
            if (run == kDiscSpan) ++rows;
        }
        return rows;
    }
};

// Ann signs in with her password and hosts; Ben, signed out, joins by her meeting's address and waits in the lobby;
// Ann opens the attendees and admits him with a click.
TEST_F(MeetingJourney, SignInHostJoinAndAdmitFromTheLobby) {
    auto ann = front(*s_ann);
    ASSERT_TRUE(ann) << s_desktop->describeWindows();
    shot("01-ann-home");
    ASSERT_TRUE(signIn(kAnn, "02-ann-sign-in"));

    const size_t mark = s_service->lines();
    ASSERT_TRUE(clickUntilService(*s_ann, kHost, "ann.local gateway", mark, kStep)) << s_service->output();
    shot("03-ann-hosts");
    const FrontWindow annNow = [] { return front(*s_ann); };
    ASSERT_TRUE(chooseComputerAudio(*s_desktop, annNow, kStep)) << shot("03-ann-no-audio-choice");
    ASSERT_TRUE(s_service->line("joined", kStep, mark)) << s_service->output();
    ann = front(*s_ann);
    // Her pointer rests on the options' Mute until its tooltip shows over the top of Join the meeting; one click
    // there joins: the tooltip lets it through to the button beneath.
    ASSERT_TRUE(waitUntil([&] { return optionsShown(*ann); }, kStep)) << s_desktop->describeWindows();
    s_desktop->moveTo(ann->x + kOptionsMute.x, ann->y + kOptionsMute.y);
    std::this_thread::sleep_for(1500ms);
    shot("03-ann-mute-tooltip");
    click(*ann, kLobbyJoinUnderTooltip);
    EXPECT_TRUE(waitUntil([&] { return !optionsShown(*ann); }, 10s)) << "the click did not join";
    shot("03-ann-joined");
    if (optionsShown(*ann)) click(*ann, kLobbyJoin);

    ASSERT_TRUE(joinAsGuest("04-ben-join-form"));
    shot("05-ben-lobby");
    // While Ben waits, the bubble above Ann's Attendees button says so, and the button keeps the toolbar's dark
    // look under its white picture and label.
    ann = front(*s_ann);
    ASSERT_TRUE(ann) << s_desktop->describeWindows();
    EXPECT_TRUE(waitUntil([&] { return waitingBubbleShown(*ann); }, 10s)) << shot("05-ann-no-waiting-bubble");
    EXPECT_TRUE(waitUntil([&] { return attendeesLight(*ann) * 4 < 1; }, 5s))
        << attendeesLight(*ann) << " of the Attendees button drawn light" << shot("05-ann-attendees-light");

    ASSERT_TRUE(admitFromList(kAttendees, "06-ann-attendees"));
    shot("07-ann-admitted");
    // Her list holds both of them, and again when she opens it anew.
    EXPECT_TRUE(waitUntil([] { return listRows() == 2; }, 10s)) << listRows() << " rows";
    for (const char* step : {"closed", "opened"}) {
        ann = front(*s_ann);
        click(*ann, kAttendees);
        std::this_thread::sleep_for(1s);
        shot(std::string("07-ann-list-") + step);
    }
    EXPECT_TRUE(waitUntil([] { return listRows() == 2; }, 10s)) << listRows() << " rows";
}

// In the meeting, Ann presses the mute hot key (Shift+Alt+M, the program's own until she changes it): the
// conference hears her mute herself and Ben's speaker goes silent; a second press unmutes her and he hears her tone
// again.
TEST_F(MeetingJourney, MuteWithTheHotKey) {
    ASSERT_TRUE(hears(kBen.name, kAnn.tone)) << "Ben never heard Ann: " << s_desktop->heard(kBen.name, kAnn.tone);
    auto ann = front(*s_ann);
    ASSERT_TRUE(ann) << s_desktop->describeWindows();
    // Shortcuts are off in a new profile: she turns them on in Preferences first.
    click(*ann, kPreferences);
    auto preferences = s_desktop->waitForWindow(s_ann->pid(), "Preferences", kStep);
    ASSERT_TRUE(preferences) << s_desktop->describeWindows();
    std::this_thread::sleep_for(1s);
    click(*preferences, kEnableShortcuts);
    shot("08-ann-shortcuts-enabled");
    ASSERT_TRUE(s_ann->waitForLog("Enabled: 150, ", 10s)) << s_ann->log();
    s_desktop->key("Escape");
    std::this_thread::sleep_for(500ms);
    if (auto still = s_desktop->waitForWindow(s_ann->pid(), "Preferences", 1s)) click(*still, kPreferencesClose);
    shot("08-ann-preferences-closed");
    muteAndUnmuteAnn("08-ann-");
}

// From her attendee list Ann, the host, mutes Ben (his row's microphone): the conference hears her mute him and her
// speaker goes silent, although his program still sends; a second click unmutes him and she hears his tone again.
TEST_F(MeetingJourney, TheHostMutesAnAttendeeFromHerList) {
    ASSERT_TRUE(hears(kAnn.name, kBen.tone)) << "Ann never heard Ben: " << s_desktop->heard(kAnn.name, kBen.tone);
    for (const char* step : {"mute", "unmute"}) {
        SCOPED_TRACE(step);
        const size_t mark = s_service->lines();
        bool told = false;
        for (int attempt = 0; attempt < 3 && !told; ++attempt) {
            auto ann = front(*s_ann);
            ASSERT_TRUE(ann) << s_desktop->describeWindows();
            // The row's icons show while the pointer is over it.
            s_desktop->moveTo(ann->x + kBenRow.x, ann->y + kBenRow.y);
            std::this_thread::sleep_for(1s);
            click(*ann, kBenRowMute);
            // The host's own command, not a caller's MUTE-SELF.
            const auto line = s_service->line("ann.local command MUTE", 5s, mark);
            told = line && line->size() >= 4 && line->substr(line->size() - 4) == "MUTE";
        }
        shot(std::string("09-ann-") + step + "s-ben");
        ASSERT_TRUE(told) << s_service->output();
        const bool muted = std::string(step) == "mute";
        EXPECT_TRUE(muted ? silent(kAnn.name, kBen.tone) : hears(kAnn.name, kBen.tone))
            << "Ann's speaker: " << s_desktop->heard(kAnn.name, kBen.tone);
    }
}

// The service restarts under the meeting Ann has locked, after she wrote in its chat: stopped, and started again on
// its data folder and ports. Both programs carry on in the same meeting by themselves within the bound, with neither
// the audio choice nor the options again: each one's call comes back to the conference, Ben admitted, not in the
// lobby; Ben's chat still shows what Ann wrote, and what each writes now reaches the other; Ann's hot key still
// reaches the conference and Ben's speaker, and her list knows the meeting is locked, so that her click unlocks it.
TEST_F(MeetingJourney, TheMeetingGoesOnThroughAServiceRestart) {
    auto ann = front(*s_ann);
    ASSERT_TRUE(ann) << s_desktop->describeWindows();
    size_t mark = s_service->lines();
    ASSERT_TRUE(clickUntilService(*s_ann, kListLock, "ann.local command SECURE True", mark, kStep))
        << s_service->output();
    shot("10-ann-locked");
    // Each has the meeting's chat alone in the side panel, and Ben reads what Ann writes there.
    const Chatter chatters[] = {{s_ann.get(), kAttendees, kHostChat}, {s_ben.get(), kGuestAttendees, kGuestChat}};
    for (const Chatter& chatter : chatters) {
        SCOPED_TRACE(chatter.program->profile().filename().string());
        ASSERT_TRUE(chatter.program->waitForLog("active set to 1", kStep)) << chatter.program->log();
        ASSERT_TRUE(openMeetingChat(*chatter.program, chatter.attendees, chatter.chat, "10-chat-open"));
    }
    const int empty = chatTextOf(*s_ben);
    ASSERT_TRUE(writeInMeetingChat(*s_ann, *s_ben, "Before the restart")) << shot("10-ben-reads-nothing");
    std::this_thread::sleep_for(1s);
    const int oneMessage = chatTextOf(*s_ben) - empty;
    shot("10-ben-reads");

    const size_t annLog = s_ann->log().size(), benLog = s_ben->log().size();
    ASSERT_NO_FATAL_FAILURE(restartService("10-both-back"));
    for (Program* program : {s_ann.get(), s_ben.get()}) {
        const auto window = front(*program);
        ASSERT_TRUE(window) << s_desktop->describeWindows();
        EXPECT_FALSE(optionsShown(*window)) << shot("10-options-again");
    }
    // Each one's chat is the meeting's again, Ben's still with Ann's message; what Ben writes now reaches Ann, and
    // what she writes reaches him.
    for (const Chatter& chatter : chatters) {
        SCOPED_TRACE(chatter.program->profile().filename().string());
        EXPECT_TRUE(
            chatter.program->waitForLog("active set to 1", kStep, chatter.program == s_ann.get() ? annLog : benLog))
            << chatter.program->log();
    }
    int shown = 0;
    EXPECT_TRUE(waitUntil([&] { return (shown = chatTextOf(*s_ben)) > empty + oneMessage / 2; }, 10s, 250ms))
        << "Ann's message is gone: " << shown << " text pixels, " << empty << " empty and " << oneMessage
        << " more with it; " << shot("10-ben-chat-lost");
    shot("10-ben-chat-kept");
    EXPECT_TRUE(writeInMeetingChat(*s_ben, *s_ann, "After the restart")) << shot("10-ann-reads-nothing");
    shot("10-ann-reads");
    EXPECT_TRUE(writeInMeetingChat(*s_ann, *s_ben, "Welcome back")) << shot("10-ben-reads-nothing-after");
    shot("10-ben-reads-after");
    // The chats close, and Ann's attendee list opens again for the steps below.
    for (const Chatter& chatter : chatters)
        EXPECT_TRUE(closeMeetingChat(*chatter.program, chatter.chat, "10-chat-stays"));
    if (auto annAgain = front(*s_ann)) click(*annAgain, kAttendees);
    EXPECT_TRUE(waitUntil([] { return listRows() == 2; }, 10s)) << listRows() << " rows";

    muteAndUnmuteAnn("10-ann-");
    mark = s_service->lines();
    EXPECT_TRUE(clickUntilService(*s_ann, kListLock, "ann.local command SECURE False", mark, kStep))
        << s_service->output();
    shot("10-ann-unlocked");
}

// Ann shares her desktop and the service restarts under the share. Afterwards the share either goes on, Ben's stage
// following his own window as he drags it about the shared desktop, or it has ended on both sides: her meeting
// window back in place of the compact one and his stage the avatars again. Never a share frozen on his stage while
// she still shares.
TEST_F(MeetingJourney, AShareThroughAServiceRestart) {
    auto ben = front(*s_ben);
    ASSERT_TRUE(ben) << s_desktop->describeWindows();
    ASSERT_FALSE(sidePanelOpen(*ben)) << shot("13-ben-panel-open");
    // His stage where his window is now.
    const auto stage = [] {
        const auto window = s_desktop->waitForWindow(s_ben->pid(), "Corvana", 1s);
        return window ? s_desktop->grab(window->x, window->y + kStageTop, 1024, kStageHeight) : Picture{};
    };
    const int avatars = colourCount(stage());
    ASSERT_TRUE(shareDesktop("13-ann-chose-a-desktop"));
    ASSERT_TRUE(shownWithin([&] { return colourCount(stage()) > 2 * avatars; }, kStep, 500ms, "13-ben-sees-the-share"))
        << "colours before " << avatars << ", now " << colourCount(stage());
    // Her compact window (which her share leaves out) goes to her half of the desktop, off Ben's stage.
    const auto compact = compactWindow(*s_ann);
    ASSERT_TRUE(compact) << s_desktop->describeWindows();
    s_desktop->move(*compact, 50, 450);
    ASSERT_TRUE(waitUntil([&] { return at(*compact, 50); }, 10s)) << s_desktop->describeWindows();

    ASSERT_NO_FATAL_FAILURE(restartService("13-both-back"));
    const auto ended = [&] {
        return meetingWindowShown(*s_ann) && meetingWindowShown(*s_ben) && colourCount(stage()) < 2 * avatars;
    };
    // Ben drags his window to and fro on the shared desktop: a share that goes on shows it moved on his stage, where
    // a frozen one keeps the picture it had.
    bool moving = false;
    bool aside = true;
    int changed = 0;
    const auto until = std::chrono::steady_clock::now() + kStep;
    while (!moving && !ended() && std::chrono::steady_clock::now() < until) {
        const Picture was = stage();
        ben = s_desktop->waitForWindow(s_ben->pid(), "Corvana", 1s);
        ASSERT_TRUE(ben) << s_desktop->describeWindows();
        const int left = aside ? kBen.left - 200 : kBen.left;
        s_desktop->move(*ben, left, 40);
        aside = !aside;
        ASSERT_TRUE(waitUntil([&] { return at(*ben, left); }, 10s)) << s_desktop->describeWindows();
        waitUntil([&] { return (changed = pixelsApart(was, stage())) > kMovedWindow; }, 5s, 250ms);
        moving = changed > kMovedWindow;
    }
    shot(moving ? "13-share-goes-on" : "13-share-ended");
    EXPECT_TRUE(moving || ended()) << "Ben's stage changed in " << changed << " pixels as his window moved; "
                                   << s_desktop->describeWindows();
    ASSERT_TRUE(place(kBen)) << s_failure;
    if (const auto still = compactWindow(*s_ann)) {
        // She stops sharing from the compact window's Share menu.
        s_desktop->activate(*still);
        click(*still, kCompactShare);
        click(*still, kStopSharing);
        EXPECT_TRUE(shownWithin(ended, kStep, 500ms, "13-ann-stopped-sharing")) << s_desktop->describeWindows();
    }
    // Her attendee list is open for the step below.
    auto ann = front(*s_ann);
    ASSERT_TRUE(ann) << s_desktop->describeWindows();
    if (!sidePanelOpen(*ann)) click(*ann, kAttendees);
    EXPECT_TRUE(waitUntil([] { return listRows() == 2; }, 10s)) << listRows() << " rows";
}

// Ben leaves; while his program runs at home, he opens a meeting link (a second start of the program with it, the
// link percent-escaped as a web page hands it to the desktop): the running program takes the link and joins Ann's
// meeting, into the lobby.
TEST_F(MeetingJourney, JoinFromALinkHandedToTheRunningProgram) {
    size_t mark = s_service->lines();
    ASSERT_TRUE(clickUntilService(*s_ben, kLeave, "left", mark, kStep)) << s_service->output();
    // Ann's list holds only her.
    EXPECT_TRUE(waitUntil([] { return listRows() == 1; }, 10s)) << listRows() << " rows";
    shot("11-ben-left");
    mark = s_service->lines();
    const int status =
        s_ben->startAgain({"qa-plenaro://--join%20ann.local%20-n%20Ben%20-e%20ben%40example.org"}, kStep);
    EXPECT_EQ(0, status);
    EXPECT_TRUE(s_ben->running());
    ASSERT_TRUE(s_service->line("joined (in the lobby)", kStep, mark)) << s_service->output();
    shot("12-ben-joined-from-link");
}

}  // namespace cvn::journeys::meeting_journey
