/*
 * Checks Notifier against a fake notification server on a private bus, comparing what the server
 * recorded with what show was given. The first test needs the bus without a server, so it has to
 * run before the fixture's suite starts one. The fixture's tests then share that one server, whose
 * records keep growing, so they compare against counts taken beforehand or look at the latest
 * entry. Clicks travel the other way, from the server through the main loop to the handler.
 */
#include "cvn_platform_desktop/Notifier.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_testing/DBusFixture.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

namespace cvn::desktop {
namespace {

using cvn::testing::FakeDesktopServices;
using cvn::testing::pumpMainContextUntil;

// Runs before any fake server owns the name.
TEST(NotifierNoServerTest, WithoutAServerShowFailsWithOneWarning) {
    ASSERT_TRUE(cvn::testing::PrivateBuses::shared().ok());
    cvn::testing::LogCapture log;
    auto notifier = Notifier::create("Corvana");
    // Both calls must fail, yet the log may hold a single warning: a missing server is reported
    // once per notifier, not per message.
    EXPECT_FALSE(notifier->show("a", "b", false));
    EXPECT_FALSE(notifier->show("a", "b", false));
    size_t warnings = 0;
    for (const auto& line : log.lines()) warnings += line.level == Log::WRN ? 1 : 0;
    EXPECT_EQ(warnings, 1u);
}

// One server for the suite: the process's shared connection learns of a new owner only as its loop runs.
class NotifierTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(cvn::testing::PrivateBuses::shared().ok());
        // The first two options, ScreenSaver and logind, stay off, as these tests use neither.
        s_fakes = new FakeDesktopServices(FakeDesktopServices::Options{false, false, true});
    }
    static void TearDownTestSuite() {
        delete s_fakes;
        s_fakes = nullptr;
    }
    // If the suite's setup stopped early, the pointer is still null; this check fails the test
    // before its body dereferences it.
    void SetUp() override { ASSERT_TRUE(s_fakes && s_fakes->ready()); }
    static FakeDesktopServices* s_fakes;
};
FakeDesktopServices* NotifierTest::s_fakes = nullptr;

TEST_F(NotifierTest, ShowSendsTheTextsTheDefaultActionAndTheSoundHints) {
    FakeDesktopServices& fakes = *s_fakes;
    cvn::testing::LogCapture log;
    auto notifier = Notifier::create("Corvana");
    struct Row {
        bool sound;
        const char* hint;
        const char* value;
        const char* absent;
    };
    // A hint's value is compared in its printed form, so a string keeps its single quotes while a
    // boolean has none. The two sound hints exclude each other, which the absent column checks.
    const Row rows[] = {{true, "sound-name", "'message-new-instant'", "suppress-sound"},
                        {false, "suppress-sound", "true", "sound-name"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.hint);
        // Earlier tests may have left records, so the check is for one more than before.
        const size_t before = fakes.notifies().size();
        ASSERT_TRUE(notifier->show("Anna: private", "secret chat text", row.sound));
        const auto sent = fakes.notifies();
        ASSERT_EQ(sent.size(), before + 1);
        const auto& n = sent.back();
        EXPECT_EQ(n.appName, "Corvana");
        EXPECT_EQ(n.summary, "Anna: private");
        EXPECT_EQ(n.body, "secret chat text");
        // Actions are sent as pairs of identifier and label, so one action makes two strings.
        ASSERT_EQ(n.actions.size(), 2u);
        EXPECT_EQ(n.actions[0], "default");
        EXPECT_EQ(n.hints.count(row.hint), 1u);
        EXPECT_EQ(n.hints.at(row.hint), row.value);
        EXPECT_EQ(n.hints.count(row.absent), 0u);
    }
    // Neither the title nor the text of a message may turn up in the log, at whatever level.
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.text.find("secret chat text"), std::string::npos);
        EXPECT_EQ(line.text.find("Anna: private"), std::string::npos);
    }
}

TEST_F(NotifierTest, BodiesReachTheServerAsTypedNeverAsMarkup) {
    FakeDesktopServices& fakes = *s_fakes;
    auto notifier = Notifier::create("Corvana");
    struct Row {
        const char* typed;
        const char* sent;
    };
    // The ampersand of typed text is escaped too, so "&amp;" arrives as "&amp;amp;" and is
    // displayed as typed. The last row has nothing to escape and must pass unchanged.
    const Row rows[] = {{"<b>Ann</b> joined the meeting.", "&lt;b&gt;Ann&lt;/b&gt; joined the meeting."},
                        {"Bob & Cy <img src=x>", "Bob &amp; Cy &lt;img src=x&gt;"},
                        {"&amp; stays text", "&amp;amp; stays text"},
                        {"Dan, Eve joined the meeting.", "Dan, Eve joined the meeting."}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        ASSERT_TRUE(notifier->show(row.typed, row.typed, false));
        const auto sent = fakes.notifies();
        ASSERT_FALSE(sent.empty());
        const auto& n = sent.back();
        // The summary is expected as typed, since only the body is escaped.
        EXPECT_EQ(n.summary, row.typed);
        EXPECT_EQ(n.body, row.sent);
    }
}

TEST_F(NotifierTest, TheShownNotificationIsClosedBeforeTheNextOne) {
    FakeDesktopServices& fakes = *s_fakes;
    auto notifier = Notifier::create("Corvana");
    const size_t sentBefore = fakes.notifies().size();
    const size_t closedBefore = fakes.closed().size();
    ASSERT_TRUE(notifier->show("one", "first", false));
    // Nothing was on show for this notifier, so its first message must not close anything.
    EXPECT_EQ(fakes.closed().size(), closedBefore);
    ASSERT_TRUE(notifier->show("two", "second", false));
    const auto sent = fakes.notifies();
    ASSERT_EQ(sent.size(), sentBefore + 2);
    const auto& first = sent[sentBefore];
    const auto& second = sent[sentBefore + 1];
    auto closed = fakes.closed();
    ASSERT_EQ(closed.size(), closedBefore + 1);
    EXPECT_EQ(closed.back(), first.id);
    // A replacesId of 0 asks for a new notification; the old one goes by an explicit close, not by
    // being updated in place.
    EXPECT_EQ(second.replacesId, 0u);
    notifier->closeAll();
    closed = fakes.closed();
    // Two closes in total: the first message's by the second show, the second's by closeAll.
    ASSERT_EQ(closed.size(), closedBefore + 2);
    EXPECT_EQ(closed.back(), second.id);
}

TEST_F(NotifierTest, TheDefaultActionReachesTheClickHandlerOnTheMainLoop) {
    FakeDesktopServices& fakes = *s_fakes;
    auto notifier = Notifier::create("Corvana");
    int clicks = 0;
    notifier->setClickHandler([&] { ++clicks; });
    ASSERT_TRUE(notifier->show("title", "text", true));
    const uint32_t id = fakes.notifies().back().id;
    // The action carries the id the server gave out, which is how the click is matched to the
    // notification on show.
    fakes.invokeAction(id, "default");
    // The signal is handled only while the main context runs, so the test pumps it until the count
    // changes.
    EXPECT_TRUE(pumpMainContextUntil([&] { return clicks == 1; }));
    EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace cvn::desktop
