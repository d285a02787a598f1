/*
 * Exercises the windows registry without a real window: the addresses of plain ints serve as
 * native handles, which the registry stores and compares but does not dereference. A recording
 * listener and a fake UI host capture the two channels a change goes out on, so a test can check
 * both right after a notification. The last test leaves the host out and checks the map by itself.
 */
#include "UIWindows/UIWindowsController.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Controllers {
namespace {

class RecordingListener final : public UIWindowsControllerListener {
public:
    void onWindowOpened(const std::string& id, void* handle) override {
        // Records whether there was a handle, not its address, so the expected text is the same in
        // every run.
        calls.push_back("opened " + id + (handle ? " handle" : " null"));
    }
    void onWindowClosed(const std::string& id) override { calls.push_back("closed " + id); }
    std::vector<std::string> calls;
};

class UIWindowsControllerTest : public ::testing::Test {
protected:
    UIWindowsControllerTest() { windows->add(&listener); }
    // The listener is declared after the registry and so is destroyed before it. Removing it here,
    // while both still exist, leaves the registry no dangling pointer.
    ~UIWindowsControllerTest() override { windows->remove(&listener); }

    // Flattens each event the host received into its name and payload, such as "window-opened
    // main"; the payload must convert to a string.
    std::vector<std::string> events() const {
        std::vector<std::string> out;
        for (const auto& [name, data] : host.events) {
            std::string text;
            EXPECT_TRUE(data.to_string(&text));
            out.push_back(name + " " + text);
        }
        return out;
    }

    cvn::testing::CallLog log;
    cvn::testing::FakeUIHost host{log};
    std::shared_ptr<UIWindowsController> windows =
        std::make_shared<UIWindowsController>([this]() -> UIHost* { return &host; });
    RecordingListener listener;
    int a = 0, b = 0;
};

TEST_F(UIWindowsControllerTest, OpeningAndClosingReachListenersAndPages) {
    windows->notifyWindowOpened(IUIWindowsController::MainWindowId, &a);
    EXPECT_EQ(windows->getWindowHandle("main"), &a);
    windows->notifyWindowClosed("main", &a);
    EXPECT_EQ(windows->getWindowHandle("main"), nullptr);
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"opened main handle", "closed main"}));
    EXPECT_EQ(events(), (std::vector<std::string>{"window-opened main", "window-closed main"}));
}

TEST_F(UIWindowsControllerTest, OnlyTheRegisteredHandleCloses) {
    windows->notifyWindowOpened(UIWindowsController::ShareWindowId, &a);
    // The second opening takes over the id without a closing for the first, so from here on only b
    // can close "share".
    windows->notifyWindowOpened(UIWindowsController::ShareWindowId, &b);
    EXPECT_EQ(windows->getWindowHandle("share"), &b);

    struct Case {
        const char* id;
        void* handle;
        void* afterwards;
        std::vector<std::string> listenerCalls;
        bool warned;
    };
    // The rows share one registry and depend on their order. The third removes "share", so the
    // fourth, the same call again, finds nothing and warns. The second row closes another id, yet
    // expects b because the lookup below is for "share" in every row.
    const Case cases[] = {
        {"share", &a, &b, {}, false},  // an older window of the id: dropped silently
        {"whiteboard", &a, &b, {}, true},
        {"share", &b, nullptr, {"closed share"}, false},
        {"share", &b, nullptr, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " " << (c.handle == &a ? "a" : "b"));
        listener.calls.clear();
        host.events.clear();
        cvn::testing::CallLog lines;
        windows->notifyWindowClosed(c.id, c.handle);
        EXPECT_EQ(windows->getWindowHandle("share"), c.afterwards);
        EXPECT_EQ(listener.calls, c.listenerCalls);
        // The pages get one event for each listener call, so a dropped closing must leave both
        // counts at zero.
        EXPECT_EQ(host.events.size(), c.listenerCalls.size());
        EXPECT_EQ(lines.contains(Log::WRN, std::string("Closing non-existent window ") + c.id), c.warned);
    }
}

TEST_F(UIWindowsControllerTest, ListenersAreASet) {
    RecordingListener other;
    // The fixture has already added this listener; a second entry would show up below as doubled
    // calls.
    windows->add(&listener);
    windows->add(&other);
    // A null handle is registered like any other, and the null given at closing matches it, so the
    // closing is still reported.
    windows->notifyWindowOpened(UIWindowsController::ProxyWindowId, nullptr);
    windows->remove(&other);
    windows->notifyWindowClosed(UIWindowsController::ProxyWindowId, nullptr);
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"opened main-proxy null", "closed main-proxy"}));
    EXPECT_EQ(other.calls, (std::vector<std::string>{"opened main-proxy null"}));
}

TEST(UIWindowsControllerNoHostTest, WorksWithoutPages) {
    // The inner braces make an empty host function, so no event is sent while the map works as
    // usual.
    UIWindowsController windows{{}};
    int handle = 0;
    windows.notifyWindowOpened("inMeetingDialpad", &handle);
    EXPECT_EQ(windows.getWindowHandle("inMeetingDialpad"), &handle);
    windows.notifyWindowClosed("inMeetingDialpad", &handle);
    EXPECT_EQ(windows.getWindowHandle("inMeetingDialpad"), nullptr);
}

}  // namespace
}  // namespace Controllers
