/*
 * Drives a UI client against a fake chat server on the loopback address, using a controllable
 * clock in place of real waiting. Tests pump the main thread until an expected event arrives, call
 * settle() to let queued work finish, and then advance the clock to make timers due. Settling
 * before advancing matters, because a timer armed after the advance would miss it. The wire tests
 * run both plain and over TLS; the others use plain connections.
 */
#include "cvn_libucc_ui/UCC/UI/AClient.h"

#include "UITesting.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_common/Utils/HRClock.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_testing/FakeChatServer.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/TestPki.h"

#include <algorithm>
#include <ctime>
#include <functional>
#include <string>

namespace cvn::testing {
namespace {

// Built and made trusted on first use, then shared by the whole run. It is deliberately not
// deleted, so nothing depends on destruction order at exit.
const TestPki& pki() {
    static const TestPki* made = [] {
        auto* p = new TestPki();
        p->trustForTesting();
        return p;
    }();
    return *made;
}

// Account login shared by most tests; the guest test fills its own ConnectionInfo instead.
UCC::ConnectionInfo signIn(const std::string& url) {
    UCC::ConnectionInfo info;
    info.url = url;
    info.registeredUser = true;
    info.login = "ann";
    info.password = "secret-pw";
    info.loginOptions = 3;
    return info;
}

class AClientTest : public UIClientFixture {
protected:
    static void SetUpTestSuite() { Utils::SOM::instance().initAll(); }
    void SetUp() override {
        // A process-wide switch: turned on before the fixture is set up and off after it is torn
        // down, so it covers the client's whole life and doesn't leak into other suites.
        UCC::Client::setAllowPlainLoginForTesting(true);
        UIClientFixture::SetUp();
        // User id 0 leaves the identity open, so the client takes the one the server gives at
        // sign-in.
        client->init(0, "", false);
    }
    void TearDown() override {
        UIClientFixture::TearDown();
        UCC::Client::setAllowPlainLoginForTesting(false);
    }
    std::string url(const FakeChatServer& server, bool tls) const {
        return std::string(tls ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(server.port()) + "/4u";
    }
};

// The parameter selects the transport: true for TLS, false for plain.
class AClientWireTest : public AClientTest, public ::testing::WithParamInterface<bool> {
protected:
    FakeChatServer::Options options() const {
        FakeChatServer::Options o;
        // Issued for the same host that url() puts into the link, by the authority that pki() has
        // made trusted.
        if (GetParam()) o.certificate = pki().issue({"127.0.0.1"});
        o.loginTwoSteps = true;
        return o;
    }
};

TEST_P(AClientWireTest, ConnectionStatesReachMainThreadInOrder) {
    FakeChatServer server(options());
    // Automatic reconnection is on because the second half of the test drops the connection and
    // expects a new session.
    client->connect(signIn(url(server, GetParam())), true);
    // The established state comes through the main persona's task queue, followed by its session.
    ASSERT_TRUE(pumpUntil([&] { return client->count(UCC::Established) == 1 && client->isMainSessionReady(); }));
    // Compares the whole history, so a repeated, missing or swapped state fails the test.
    EXPECT_EQ(client->states,
              (std::vector<UCC::ConnectionState>{UCC::Connecting, UCC::LoggingIn, UCC::LoggedIn, UCC::Established}));
    EXPECT_EQ(client->myUID(), 1001u);
    // The io list records true when a connection attempt begins and false when it ends.
    ASSERT_TRUE(pumpUntil([&] { return client->io.size() == 2; }));
    EXPECT_EQ(client->io, (std::vector<bool>{true, false}));  // the attempt ends once the session is up

    server.drop();
    ASSERT_TRUE(pumpUntil([&] { return client->count(UCC::Disconnected) == 1; }));
    EXPECT_FALSE(client->isMainSessionReady());
    EXPECT_EQ(client->offMainThread, 0);
    // This is the code the other-user test expects; an ordinary drop must not end with it.
    EXPECT_TRUE(client->errors.empty() || client->errors.back() != 0x10005u);
    // A disconnection after the session was up ends no attempt.
    settle();
    EXPECT_EQ(client->io.size(), 2u);

    // The next session is announced once more, in the same order.
    clock.advance(1500);
    // The 1500 ms just advanced is the first reconnect delay, so exactly one new attempt is due.
    ASSERT_TRUE(pumpUntil([&] { return client->count(UCC::Established) == 2 && client->isMainSessionReady(); }));
    EXPECT_EQ(client->states.back(), UCC::Established);
}

TEST_P(AClientWireTest, StorageSettingsReachUIClient) {
    FakeChatServer::Options o = options();
    o.storage = true;
    FakeChatServer server(o);
    client->connect(signIn(url(server, GetParam())), false);
    // The token serves as the sign that the settings have arrived; the other two fields are
    // checked only after that.
    ASSERT_TRUE(pumpUntil([&] { return !client->storageInfo().token.empty(); }));
    EXPECT_EQ(client->storageInfo().baseAddress, "https://storage.test/");
    EXPECT_EQ(client->storageInfo().containerId, "box-1");
    EXPECT_EQ(client->storageInfo().token, "storage-token");
}

TEST_P(AClientWireTest, OtherUserAtSignInGivesOneErrorAndDisconnects) {
    FakeChatServer server(options());
    // A separate client is needed because the fixture's one has already been initialised with id
    // 0, and a second init throws.
    auto other = std::make_unique<TestUIClient>(team.ioService());
    // The server signs users in as 1001, as the first wire test shows, so expecting 999 forces the
    // mismatch.
    other->init(999, "", false);
    other->connect(signIn(url(server, GetParam())), false);
    ASSERT_TRUE(pumpUntil([&] { return other->count(UCC::Disconnected) == 1; }));
    // Gives a duplicate error the chance to arrive before the errors are counted.
    settle();
    EXPECT_EQ(std::count(other->errors.begin(), other->errors.end(), 0x10005u), 1);
    EXPECT_EQ(other->myUID(), 999u);
    EXPECT_EQ(other->offMainThread, 0);
    EXPECT_TRUE(pumpUntil([&] { return !server.connectionOpen(); }));
    other->destroy();
}

// The main persona: ready at once on a first connection; after a reconnection whose login is later than its sync
// time, ready only once its one history sync has been answered, with the answer's time as its sync time.
TEST_P(AClientWireTest, MainPersonaReadyAfterSessionOrAfterOneHistorySync) {
    // The upper 32 bits are seconds, so the sync answer lies 8 s and the second login 16 s after
    // the first login. With three distinct values the checks on syncTime() can tell which one was
    // taken.
    constexpr uint64_t kFirstLogin = 0x5F00000000000001ull;
    constexpr uint64_t kSecondLogin = 0x5F00001000000000ull;
    constexpr uint64_t kSyncedTo = 0x5F00000800000007ull;
    FakeChatServer server(options());
    // The first history sync goes unanswered, every later one is answered. Counted by the handler itself: the
    // server lists a request before its handler runs, so a switch the test flips could still reach the first.
    std::atomic<int> syncsSeen{0};
    server.setHandler([&](const chatwire::Packet& p) -> std::vector<chatwire::Packet> {
        // Command 24 is also what the flush test waits for, so the low byte 3 picks out history
        // syncs. The counter is evaluated last and therefore counts those alone: the first call
        // sees 0 and stays unanswered, the next sees 1 and gets a reply.
        if (p.command != 24 || (p.u32At(16) & 0xFF) != 3 || syncsSeen.fetch_add(1) == 0) return {};
        chatwire::Packet ok = chatwire::make(1, 0, chatwire::Response | chatwire::Last, p.requestId);
        // Key 11 carries the time up to which the history is synced.
        ok.body = chatwire::Body().u64(11, kSyncedTo).bytes();
        return {ok};
    });
    auto historySyncs = [&] {
        std::vector<chatwire::Packet> syncs;
        for (const auto& p : server.received())
            if (p.command == 24 && (p.u32At(16) & 0xFF) == 3) syncs.push_back(p);
        return syncs;
    };
    client->connect(signIn(url(server, GetParam())), true);
    ASSERT_TRUE(pumpUntil([&] { return client->isReady(); }));
    UCC::UI::APersona* persona = client->mainPersona();
    EXPECT_TRUE(persona->isReady());
    EXPECT_EQ(persona->syncTime(), kFirstLogin);
    EXPECT_EQ(persona->channelId(), 0u);

    // Set before the drop, so that the next login already reports the later time and makes a
    // history sync necessary.
    server.setServerTime(kSecondLogin);
    server.drop();
    ASSERT_TRUE(pumpUntil([&] { return client->count(UCC::Disconnected) == 1; }));
    EXPECT_FALSE(client->isReady());
    EXPECT_FALSE(persona->isReady());
    EXPECT_EQ(persona->channelId(), UCC::UI::BasePersona::kNoChannel);

    // The disconnection reaches the main thread before the io thread has armed the reconnection: let it finish.
    settle();
    clock.advance(1500);
    ASSERT_TRUE(pumpUntil([&] { return historySyncs().size() == 1; }));
    settle();
    // The session is up while the client isn't ready, which shows the two conditions are separate.
    EXPECT_TRUE(client->isMainSessionReady());
    EXPECT_FALSE(client->isReady());  // waits for the sync
    // The first request is never answered: a third connection asks again and is answered.
    server.drop();
    ASSERT_TRUE(pumpUntil([&] { return client->count(UCC::Disconnected) == 2; }));
    settle();
    // Long enough for either the first delay of 1500 ms or the second of 6500 ms.
    clock.advance(6500);
    ASSERT_TRUE(pumpUntil([&] { return client->isReady(); }));
    const auto syncs = historySyncs();
    // The first connection sends no history sync; the two reconnections send one each.
    ASSERT_EQ(syncs.size(), 2u);  // one per reconnection
    for (const auto& sync : syncs) {
        EXPECT_EQ(sync.channel(), 0u);
        bool since = false;
        // Key 19 holds the starting time. Both requests carry the first login's time, because an
        // unanswered sync must not move it forward.
        for (const auto& e : sync.entries()) since |= e.key == 19 && e.asU64() == kFirstLogin;
        EXPECT_TRUE(since);
    }
    EXPECT_EQ(persona->syncTime(), kSyncedTo);
    EXPECT_EQ(client->offMainThread, 0);
}

// A meeting guest signs in without an account: once established its main persona is ready (so the chat service's
// news of its meeting chat is worked on), the client with it, and its session identity goes out.
TEST_P(AClientWireTest, AGuestSessionMakesItsMainPersonaReadyAndSendsItsIdentity) {
    FakeChatServer::Options o = options();
    o.guests = true;
    FakeChatServer server(o);
    UCC::ConnectionInfo guest;
    // Built by hand because url() gives the account path /4u, while guests connect to /4g.
    guest.url = std::string(GetParam() ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(server.port()) + "/4g";
    // Given before connecting, so the identity is available when the session is established.
    client->setMyGuestInfo(8005550100, 31337, 4500, "0f3c-guid");
    client->connect(guest, false);
    ASSERT_TRUE(client->netClient()->isGuest());
    ASSERT_TRUE(pumpUntil([&] { return client->isReady(); }));
    EXPECT_TRUE(client->mainPersona()->isReady());
    const auto identity = server.waitFor(9);
    ASSERT_TRUE(identity);
    const auto text = identity->find(37);
    ASSERT_TRUE(text);
    // The four values from setMyGuestInfo, joined by spaces in the order they were passed.
    EXPECT_EQ(text->value, "8005550100 31337 4500 0f3c-guid");
    EXPECT_EQ(client->offMainThread, 0);
}

// Names the two instances Plain and Tls in the test output.
INSTANTIATE_TEST_SUITE_P(Wire, AClientWireTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tls" : "Plain"; });

// The service's word on this user's own ViP reaches the client; a repeat of the same ViP changes nothing.
TEST_F(AClientTest, TheOwnViPFromTheServiceReachesTheClient) {
    FakeChatServer server(FakeChatServer::Options{});
    client->connect(signIn(url(server, false)), false);
    ASSERT_TRUE(pumpUntil([&] { return client->isReady(); }));
    // Sends an unsolicited packet about the client's own user id, with the ViP under key 78 and
    // the ott value under key 79.
    auto selfInfo = [&](uint64_t vip, uint32_t ott) {
        chatwire::Packet info = chatwire::make(36, 32);
        chatwire::setU16(info, 16, 1);
        chatwire::setU16(info, 18, 3);
        chatwire::setU64(info, 24, client->myUID());
        info.body = chatwire::Body().u64(78, vip).u32(79, ott).bytes();
        server.send(info);
    };
    selfInfo(0x5551234, 1);
    ASSERT_TRUE(pumpUntil([&] { return client->myViP() == 0x5551234u; }));
    EXPECT_TRUE(client->myViPOtt());
    // Repeats the ViP with a different ott value, so that wrongly accepting the repeat would show
    // as myViPOtt() turning false.
    selfInfo(0x5551234, 0);
    settle();
    EXPECT_TRUE(client->myViPOtt()) << "the same ViP again is not taken";
}

// The first failures must wait 1500 ms, then 5000 ms more each time up to 120000 ms, and an
// established session must start the series over.
TEST_F(AClientTest, ReconnectDelaysGrowToCapAndResetWhenEstablished) {
    FakeChatServer server(FakeChatServer::Options{});
    // Refusing from the start makes every attempt in the loop fail.
    server.setRefuseConnections(true);
    client->connect(signIn(url(server, false)), true);
    // Pins the delay to the millisecond: no new attempt at delay - 1, one at delay. The attempt
    // argument is the number of connections tried so far, all of which must have ended before the
    // clock moves.
    auto expectAttemptAfter = [&](uint32_t delay, size_t attempt) {
        SCOPED_TRACE(::testing::Message() << "attempt " << attempt << " delay " << delay);
        ASSERT_TRUE(pumpUntil([&] { return client->count(UCC::Disconnected) == attempt; }));
        settle();
        clock.advance(delay - 1);
        settle();
        EXPECT_EQ(client->count(UCC::Connecting), attempt);
        clock.advance(1);
        ASSERT_TRUE(pumpUntil([&] { return client->count(UCC::Connecting) == attempt + 1; }));
    };
    size_t attempt = 1;
    for (uint32_t n = 0; n < 26; ++n, ++attempt) {
        // n = 0 gives 1500, n = 1 gives 6500 and n = 23 gives 116500. From n = 24 the sum of
        // 121500 is cut to 120000, so the last two rounds test the cap.
        const uint32_t delay = std::min<uint32_t>(1500 + 5000 * n, 120000);
        expectAttemptAfter(delay, attempt);
        // A failed ASSERT inside the lambda leaves just the lambda, so the loop has to check for
        // it.
        if (HasFatalFailure()) return;
    }
    // This attempt fails too; the one after it, 120 s later, reaches an established session.
    ASSERT_TRUE(pumpUntil([&] { return client->count(UCC::Disconnected) == attempt; }));
    // Changed after the failure is seen and before the clock moves, so the attempt that just
    // failed isn't let in and the next one is.
    server.setRefuseConnections(false);
    settle();
    clock.advance(120000);
    ASSERT_TRUE(pumpUntil([&] { return client->count(UCC::Established) == 1; }));
    EXPECT_EQ(client->count(UCC::Connecting), attempt + 1);
    // Refuse again before dropping, so the following attempts fail and the delays can be measured
    // once more.
    server.setRefuseConnections(true);
    server.drop();
    // The drop adds one disconnection to the 27 failed attempts, making 28, which is the count the
    // helper waits for.
    ++attempt;
    expectAttemptAfter(1500, attempt);
    expectAttemptAfter(6500, attempt + 1);
}

TEST_F(AClientTest, NoReconnectWithoutAutoReconnect) {
    FakeChatServer server(FakeChatServer::Options{});
    client->connect(signIn(url(server, false)), false);
    // The client logs in as soon as it has connected; the server may take the connection in a moment later, and a
    // drop before that closes nothing.
    ASSERT_TRUE(pumpUntil([&] { return client->count(UCC::LoggingIn) == 1 && server.connectionOpen(); }));
    server.drop();
    ASSERT_TRUE(pumpUntil([&] { return client->count(UCC::Disconnected) == 1; }));
    settle();
    // Beyond the longest reconnect delay of 120000 ms, so a reconnection armed by mistake would be
    // due by now.
    clock.advance(130000);
    settle();
    EXPECT_EQ(client->count(UCC::Connecting), 1u);
    EXPECT_EQ(server.connections(), 1);
}

TEST_F(AClientTest, FlushTimeAsked10sThen20sThenEvery45s) {
    FakeChatServer server(FakeChatServer::Options{});
    client->connect(signIn(url(server, false)), true);
    ASSERT_TRUE(pumpUntil([&] { return client->netClient()->isConnected(); }));
    // As the last persona to become ready does.
    client->setReadyTrue();
    settle();
    const uint64_t start = clock.nowMs();
    // Times since the client became ready, not gaps: two steps of 10 s, then steps of 45 s.
    const uint64_t expected[] = {10000, 20000, 65000, 110000, 155000};
    size_t asked = 0;
    for (uint64_t at : expected) {
        SCOPED_TRACE(at);
        // Moves to 1 ms before the expected time. For the third entry that is 65000 - 1 - 20000 =
        // 44999 ms.
        clock.advance(uint32_t(at - 1 - (clock.nowMs() - start)));
        settle();
        // With a zero timeout this only looks at what has already arrived, so the check costs no
        // real time.
        EXPECT_FALSE(server.waitFor(24, asked + 1, std::chrono::milliseconds(0)));
        clock.advance(1);
        settle();
        ASSERT_TRUE(server.waitFor(24, ++asked));
    }
    // A disconnection stops the flush timer.
    server.drop();
    ASSERT_TRUE(pumpUntil([&] { return client->count(UCC::Disconnected) == 1; }));
    // The client was connected with automatic reconnection; without this call a new session could
    // start asking again.
    client->disconnect();
    settle();
    // More than two 45 s periods, so a timer left running would have asked by now.
    clock.advance(100000);
    settle();
    EXPECT_FALSE(server.waitFor(24, asked + 1, std::chrono::milliseconds(0)));
}

TEST_F(AClientTest, DestroyEndsCallbacks) {
    FakeChatServer server(FakeChatServer::Options{});
    client->connect(signIn(url(server, false)), true);
    ASSERT_TRUE(pumpUntil([&] { return client->count(UCC::LoggingIn) == 1; }));
    // Taken while the client exists, to be compared once it has been deleted.
    const int before = UCC::UI::AClient::s_objectsCount;
    client->destroy();
    // Read after destroy(), so states reported during the call itself are allowed and later ones
    // are not.
    const size_t seen = client->states.size();
    EXPECT_EQ(client->netClient(), nullptr);
    EXPECT_TRUE(pumpUntil([&] { return !server.connectionOpen(); }));
    // Past the longest reconnect delay, to show that no reconnection outlives the client.
    clock.advance(130000);
    settle();
    EXPECT_EQ(client->states.size(), seen);
    EXPECT_EQ(server.connections(), 1);
    client.reset();
    EXPECT_EQ(UCC::UI::AClient::s_objectsCount, before - 1);
}

TEST_F(AClientTest, DestroyAfterIoThreadStoppedReturns) {
    FakeChatServer server(FakeChatServer::Options{});
    client->connect(signIn(url(server, false)), true);
    ASSERT_TRUE(pumpUntil([&] { return client->count(UCC::LoggingIn) == 1 && server.connectionOpen(); }));
    server.drop();
    ASSERT_TRUE(pumpUntil([&] { return client->count(UCC::Disconnected) == 1; }));
    // From here on nothing posted to the io thread runs, so destroy() must return without waiting
    // for work there.
    team.stop(true);
    client->destroy();
    EXPECT_EQ(client->netClient(), nullptr);
    client.reset();
}

TEST_F(AClientTest, InitDerivesClientKeyOnce) {
    struct Case {
        const char* key;
        bool final;
        const char* expected;
    };
    // An empty key stays empty, a key marked final is used as given, and otherwise a derived key
    // takes its place.
    const Case cases[] = {
        {"", false, ""},
        {"team-key", true, "team-key"},
        {"team-key", false, "c7c90532145c21af59059f86f47b8a3a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        TestUIClient fresh(team.ioService());
        fresh.init(0, c.key, c.final);
        EXPECT_EQ(fresh.clientKey(), c.expected);
        // A second init must throw even when its arguments are the same.
        EXPECT_ANY_THROW(fresh.init(0, c.key, c.final));
        fresh.destroy();
    }
}

TEST_F(AClientTest, LinksToPreview) {
    // The link with its leading space is 19 characters, so the text is exactly 4096 long. Adding
    // one more character below makes 4097, for which no links are returned.
    const std::string longText = std::string(4096 - 19, 'x') + " https://a.test/one";
    struct Case {
        std::string text;
        std::vector<std::string> links;
    };
    const Case cases[] = {
        {"see www.example.com and WWW.Other.test", {"https://www.example.com", "https://WWW.Other.test"}},
        {"http://a.test/x then http://a.test/x", {"http://a.test/x"}},
        {"http://a.test/1 http://a.test/2 http://a.test/3", {"http://a.test/1", "http://a.test/2", "http://a.test/3"}},
        {"http://a.test/1 http://a.test/2 http://a.test/3 http://a.test/4", {}},
        {longText, {"https://a.test/one"}},
        {longText + "x", {}},
        {"no links here", {}},
    };
    for (const Case& c : cases) {
        // Shortened because two of the texts are about 4 KB long.
        SCOPED_TRACE(c.text.substr(0, 80));
        std::vector<std::string> links;
        client->getURLS(c.text, links);
        EXPECT_EQ(links, c.links);
    }
}

// Asking for a persona that may not exist is an ordinary miss; a chat naming an identity the client does not hold
// is a broken reference.
TEST_F(AClientTest, UnknownPersonaIsAWarningAndAChatOfItAPanic) {
    // A chat id paired with user 4242, an identity this client doesn't hold.
    const UCC::UserChatID chatOfStranger{UCP::ChatID(0x0700000000000007ull, 9), 4242};
    {
        // Each lookup has its own capture, so the absence check can't be confused by the other
        // lookup's line.
        LogCapture log;
        EXPECT_EQ(client->findPersona(4242), nullptr);
        EXPECT_TRUE(log.contains(Log::WRN, "UCC::UI persona 4242 not found"));
        EXPECT_FALSE(log.contains(Log::PNC, "persona 4242"));
    }
    {
        LogCapture log;
        EXPECT_EQ(client->findByUserChatID(chatOfStranger), nullptr);
        EXPECT_TRUE(log.contains(Log::PNC, "UCC::UI persona 4242 not found"));
        EXPECT_FALSE(log.contains(Log::WRN, "persona 4242"));
    }
}

// A client that keeps the default transfer handlers still leaves a trace of every failed or finished transfer.
TEST_F(AClientTest, DefaultTransferHandlersLogOutcomes) {
    // Made-up addresses that point at nothing. The test relies on the default handlers printing
    // the pointer without following it, and the fixed values make the logged text predictable.
    auto* uploader = reinterpret_cast<UCC::UI::AttachmentUploader*>(uintptr_t(0x1230));
    auto* downloader = reinterpret_cast<UCC::UI::AttachmentDownloader*>(uintptr_t(0x4560));
    struct Case {
        const char* name;
        std::function<void(UCC::UI::AClient&)> report;
        uint32_t level;
        const char* line;
    };
    const Case cases[] = {
        {"upload error", [&](UCC::UI::AClient& c) { c.onUploadError(uploader, 3, -7, "quota exceeded"); }, Log::FLT,
         "Upload fail 0x1230 3, -7: quota exceeded"},
        {"upload done", [&](UCC::UI::AClient& c) { c.onUploadFinished(uploader); }, Log::INF,
         "Uploader 0x1230 finished"},
        {"download error", [&](UCC::UI::AClient& c) { c.onDownloadError(downloader, 2, 404, "Not Found"); }, Log::FLT,
         "Download fail 0x4560 2, 404: Not Found"},
        {"download done", [&](UCC::UI::AClient& c) { c.onDownloadFinished(downloader); }, Log::INF,
         "Downloader 0x4560 finished"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // Called through the AClient interface, directly on the test thread and without a server.
        c.report(*client);
        EXPECT_TRUE(log.contains(c.level, c.line));
    }
}

TEST_F(AClientTest, DebugInfoHidesPassword) {
    // Nothing needs to answer at this address: the connection details are shown right after
    // connect(), before any pumping.
    UCC::ConnectionInfo info = signIn("ws://127.0.0.1:1/4u");
    info.password = "pw-s3cr3t";
    client->connect(info, false);
    std::string text;
    client->dbg_showInfo(text);
    EXPECT_NE(text.find("login: [ann]"), std::string::npos) << text;
    // Searches for the middle of the password, so a partly masked output would fail too.
    EXPECT_EQ(text.find("s3cr3t"), std::string::npos) << text;
    client->disconnect();
}

}  // namespace
}  // namespace cvn::testing

namespace cvn::testing {
namespace {

TEST_F(AClientTest, ServerClockRunsOnLocalElapsedTime) {
    const uint32_t elapsedCases[] = {0, 999, 2500, 61000};
    for (uint32_t elapsed : elapsedCases) {
        SCOPED_TRACE(elapsed);
        // Pretends the report was received elapsed ms ago. The subtraction is in 32-bit unsigned
        // arithmetic, so a wrap of the clock's low half does no harm.
        const uint32_t reported = static_cast<uint32_t>(Utils::HRClock::msec64()) - elapsed;
        // The upper half is the server's seconds, here 1000; the low bits 0x77 must not affect the
        // result.
        client->onServerTime(uint64_t(1000) << 32 | 0x77, reported);
        const uint32_t serverTime = client->serverUnixTime();
        // The client reads the clock again: the time it runs on lies between the two readings.
        const uint32_t later = static_cast<uint32_t>(Utils::HRClock::msec64()) - reported;
        // Whole seconds are added: 999 ms still gives 1000, and 2500 ms gives at least 1002.
        EXPECT_GE(serverTime, 1000u + elapsed / 1000);
        EXPECT_LE(serverTime, 1000u + later / 1000);
    }

    uint32_t before = 0, after = 0;
    const uint32_t wall = static_cast<uint32_t>(std::time(nullptr));
    std::promise<void> done;
    // Runs on the io thread, where the io_ methods belong. Capturing locals by reference works
    // because the test blocks on the future until the work is done.
    boost::asio::post(team.ioService(), [&] {
        UCC::UI::NetClient* net = client->netClient();
        before = net->io_serverTimeSec();
        net->io_onServerTime(uint64_t(5000) << 32, static_cast<uint32_t>(Utils::HRClock::msec64()));
        after = net->io_serverTimeSec();
        done.set_value();
    });
    done.get_future().wait();
    // Before its first report the network side falls back on the local wall clock; the reports
    // given to the client above did not reach it.
    EXPECT_GE(before, wall);
    EXPECT_LE(before, wall + 5);
    // The report is stamped with the current clock reading, so no elapsed second is added yet.
    EXPECT_EQ(after, 5000u);
    // The report reaches the UI side too.
    settle();
    // Replaces the earlier value near 1000, so the newer report has taken over on the UI side.
    EXPECT_EQ(client->serverUnixTime(), 5000u);
}

}  // namespace
}  // namespace cvn::testing
