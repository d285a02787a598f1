/*
 * Tests how unread counts become badge numbers and attention requests, with fakes in place of team
 * chat, windows and the meeting. The fixture wires them into a real controller through its inputs,
 * and a repeating timer on a test clock drives the delayed work. Tests change the fakes' fields,
 * fire a signal, advance the clock if needed and compare the recorded calls. The controller reads
 * the fields through callbacks, so they must be set before the signal is fired.
 */
#include "Notifications/AttentionController.h"

#include "async/TaskList.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"

#include <gtest/gtest.h>
#include <boost/signals2/signal.hpp>

#include <string>
#include <vector>

namespace AttentionController {
namespace {

using cvn::mainloop::kSchedulerBeatPeriod;
constexpr uint64_t kBeatMs = kSchedulerBeatPeriod.count();

// The signals are public so that a test can fire them itself. The count and the meeting chat are
// plain fields, read when the controller asks, and firing a signal does not change them: a test
// that needs both to agree sets both.
class FakeTeamChat final : public Controllers::ITeamChatUnread {
public:
    uint32_t unreadChatsCount() override { return unreadChats; }
    std::optional<MeetingChat> meetingChat() override { return chat; }
    boost::signals2::connection connectUnreadMessagesChanged(
        std::function<void(const UCP::ChatID*, uint32_t)> slot) override {
        return unreadMessagesChanged.connect(std::move(slot));
    }
    boost::signals2::connection connectUnreadChatsChanged(std::function<void(uint32_t)> slot) override {
        return unreadChatsChanged.connect(std::move(slot));
    }

    uint32_t unreadChats = 0;
    std::optional<MeetingChat> chat;
    boost::signals2::signal<void(const UCP::ChatID*, uint32_t)> unreadMessagesChanged;
    boost::signals2::signal<void(uint32_t)> unreadChatsChanged;
};

// Has room for one listener. Removing clears it only if it is the one registered, so a null
// listener after cleanup shows that the controller removed the same pointer it had added.
class FakeWindows final : public Controllers::IUIWindowsController {
public:
    void add(Controllers::UIWindowsControllerListener* l) override { listener = l; }
    void remove(Controllers::UIWindowsControllerListener* l) override {
        if (listener == l) listener = nullptr;
    }
    void* getWindowHandle(const std::string&) const override { return nullptr; }
    void notifyWindowOpened(const std::string&, void*) override {}
    void notifyWindowClosed(const std::string&, void*) override {}
    Controllers::UIWindowsControllerListener* listener = nullptr;
};

// Records badge and attention calls as "badge:N" and "attention:M" with the test clock.
class AttentionControllerTest : public ::testing::Test {
public:
    // The clock starts at 0 and moves only when a test advances it. The timer stands for the
    // application's beat and runs the task list only while it has tasks; without it the delayed
    // attention:0 would not come.
    AttentionControllerTest() : loop(0), meeting(log) {
        loop.addRepeatingTimer(kSchedulerBeatPeriod, [] {
            if (async::active_tasks() != 0) async::heartbit();
        });
        AttentionController::Inputs in;
        // Relies on the order of the meeting states: a state from InMeeting upwards counts as
        // being in a meeting. The rows with Idle and Starting expect to fall below it.
        in.inMeeting = [this] { return meeting.getMeetingState() >= Meeting::InMeeting; };
        in.connectMeetingStateChanged = [this](std::function<void()> slot) {
            return meeting.connectStateChanged(std::move(slot));
        };
        in.connectMeetingStatus = [this](std::function<void(bool)> slot) {
            return meeting.connectMeetingStatus(std::move(slot));
        };
        in.teamChat = &teamChat;
        in.windows = &windows;
        in.connectHomeScreenChanged = [this](std::function<void()> slot) {
            return homeScreenChanged.connect(std::move(slot));
        };
        in.messagesEnabled = [this] { return messagesEnabled; };
        in.isLoggedIn = [this] { return loggedIn; };
        in.setUnreadCounter = [this](uint32_t n) { calls.push_back("badge:" + std::to_string(n)); };
        // Only attention calls are timed, so times[0] belongs to the first attention entry even
        // when a badge entry comes before it in calls.
        in.requestAttention = [this](int mode) {
            calls.push_back("attention:" + std::to_string(mode));
            times.push_back(loop.nowMs());
        };
        // The inputs capture the fixture and point to its fakes, so the controller must not
        // outlive them. It is declared last among the members and its reference is therefore
        // dropped first.
        controller = std::make_shared<AttentionController>(in);
        controller->initialize();
        controller->start();
    }
    // The task list lives outside the fixture, so an attention:0 still waiting is dropped here
    // rather than left to run in the next test. One test has already called cleanup and stop
    // itself, so both must bear a second call, in either order.
    ~AttentionControllerTest() override {
        controller->stop();
        controller->cleanup();
        async::force_clear();
    }
    void runFor(uint64_t ms) {
        // Goes in whole beats and rounds up: with a beat of 100 ms, 250 would advance the clock by
        // 300.
        for (uint64_t t = 0; t < ms; t += kBeatMs) loop.advance(kSchedulerBeatPeriod);
    }

    cvn::mainloop::TestMainLoop loop;
    cvn::testing::CallLog log;
    cvn::testing::FakeMeetingController meeting;
    FakeTeamChat teamChat;
    FakeWindows windows;
    boost::signals2::signal<void()> homeScreenChanged;
    bool messagesEnabled = true;
    bool loggedIn = true;
    std::vector<std::string> calls;
    std::vector<uint64_t> times;
    std::shared_ptr<AttentionController> controller;
};

// A rise from 2 to 3 sets the badge, asks for attention at once and withdraws it ten seconds
// later. An unchanged 3 leaves the badge alone and only withdraws attention, and a fall to 0 sets
// the badge and withdraws attention without asking for it first.
TEST_F(AttentionControllerTest, CountChangesSetTheBadgeAndAttentionLastsTenSeconds) {
    struct Row {
        uint32_t count;
        std::vector<std::string> calls;
    };
    // Each row starts from the badge left by the one before.
    const Row rows[] = {
        {2, {"badge:2", "attention:1", "attention:0"}},
        {3, {"badge:3", "attention:1", "attention:0"}},
        {3, {"attention:0"}},
        {0, {"badge:0", "attention:0"}},
        {0, {"attention:0"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.count);
        calls.clear();
        times.clear();
        teamChat.unreadChatsChanged(row.count);
        // Read after the signal but before the clock moves, so the check of times[0] against it
        // proves that attention is requested within the signal call.
        const uint64_t at = loop.nowMs();
        runFor(9000);
        // At nine seconds a row of three calls must show just two, as its attention:0 is still
        // waiting. The shorter rows must be complete already, because their calls do not wait.
        ASSERT_EQ(calls.size(), row.calls.size() > 2 ? 2u : row.calls.size());
        // Brings the total to at least 10500 ms, past the ten-second delay with room for the beats
        // needed to arm and run the task. It also shows that the shorter rows get no late call.
        runFor(1500);
        EXPECT_EQ(calls, row.calls);
        if (row.calls.size() == 3) {
            EXPECT_EQ(times[0], at);
            EXPECT_GE(times[1], at + 10000);
            // Armed at the next beat, run at the first beat past the delay.
            EXPECT_LE(times[1], at + 10000 + 2 * kBeatMs);
        }
    }
}

// The counts differ so that the badge tells where its number came from: 4 is the unread chats
// count, 7 the meeting chat's own count and 9 the number carried by the message signal. The
// meeting events give 7 in a meeting with messages off, and 4 with messages on or once the meeting
// has ended. The 9 is expected only in a meeting, with messages off, for the meeting chat itself
// and while it is not muted.
TEST_F(AttentionControllerTest, WhereTheNumberComesFrom) {
    const UCP::ChatID meetingChatId{0x2000000000000001, 5};
    struct Row {
        const char* name;
        bool messages;
        bool loggedIn;
        Meeting::MeetingState state;
        bool muted;
        std::function<void(AttentionControllerTest&)> event;
        const char* badge;  // Null: the badge is left alone.
    };
    const Row rows[] = {
        {"meeting starts, messages on", true, true, Meeting::InMeeting, false,
         [](AttentionControllerTest& t) { t.meeting.meetingStatus(true); }, "badge:4"},
        {"meeting starts, messages off", false, true, Meeting::InMeeting, false,
         [](AttentionControllerTest& t) { t.meeting.meetingStatus(true); }, "badge:7"},
        {"meeting state change in a meeting, messages off", false, true, Meeting::InMeeting, false,
         [](AttentionControllerTest& t) { t.meeting.stateChanged(); }, "badge:7"},
        {"meeting ends", false, true, Meeting::Idle, false,
         [](AttentionControllerTest& t) { t.meeting.meetingStatus(false); }, "badge:4"},
        {"signed out on the home screen", true, false, Meeting::Idle, false,
         [](AttentionControllerTest& t) { t.homeScreenChanged(); }, "badge:4"},
        {"home screen while signed in", true, true, Meeting::Idle, false,
         [](AttentionControllerTest& t) { t.homeScreenChanged(); }, nullptr},
        {"main window opens, messages on", true, true, Meeting::Idle, false,
         [](AttentionControllerTest& t) { t.windows.listener->onWindowOpened("main", nullptr); }, "badge:4"},
        {"proxy main window opens, messages on", true, true, Meeting::Idle, false,
         [](AttentionControllerTest& t) { t.windows.listener->onWindowOpened("main-proxy", nullptr); }, "badge:4"},
        {"main window opens, messages off", false, true, Meeting::Idle, false,
         [](AttentionControllerTest& t) { t.windows.listener->onWindowOpened("main", nullptr); }, nullptr},
        {"another window opens", true, true, Meeting::Idle, false,
         [](AttentionControllerTest& t) { t.windows.listener->onWindowOpened("share", nullptr); }, nullptr},
        {"new message in the meeting chat", false, true, Meeting::InMeeting, false,
         [&](AttentionControllerTest& t) { t.teamChat.unreadMessagesChanged(&meetingChatId, 9); }, "badge:9"},
        {"new message in a muted meeting chat", false, true, Meeting::InMeeting, true,
         [&](AttentionControllerTest& t) { t.teamChat.unreadMessagesChanged(&meetingChatId, 9); }, nullptr},
        {"new message in another chat", false, true, Meeting::InMeeting, false,
         [](AttentionControllerTest& t) {
             // Differs from the meeting chat's id in the second word only, 6 against 5, so a
             // comparison of the first word alone would fail this row.
             const UCP::ChatID other{0x2000000000000001, 6};
             t.teamChat.unreadMessagesChanged(&other, 9);
         },
         nullptr},
        {"meeting chat message with messages on", true, true, Meeting::InMeeting, false,
         [&](AttentionControllerTest& t) { t.teamChat.unreadMessagesChanged(&meetingChatId, 9); }, nullptr},
        {"meeting chat message while the meeting starts", false, true, Meeting::Starting, false,
         [&](AttentionControllerTest& t) { t.teamChat.unreadMessagesChanged(&meetingChatId, 9); }, nullptr},
        {"message without a chat", false, true, Meeting::InMeeting, false,
         [](AttentionControllerTest& t) { t.teamChat.unreadMessagesChanged(nullptr, 9); }, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh badge of 1 each time, so any new number shows.
        teamChat.unreadChatsChanged(1);
        // Cleared after the badge is put to 1, so that this preparation is not taken for a result
        // of the row's event.
        calls.clear();
        messagesEnabled = row.messages;
        loggedIn = row.loggedIn;
        meeting.state = row.state;
        teamChat.unreadChats = 4;
        teamChat.chat = Controllers::ITeamChatUnread::MeetingChat{meetingChatId, row.muted, 7};
        row.event(*this);
        std::vector<std::string> badges;
        // A new number can bring attention calls too; they are left out because this test is about
        // the badge alone.
        for (const auto& c : calls)
            if (c.rfind("badge:", 0) == 0) badges.push_back(c);
        if (row.badge)
            EXPECT_EQ(badges, std::vector<std::string>{row.badge});
        else
            EXPECT_TRUE(badges.empty());
    }
}

// The badge starts at 3 so that the fall to 0 shows as a change. With messages off and a meeting
// on, the number is taken from the meeting chat, and an absent one must give 0 rather than leave
// the 3 standing.
TEST_F(AttentionControllerTest, NoMeetingChatCountsAsNoUnreadMessagesAndCleanupDisconnects) {
    teamChat.unreadChatsChanged(3);
    calls.clear();
    messagesEnabled = false;
    meeting.state = Meeting::InMeeting;
    teamChat.chat.reset();
    meeting.meetingStatus(true);
    EXPECT_EQ(calls, (std::vector<std::string>{"badge:0", "attention:0"}));
    // After this the signal with 5 must reach nobody. Calls are cleared after stop, so anything
    // recorded from there on could only come from a connection that is still alive.
    controller->cleanup();
    controller->stop();
    calls.clear();
    teamChat.unreadChatsChanged(5);
    EXPECT_EQ(windows.listener, nullptr);
    EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace AttentionController
