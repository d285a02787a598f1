/*
 * Checks which operations of WithStateChangedSignal run the local stateChanged slots, which send
 * an event to the UI, and what value the event carries. A configured TestApp routes the events to
 * the fake UI host, where the test reads them back. The first part goes through a table of calls,
 * the second sends values from a controller without a name.
 */
#include "UI/State/WithStateChangedSignal.h"

#include "AppTesting.h"

#include "cvn_platform_mainloop/TestMainLoop.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

class WithStateChangedSignalTest : public ::testing::Test {
protected:
    WithStateChangedSignalTest() : neighbours(log) {}
    // This body runs before the members are destroyed, so the application is reset while the
    // doubles and the log it refers to still exist.
    ~WithStateChangedSignalTest() override {
        Application::resetForTesting();
        cvn::testing::removeQueues();
    }

    cvn::testing::FakeUIHost& host() { return *neighbours.host; }

    cvn::testing::ScopedRuntimeDir runtimeDir;
    cvn::mainloop::TestMainLoop loop;
    cvn::testing::CallLog log;
    cvn::testing::Neighbours neighbours;
};

TEST_F(WithStateChangedSignalTest, EachOperationSendsItsEvent) {
    struct Case {
        const char* what;
        std::function<void(Controllers::WithStateChangedSignal&)> call;
        int slotRuns;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"state changed, not to the UI", [](auto& c) { c.notifyStateChanged(false); }, 1, {}},
        {"state changed", [](auto& c) { c.notifyStateChanged(true); }, 1, {"meeting-change"}},
        {"state changed async", [](auto& c) { c.notifyStateChangedAsync(true); }, 1, {"meeting-change"}},
        {"own event", [](auto& c) { c.notifyUI(); }, 0, {"meeting-change"}},
        {"named event", [](auto& c) { c.notifyUI("other"); }, 0, {"other"}},
        {"event", [](auto& c) { c.notifyEvent("evt"); }, 0, {"evt"}},
    };
    // The events go through the application's UI host.
    cvn::testing::current() =
        std::make_unique<cvn::testing::TestApp>(neighbours.environment(), cvn::testing::uniqueName("signal"));
    cvn::testing::current()->configure();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host().events.clear();
        // A fresh controller for each case, so slots connected in an earlier case cannot add to
        // this count.
        Controllers::WithStateChangedSignal controller("meeting-change");
        int runs = 0;
        controller.stateChanged.connect([&runs] { ++runs; });
        c.call(controller);
        EXPECT_EQ(c.slotRuns, runs);
        std::vector<std::string> names;
        for (const auto& e : host().events) names.push_back(e.first);
        EXPECT_EQ(c.events, names);
    }

    host().events.clear();
    // A null name is accepted, and its own event then goes out with an empty name and an undefined
    // value.
    Controllers::WithStateChangedSignal unnamed(nullptr);
    unnamed.notifyUI();
    unnamed.notifyUI("with-value", sciter::value("v"));
    unnamed.notifyObjectStateChanged("object", 0);
    // The top bit is set, so the value arrives as a negative int: 0x80000001 becomes -2147483647.
    unnamed.notifyObjectStateChanged("object", 0x80000001u);
    // Stops the test when events are missing, since the lines below index into the list.
    ASSERT_EQ(4u, host().events.size());
    EXPECT_EQ("", host().events[0].first);
    EXPECT_TRUE(host().events[0].second.is_undefined());
    EXPECT_EQ(sciter::value("v"), host().events[1].second);
    EXPECT_EQ(sciter::value(0), host().events[2].second);
    EXPECT_EQ(sciter::value(static_cast<int>(0x80000001u)), host().events[3].second);
    cvn::testing::current()->cleanup();
}

}  // namespace
