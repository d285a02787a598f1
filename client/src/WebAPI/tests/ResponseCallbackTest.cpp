/*
 * Feeds one table of HTTP answers to responseCallback and checks the status, the presence of a
 * record and, in the first test, the warnings logged. The rows run twice: delivered in place, and
 * posted to a test main loop, where results must wait for runPending and keep the order of the
 * calls. A last test checks that the caller's entity keeps its status and text.
 */
#include "WebAPI/Data/ResponseCallback.h"

#include "Deliver.h"

#include "cvn_testing/LogCapture.h"

#include "cvn_platform_mainloop/TestMainLoop.h"

#include <gtest/gtest.h>

namespace {

using cvn::testing::answer;
using cvn::testing::deliverInPlace;
using namespace WebAPI;

// One answer and what must come of it. There is no column for the record, because both table tests
// expect one exactly when the status is Ok.
struct Case {
    int32_t http;
    const char* body;
    const char* rootKey;
    bool checkRetcode;
    QueryResponseCode status;
    const char* warning;  // the WRN line, or null for none
};

// A status other than 200 decides alone: 201 with a well-formed body is still ServerError, and an
// empty body then logs nothing. Under 200 the retcode comes next, so 1 gives NotFound although the
// member is there. 4294967296 is 2 to the power of 32 and would become 0 if cut to 32 bits, so its
// row guards against taking it for success. Of two retcode members the first one counts.
const Case kCases[] = {
    {204, "", "subscription", true, ServerError, nullptr},
    {400, R"({"subscription":{}})", "subscription", true, BadRequest, nullptr},
    {401, R"({"subscription":{}})", "subscription", true, ApplicationError, nullptr},
    {404, "", "subscription", true, ServerError, nullptr},
    {500, "", "subscription", true, ServerError, nullptr},
    {599, "", "subscription", true, ServerError, nullptr},
    {600, "", "subscription", true, NoConnection, nullptr},
    {611, "", "subscription", true, NoConnection, nullptr},
    {201, R"({"subscription":{}})", "subscription", true, ServerError, nullptr},
    {200, "", "subscription", true, ServerError, "Invalid JSON"},
    {200, "{broken", "subscription", true, ServerError, "Invalid JSON"},
    {200, R"({"retcode":0,"subscription":{"id":"s"}})", "subscription", true, Ok, nullptr},
    {200, R"({"subscription":{"id":"s"}})", "subscription", true, Ok, nullptr},
    {200, R"({"retcode":1,"subscription":{}})", "subscription", true, NotFound, nullptr},
    {200, R"({"retcode":5})", "subscription", true, AccountExists, nullptr},
    {200, R"({"retcode":6})", "subscription", true, Retcode6, nullptr},
    {200, R"({"retcode":17})", "subscription", true, EmailInUse, nullptr},
    {200, R"({"retcode":2})", "subscription", true, ServerError, nullptr},
    {200, R"({"retcode":-1})", "subscription", true, ServerError, nullptr},
    {200, R"({"retcode":"0","subscription":{}})", "subscription", true, ServerError, nullptr},
    {200, R"({"retcode":4294967296,"subscription":{}})", "subscription", true, ServerError, nullptr},
    {200, R"({"retcode":1,"retcode":0,"subscription":{}})", "subscription", true, NotFound, nullptr},
    {200, R"({"retcode":0,"retcode":1,"subscription":{}})", "subscription", true, Ok, nullptr},
    {200, R"({"retcode":1,"subscription":{}})", "subscription", false, Ok, nullptr},
    {200, R"({"subscription":null})", "subscription", true, ServerError, "JSON not found root element: subscription"},
    {200, R"({})", "subscription", true, ServerError, "JSON not found root element: subscription"},
    {200, R"([1,2])", "subscription", true, ServerError, "JSON not found root element: subscription"},
    {200, "null", nullptr, true, ServerError, "JSON not found root element: "},
    {200, R"({"subscription":{"managed":1}})", "subscription", true, ApplicationError,
     "Parse JSON failed: \"managed\" is wrong type"},
};

TEST(ResponseCallbackTest, StatusTableInPlace) {
    int row = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.http) + " " + c.body);
        cvn::testing::LogCapture log;
        // A distinct line first, so the logger's suppression of repeated lines cannot hide this row's warning.
        LOGF(Log::INF, "row %d", ++row);
        const auto r = deliverInPlace<web::Subscription>(c.http, c.body, c.rootKey, c.checkRetcode);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(bool(r.value), c.status == Ok);
        // The count catches what a text match cannot: a second warning in a row that expects one,
        // or a stray warning in a row that expects none.
        size_t warnings = 0;
        for (const auto& line : log.lines())
            if (line.level == Log::WRN) ++warnings;
        if (c.warning == nullptr) {
            EXPECT_EQ(warnings, 0u);
        } else {
            EXPECT_EQ(warnings, 1u);
            EXPECT_TRUE(log.contains(Log::WRN, c.warning));
        }
    }
}

TEST(ResponseCallbackTest, PostedResultsArriveLaterOnTheMainLoopInOrder) {
    cvn::mainloop::TestMainLoop loop;
    // Both vectors have to outlive runPending, since the posted callbacks write to them by
    // reference.
    std::vector<QueryResponseCode> got;
    std::vector<bool> withRecord;
    for (const auto& c : kCases) {
        responseCallback<web::Subscription>(
            answer(c.http, c.body), c.rootKey,
            [&](ValueStatus<web::Subscription> r) {
                got.push_back(r.status);
                withRecord.push_back(bool(r.value));
            },
            true, c.checkRetcode);
    }
    EXPECT_TRUE(got.empty());  // never inside the call itself
    loop.runPending();
    // Fatal on a mismatch, because the loop below uses one index for both sequences.
    ASSERT_EQ(got.size(), std::size(kCases));
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(kCases[i].body);
        EXPECT_EQ(got[i], kCases[i].status);
        EXPECT_EQ(withRecord[i], kCases[i].status == Ok);
    }
}

TEST(ResponseCallbackTest, CallerEntityIsLeftUnchanged) {
    // The test keeps its own pointer to the entity it passes on, so a change made while the text
    // is parsed would show here.
    auto entity = answer(200, R"({"subscription":{"id":"s"}})");
    responseCallback<web::Subscription>(
        entity, "subscription", [](ValueStatus<web::Subscription>) {}, false, true);
    EXPECT_EQ(entity->status, 200);
    EXPECT_EQ(entity->text, R"({"subscription":{"id":"s"}})");
}

}  // namespace
