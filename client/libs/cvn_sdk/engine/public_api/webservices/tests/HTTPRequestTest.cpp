/*
 * Runs the HTTP client against a fake server on this machine and checks both ends: what arrived on
 * the wire and what the caller was told. A request is started on an I/O thread and reports to a
 * recorder, which the test reads once the request has ended and the thread is drained. Fixture and
 * recorder live for a whole test, so loops over cases clear the recorder's counts between
 * requests. Codes from 601 up stand for transport failures, while an HTTP failure is reported
 * under its own status.
 */
#include "cvn_webservices/rz/HTTPRequest.h"

#include "TestSupport.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_common/NCrypt/Hash.h"

#include "cvn_testing/FakeRestService.h"
#include "cvn_testing/LogCapture.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using cvn::testing::FakeRestService;
using cvn::testing::HttpResponse;
using cvn::testing::IoThread;
using cvn::testing::Millis;
using cvn::testing::Recorder;
using cvn::testing::RestCall;
using rz::HTTPRequest;
using Format = HTTPRequest::Response::Format;

class HTTPRequestTest : public ::testing::Test {
protected:
    // The base URL already ends with a slash, so the path's leading one is cut off. The path must
    // therefore begin with a slash and must not be empty.
    HTTPRequest::RequestParams params(const std::string& path) {
        HTTPRequest::RequestParams p;
        p.url = fake.baseUrl() + path.substr(1);
        return p;
    }
    // Runs one request to its end; the request is returned for its answer.
    RefObj::Ptr<HTTPRequest> run(const HTTPRequest::RequestParams& p) {
        // The client gets a bare pointer to the recorder, which has to outlive the request.
        // Draining after the end lets work still queued on the I/O thread finish before the test
        // looks at the results.
        auto request = HTTPRequest::RequestParams::start(p, io.io(), &recorder);
        EXPECT_TRUE(recorder.waitForEnd());
        EXPECT_TRUE(io.drain());
        return request;
    }

    Recorder recorder;
    FakeRestService fake;
    IoThread io;
};

TEST_F(HTTPRequestTest, PlacesParametersHeadersAndBody) {
    struct Case {
        const char* name;
        std::string method;
        std::string urlPath;
        std::map<std::string, std::string> params;
        std::map<std::string, std::string> headers;
        std::string body;
        const char* wireMethod;
        const char* target;
        const char* wireBody;
        const char* contentType;  // Expected once; empty: no Content-Type line at all.
    };
    // A map iterates by key, so "a" goes out before "b" although it is listed second: a=x%20y&b=2.
    // The space becomes %20, not a plus sign.
    const std::map<std::string, std::string> ab{{"b", "2"}, {"a", "x y"}};
    const std::map<std::string, std::string> json{{"Content-Type", "application/json"}};
    // Where the parameters go depends on method and body. GET appends them to the query, with "&"
    // if the URL already has one. POST without a body sends them as a form, and the form's content
    // type then overrides the caller's. POST or PATCH with a body of its own keeps that body and
    // moves them to the query. DELETE and unknown methods drop them.
    const Case cases[] = {
        {"get query", "get", "/path", ab, {}, "", "GET", "/path?a=x%20y&b=2", "", ""},
        {"get onto query", "get", "/path?z=1", ab, {}, "", "GET", "/path?z=1&a=x%20y&b=2", "", ""},
        {"get keeps header line", "get", "/path", {}, json, "", "GET", "/path", "", "application/json"},
        {"post typed body", "post", "/path", {}, json, "{}", "POST", "/path", "{}", "application/json"},
        {"post default type",
         "post",
         "/path",
         {},
         {},
         "x=1",
         "POST",
         "/path",
         "x=1",
         "application/x-www-form-urlencoded"},
        {"post form", "post", "/path", ab, {}, "", "POST", "/path", "a=x%20y&b=2", "application/x-www-form-urlencoded"},
        // One Content-Type per request: the form's.
        {"post form with header", "post", "/path", ab, json, "", "POST", "/path", "a=x%20y&b=2",
         "application/x-www-form-urlencoded"},
        {"post params and body", "post", "/path", ab, json, "{}", "POST", "/path?a=x%20y&b=2", "{}",
         "application/json"},
        {"patch default json",
         "patch",
         "/path",
         ab,
         {},
         "{\"k\":1}",
         "PATCH",
         "/path?a=x%20y&b=2",
         "{\"k\":1}",
         "application/json"},
        {"delete sends no params", "delete", "/path", ab, {}, "", "DELETE", "/path", "", ""},
        {"unknown method is a plain get", "put", "/path", ab, {}, "", "GET", "/path", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.successes = 0;
        // Exactly one more call must arrive per case, which also rules out a silent retry after
        // the 404.
        const size_t before = fake.calls().size();
        auto p = params(c.urlPath);
        p.method = c.method;
        p.params = c.params;
        p.headers = c.headers;
        p.body = c.body;
        run(p);
        ASSERT_EQ(recorder.successes, 0);  // Unscripted paths answer 404.
        const auto calls = fake.calls();
        ASSERT_EQ(calls.size(), before + 1);
        const RestCall& call = calls.back();
        EXPECT_EQ(call.http.method, c.wireMethod);
        EXPECT_EQ(call.http.target, c.target);
        EXPECT_EQ(call.http.body, c.wireBody);
        const std::string type = c.contentType;
        // The count is checked besides the value, because a lookup by name alone would not reveal
        // a second line.
        EXPECT_EQ(call.http.headerCount("Content-Type"), type.empty() ? 0u : 1u);
        EXPECT_EQ(call.http.header("Content-Type"), type);
        EXPECT_EQ(call.http.headerCount("Connection"), 1u);
        // Each case leaves a 404 report behind, since no path is scripted here.
        recorder.errors.clear();
    }
}

TEST_F(HTTPRequestTest, HeaderLinesCannotBeInjected) {
    auto p = params("/path");
    p.headers = {{"X-Good", "1"}, {"X-Bad", "a\r\nX-Injected: 1"}};
    run(p);
    const auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].http.header("X-Good"), "1");
    // The header with the line break is dropped as a whole, not cut at the break. The request
    // itself still goes out, along with the good header.
    EXPECT_EQ(calls[0].http.headerCount("X-Bad"), 0u);
    EXPECT_EQ(calls[0].http.headerCount("X-Injected"), 0u);
}

TEST_F(HTTPRequestTest, AuthenticationKinds) {
    cvn::testing::LogCapture log;
    struct Case {
        const char* auth;
        const char* authorization;
    };
    // Token, user and password are all set in each case, so the kind alone decides which of them
    // is used. An unknown kind is no failure: the request goes out without the header and a
    // warning is logged.
    const Case cases[] = {
        {"", ""},
        {"bearer", "Bearer t0ken"},
        {"basic", "Basic dXNlcjpwYXNz"},
        // Kinds compare exactly.
        {"Bearer", ""},
    };
    fake.on("GET", "/api/v4/user", FakeRestService::json(R"({"retcode":0})"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.auth);
        recorder.successes = 0;
        auto p = params("/api/v4/user");
        p.auth = c.auth;
        p.token = "t0ken";
        p.user = "user";
        p.password = "pass";
        run(p);
        EXPECT_EQ(recorder.successes, 1);
        const RestCall call = fake.calls().back();
        EXPECT_EQ(call.http.header("Authorization"), c.authorization);
        EXPECT_LE(call.http.headerCount("Authorization"), 1u);
    }
    EXPECT_TRUE(log.contains(Log::WRN, "Unknown AUTH: Bearer"));
}

TEST_F(HTTPRequestTest, FailureCodes) {
    struct Case {
        const char* name;
        HttpResponse answer;
        uint32_t timeout;
        unsigned code;
        const char* text;  // Empty: not checked.
    };
    // 604 means the body ended early, 603 that no answer came within the time-out. The short
    // time-out of 1 runs out well before the answer is due after 3000 ms; the other cases get 80
    // so that they cannot hit it.
    const Case cases[] = {
        {"401", FakeRestService::json(R"({"retcode":3})", 401), 80, 401, "Bad HTTP response status 401 [Unauthorized]"},
        {"404", FakeRestService::json("{}", 404), 80, 404, "Bad HTTP response status 404 [Not Found]"},
        {"500", FakeRestService::json("{}", 500), 80, 500, ""},
        {"cut body", FakeRestService::cutBody(std::string(5000, 'x'), 100), 80, 604, ""},
        // The idle time-out is injected short; the answer would come much later.
        {"no answer in time", FakeRestService::late(Millis(3000)), 1, 603, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.errors.clear();
        recorder.successes = 0;
        // The same path is scripted anew for each case, and the newest answer has to win.
        fake.on("GET", "/api/v4/x", c.answer);
        auto p = params("/api/v4/x");
        p.timeout = c.timeout;
        run(p);
        EXPECT_EQ(recorder.successes, 0);
        // One failure gives one report. A second one, or a success on top of it, would make the
        // caller handle the same request twice.
        ASSERT_EQ(recorder.errors.size(), 1u);
        EXPECT_EQ(recorder.errors[0].second, c.code);
        if (*c.text) {
            EXPECT_EQ(recorder.errors[0].first, c.text);
        }
    }
}

TEST_F(HTTPRequestTest, RefusedConnectionIs601) {
    HTTPRequest::RequestParams p;
    // The address is built by hand since no fake listens there. A port from refusedPort() stays
    // refused, whereas a guessed number might belong to some other program.
    p.url = "http://127.0.0.1:" + std::to_string(FakeRestService::refusedPort()) + "/api/v4/user";
    run(p);
    ASSERT_EQ(recorder.errors.size(), 1u);
    EXPECT_EQ(recorder.errors[0].second, 601u);
    EXPECT_EQ(recorder.successes, 0);
}

TEST_F(HTTPRequestTest, SuccessWithoutBody) {
    struct Case {
        const char* name;
        HttpResponse answer;
        const char* text;
    };
    HttpResponse closeDelimited = HttpResponse::ok("until close", "text/plain");
    // With this framing no length is announced and the end of the connection ends the body. The
    // client has to accept that as complete, unlike a body that stops short of its announced
    // length, which gives 604.
    closeDelimited.framing = HttpResponse::Framing::Close;
    HttpResponse chunked = HttpResponse::ok("chunked body", "text/plain");
    chunked.framing = HttpResponse::Framing::Chunked;
    // Uneven chunk sizes make the client put the body together from pieces; none of the chunk
    // framing may show up in the text.
    chunked.chunks = {3, 4};
    const Case cases[] = {{"204", FakeRestService::noContent(), ""},
                          {"close delimited", closeDelimited, "until close"},
                          {"chunked", chunked, "chunked body"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.successes = 0;
        fake.on("GET", "/api/v4/x", c.answer);
        run(params("/api/v4/x"));
        EXPECT_EQ(recorder.successes, 1);
        EXPECT_TRUE(recorder.errors.empty());
        ASSERT_TRUE(recorder.response);
        EXPECT_EQ(recorder.response->text, c.text);
    }
}

TEST_F(HTTPRequestTest, RedirectsAreFollowedAndBounded) {
    fake.on("GET", "/api/v4/old", HttpResponse::redirect(302, fake.baseUrl() + "api/v4/new"));
    fake.on("GET", "/api/v4/new", FakeRestService::json(R"({"retcode":0})"));
    run(params("/api/v4/old"));
    EXPECT_EQ(recorder.successes, 1);
    EXPECT_EQ(recorder.response->text, R"({"retcode":0})");

    // A redirect loop ends in one failure report, not an endless load.
    recorder.successes = 0;
    fake.on("GET", "/api/v4/loop", HttpResponse::redirect(302, fake.baseUrl() + "api/v4/loop"));
    // The earlier redirect already left calls behind, so only the difference counts.
    const size_t before = fake.calls().size();
    run(params("/api/v4/loop"));
    EXPECT_EQ(recorder.successes, 0);
    ASSERT_EQ(recorder.errors.size(), 1u);
    // The status of the last redirect serves as the error code. The limit of 11 calls allows the
    // first request and ten redirects after it.
    EXPECT_EQ(recorder.errors[0].second, 302u);
    EXPECT_LE(fake.calls().size() - before, 11u);
}

TEST_F(HTTPRequestTest, RedirectToAnotherHostDropsTheBearer) {
    // A second fake has a base URL of its own, which is enough to count as another host. The first
    // server must see the token and the second must not, otherwise any redirect could carry it off
    // to a stranger.
    FakeRestService other;
    other.on("GET", "/api/v4/user", FakeRestService::json("{}"));
    fake.on("GET", "/api/v4/user", HttpResponse::redirect(302, other.baseUrl() + "api/v4/user"));
    auto p = params("/api/v4/user");
    p.auth = "bearer";
    p.token = "secret-token";
    run(p);
    EXPECT_EQ(recorder.successes, 1);
    ASSERT_EQ(fake.calls().size(), 1u);
    EXPECT_EQ(fake.calls()[0].http.header("Authorization"), "Bearer secret-token");
    ASSERT_EQ(other.calls().size(), 1u);
    EXPECT_EQ(other.calls()[0].http.headerCount("Authorization"), 0u);
}

TEST_F(HTTPRequestTest, CancelBeforeCompletionGivesNoCallback) {
    fake.on("GET", "/api/v4/slow", FakeRestService::late(Millis(500)));
    auto p = params("/api/v4/slow");
    p.reportDownloadProgress = true;
    auto request = HTTPRequest::RequestParams::start(p, io.io(), &recorder);
    // Cancelling only after the server has seen the call makes sure that a request in flight is
    // hit, not one that has yet to start.
    ASSERT_TRUE(fake.waitForCalls(1));
    request->cancel();
    // A repeated cancel must do no harm.
    request->cancel();
    ASSERT_TRUE(io.drain());
    EXPECT_EQ(request->getState(), unsigned(HTTPRequest::StateClosed));
    // Even once the late answer is due, nothing is reported.
    EXPECT_FALSE(recorder.waitForEnd(Millis(800)));
    EXPECT_EQ(recorder.events(), 0);
}

TEST_F(HTTPRequestTest, ConvertsAnswers) {
    const std::string outputFile = cvn::testing::TempFile("").sibling("out.bin");
    cvn::testing::TempFile dir("");
    struct Case {
        const char* name;
        HttpResponse answer;
        Format responseFormat;
        Format asked;
        std::string outputFile;
        Format format;
        std::string text;
    };
    HttpResponse untyped = HttpResponse::ok("raw bytes");
    // Clearing the headers removes the content type but the length with it, so the length is put
    // back by hand: "raw bytes" has 9 bytes.
    untyped.headers.clear();
    untyped.headers.push_back({"Content-Length", "9"});
    std::string md5;
    // For an answer saved to a file, the response's text is the MD5 of the data in hex, not the
    // data and not the path.
    NCrypt::Hash<NCrypt::MD5Hash>::appendHex(Utils::EString("PNGDATA"), md5);
    const std::string full = dir.sibling("full.png");
    // On Linux, /dev/full can be opened but refuses each write as if the disk were full. The link
    // gives it an ordinary file name in the temporary directory.
    ASSERT_EQ(::symlink("/dev/full", full.c_str()), 0);
    // The format can be named in two places: in the request's parameters and by the recorder when
    // the answer is there. JSON is turned down if both say Auto, and passes as text if either says
    // Text. A failed conversion does not make the request fail: it still counts as a success with
    // status 200, and only the format Error and the message in the text tell of it.
    const Case cases[] = {
        {"text", HttpResponse::ok("hello", "text/plain"), Format::Auto, Format::Text, "", Format::Text, "hello"},
        {"xml", HttpResponse::ok("<a/>", "application/atom+xml"), Format::Auto, Format::Auto, "", Format::Text, "<a/>"},
        {"json auto", FakeRestService::json("{}"), Format::Auto, Format::Auto, "", Format::Error,
         "not suppored: JSON expected"},
        {"json as text", FakeRestService::json("{}"), Format::Text, Format::Auto, "", Format::Text, "{}"},
        {"json asked text", FakeRestService::json("{}"), Format::Auto, Format::Text, "", Format::Text, "{}"},
        {"binary as text", HttpResponse::ok("PNGDATA", "image/png"), Format::Auto, Format::Text, "", Format::Error,
         "cannot convert to text"},
        {"untyped forced to text", untyped, Format::Auto, Format::Text, "", Format::Text, "raw bytes"},
        {"untyped detected as file, no path", untyped, Format::Auto, Format::Auto, "", Format::Auto, ""},
        {"file", HttpResponse::ok("PNGDATA", "image/png"), Format::Auto, Format::File, dir.sibling("out.png"),
         Format::File, md5},
        {"file unwritable", HttpResponse::ok("PNGDATA", "image/png"), Format::Auto, Format::File,
         "/nonexistent/dir/out.png", Format::Error, "Cannot open output file for writing: /nonexistent/dir/out.png"},
        // Opens, but no byte fits.
        {"file on a full disk", HttpResponse::ok("PNGDATA", "image/png"), Format::Auto, Format::File, full,
         Format::Error, "Cannot write data to file: " + full},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.successes = 0;
        recorder.askFormat = c.asked;
        fake.on("GET", "/api/v4/x", c.answer);
        auto p = params("/api/v4/x");
        p.responseFormat = c.responseFormat;
        p.outputFile = c.outputFile;
        // The request is kept because it is asked for its response once more below. Asking for
        // File there must return the very same object, whatever the format of the first
        // conversion.
        auto request = run(p);
        ASSERT_EQ(recorder.successes, 1);
        EXPECT_EQ(recorder.response->format, c.format);
        EXPECT_EQ(recorder.response->text, c.text);
        EXPECT_EQ(recorder.response->status, 200);
        // The first conversion is kept.
        EXPECT_EQ(request->getResponse(Format::File).get(), recorder.response.get());
    }
    // Read after the loop: the later cases write to other paths, so the file from the "file" case
    // must still be whole.
    std::ifstream written(dir.sibling("out.png"), std::ios::binary);
    std::stringstream content;
    content << written.rdbuf();
    EXPECT_EQ(content.str(), "PNGDATA");
}

TEST_F(HTTPRequestTest, ReportsDownloadProgress) {
    const std::string body = cvn::testing::patterned(100000);
    fake.on("GET", "/api/v4/file", HttpResponse::ok(body, "application/octet-stream"));
    auto p = params("/api/v4/file");
    p.reportDownloadProgress = true;
    run(p);
    ASSERT_EQ(recorder.successes, 1);
    EXPECT_EQ(recorder.response->text, body);
    ASSERT_FALSE(recorder.progress.empty());
    unsigned long long last = 0;
    for (const auto& step : recorder.progress) {
        // Starting from 0 and demanding more each time rules out an empty first report as well as
        // repeated ones. The number of reports is left open, as it depends on how the data
        // arrives.
        EXPECT_GT(step.done, last);
        EXPECT_EQ(step.total, 100000u);
        last = step.done;
    }
    EXPECT_EQ(last, 100000u);
}

TEST_F(HTTPRequestTest, SecretsNeverReachTheLog) {
    cvn::testing::LogCapture log;
    // The 401 sends the request down the failure path while its body still carries tokens. Each
    // secret enters by a route of its own: answer body, URL query, form parameters and bearer
    // token.
    fake.on("POST", "/api/v4/token",
            FakeRestService::json(R"({"access_token":"AT-SECRET","refresh_token":"RT-SECRET"})", 401));
    auto p = params("/api/v4/token?access_token=Q-SECRET");
    p.method = "post";
    p.params = {{"client_secret", "CS-SECRET"}, {"password", "PW-SECRET"}, {"grant_type", "password"}};
    p.auth = "bearer";
    p.token = "BEARER-SECRET";
    run(p);
    ASSERT_EQ(recorder.errors.size(), 1u);
    EXPECT_EQ(recorder.errors[0].second, 401u);
    // Searches each captured line for each secret, so a leak by one route cannot hide behind the
    // others.
    for (const auto& line : log.lines())
        for (const char* secret : {"AT-SECRET", "RT-SECRET", "Q-SECRET", "CS-SECRET", "PW-SECRET", "BEARER-SECRET"})
            EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
}

TEST_F(HTTPRequestTest, BadParametersRaiseWithoutCallbacks) {
    struct Case {
        const char* name;
        std::string url;
        std::string globalProxy;
    };
    // Only one thing is wrong per case: the proxy case has a good URL, so the exception must come
    // from the proxy.
    const Case cases[] = {
        {"no url", "", ""}, {"malformed url", "not a url", ""}, {"malformed proxy", fake.baseUrl(), "no-port-here"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HTTPRequest::RequestParams p;
        p.url = c.url;
        HTTPRequest::setProxy(c.globalProxy);
        EXPECT_ANY_THROW(HTTPRequest::RequestParams::start(p, io.io(), &recorder));
        // The proxy setting is shared by all requests in the process; left in place, the malformed
        // value would make later tests throw too.
        HTTPRequest::setProxy("");
    }
    ASSERT_TRUE(io.drain());
    // The exception is the only report. A callback on top of it would reach a caller that already
    // considers the request not started.
    EXPECT_EQ(recorder.events(), 0);
}

}  // namespace
