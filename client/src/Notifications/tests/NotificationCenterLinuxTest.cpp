/*
 * Tests the Linux notification centre against a fake notification server on a private bus. One
 * fake serves the whole suite, while each test gets a new centre and a new recorder of click
 * actions. Notifications go out through the centre and are read back from the fake; clicks come
 * either from the fake over the bus or by calling the handler directly. Since the fake's records
 * carry over between tests, checks compare with a count taken beforehand or look at the last
 * entry.
 */
#include "Notifications/linux/NotificationCenterLinux.h"

#include "cvn_platform_desktop/Notifier.h"
#include "cvn_testing/DBusFixture.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Notifications {
namespace {

using cvn::testing::FakeDesktopServices;
using cvn::testing::pumpMainContextUntil;

// Writes each action down as a short word, so a test can check both what a click did and in which
// order.
class RecordingActions : public ClickActions {
public:
    void showMainWindow() override { calls.push_back("main"); }
    void toggleAttendeeList() override { calls.push_back("attendees"); }
    // Needs both the flag and the same id: with the flag set, chat {1, 7} is shown but {1, 8} is
    // not.
    bool isMeetingChatShown(const UCP::ChatID& id) override { return meetingChatShown && id == meetingChat; }
    void toggleAttendeeChat() override { calls.push_back("meeting-chat"); }
    // Only the second word of the id is recorded, so {1, 7} becomes "chat:7".
    void openChat(const UCP::ChatID& id) override { calls.push_back("chat:" + std::to_string(id.w[1])); }
    void showSettings(int panel) override { calls.push_back("settings:" + std::to_string(panel)); }

    std::vector<std::string> calls;
    bool meetingChatShown = false;
    UCP::ChatID meetingChat{1, 7};
};

std::shared_ptr<Notification> make(int32_t action, std::string title, std::string text, bool sound,
                                   UCP::ChatID chat = {}) {
    auto n = std::make_shared<Notification>();
    n->action = action;
    n->title = std::move(title);
    n->text = std::move(text);
    n->sound = sound;
    n->chatId = chat;
    return n;
}

class NotificationCenterLinuxTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The buses must be up before the fake is created on them. A failed assertion returns from
        // here with s_fakes still null, which the check in SetUp then reports for each test.
        ASSERT_TRUE(cvn::testing::PrivateBuses::shared().ok());
        s_fakes = new FakeDesktopServices(FakeDesktopServices::Options{false, false, true});
    }
    static void TearDownTestSuite() {
        delete s_fakes;
        s_fakes = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(s_fakes && s_fakes->ready());
        m_center = std::make_unique<NotificationCenterLinux>(cvn::desktop::Notifier::create("Corvana"));
        m_actions = std::make_shared<RecordingActions>();
        m_center->setClickActions(m_actions);
    }
    FakeDesktopServices& fakes() { return *s_fakes; }

    static FakeDesktopServices* s_fakes;
    std::unique_ptr<NotificationCenterLinux> m_center;
    std::shared_ptr<RecordingActions> m_actions;
};
FakeDesktopServices* NotificationCenterLinuxTest::s_fakes = nullptr;

TEST_F(NotificationCenterLinuxTest, NotifyCarriesTitleTextAndSoundHintsAndNoTextIsLogged) {
    cvn::testing::LogCapture log;
    struct Row {
        const char* title;
        const char* shownTitle;
        bool sound;
        const char* hint;
        const char* absent;
    };
    // An empty title must be replaced before sending, and the stored last notification must carry
    // the replacement too. The sound flag selects exactly one of the two hints, so each row also
    // names the hint that must be absent.
    const Row rows[] = {{"Anna", "Anna", true, "sound-name", "suppress-sound"},
                        {"", "QA PlenaroTeam", false, "suppress-sound", "sound-name"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shownTitle);
        const size_t before = fakes().notifies().size();
        m_center->show(make(0, row.title, "private chat text", row.sound));
        const auto sent = fakes().notifies();
        ASSERT_EQ(sent.size(), before + 1);
        EXPECT_EQ(sent.back().summary, row.shownTitle);
        EXPECT_EQ(sent.back().body, "private chat text");
        EXPECT_EQ(sent.back().hints.count(row.hint), 1u);
        EXPECT_EQ(sent.back().hints.count(row.absent), 0u);
        ASSERT_TRUE(m_center->getLastNotification());
        EXPECT_EQ(m_center->getLastNotification()->title, row.shownTitle);
    }
    // Message texts are private: the log may hold lines, but none with the body.
    for (const auto& line : log.lines()) EXPECT_EQ(line.text.find("private chat text"), std::string::npos);
}

TEST_F(NotificationCenterLinuxTest, TheSecondNotificationReplacesTheFirstAndTheCentreClosesItsOwnAtTheEnd) {
    const size_t closedBefore = fakes().closed().size();
    m_center->show(make(0, "one", "first", false));
    const uint32_t first = fakes().notifies().back().id;
    m_center->show(make(0, "two", "second", false));
    const uint32_t second = fakes().notifies().back().id;
    // Exactly one more closing proves that the first was closed by the second show, and that the
    // second is still on screen.
    auto closed = fakes().closed();
    ASSERT_EQ(closed.size(), closedBefore + 1);
    EXPECT_EQ(closed.back(), first);
    // Destroying the centre closes what it still has on screen, here the second one.
    m_center.reset();
    closed = fakes().closed();
    ASSERT_EQ(closed.size(), closedBefore + 2);
    EXPECT_EQ(closed.back(), second);
}

TEST_F(NotificationCenterLinuxTest, AClickActsOnTheNotificationShownLast) {
    // The two actions differ, so a click handled with the older notification would record
    // "attendees" instead of "settings:10".
    m_center->show(make(1, "attendees", "a", false));
    m_center->show(make(3, "updates", "b", false));
    fakes().invokeAction(fakes().notifies().back().id, "default");
    // The click travels over the bus and arrives on the main loop, so the loop has to be run until
    // both calls are recorded.
    ASSERT_TRUE(pumpMainContextUntil([&] { return m_actions->calls.size() == 2; }));
    EXPECT_EQ(m_actions->calls, (std::vector<std::string>{"main", "settings:10"}));
}

TEST_F(NotificationCenterLinuxTest, EveryClickActionOpensItsPlace) {
    struct Row {
        int32_t action;
        bool meetingChatShown;
        UCP::ChatID chat;
        std::vector<std::string> calls;
    };
    // The main window comes first for each action. Action 2 toggles the meeting chat only if that
    // very chat is shown, otherwise it opens the chat by id. The unknown actions 99 and -1 stop
    // after the main window.
    const Row rows[] = {
        {0, false, {}, {"main"}},
        {1, false, {}, {"main", "attendees"}},
        {2, false, {1, 7}, {"main", "chat:7"}},
        {2, true, {1, 7}, {"main", "meeting-chat"}},
        {2, true, {1, 8}, {"main", "chat:8"}},
        {3, false, {}, {"main", "settings:10"}},
        {4, false, {}, {"main", "settings:2"}},
        {99, false, {}, {"main"}},
        {-1, false, {}, {"main"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "action " << row.action << " shown " << row.meetingChatShown);
        m_actions->calls.clear();
        m_actions->meetingChatShown = row.meetingChatShown;
        m_center->show(make(row.action, "t", "x", false, row.chat));
        // Calls the handler directly, so the result is there on return and no loop needs to run.
        m_center->onNotificationClicked();
        EXPECT_EQ(m_actions->calls, row.calls);
    }
}

TEST_F(NotificationCenterLinuxTest, AClickBeforeAnyNotificationOnlyShowsTheMainWindow) {
    // There is no last notification yet to take an action from, and the handler must cope with
    // that.
    m_center->onNotificationClicked();
    EXPECT_EQ(m_actions->calls, (std::vector<std::string>{"main"}));
}

}  // namespace
}  // namespace Notifications
