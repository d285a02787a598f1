/*
 * Runs the task that loads the virtual phone's configuration against a loopback server and checks
 * the address it ends with. The task gets its loader as a callback, here one that makes a web
 * config from an UpdateManager pointed at the server. Calling the task starts it and tells whether
 * it has already ended; otherwise the main loop is pumped until is_done().
 */
#include "Phone/Tasks/TaskGetPhoneURL.h"

#include "Update/Config/WebConfig.h"
#include "Update/UpdateManager.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/HttpTestServer.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/app/ServiceTesting.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace task_get_phone_url_test {

using cvn::testing::HttpRequest;
using cvn::testing::HttpResponse;

// The body is not JSON, so this answer offers neither a good status nor anything to parse.
HttpResponse serverError() {
    HttpResponse r;
    r.status = 500;
    r.body = "oops";
    return r;
}

TEST(TaskGetPhoneURLTest, TakesTheAddressOfTheVirtualPhoneConfiguration) {
    struct Case {
        const char* what;
        HttpResponse answer;
        const char* url;
    };
    // A missing address and a failed load look the same to the caller: the task ends with an empty
    // url.
    const Case cases[] = {
        {"address", HttpResponse::ok(R"({"url":"wss://phone.example/spm/"})", "application/json"),
         "wss://phone.example/spm/"},
        {"no address", HttpResponse::ok("{}", "application/json"), ""},
        {"server error", serverError(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cvn::mainloop::TestMainLoop loop;
        cvn::testing::LogCapture capture;
        cvn::testing::HttpTestServer server([&c](const HttpRequest&) { return c.answer; });
        std::string base = server.url("");
        // The updater gets its base address without a trailing slash, whichever form the server
        // reports.
        if (!base.empty() && base.back() == '/') base.pop_back();
        Update::UpdateManager updater({base, "Linux-6.1.0", "3.12.7001", "linux"});

        auto task = std::make_shared<Phone::TaskGetPhoneURL>([&updater] { return updater.makeWebConfig(); });
        // False means the answer is still awaited; the result may be read only after is_done().
        EXPECT_FALSE((*task)());
        ASSERT_TRUE(cvn::testing::pumpUntil(loop, [&] { return task->is_done(); }));
        EXPECT_EQ(task->url, c.url);
        EXPECT_TRUE(capture.contains(Log::EVT, std::string("[meeting] Config loaded. URL=") + c.url));
        const auto requests = server.requests();
        // One request in every case: the server error is not tried again before the task ends.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_NE(requests[0].target.find("query_action=virtualphone"), std::string::npos);
    }
}

TEST(TaskGetPhoneURLTest, WithoutALoaderEndsAtOnceWithNoAddress) {
    cvn::mainloop::TestMainLoop loop;
    auto task = std::make_shared<Phone::TaskGetPhoneURL>(nullptr);
    // With no loader there is nothing to wait for, so the call itself reports the end and the loop
    // is never pumped.
    EXPECT_TRUE((*task)());
    EXPECT_TRUE(task->url.empty());
}

}  // namespace task_get_phone_url_test
