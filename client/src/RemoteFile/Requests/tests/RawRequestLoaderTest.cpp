/*
 * Exercises the loader against a local HTTP server and a main loop that the tests turn by hand.
 * The fixture builds requests for the server's URLs, and settle() pumps the loop until a request
 * leaves loading, because outcomes are posted to that loop. The cases cover text and failure, a
 * download to a file, and a repeated address together with destruction while loading.
 */
#include "RemoteFile/Requests/RawRequestLoader.h"

#include "cvn_testing/HttpTestServer.h"

#include "cvn_platform_mainloop/TestMainLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

namespace {

using cvn::testing::HttpRequest;
using cvn::testing::HttpResponse;
using RemoteFile::RawRequest;

class RawRequestLoaderTest : public ::testing::Test {
protected:
    RawRequestLoaderTest()
        : server([](const HttpRequest& r) {
              if (r.target == "/text") return HttpResponse::ok("hello");
              if (r.target == "/slow") {
                  HttpResponse slow = HttpResponse::ok("late");
                  // The delay leaves time for a second load() of the same address while the first
                  // is pending.
                  slow.delay = std::chrono::milliseconds(300);
                  return slow;
              }
              HttpResponse missing = HttpResponse::ok("no");
              missing.status = 404;
              return missing;
          }) {}

    // Returns false when the wait bound passes first. Without runPending() the posted completion
    // would not run and the status would stay loading.
    bool settle(const RawRequest& r) {
        const auto deadline = std::chrono::steady_clock::now() + cvn::testing::kWaitBound;
        while (r.status == RawRequest::loading) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            loop.runPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    std::shared_ptr<RawRequest> request(const std::string& path, std::string local = {}) {
        auto r = std::make_shared<RawRequest>();
        r->url = server.url(path);
        r->localPath = std::move(local);
        return r;
    }

    // Members are destroyed in reverse order, so the server goes before the loop, and a test's
    // local loader before both.
    cvn::mainloop::TestMainLoop loop;
    cvn::testing::HttpTestServer server;
};

TEST_F(RawRequestLoaderTest, EndsDoneOrFailedWithTheText) {
    struct Case {
        const char* path;
        int status;
        const char* body;
    };
    // The 404 answer carries the body "no", yet the failed request's own body is expected to stay
    // empty.
    const Case cases[] = {{"/text", RawRequest::done, "hello"}, {"/missing", RawRequest::failed, ""}};
    RemoteFile::RawRequestLoader loader;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto r = request(c.path);
        ASSERT_TRUE(loader.load(r));
        // Holds however fast the server answers, since completion waits for the loop to be pumped.
        EXPECT_EQ(r->status, RawRequest::loading);
        ASSERT_TRUE(settle(*r));
        EXPECT_EQ(r->status, c.status);
        EXPECT_EQ(r->body, c.body);
    }
}

TEST_F(RawRequestLoaderTest, DownloadsToTheLocalPath) {
    const std::string path = std::filesystem::temp_directory_path() / ("cvn_raw_" + std::to_string(::getpid()));
    RemoteFile::RawRequestLoader loader;
    auto r = request("/text", path);
    ASSERT_TRUE(loader.load(r));
    ASSERT_TRUE(settle(*r));
    EXPECT_EQ(r->status, RawRequest::done);
    // The text goes to the file, and body is left untouched.
    EXPECT_EQ(r->body, "");
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "hello");
    std::remove(path.c_str());
}

TEST_F(RawRequestLoaderTest, SameAddressIsRefusedWhileLoading) {
    auto first = request("/slow");
    {
        RemoteFile::RawRequestLoader loader;
        ASSERT_TRUE(loader.load(first));
        EXPECT_FALSE(loader.load(request("/slow")));
        ASSERT_TRUE(settle(*first));
        EXPECT_TRUE(loader.load(request("/slow"))) << "free again once ended";
        // Destroyed while that one loads: cancelled, nothing reaches the loader afterwards.
    }
    // Runs what was posted before the loader went; it must find no loader and leave the first
    // result alone.
    loop.runPending();
    EXPECT_EQ(first->body, "late");
}

}  // namespace
