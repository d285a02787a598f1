/*
 * Wires a home screen controller to fakes that write text lines into one shared log, so tests can
 * compare call sequences as plain strings. Time moves when a test advances the main loop, whose
 * repeating timer drives the async tasks. A test builds the controller, triggers an action, runs
 * beats until the tasks end, then reads events and calls, which hand out just what is new since
 * they were last read.
 */
#pragma once

#include "Screen/Home/HomeScreenController.h"

#include "Composition/Composition.h"
#include "async/TaskList.h"

#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAccount.h"
#include "cvn_testing/app/FakeAppParts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace Screen::testing {

// The home screen over the fake account and meeting controllers, on a test main loop whose scheduler beats
// every 0.12 s of its clock.
class HomeFixture : public ::testing::Test {
protected:
    HomeFixture() {
        loop.addRepeatingTimer(cvn::mainloop::kSchedulerBeatPeriod, [] {
            if (async::active_tasks() != 0) async::heartbit();
        });
        uiHost = std::make_shared<cvn::testing::FakeUIHost>(log);
        Application::registry().uiHost = uiHost;
        account = std::make_shared<cvn::testing::FakeAccount>(log);
    }
    // The controller goes first because its services capture this fixture. The task list and the
    // application registry are global, so they are emptied here to keep one test from leaking into
    // the next.
    ~HomeFixture() override {
        if (home) home->stop();
        home.reset();
        async::force_clear();
        Application::resetForTesting();
    }

    // The callbacks read the fixture's fields when called, so a test may change account,
    // adhocAvailable or lowARPU after the controller exists.
    HomeScreenServices services() {
        HomeScreenServices s;
        s.account = [this]() -> std::shared_ptr<Controllers::IAccount> { return account; };
        s.meeting = [this] { return &meeting; };
        s.isAdhocAvailable = [this] { return adhocAvailable; };
        s.showModalBox = [this](ModalBox box) {
            log.record("screen.showModalBox type=" + std::to_string(box.type) + " title=[" + box.title + "] message=[" +
                       box.message + "]");
            // Moved after the log line has read its texts. The kept box lets a test answer it
            // through its callback.
            boxes.push_back(std::move(box));
        };
        s.cancelModal = [this](bool) { log.record("screen.cancelModal"); };
        // Driven by shownBox alone; recording a box above does not make it count as shown.
        s.hasModalShown = [this](ModalBox::BoxType type) { return shownBox && *shownBox == type; };
        s.setSidebarShown = [this](bool) { log.record("screen.setSidebarShown"); };
        s.closeSettings = [this] { log.record("screen.closeSettings"); };
        s.track = [this](const std::string& c, const std::string& a, const std::string& l) {
            log.record("track " + c + " " + a + " [" + l + "]");
        };
        s.openURL = [this](const std::string& url) { log.record("openURL " + url); };
        s.notify = [this](int action, const std::string& title, const std::string& text) {
            log.record("notify " + std::to_string(action) + " [" + title + "] " + text);
        };
        s.copyToClipboard = [this](const std::string& text) { log.record("clipboard " + text); };
        // Without a subscription the result is a default value, whatever lowARPU holds.
        s.lowARPUInfo = [this](const std::shared_ptr<web::Subscription>& sub) { return sub ? lowARPU : LowARPUInfo{}; };
        s.webSite = "https://www.site.example";
        s.displayName = "QA PlenaroTeam";
        return s;
    }

    void makeHome(HomeScreenServices s) {
        home = std::make_shared<HomeScreenController>(std::move(s));
        home->initialize();
        home->start();
    }
    void makeHome() { makeHome(services()); }

    // Runs n beats of the scheduler.
    void beats(int n) {
        // Single steps, so 4 beats move the clock by 0.48 s.
        for (int i = 0; i < n; ++i) loop.advance(cvn::mainloop::kSchedulerBeatPeriod);
    }
    void advanceMs(uint64_t ms) { loop.advance(std::chrono::milliseconds(ms)); }

    // Events of that name sent to the pages since the last call.
    int events(const std::string& name) {
        const int n = int(std::count_if(uiHost->events.begin(), uiHost->events.end(),
                                        [&](const auto& e) { return e.first == name; }));
        // Events with other names stay in place for a later check.
        uiHost->events.erase(std::remove_if(uiHost->events.begin(), uiHost->events.end(),
                                            [&](const auto& e) { return e.first == name; }),
                             uiHost->events.end());
        return n;
    }
    // The recorded calls since the last call, without the pages' events.
    std::vector<std::string> calls() {
        std::vector<std::string> out;
        auto all = log.calls();
        for (size_t i = m_seen; i < all.size(); ++i)
            if (all[i].rfind("uihost.sendDataChangedEvent", 0) != 0) out.push_back(all[i]);
        // Counts the skipped page events too, so the next read starts behind them.
        m_seen = all.size();
        return out;
    }
    void signIn() {
        // Sets the fake's flag directly, so no login request is made; start() runs again for the
        // new state.
        account->loggedIn = true;
        home->start();
    }

    HomeScreenController::State state() const { return home->getState(); }

    cvn::mainloop::TestMainLoop loop;
    // Must stay declared above meeting, which is constructed from it.
    cvn::testing::CallLog log;
    std::shared_ptr<cvn::testing::FakeUIHost> uiHost;
    std::shared_ptr<cvn::testing::FakeAccount> account;
    cvn::testing::FakeMeetingController meeting{log};
    bool adhocAvailable = false;
    LowARPUInfo lowARPU;
    std::optional<ModalBox::BoxType> shownBox;
    std::vector<ModalBox> boxes;
    std::shared_ptr<HomeScreenController> home;

private:
    size_t m_seen = 0;
};

}  // namespace Screen::testing
