#include "Update/Changelog/Changelog.h"
#include "Update/UpdateManager.h"

#include "async/TaskList.h"
#include "cvn_testing/HttpTestServer.h"
#include "cvn_testing/LogCapture.h"

#include "cvn_common/Log/Logger.h"

#include "cvn_platform_mainloop/TestMainLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using cvn::testing::HttpRequest;
using cvn::testing::HttpResponse;

void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A configuration and changelog server whose configuration document the test sets, the scheduler beating on the
// test main loop, and an application folder of the test's own.
class UpdateManagerCheckTest : public ::testing::Test {
protected:
    UpdateManagerCheckTest()
        : server([this](const HttpRequest& r) {
              std::lock_guard<std::mutex> lock(mutex);
              if (r.target.rfind("/config?", 0) == 0) {
                  HttpResponse answer = HttpResponse::ok(document, "application/json");
                  if (holdAnswers) {
                      answer.pauseAfter = 0;
                      answer.pause = [this] { hold(); };
                  }
                  return answer;
              }
              if (r.target.rfind("/log/changelog", 0) == 0) return HttpResponse::ok(kLog, "text/plain");
              HttpResponse missing = HttpResponse::ok("no");
              missing.status = 404;
              return missing;
          }) {
        folder = std::filesystem::temp_directory_path() / ("cvn-updater-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        beat = loop.addRepeatingTimer(cvn::mainloop::kSchedulerBeatPeriod, [] { async::heartbit(); });
    }
    ~UpdateManagerCheckTest() override {
        releaseHeld();
        loop.removeTimer(beat);
        async::force_clear();
        std::filesystem::remove_all(folder);
    }

    void setDocument(std::string d) {
        std::lock_guard<std::mutex> lock(mutex);
        document = std::move(d);
    }
    // On the serving thread: a held answer stands before its first byte until released, or for the wait bound.
    void hold() {
        std::unique_lock<std::mutex> lock(mutex);
        ++held;
        heldChanged.wait_for(lock, cvn::testing::kWaitBound, [this] { return released; });
        --held;
    }
    void releaseHeld() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            released = true;
        }
        heldChanged.notify_all();
    }
    int heldAnswers() {
        std::lock_guard<std::mutex> lock(mutex);
        return held;
    }
    std::string base() const {
        std::string b = server.url("");
        if (!b.empty() && b.back() == '/') b.pop_back();
        return b;
    }
    std::shared_ptr<Update::UpdateManager> makeUpdater(uint32_t periodMs, bool onStart, const char* under = "",
                                                       Update::UpdateManager::Settings s = {}) {
        s.installationPath = folder;
        s.checkTimeoutMs = periodMs;
        s.checkOnStart = onStart;
        s.preferredLang = [] { return "de"; };
        auto updater = std::make_shared<Update::UpdateManager>(
            Update::WebConfig::Server{base() + under, "Linux-6.1.0", "3.12.7001", "linux"}, s);
        updater->initialize();
        updater->signals.configLoad.connect([this](bool ok) { loads.push_back(ok); });
        return updater;
    }
    std::vector<std::string> targets() const {
        std::vector<std::string> out;
        for (const auto& r : server.requests()) out.push_back(r.target);
        return out;
    }
    // Pumps the main thread (without moving its clock) until the condition holds; bounded in time and rounds.
    bool settle(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + cvn::testing::kWaitBound;
        for (int round = 0; round < 100000 && !condition(); ++round) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            loop.runPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return condition();
    }

    static constexpr const char* kLog = "#### Version 3.13.0\nnew\n#### Version 3.12.0\nold\n";
    cvn::mainloop::TestMainLoop loop;
    cvn::mainloop::TimerId beat = 0;
    // Guards the document and the held answers.
    std::mutex mutex;
    std::condition_variable heldChanged;
    std::string document = "{}";
    bool holdAnswers = false;
    int held = 0;
    bool released = false;
    cvn::testing::HttpTestServer server;
    std::filesystem::path folder;
    std::vector<bool> loads;
};

const std::string kQuery =
    "system_version=Linux-6.1.0&build_version=3.12.7001&system_platform=linux&"
    "query_action=check_update";

TEST_F(UpdateManagerCheckTest, ChecksAtStartAndEveryPeriodWithTheMarkerAsItIsThen) {
    writeFile(folder / "changelog.txt", kLog);  // no changelog download for a plain configuration
    auto updater = makeUpdater(60000, true);
    updater->start();
    ASSERT_TRUE(settle([&] { return loads.size() == 1; }));
    EXPECT_EQ(targets(), std::vector<std::string>{"/config?" + kQuery});
    EXPECT_EQ(updater->changelog->content, kLog);  // the copy of an earlier run

    writeFile(folder / "disable_update", "");
    EXPECT_TRUE(updater->updateDisabled());
    loop.advance(std::chrono::milliseconds(59000));
    EXPECT_EQ(server.requests().size(), 1u);
    loop.advance(std::chrono::milliseconds(1200));
    ASSERT_TRUE(settle([&] { return loads.size() == 2; }));
    EXPECT_EQ(targets().back(), "/config?disable_update=1&" + kQuery);

    std::filesystem::remove(folder / "disable_update");
    loop.advance(std::chrono::milliseconds(60000));
    ASSERT_TRUE(settle([&] { return loads.size() == 3; }));
    EXPECT_EQ(targets().back(), "/config?" + kQuery);
    updater->stop();
}

TEST_F(UpdateManagerCheckTest, WithoutTheStartCheckTheFirstCheckComesOnePeriodLater) {
    auto updater = makeUpdater(5000, false);
    updater->start();
    loop.advance(std::chrono::milliseconds(4800));
    loop.runPending();
    EXPECT_TRUE(server.requests().empty());
    loop.advance(std::chrono::milliseconds(400));
    ASSERT_TRUE(settle([&] { return loads.size() == 1; }));
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(UpdateManagerCheckTest, AfterStopNoPeriodicCheckRuns) {
    auto updater = makeUpdater(5000, false);
    int starts = 0;
    updater->signals.configLoadStart.connect([&] { ++starts; });
    updater->start();
    loop.advance(std::chrono::milliseconds(5200));
    ASSERT_TRUE(settle([&] { return loads.size() == 1; }));
    ASSERT_EQ(starts, 1);

    updater->stop();
    // Several periods on the scheduler: a round that still ran would ask for the stopped thread again, which
    // refuses a second start and throws out of the scheduler's step.
    cvn::testing::LogCapture log;
    for (int period = 0; period < 4; ++period) loop.advance(std::chrono::milliseconds(5200));
    loop.runPending();
    for (const auto& line : log.lines()) EXPECT_NE(line.level, Log::FLT) << line.text;
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_FALSE(updater->webConfig->loading);
}

TEST_F(UpdateManagerCheckTest, LoadsTheChangelogWhenAnUpdateIsOfferedOrNoCopyExists) {
    struct Case {
        const char* action;
        bool copyExists;
        bool changelog;
    };
    const Case cases[] = {
        {"update_available", true, true},
        {"update", true, true},
        {"alert", true, false},
        {"alert", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + (c.copyExists ? " with copy" : ""));
        std::filesystem::remove(folder / "changelog.txt");
        if (c.copyExists) writeFile(folder / "changelog.txt", "old copy");
        setDocument(std::string(R"({"changelog_dir":")") + base() + R"(/log","action":")" + c.action + "\"}");
        loads.clear();
        const size_t before = server.requests().size();
        auto updater = makeUpdater(3600000, false);
        std::vector<bool> changelogs;
        updater->signals.changelogLoad.connect([&](bool ok) { changelogs.push_back(ok); });
        // A listener of the outcome finds the changelog download already under way.
        bool underWay = false;
        updater->signals.configLoad.connect([&](bool) { underWay = updater->changelog->loading; });
        updater->checkUpdates("check_update");
        ASSERT_TRUE(settle([&] { return loads.size() == 1; }));
        EXPECT_EQ(underWay, c.changelog);
        if (c.changelog) {
            ASSERT_TRUE(settle([&] { return changelogs.size() == 1; }));
            EXPECT_EQ(targets().back(), "/log/changelog.de.txt");
            EXPECT_EQ(updater->changelog->contentForVersion("3.13.0", false), "\nnew\n");
            std::ifstream in(folder / "changelog.txt");
            std::string first;
            std::getline(in, first);
            EXPECT_EQ(first, "#### Version 3.13.0");
        } else {
            EXPECT_EQ(server.requests().size(), before + 1);
        }
    }
}

// A build without an update key can install no update: the person hears so once, when one is first offered.
TEST_F(UpdateManagerCheckTest, AnUpdateOfferedToABuildWithoutAKeyIsToldOnce) {
    struct Case {
        const char* action;
        const char* key;
        int told;
    };
    const Case cases[] = {
        {"update_available", "", 1},
        {"update", "", 1},
        {"alert", "", 0},
        {"update_available", "-----BEGIN PUBLIC KEY-----", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + (*c.key ? " with a key" : ""));
        setDocument(std::string(R"({"action":")") + c.action + R"(","package":{"version":"3.13.0"}})");
        loads.clear();
        int told = 0;
        Update::UpdateManager::Settings s;
        s.publicKeyPem = c.key;
        s.updateWithoutKey = [&told] { ++told; };
        auto updater = makeUpdater(3600000, false, "", std::move(s));
        for (size_t check = 1; check <= 2; ++check) {
            updater->checkUpdates("check_update");
            ASSERT_TRUE(settle([&] { return loads.size() == check; }));
        }
        EXPECT_EQ(told, c.told);
        updater->stop();
    }
}

// The check's connection is open, its answer not yet sent, when the updater stops: the stop ends the request
// while the thread still runs, so that neither the request nor its connection outlives the thread.
TEST_F(UpdateManagerCheckTest, StopEndsACheckWhoseAnswerIsStillOutstanding) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        holdAnswers = true;
    }
    cvn::testing::LogCapture log;
    auto updater = makeUpdater(3600000, true);
    updater->start();
    ASSERT_TRUE(settle([&] { return heldAnswers() == 1; }));
    ASSERT_TRUE(updater->webConfig->loading);

    updater->stop();
    EXPECT_TRUE(log.contains(Log::EVT, "Deleting HTTP request to " + base() + "/config?"));
    releaseHeld();
    updater.reset();
    loop.runPending();
    EXPECT_TRUE(loads.empty());
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(UpdateManagerCheckTest, AFailedCheckCausesNothingButItsSignal) {
    // No changelog copy exists, which alone would ask for a download after a good check.
    auto updater = makeUpdater(3600000, false, "/nowhere");
    updater->checkUpdates("check_update");
    ASSERT_TRUE(settle([&] { return loads.size() == 1; }));
    EXPECT_EQ(loads, std::vector<bool>{false});
    loop.runPending();
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_FALSE(updater->changelog->loading);
}

}  // namespace
