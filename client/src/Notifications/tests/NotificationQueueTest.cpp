/*
 * Tests when queued notifications appear, from the controller and the chat summary through the
 * queue to a recording centre. A test clock moves in beats, and each beat runs the task list on
 * which dispatches wait. A lone ping is served at the next beat, while several pings within one
 * beat wait for five quiet seconds and are then served 2.5 seconds apart. Tests compare the clock
 * times recorded by the centre, with an allowance of a beat or two.
 */
#include "Notifications/Center/NotificationCenter.h"
#include "Notifications/NotificationController.h"
#include "Notifications/Summary/ChatSummary.h"

#include "async/TaskList.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/app/RecordingCenter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Notifications {
namespace {

using cvn::mainloop::kSchedulerBeatPeriod;
constexpr uint64_t kBeatMs = kSchedulerBeatPeriod.count();

using cvn::testing::RecordingCenter;

// The main loop on a test clock with the application's beat; the queue reads that clock.
class NotificationQueueTest : public ::testing::Test {
protected:
    explicit NotificationQueueTest(uint64_t startMs = 1000) : loop(startMs) {
        loop.addRepeatingTimer(kSchedulerBeatPeriod, [] {
            if (async::active_tasks() != 0) async::heartbit();
        });
        QueueServices services;
        // Read through the fixture each time it is asked, so a test can flip the flag after the
        // controller has started.
        services.allowed = [this] { return allowed; };
        services.center = [this]() -> NotificationCenter* { return &center; };
        controller = std::make_unique<NotificationController>(services);
        controller->start();
        // The summary keeps a plain pointer to the controller; being declared after it, the
        // fixture's reference to the summary is released first.
        summary = std::make_shared<Chat::ChatSummary>(controller.get());
    }
    ~NotificationQueueTest() override {
        controller->stop();
        // Dispatches still waiting are dropped, so that they do not run during the next test.
        async::force_clear();
    }
    void beats(int n) {
        for (int i = 0; i < n; ++i) loop.advance(kSchedulerBeatPeriod);
    }
    // Beats until the clock has moved on by ms.
    void runFor(uint64_t ms) { beats(static_cast<int>((ms + kBeatMs - 1) / kBeatMs)); }
    uint64_t now() const { return loop.nowMs(); }

    // Three pings fall into one beat and the summary keeps only the newest text, so one
    // notification is expected, not three.
    void expectBurstShowsNewestAfterQuietTime() {
        const UCP::ChatID chat{0x1100000000000001, 9};
        summary->chatMessageReceived("A", "one", false, chat);
        summary->chatMessageReceived("A", "two", false, chat);
        summary->chatMessageReceived("A", "three", false, chat);
        const uint64_t third = now();
        // Stops one beat short of five seconds, when nothing may have been shown yet.
        runFor(5000 - kBeatMs);
        EXPECT_TRUE(center.shown.empty());
        // Dispatches come 2.5 seconds apart, so the first one past the quiet time may be that much
        // late, plus two beats.
        runFor(2500 + 2 * kBeatMs);
        ASSERT_EQ(center.shown.size(), 1u);
        EXPECT_EQ(center.shown[0].notification.text, "three");
        EXPECT_GE(center.shown[0].atMs, third + 5000);
        // The two entries left have nothing new: dropped silently at the next dispatch, and dispatching ends.
        runFor(2500 + 2 * kBeatMs);
        EXPECT_EQ(center.shown.size(), 1u);
        // No task left means the queue has stopped scheduling itself.
        EXPECT_EQ(async::active_tasks(), 0u);
    }

    static Notification plain(std::string title, std::string text) {
        Notification n;
        n.title = std::move(title);
        n.text = std::move(text);
        return n;
    }

    cvn::mainloop::TestMainLoop loop;
    // The centre and the flag are declared before the controller, whose services refer to them, so
    // they outlive it.
    RecordingCenter center;
    bool allowed = true;
    std::unique_ptr<NotificationController> controller;
    std::shared_ptr<Chat::ChatSummary> summary;
};

TEST_F(NotificationQueueTest, MessagesMoreThanABeatApartAreEachShownAtTheNextBeat) {
    const UCP::ChatID chat{0x1100000000000001, 9};
    summary->chatMessageReceived("Anna", "first", true, chat);
    const uint64_t pinged = now();
    beats(1);
    ASSERT_EQ(center.shown.size(), 1u);
    EXPECT_EQ(center.shown[0].atMs, pinged + kBeatMs);
    const Notification& n = center.shown[0].notification;
    EXPECT_EQ(n.action, 2);
    EXPECT_EQ(n.title, "Anna");
    EXPECT_EQ(n.text, "first");
    EXPECT_TRUE(n.sound);
    EXPECT_EQ(n.chatId, chat);

    // An extra beat separates the two messages, so the second ping does not count as part of a
    // burst.
    beats(1);
    summary->chatMessageReceived("Anna", "second", false, chat);
    beats(1);
    ASSERT_EQ(center.shown.size(), 2u);
    EXPECT_EQ(center.shown[1].notification.text, "second");
    EXPECT_EQ(async::active_tasks(), 0u);
}

// Run from a start that puts the 32-bit millisecond count's wrap inside the quiet time.
class NotificationQueueWrapTest : public NotificationQueueTest {
protected:
    // The 32-bit count wraps 1001 ms after this start, so the five quiet seconds lie on both sides
    // of it. A plain comparison of wrapped times would go wrong there.
    NotificationQueueWrapTest() : NotificationQueueTest(0xFFFFFFFFull - 1000) {}
};

TEST_F(NotificationQueueTest, ThreeMessagesInOneBeatShowTheNewestAfterFiveQuietSeconds) {
    expectBurstShowsNewestAfterQuietTime();
}

TEST_F(NotificationQueueWrapTest, TheQuietTimeHoldsAcrossTheClockCountWrapping) {
    expectBurstShowsNewestAfterQuietTime();
}

// Unlike chat messages, plain notifications do not replace each other: both appear, in the order
// given. The empty title of the first is filled in by the time it is shown.
TEST_F(NotificationQueueTest, TwoPlainNotificationsInOneBeatComeFiveAndTwoAndAHalfSecondsLater) {
    controller->show(plain("", "first"));
    controller->show(plain("Updates", "second"));
    const uint64_t second = now();
    // Covers the latest expected course: 5000 quiet, up to 2500 until the dispatch and 2500 more
    // for the second, 10000 in all, plus beats.
    runFor(12000);
    ASSERT_EQ(center.shown.size(), 2u);
    EXPECT_EQ(center.shown[0].notification.text, "first");
    EXPECT_EQ(center.shown[0].notification.title, "QA PlenaroTeam");
    EXPECT_EQ(center.shown[1].notification.title, "Updates");
    EXPECT_GE(center.shown[0].atMs, second + 5000);
    EXPECT_LE(center.shown[0].atMs, second + 5000 + 2500 + 2 * kBeatMs);
    const uint64_t gap = center.shown[1].atMs - center.shown[0].atMs;
    EXPECT_GE(gap, 2500u);
    EXPECT_LE(gap, 2500u + 2 * kBeatMs);
    ASSERT_TRUE(center.getLastNotification());
    EXPECT_EQ(center.getLastNotification()->text, "second");
}

TEST_F(NotificationQueueTest, ANotificationTakenWhileNotAllowedIsLost) {
    allowed = false;
    controller->show(plain("t", "during progress"));
    // The queue takes the notification out of its source in this beat and drops it, so allowing it
    // afterwards brings nothing back.
    beats(1);
    allowed = true;
    runFor(10000);
    EXPECT_TRUE(center.shown.empty());
}

TEST_F(NotificationQueueTest, AStoppedSummaryYieldsNothing) {
    // A stopped summary still pings, but gives an empty pointer when asked.
    summary->stop();
    summary->chatMessageReceived("A", "late", false, UCP::ChatID{1, 2});
    runFor(10000);
    EXPECT_TRUE(center.shown.empty());
}

TEST_F(NotificationQueueTest, AfterStopScheduledDispatchesShowNothingAndHandingInIsIgnored) {
    controller->show(plain("t", "one"));
    // The second one in the same beat delays the dispatch, so that it is still waiting when the
    // controller stops.
    controller->show(plain("t", "two"));
    beats(1);
    controller->stop();
    controller->show(plain("t", "after"));
    runFor(10000);
    EXPECT_TRUE(center.shown.empty());
}

TEST(AllowNotificationsTest, OnlyWithoutProgressScreenAndOutsideMeetingTransitions) {
    struct Row {
        int screen;
        int meetingState;
        bool allowed;
    };
    // Meeting states 1 and 3 block on screen 0, while screen 7 blocks with states 0 and 2 as well.
    // Screen 3 is allowed, so a screen other than 0 does not block by itself.
    const Row rows[] = {{0, 0, true},  {0, 2, true},  {0, 1, false}, {0, 3, false},
                        {7, 0, false}, {7, 2, false}, {3, 2, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "screen " << row.screen << " state " << row.meetingState);
        EXPECT_EQ(allowNotifications(row.screen, row.meetingState), row.allowed);
    }
}

}  // namespace
}  // namespace Notifications
