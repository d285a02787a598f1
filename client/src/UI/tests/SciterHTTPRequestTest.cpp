/*
 * Runs page requests through SciterHTTPRequestContainer against loopback HTTP servers and compares
 * what the server received with what the kit was told. The fixture's start asks the kit for a
 * resource and adds the returned handle to a container; await then pumps the main loop until the
 * kit records an outcome. The container has to outlive that wait, since destroying it drops the
 * delivery. The global proxy is shared between tests, so the fixture resets it on both sides of
 * each one.
 */
#include "UI/Requests/SciterHTTPRequestContainer.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_uikit/TestKit.h"
#include "cvn_testing/HttpTestServer.h"
#include "cvn_testing/Loopback.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using cvn::testing::HttpRequest;
using cvn::testing::HttpResponse;
using cvn::testing::HttpTestServer;
using cvn::uikit::TestKit;

class SciterHTTPRequestTest : public ::testing::Test {
protected:
    // The proxy setter is static, so a value set by one test would outlive its fixture and reach
    // the next. The kit is a member and therefore already constructed when the window is created
    // here.
    void SetUp() override {
        SciterHTTPRequest::setGlobalProxy("");
        hwnd = SciterCreateWindow(SW_MAIN, nullptr, nullptr, nullptr, nullptr);
    }
    void TearDown() override { SciterHTTPRequest::setGlobalProxy(""); }

    // The caller keeps the returned handle as the key for reading the outcome from the kit, even
    // after the container is gone.
    HREQUEST start(SciterHTTPRequestContainer& container, const std::string& url, const TestKit::PageRequest& page) {
        HREQUEST rq = kit.requestResource(hwnd, sciter::utf8_to_utf16(url), page).request;
        container.add(rq);
        return rq;
    }

    // Pumps the main loop until the kit has its answer, within a bound.
    TestKit::RequestOutcome await(HREQUEST rq) {
        // Real time is needed because the answer comes over a socket. On a timeout the outcome is
        // returned with done still false, which tells a missing answer from a failed request.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            loop.runPending();
            if (kit.requestOutcome(rq).done) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return kit.requestOutcome(rq);
    }

    cvn::mainloop::TestMainLoop loop;
    TestKit kit;
    HWINDOW hwnd = nullptr;
};

TEST_F(SciterHTTPRequestTest, PageRequestsBecomeTheLoaderRequestsTheyDescribe) {
    HttpTestServer server([](const HttpRequest&) { return HttpResponse::ok("fine"); });
    SciterHTTPRequestContainer container;
    struct Case {
        const char* name;
        std::string path;
        TestKit::PageRequest page;
        std::string method, target, body, contentType;
    };
    // GET parameters are appended to the URL: "/p?x=1" with y=2 becomes "/p?x=1&y=2", while "/p"
    // gets "?y=2". POST parameters form the body, with a space as %20 and the accented letter as
    // its two UTF-8 bytes, %C3%A9. A raw POST body takes its type from a header spelled exactly
    // "Content-Type" with a value; otherwise the form type is expected.
    const std::vector<Case> cases{
        {"GET, query in the URL", "/p?x=1", {RRT_GET, {}, {{u"y", u"2"}}, ""}, "GET", "/p?x=1&y=2", "", ""},
        {"GET, no query", "/p", {RRT_GET, {}, {{u"y", u"2"}}, ""}, "GET", "/p?y=2", "", ""},
        {"POST parameters",
         "/f",
         {RRT_POST, {}, {{u"a", u"1"}, {u"b", u"x y\u00e9"}}, ""},
         "POST",
         "/f",
         "a=1&b=x%20y%C3%A9",
         "application/x-www-form-urlencoded"},
        {"POST JSON with its type",
         "/j",
         {RRT_POST, {{"Content-Type", "application/json"}}, {}, "{\"k\":1}"},
         "POST",
         "/j",
         "{\"k\":1}",
         "application/json"},
        {"POST, type header in lower case",
         "/j",
         {RRT_POST, {{"content-type", "application/json"}}, {}, "{}"},
         "POST",
         "/j",
         "{}",
         "application/x-www-form-urlencoded"},
        {"POST, empty type header",
         "/j",
         {RRT_POST, {{"Content-Type", ""}}, {}, "d"},
         "POST",
         "/j",
         "d",
         "application/x-www-form-urlencoded"},
        {"POST with nothing", "/e", {RRT_POST, {}, {}, ""}, "GET", "/e", "", ""},
        {"PUT", "/u", {RRT_PUT, {{"Content-Type", "text/plain"}}, {}, "data"}, "GET", "/u", "", ""},
    };
    size_t seen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = await(start(container, server.url(c.path), c.page));
        ASSERT_TRUE(outcome.done);
        EXPECT_TRUE(outcome.ok);
        // The server's list grows over the whole table, so the awaited count grows with it: the
        // third case waits for three requests, and the last entry is then its own. This holds
        // because each request is finished before the next one starts.
        ASSERT_TRUE(server.waitForRequests(++seen));
        const HttpRequest got = server.requests().back();
        EXPECT_EQ(got.method, c.method);
        EXPECT_EQ(got.target, c.target);
        EXPECT_EQ(got.body, c.body);
        EXPECT_EQ(got.header("Content-Type"), c.contentType);
    }
    EXPECT_EQ(container.runningForTesting(), 0u);
}

// A 204 counts as a failure just like a 404, but both keep their real status number. The header
// "text/html; charset=UTF-8" must arrive split into a type and an encoding, and a response without
// a type leaves both empty.
TEST_F(SciterHTTPRequestTest, OnlyA200IsASuccessAndCarriesTypeAndCharset) {
    HttpTestServer server([](const HttpRequest& rq) {
        if (rq.target == "/html") {
            HttpResponse r = HttpResponse::ok("<p>h\xc3\xa9</p>", "text/html; charset=UTF-8");
            return r;
        }
        if (rq.target == "/plain") {
            HttpResponse r;
            r.body = "x";
            return r;
        }
        HttpResponse r;
        // The 404 carries a body on purpose: the table expects empty data for it, so the text of
        // an error page must not reach the requester.
        r.status = rq.target == "/missing" ? 404 : 204;
        r.body = rq.target == "/missing" ? "not here" : "";
        return r;
    });
    SciterHTTPRequestContainer container;
    struct Case {
        const char* path;
        bool ok;
        unsigned status;
        std::string data, type, encoding;
    };
    for (const Case& c :
         {Case{"/html", true, 200, "<p>h\xc3\xa9</p>", "text/html", "UTF-8"}, Case{"/plain", true, 200, "x", "", ""},
          Case{"/missing", false, 404, "", "", ""}, Case{"/empty", false, 204, "", "", ""}}) {
        SCOPED_TRACE(c.path);
        HREQUEST rq = start(container, server.url(c.path), {});
        const auto outcome = await(rq);
        ASSERT_TRUE(outcome.done);
        EXPECT_EQ(outcome.ok, c.ok);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(std::string(outcome.data.begin(), outcome.data.end()), c.data);
        EXPECT_EQ(outcome.dataType, c.type);
        EXPECT_EQ(outcome.dataEncoding, c.encoding);
        // The use count must be back at zero after success and failure alike, or the kit's request
        // would never be released.
        EXPECT_EQ(outcome.uses, 0);
    }
}

TEST_F(SciterHTTPRequestTest, NoAnswerAndAFailedStartReachThePageAsStatusZero) {
    SciterHTTPRequestContainer container;
    // A port nobody listens on: the connection is refused.
    const uint16_t closedPort = cvn::testing::refusedLoopbackPort();
    const auto refused = await(start(container, "http://127.0.0.1:" + std::to_string(closedPort) + "/", {}));
    ASSERT_TRUE(refused.done);
    EXPECT_FALSE(refused.ok);
    // Zero means that no HTTP status was received at all, unlike the 404 and 204 above.
    EXPECT_EQ(refused.status, 0u);

    // The loader cannot parse the URL: the page hears at once, nothing stays listed or used.
    HREQUEST bad = start(container, "http://host:notaport/", {});
    // Read without pumping the loop, so the failure has to be recorded before start returns.
    const auto failed = kit.requestOutcome(bad);
    EXPECT_TRUE(failed.done);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.status, 0u);
    EXPECT_EQ(failed.uses, 0);
    EXPECT_EQ(container.runningForTesting(), 0u);
}

TEST_F(SciterHTTPRequestTest, TheGlobalProxyCarriesLaterRequestsAndAMalformedOneIsIgnored) {
    HttpTestServer server([](const HttpRequest&) { return HttpResponse::ok("direct"); });
    // The proxy answers by itself instead of forwarding, so the body alone shows which of the two
    // servers was reached.
    HttpTestServer proxy([](const HttpRequest&) { return HttpResponse::ok("via proxy"); });
    SciterHTTPRequestContainer container;

    SciterHTTPRequest::setGlobalProxy("127.0.0.1:" + std::to_string(proxy.port()));
    auto outcome = await(start(container, server.url("/a"), {}));
    EXPECT_EQ(std::string(outcome.data.begin(), outcome.data.end()), "via proxy");
    ASSERT_EQ(proxy.requests().size(), 1u);
    // A proxy is sent the absolute URL as its target, not just "/a", because it has to know which
    // server is meant.
    EXPECT_EQ(proxy.requests()[0].target, server.url("/a"));

    // The malformed value does not leave the earlier proxy in force: the next request goes direct
    // and the proxy's count stays at one.
    SciterHTTPRequest::setGlobalProxy("no-port");
    outcome = await(start(container, server.url("/b"), {}));
    EXPECT_EQ(std::string(outcome.data.begin(), outcome.data.end()), "direct");
    EXPECT_EQ(proxy.requests().size(), 1u);
}

TEST_F(SciterHTTPRequestTest, ContainerGoneBeforeTheAnswerDropsTheDeliveryAndReleasesTheRequest) {
    HttpTestServer server([](const HttpRequest&) { return HttpResponse::ok("late"); });
    HREQUEST rq = nullptr;
    {
        SciterHTTPRequestContainer container;
        rq = start(container, server.url("/x"), {});
        // Waiting until the server has the request makes sure it is really under way when the
        // container is destroyed at the end of this block.
        ASSERT_TRUE(server.waitForRequests(1));
    }
    // Gives a delivery that was already queued the chance to run, so that done staying false
    // proves it was dropped and not merely late.
    loop.runPending();
    const auto outcome = kit.requestOutcome(rq);
    EXPECT_FALSE(outcome.done);
    EXPECT_EQ(outcome.uses, 0);
}

}  // namespace
