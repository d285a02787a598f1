/*
 * Steps TaskHTTPRequest against a fake server and checks its outcome, its response text and the
 * lifetime of its thread. The first step starts the request; later steps, taken while the main
 * loop is pumped, bring the task to its end. The thread checks count names under /proc, so they
 * need Linux and a process in which nothing else holds a thread of that name.
 */
#include "WebAPI/Tasks/TaskHTTPRequest.h"

#include "cvn_testing/app/ServiceTesting.h"

#include "cvn_testing/FakeRestService.h"
#include "cvn_testing/LogCapture.h"

#include "cvn_common/Log/Levels.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace {

using cvn::testing::FakeRestService;
using cvn::testing::HttpResponse;
using cvn::testing::pumpUntil;
using cvn::testing::RestCall;
using WebAPI::TaskHTTPRequest;

// Threads of this process that carry the name.
int threadsNamed(const std::string& name) {
    // The kernel keeps at most 15 characters of a thread name, so a longer name would never match.
    // A thread that ends during the walk leaves a file that cannot be read; text then stays empty
    // and is not counted.
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string text;
        std::getline(comm, text);
        if (text == name) ++count;
    }
    return count;
}

// A joined thread's entry can stay in /proc a moment after the join returns, until the kernel releases it.
bool threadsGone(const std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (threadsNamed(name) != 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class TaskHTTPRequestTest : public ::testing::Test {
protected:
    std::shared_ptr<TaskHTTPRequest> task(const std::string& url) {
        rz::HTTPRequest::RequestParams params;
        params.url = url;
        return std::make_shared<TaskHTTPRequest>(params);
    }
    bool finish(TaskHTTPRequest& t) {
        return pumpUntil(loop, [&t] {
            t();
            return t.is_done();
        });
    }

    // Declared before the server and so destroyed after it.
    cvn::mainloop::TestMainLoop loop;
    FakeRestService fake;
};

TEST_F(TaskHTTPRequestTest, OutcomeAndResponse) {
    fake.on("GET", "/popup", HttpResponse::ok("the popup"));
    fake.on("GET", "/missing", FakeRestService::json(R"({"error":"not here"})", 404));
    struct Case {
        const char* name;
        std::string url;
        bool success;
        // Null skips the comparison, as for the 404; an empty string demands an empty response.
        const char* response;
    };
    const Case cases[] = {
        {"success", fake.baseUrl() + "popup", true, "the popup"},
        {"404", fake.baseUrl() + "missing", false, nullptr},
        {"refused port", "http://127.0.0.1:" + std::to_string(FakeRestService::refusedPort()) + "/x", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = task(c.url);
        EXPECT_EQ(t->getResponse(), "") << "nothing before the first step";
        EXPECT_FALSE((*t)()) << "the outcome is recorded later, on the main thread";
        ASSERT_TRUE(finish(*t));
        EXPECT_EQ(t->success, c.success);
        if (c.response) {
            EXPECT_EQ(t->getResponse(), c.response);
        }
        // This drops the last reference, so the destructor has run before the threads are counted,
        // and the next case starts with none left over.
        t.reset();
        EXPECT_TRUE(threadsGone("HTTPRQ"));
    }
}

TEST_F(TaskHTTPRequestTest, RequestThatCannotStartFailsTheTask) {
    cvn::testing::LogCapture log;
    auto t = task("");
    EXPECT_TRUE((*t)()) << "finished at its first step";
    EXPECT_FALSE(t->success);
    EXPECT_TRUE(log.contains(Log::WRN, "[task_http] the request could not start"));
    t.reset();
    EXPECT_TRUE(threadsGone("HTTPRQ"));
}

TEST_F(TaskHTTPRequestTest, DestructionMidRequestCancelsItAndJoinsTheThread) {
    // Shared with the server's thread, which may still be leaving the gate when the test ends.
    auto gate = std::make_shared<cvn::testing::Gate>();
    // The gate holds the answer back, so the request cannot complete by itself before the task is
    // destroyed.
    fake.on("GET", "/slow", [gate](const RestCall&) {
        gate->wait();
        return HttpResponse::ok("late");
    });
    {
        // Never stepped: nothing starts.
        auto idle = task(fake.baseUrl() + "slow");
        EXPECT_TRUE(threadsGone("HTTPRQ"));
    }
    auto t = task(fake.baseUrl() + "slow");
    (*t)();
    // Once the server has seen the call, the request is certainly under way; without this wait the
    // reset could come before the connection.
    ASSERT_TRUE(fake.waitForCalls(1));
    // Threads that the io thread starts (the name resolver's) carry its name too.
    EXPECT_GE(threadsNamed("HTTPRQ"), 1);
    t.reset();
    EXPECT_TRUE(threadsGone("HTTPRQ")) << "the io thread ended before the task's storage went";
    // Opened only after the thread check. Earlier, the late answer could end the request normally
    // and hide a cancellation that does not work.
    gate->open();
    // Whatever was posted before the reset runs now, with the task already destroyed.
    loop.runPending();
    EXPECT_EQ(fake.calls().size(), 1u);
}

}  // namespace
