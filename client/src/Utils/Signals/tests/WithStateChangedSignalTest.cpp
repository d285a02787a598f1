/*
 * Checks which notifications run the native slots and which post an event to the pages, using a
 * fake UI host that records the events. The fixture puts the fake into the application registry,
 * where the event link finds it, and resets the application state afterwards. One test goes
 * through the operations with a host present, the other takes the host away.
 */
#include "Utils/Signals/WithStateChangedSignal.h"

#include "Composition/Composition.h"

#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The events go through the composition root's link to the program's UI host.
class WithStateChangedSignalTest : public ::testing::Test {
protected:
    WithStateChangedSignalTest() : m_host(std::make_shared<cvn::testing::FakeUIHost>(log)) {
        Application::registry().uiHost = m_host;
    }
    ~WithStateChangedSignalTest() override { Application::resetForTesting(); }

    cvn::testing::FakeUIHost& host() { return *m_host; }

    // Declared before m_host because members are built in declaration order and the fake host
    // receives the log in its constructor.
    cvn::testing::CallLog log;

private:
    std::shared_ptr<cvn::testing::FakeUIHost> m_host;
};

TEST_F(WithStateChangedSignalTest, EachOperationSendsItsEvent) {
    struct Case {
        const char* what;
        std::function<void(Controllers::WithStateChangedSignal&)> call;
        int slotRuns;
        std::vector<std::string> events;
    };
    // slotRuns tells the two paths apart: operations that only post an event must leave the slot
    // uncalled.
    const Case cases[] = {
        {"state changed, not to the UI", [](auto& c) { c.notifyStateChanged(false); }, 1, {}},
        {"state changed", [](auto& c) { c.notifyStateChanged(true); }, 1, {"meeting-change"}},
        {"state changed async", [](auto& c) { c.notifyStateChangedAsync(true); }, 1, {"meeting-change"}},
        {"own event", [](auto& c) { c.notifyUI(); }, 0, {"meeting-change"}},
        {"named event", [](auto& c) { c.notifyUI("other"); }, 0, {"other"}},
        {"event", [](auto& c) { c.notifyEvent("evt"); }, 0, {"evt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one host, so events of the previous case would otherwise be counted
        // again.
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

    // A null event name still sends an event, with an empty name and an undefined value.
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
    // 0x80000001 exceeds the largest int and is expected as the negative number with the same 32
    // bits.
    EXPECT_EQ(sciter::value(static_cast<int>(0x80000001u)), host().events[3].second);
}

TEST_F(WithStateChangedSignalTest, WithoutAUIHostOnlyTheSignalFires) {
    // The fixture keeps its own pointer to the fake, so its event list can still be examined
    // below.
    Application::registry().uiHost = nullptr;
    Controllers::WithStateChangedSignal controller("meeting-change");
    int runs = 0;
    controller.stateChanged.connect([&runs] { ++runs; });
    controller.notifyStateChanged(true);
    controller.notifyUI("other");
    EXPECT_EQ(1, runs);
    EXPECT_TRUE(host().events.empty());
}

}  // namespace
