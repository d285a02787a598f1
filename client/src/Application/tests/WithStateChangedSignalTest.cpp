#include "Application/WithStateChangedSignal.h"

#include "AppTesting.h"

#include "cvn_platform_mainloop/TestMainLoop.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

class WithStateChangedSignalTest : public ::testing::Test {
protected:
    WithStateChangedSignalTest() : neighbours(log) {}
    ~WithStateChangedSignalTest() override {
        app_testing::current().reset();
        app_testing::removeQueues();
    }

    cvn_testing::FakeUIHost& host() { return *neighbours.host; }

    app_testing::ScopedRuntimeDir runtimeDir;
    mainloop::TestMainLoop loop;
    cvn_testing::CallLog log;
    app_testing::Neighbours neighbours;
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
    app_testing::current() =
        std::make_unique<app_testing::TestApp>(neighbours.environment(), app_testing::uniqueName("signal"));
    app_testing::current()->configure();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host().events.clear();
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
    Controllers::WithStateChangedSignal unnamed(nullptr);
    unnamed.notifyUI();
    unnamed.notifyUI("with-value", sciter::value("v"));
    unnamed.notifyObjectStateChanged("object", 0);
    unnamed.notifyObjectStateChanged("object", 0x80000001u);
    ASSERT_EQ(4u, host().events.size());
    EXPECT_EQ("", host().events[0].first);
    EXPECT_TRUE(host().events[0].second.is_undefined());
    EXPECT_EQ(sciter::value("v"), host().events[1].second);
    EXPECT_EQ(sciter::value(0), host().events[2].second);
    EXPECT_EQ(sciter::value(static_cast<int>(0x80000001u)), host().events[3].second);
    app_testing::current()->cleanup();
}

}  // namespace
