#include "Meeting/Start/TaskCheckUpdates.h"

#include "Update/Config/WebConfig.h"
#include "Update/UpdateManager.h"

#include "cvn_testing/HttpTestServer.h"
#include "cvn_testing/LogCapture.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/TestMainLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using cvn::testing::HttpRequest;
using cvn::testing::HttpResponse;

class TaskCheckUpdatesTest : public ::testing::Test {
protected:
    TaskCheckUpdatesTest()
        : server([this](const HttpRequest&) {
              std::lock_guard<std::mutex> lock(mutex);
              return answer;
          }) {}
    void TearDown() override { Update::setUpdater({}); }

    void setAnswer(const std::string& body) {
        std::lock_guard<std::mutex> lock(mutex);
        answer = HttpResponse::ok(body, "application/json");
    }
    std::shared_ptr<Update::UpdateManager> updaterFor(bool withServer) {
        std::string base = withServer ? server.url("") : std::string();
        if (!base.empty() && base.back() == '/') base.pop_back();
        auto updater = std::make_shared<Update::UpdateManager>(
            Update::WebConfig::Server{base, "Linux-6.1.0", "3.12.7001", "linux"});
        Update::setUpdater(updater);
        return updater;
    }
    // Steps the task as the start task does, pumping the main thread between steps; bounded in time and count.
    bool runToEnd(Meeting::TaskCheckUpdates& task) {
        const auto deadline = std::chrono::steady_clock::now() + cvn::testing::kWaitBound;
        for (int round = 0; round < 100000; ++round) {
            task();
            if (task.is_done()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            loop.runPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    cvn::mainloop::TestMainLoop loop;
    std::mutex mutex;
    HttpResponse answer = HttpResponse::ok("{}", "application/json");
    cvn::testing::HttpTestServer server;
};

TEST_F(TaskCheckUpdatesTest, OnlyTheExactActionsSetTheirFlag) {
    struct Case {
        std::string body;
        bool mustUpdate;
        bool alert;
    };
    const std::vector<Case> cases = {
        {R"({"action":"update"})", true, false},  {R"({"action":"alert","alert":{"caption":"C"}})", false, true},
        {R"({"action":"Update"})", false, false}, {R"({"action":"alert "})", false, false},
        {R"({"action":""})", false, false},       {R"({})", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        setAnswer(c.body);
        auto updater = updaterFor(true);
        cvn::testing::LogCapture logs;
        Meeting::TaskCheckUpdates task;
        ASSERT_TRUE(runToEnd(task));
        EXPECT_TRUE(task.loaded);
        EXPECT_EQ(task.mustUpdate, c.mustUpdate);
        EXPECT_EQ(task.alert, c.alert);
        EXPECT_TRUE(logs.contains(Log::EVT, "[meeting] Load web config"));
        EXPECT_TRUE(logs.contains(Log::EVT, std::string("[meeting] Config loaded. Must update=") +
                                                (c.mustUpdate ? "1" : "0") + " alert=" + (c.alert ? "1" : "0")));
        const auto requests = server.requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_NE(requests.back().target.find("query_action=join_meeting"), std::string::npos);
        // The loader signals no more into a finished task.
        ASSERT_TRUE(task.webConfig);
        EXPECT_TRUE(task.webConfig->loadSignal.empty());
    }
}

TEST_F(TaskCheckUpdatesTest, LoadsThatCannotRunEndWithNeitherFlag) {
    for (const bool withUpdater : {true, false}) {
        SCOPED_TRACE(withUpdater);
        std::shared_ptr<Update::UpdateManager> updater;
        if (withUpdater) updater = updaterFor(false);  // no server address: the load fails
        Meeting::TaskCheckUpdates task;
        ASSERT_TRUE(runToEnd(task));
        EXPECT_TRUE(task.loaded);
        EXPECT_FALSE(task.mustUpdate);
        EXPECT_FALSE(task.alert);
    }
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
