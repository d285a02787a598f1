/*
 * Runs a token manager against a local HTTP token endpoint and checks the requests it sends, the
 * callbacks the UI client receives and the tokens and expiry left in the connection info. The
 * fixture replaces the stock client with one that records token events as strings. Tests call the
 * manager on the io service, move the fixture's clock to fire its timers, and pump until the
 * expected events have arrived. A derived fixture signs in to a fake chat server instead, where
 * the refusal code decides whether a refresh follows. Token values must stay out of the log, so
 * two tests search the captured lines for them.
 */
#include "cvn_libucc_ui/UCC/UI/AcessTokenManager.h"

#include "UITesting.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_testing/FakeChatServer.h"
#include "cvn_testing/HttpTestServer.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>

#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace access_token_manager_test {

using cvn::testing::HttpRequest;
using cvn::testing::HttpResponse;
using cvn::testing::HttpTestServer;

// Records the token callbacks as strings in the order they come, so a test can compare a whole
// sequence at once and notice a missing, extra or misplaced event.
class TokenUIClient : public cvn::testing::TestUIClient {
public:
    using TestUIClient::TestUIClient;
    void onTokenRefreshStarted() override { events.push_back("started"); }
    void onTokenUpdated() override {
        // The text is read from connectionInfo() during the callback, so "updated access-2
        // refresh-2" also proves that the new pair was stored before the client was told.
        events.push_back("updated " + connectionInfo().accessToken + " " + connectionInfo().refreshToken);
    }
    void onTokenRevoked() override { events.push_back("revoked"); }
    std::vector<std::string> events;
};

// The token endpoint: answers from a list, the last one repeated.
class TokenService {
public:
    // The list must hold at least one answer, since front() is read for every request. With {503,
    // 200} the first request gets 503 and all later ones get 200.
    explicit TokenService(std::vector<HttpResponse> answers)
        : m_answers(std::move(answers)), m_server([this](const HttpRequest&) {
              // Reading the front and erasing it must be one step, or two requests handled at the
              // same time could take the same answer.
              std::lock_guard<std::mutex> guard(m_lock);
              HttpResponse r = m_answers.front();
              if (m_answers.size() > 1) m_answers.erase(m_answers.begin());
              return r;
          }) {}
    HttpTestServer& server() { return m_server; }

private:
    std::mutex m_lock;
    std::vector<HttpResponse> m_answers;
    // Declared last on purpose of order: it is built after the lock and the answers that its
    // handler uses, and destroyed before them.
    HttpTestServer m_server;
};

// Starts from a 200 answer and overwrites the status, so error answers carry their body and
// content type the same way as good ones.
HttpResponse json(int status, const std::string& body) {
    HttpResponse r = HttpResponse::ok(body, "application/json");
    r.status = status;
    return r;
}

class AccessTokenManagerTest : public cvn::testing::UIClientFixture {
protected:
    // The order matters: the base fixture makes a client first, that one is destroyed and
    // replaced, and the manager comes last because it is built on the new client's net client.
    void SetUp() override {
        UIClientFixture::SetUp();
        client->destroy();
        auto made = std::make_unique<TokenUIClient>(team.ioService());
        // The plain pointer is taken before ownership moves into client; it gives the tests access
        // to the recorded events and owns nothing.
        ui = made.get();
        client = std::move(made);
        client->init(0, "", false);
        manager = RefObj::Ptr<UCC::UI::AcessTokenManager>(new UCC::UI::AcessTokenManager(client->netClient()));
    }
    void TearDown() override {
        // The manager is stopped on the io service and released before the base fixture takes down
        // the client whose net client it was given.
        onIo([&] { manager->stop(); });
        manager = RefObj::Ptr<UCC::UI::AcessTokenManager>();
        UIClientFixture::TearDown();
    }
    // Posts f to the io service and waits up to 5 seconds for it to finish, so a value that f
    // writes through a reference can be read on the next line. Calling this from the io service's
    // own thread would block the thread that has to run f.
    template <class F>
    void onIo(F f) {
        std::promise<void> done;
        boost::asio::post(team.ioService(), [&] {
            f();
            done.set_value();
        });
        done.get_future().wait_for(std::chrono::seconds(5));
    }
    uint32_t serverNow() {
        uint32_t now = 0;
        onIo([&] { now = client->netClient()->io_serverTimeSec(); });
        return now;
    }
    // The space in the client id and the apostrophe in the device name are there to make form
    // encoding visible in the request body. The expiry is an absolute second of server time, not a
    // lifetime.
    UCC::ConnectionInfo info(const std::string& url, uint32_t expiry) {
        UCC::ConnectionInfo i;
        i.accessToken = "access-1";
        i.refreshToken = "refresh-1";
        i.tokenUrl = url;
        i.clientId = "desk top";
        i.clientSecret = "client-secret-9";
        i.tokenExpiresAt = expiry;
        i.deviceInfo.deviceId = "dev-1";
        i.deviceInfo.deviceName = "Ann's laptop";
        return i;
    }
    // Settling after the clock has moved lets the work of a fired timer finish before the next
    // assertion looks at its effects.
    void advance(uint32_t ms) {
        clock.advance(ms);
        settle();
    }

    TokenUIClient* ui = nullptr;
    RefObj::Ptr<UCC::UI::AcessTokenManager> manager;
};

TEST_F(AccessTokenManagerTest, ForcedRefreshSendsTheFormAndStoresTheNewPair) {
    // Every level is written while the capture lives.
    cvn::testing::LogCapture log;
    TokenService tokens({json(200, R"({"access_token":"access-2","refresh_token":"refresh-2","expires_in":3600})")});
    onIo([&] {
        // The expiry is 100000 s away, well over the 43200 s at which the periodic check acts, so
        // the request seen below can come from forceRefresh() alone.
        manager->init(info(tokens.server().url("/oauth"), client->netClient()->io_serverTimeSec() + 100000));
        manager->forceRefresh();
    });
    ASSERT_TRUE(tokens.server().waitForRequests(1));
    // Two events mean that the answer has been handled, not merely that the request went out.
    ASSERT_TRUE(pumpUntil([&] { return ui->events.size() == 2; }));
    const HttpRequest request = tokens.server().requests()[0];
    EXPECT_EQ(request.method, "POST");
    // The manager appends "/token" to the configured address: "/oauth" becomes "/oauth/token".
    EXPECT_EQ(request.target, "/oauth/token");
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
    // The body is compared as one string, so the order of the fields is checked along with their
    // percent-encoding.
    EXPECT_EQ(request.body,
              "client_id=desk%20top&client_secret=client-secret-9&grant_type=refresh_token&refresh_token=refresh-1"
              "&device_id=dev-1&device_name=Ann%27s%20laptop");
    EXPECT_EQ(ui->events, (std::vector<std::string>{"started", "updated access-2 refresh-2"}));
    // This time is read after the answer was handled, so it may be a little later than the one the
    // manager used. Stored at second 1000 and read at 1002, the values are 4600 and 4602: not
    // above the expected value, and within the 5 s allowed.
    const uint32_t expected = serverNow() + 3600;
    EXPECT_LE(client->connectionInfo().tokenExpiresAt, expected);
    EXPECT_GE(client->connectionInfo().tokenExpiresAt + 5, expected);
    // One true and one false: the busy signal goes up once and comes down once for the whole
    // refresh.
    EXPECT_EQ(client->io, (std::vector<bool>{true, false}));
    for (const auto& line : log.lines()) {
        for (const char* secret : {"access-1", "refresh-1", "access-2", "refresh-2", "client-secret-9"}) {
            EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
        }
    }
}

// Pins the exact boundary: 12 hours are 43200 s, and the check refreshes with 43199 s left but not
// with 43200.
TEST_F(AccessTokenManagerTest, PeriodicCheckStartsTwelveHoursBeforeExpiry) {
    struct Case {
        int32_t left;
        bool refreshes;
    };
    const Case cases[] = {{43199, true}, {43200, false}};
    // A fresh manager and an empty event list keep timers and events of one try out of the next.
    const auto renew = [&] {
        onIo([&] { manager->stop(); });
        manager = RefObj::Ptr<UCC::UI::AcessTokenManager>(new UCC::UI::AcessTokenManager(client->netClient()));
        ui->events.clear();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left);
        // The server's time is the wall clock's seconds: a case at the boundary reads one second less when a second
        // begins between the start and the check, and is then tried again (bounded).
        for (int attempt = 0; attempt < 5; ++attempt) {
            TokenService tokens({json(200, R"({"access_token":"a","refresh_token":"r","expires_in":86400})")});
            uint32_t start = 0;
            onIo([&] {
                // The start time and init() share one io task, so the expiry is set from a time
                // read immediately before the manager gets it.
                start = client->netClient()->io_serverTimeSec();
                manager->init(info(tokens.server().url("/"), start + c.left));
            });
            advance(UCC::UI::AcessTokenManager::kFirstCheckMs);
            const bool sameSecond = serverNow() == start;
            // A refresh that the check starts waits 10 s before it goes out.
            EXPECT_TRUE(tokens.server().requests().empty());
            advance(UCC::UI::AcessTokenManager::kRetryMs);
            // This row needs no second try: if a second passes, 43199 becomes 43198, which still
            // has to refresh.
            if (c.refreshes) {
                ASSERT_TRUE(tokens.server().waitForRequests(1));
                ASSERT_TRUE(pumpUntil([&] { return ui->events.size() == 2; }));
            } else {
                settle();
                // With 43200 s left, a new second makes it 43199 and a refresh is then correct, so
                // the try proves nothing. The fifth try (attempt 4) is judged whatever the clock
                // did, which ends the loop.
                if (!sameSecond && attempt < 4) {
                    renew();
                    continue;
                }
                EXPECT_TRUE(tokens.server().requests().empty());
                EXPECT_TRUE(ui->events.empty());
            }
            // As on the path that tries again, the manager is replaced while the token server
            // still exists, so no running manager is left pointing at a server that is gone.
            renew();
            break;
        }
    }
}

// Each row gives the endpoint's first answer, the events it must cause and whether a second
// request follows after the delay.
TEST_F(AccessTokenManagerTest, AnswersEitherRetryRevokeOrUpdate) {
    struct Case {
        const char* label;
        HttpResponse first;
        std::vector<std::string> events;  // after the first answer
        bool retries;
    };
    // The status alone does not decide. A 400 ends the sign-in with "invalid_grant" but is retried
    // with "invalid_request"; a 200 is retried when it cannot be parsed or has no refresh token,
    // yet accepted without expires_in.
    const Case cases[] = {
        // Every answer is logged; a token value in it, whatever came of it, must not be.
        {"invalid grant",
         json(400, R"({"error":"invalid_grant","refresh_token":"leak-1"})"),
         {"started", "revoked"},
         false},
        {"other client error", json(400, R"({"error":"invalid_request","access_token":"leak-2"})"), {"started"}, true},
        {"unavailable", json(503, R"(busy "refresh_token": "leak-3")"), {"started"}, true},
        {"bad json", json(200, R"({"access_token":"leak-4",)"), {"started"}, true},
        {"no refresh token", json(200, R"({"access_token":"leak-5"})"), {"started"}, true},
        {"no expires_in",
         json(200, R"({"access_token":"a3","refresh_token":"r3"})"),
         {"started", "updated a3 r3"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The second answer is a good one that only a second request can fetch, so "updated a9 r9"
        // is proof of a retry.
        TokenService tokens({c.first, json(200, R"({"access_token":"a9","refresh_token":"r9","expires_in":60})")});
        cvn::testing::LogCapture log;
        onIo([&] {
            manager->init(info(tokens.server().url("/"), client->netClient()->io_serverTimeSec() + 100000));
            manager->forceRefresh();
        });
        ASSERT_TRUE(tokens.server().waitForRequests(1));
        ASSERT_TRUE(pumpUntil([&] { return ui->events.size() == c.events.size(); }));
        // The wait above ends as soon as the count is right; settling gives a surplus event time
        // to show up before the exact comparison.
        settle();
        EXPECT_EQ(ui->events, c.events);
        if (c.retries) {
            // The refresh stays under way until the retry: another ask is ignored.
            onIo([&] { manager->forceRefresh(); });
            settle();
            EXPECT_EQ(tokens.server().requests().size(), 1u);
        }
        if (c.retries) {
            // "started" comes with the request; the clock may move only once the answer has armed the retry.
            ASSERT_TRUE(pumpUntil([&] { return log.contains(Log::DBG, "UCC::UI retry update toke in 10 seconds"); }));
            // The empty task queues behind the one that wrote the log line, so that task, with
            // anything it does after logging, is over once this returns.
            onIo([] {});
        }
        advance(UCC::UI::AcessTokenManager::kRetryMs);
        if (c.retries) {
            ASSERT_TRUE(tokens.server().waitForRequests(2));
            // The total is two because a retry does not announce "started" again: the list goes
            // from {"started"} to {"started", "updated a9 r9"}.
            ASSERT_TRUE(pumpUntil([&] { return ui->events.size() == 2; }));
            EXPECT_EQ(ui->events.back(), "updated a9 r9");
            // Equal bodies show that the retry still sends refresh-1, so nothing from the failed
            // answer was taken over.
            EXPECT_EQ(tokens.server().requests()[1].body, tokens.server().requests()[0].body);
        } else {
            // The full retry delay has passed here, so a count still at one means that no retry
            // was armed.
            settle();
            EXPECT_EQ(tokens.server().requests().size(), 1u);
        }
        if (std::string(c.label) == "no expires_in") {
            // Expiring now: the next check refreshes again.
            EXPECT_LE(client->connectionInfo().tokenExpiresAt, serverNow());
        }
        // The token values in the answers that must not be logged share the prefix "leak-", so one
        // search covers every row.
        for (const auto& line : log.lines()) EXPECT_EQ(line.text.find("leak-"), std::string::npos) << line.text;
        onIo([&] { manager->stop(); });
        manager = RefObj::Ptr<UCC::UI::AcessTokenManager>(new UCC::UI::AcessTokenManager(client->netClient()));
        ui->events.clear();
    }
}

// Without a refresh token no request can be built: the client gets "revoked" with no "started"
// before it, the endpoint sees nothing and the busy signal never moves.
TEST_F(AccessTokenManagerTest, RefreshThatCannotStartEndsTheSignIn) {
    TokenService tokens({json(200, "{}")});
    UCC::ConnectionInfo noRefresh = info(tokens.server().url("/"), 1);
    noRefresh.refreshToken.clear();
    onIo([&] {
        manager->init(noRefresh);
        manager->forceRefresh();
    });
    ASSERT_TRUE(pumpUntil([&] { return !ui->events.empty(); }));
    EXPECT_EQ(ui->events, (std::vector<std::string>{"revoked"}));
    EXPECT_TRUE(tokens.server().requests().empty());
    EXPECT_TRUE(client->io.empty());
}

// The chat service refusing the sign-in: a refused token is renewed, other refusals are only reported.
class RefusedSignInTest : public AccessTokenManagerTest {
protected:
    static void SetUpTestSuite() { Utils::SOM::instance().initAll(); }
    void SetUp() override {
        UCC::Client::setAllowPlainLoginForTesting(true);
        AccessTokenManagerTest::SetUp();
    }
    void TearDown() override {
        AccessTokenManagerTest::TearDown();
        UCC::Client::setAllowPlainLoginForTesting(false);
    }
};

TEST_F(RefusedSignInTest, ATokenRefusalAsksForANewTokenWhenThereIsARefreshToken) {
    struct Case {
        uint32_t code;
        bool withRefreshToken;
        bool renews;
        // The default lets rows with three values mean a refusal at the first step.
        bool afterFirstStep = false;  // refused once the first step of the sign-in was taken
    };
    // Codes 2, 6 and 10 lead to a renewal, 17 does not although a refresh token is there, and 6
    // does not without one. The last row repeats 10 with the refusal coming after the first step.
    const Case cases[] = {
        {2, true, true},   {6, true, true},   {10, true, true},
        {17, true, false}, {6, false, false}, {10, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "code " << c.code << (c.withRefreshToken ? "" : " without refresh token")
                                          << (c.afterFirstStep ? " after the first step" : ""));
        cvn::testing::FakeChatServer::Options refusing;
        refusing.loginOk = c.afterFirstStep;  // the first step is taken only for a known user
        refusing.loginRefusedAfterFirstStep = c.afterFirstStep;
        refusing.loginErrorCode = c.code;
        cvn::testing::FakeChatServer chat(refusing);
        TokenService tokens(
            {json(200, R"({"access_token":"access-2","refresh_token":"refresh-2","expires_in":3600})")});
        // An expiry far ahead rules out a refresh by the periodic check, leaving the refusal as
        // the cause. The time is still read from the previous round's client, which is destroyed
        // further down.
        UCC::ConnectionInfo signIn = info(tokens.server().url("/oauth"), serverNow() + 100000);
        signIn.url = "ws://127.0.0.1:" + std::to_string(chat.port()) + "/4u";
        signIn.registeredUser = true;
        signIn.login = "ann";
        signIn.password = "secret-pw";
        if (!c.withRefreshToken) signIn.refreshToken.clear();
        // A client of its own for each case, as a fresh start of the program.
        onIo([&] { manager->stop(); });
        client->destroy();
        auto made = std::make_unique<TokenUIClient>(team.ioService());
        ui = made.get();
        client = std::move(made);
        client->init(0, "", false);
        manager = RefObj::Ptr<UCC::UI::AcessTokenManager>(new UCC::UI::AcessTokenManager(client->netClient()));
        cvn::testing::LogCapture log;
        // The test never calls init() or forceRefresh() on its own manager, so a request at the
        // token endpoint has to come from the client's sign-in path.
        client->connect(signIn, false);
        ASSERT_TRUE(pumpUntil([&] { return !client->errors.empty(); }));
        // The client reports the server's code with bit 0x800000 set: code 6 arrives as 0x800006,
        // which the log line below shows in decimal as 8388614.
        EXPECT_EQ(client->errors.front(), c.code | 0x800000u);
        if (c.renews) {
            EXPECT_TRUE(tokens.server().waitForRequests(1));
            EXPECT_TRUE(
                pumpUntil([&] { return !ui->events.empty() && ui->events.back() == "updated access-2 refresh-2"; }));
        } else {
            // A request that should not happen cannot be waited for, so pending work is allowed to
            // finish before the endpoint is checked.
            settle();
            EXPECT_TRUE(tokens.server().requests().empty());
        }
        // Both log checks are equalities, so they also fail when a line appears in a row that must
        // not have it. The row with code 17 expects neither line.
        EXPECT_EQ(log.contains(Log::FLT, "but refresh token not configured"), !c.withRefreshToken);
        EXPECT_EQ(log.contains(Log::FLT, "authenticate failed with error " + std::to_string(c.code | 0x800000u) +
                                             ", request token refresh"),
                  c.renews);
        // The connection is closed and its work finished before the chat and token servers of this
        // round go out of scope.
        client->disconnect();
        settle();
    }
}

}  // namespace access_token_manager_test
