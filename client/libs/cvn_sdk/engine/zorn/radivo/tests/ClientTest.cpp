/*
 * Checks the life of the client's connection to the service: handshake, resume, back-off,
 * timeouts, redirection, refusal and teardown, along with timers and number lookups. A first
 * connection opens a session with HELLO, DEVICE and REGISTER; after a drop the client resumes that
 * session by its id and key, and it greets afresh only when the session is gone. Tests cause these
 * turns from the fake service, then compare the states and errors the client recorded with the
 * requests and frames the service saw. Client events arrive on the test's interface loop while the
 * network runs on an io thread, so results are waited for and not read at once.
 */
#include "SpcTesting.h"
#include "cvn_common/ASIO/BaseHTTPLoader.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/Loopback.h"
#include "cvn_testing/TestPki.h"

#include <gtest/gtest.h>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <cstdio>
#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace spc_client_test {

using cvn::testing::FakeSoftphoneService;
using spc_testing::RecordingClient;
using State = SPC::ClientState;
using Attr = FakeSoftphoneService;

// Built on first use and shared from then on. The trust is set up inside the initializer, so no
// certificate can be issued before its root is trusted.
const cvn::testing::TestPki& pki() {
    static const cvn::testing::TestPki instance = [] {
        cvn::testing::TestPki p;
        p.trustForTesting();
        return p;
    }();
    return instance;
}

FakeSoftphoneService::Options tlsOptions() {
    FakeSoftphoneService::Options o;
    o.tls = pki().issue({"127.0.0.1"});
    return o;
}

class SpcClientTest : public spc_testing::SpcFixture {};

// The same checks run for all three ways, so the handshake must look the same to the service
// whichever transport carries it.
TEST_F(SpcClientTest, RegistersPlainOverTlsAndThroughProxy) {
    enum Way { Plain, Tls, Proxied };
    for (Way way : {Plain, Tls, Proxied}) {
        SCOPED_TRACE(way);
        // Declared ahead of the service and the client, so that it catches lines from the first
        // connection to the end of the teardown.
        cvn::testing::LogCapture log;
        FakeSoftphoneService::Options options = way == Tls ? tlsOptions() : FakeSoftphoneService::Options{};
        options.key = "SESSIONKEY-SECRET";
        FakeSoftphoneService service(options);
        std::unique_ptr<cvn::testing::ConnectProxy> proxy;
        if (way == Proxied) {
            proxy = std::make_unique<cvn::testing::ConnectProxy>(cvn::testing::ConnectProxy::Script{});
            // The default proxy is a setting of the whole process. It is cleared again once the
            // clients are gone, or later tests would look for a proxy that no longer listens.
            ASIO::BaseHTTPLoader::setDefaultProxy({"127.0.0.1", proxy->port()});
        }
        RecordingClient& client = newClient();
        client.connect(info(service.url(), "+1 (555) 100-0001"), true);
        ASSERT_TRUE(reach(client, SPC::Ready)) << (client.errors.empty() ? "" : client.errors.back());
        EXPECT_EQ(client.states, (std::vector<State>{SPC::Connecting, SPC::Connected, SPC::Ready}));
        // The number is reduced to its digits: "+1 (555) 100-0001" becomes "15551000001", and
        // REGISTER carries that form too.
        EXPECT_EQ(client.ownNumber(), "15551000001");
        EXPECT_EQ(client.sid(), "sid1");
        EXPECT_EQ(client.sbc(), options.sbc);
        EXPECT_EQ(client.confDID(), options.confDID);
        ASSERT_TRUE(ui.runUntil([&] { return client.numberReady.size() == 1; }));

        const auto hello = service.received("hello");
        ASSERT_EQ(hello.size(), 1u);
        EXPECT_EQ(Attr::attribute(hello[0], "version"), "65539");
        EXPECT_EQ(Attr::attribute(hello[0], "ua"), "RadIVO 0.17.1 on Linux");
        EXPECT_EQ(Attr::attribute(hello[0], "myName"), "Ann");
        EXPECT_EQ(Attr::attribute(hello[0], "subscriptionId"), "4242");
        EXPECT_EQ(Attr::attribute(hello[0], "subscriptionToken"), "SUBTOKEN-SECRET");
        EXPECT_EQ(Attr::attribute(hello[0], "app"), "corvana");
        // DEVICE and REGISTER leave together.
        const auto frames = service.frames();
        ASSERT_GE(frames.size(), 2u);
        EXPECT_EQ(frames[1],
                  "<device appId=\"app.corvana\" appUID=\"uid-1\" stdToken=\"STDTOKEN-SECRET\" "
                  "voipToken=\"VOIPTOKEN-SECRET\"/><register phone=\"15551000001\"/>");
        const std::string upgrade = service.upgradeRequests().at(0);
        // rfind with position 0 matches only at the start of the string, so it serves as a "starts
        // with" test here and further down.
        EXPECT_EQ(upgrade.rfind("GET /spc HTTP/1.1\r\n", 0), 0u) << upgrade;
        EXPECT_NE(upgrade.find("\r\nHost: 127.0.0.1:" + std::to_string(service.port()) + "\r\n"), std::string::npos);
        if (proxy) {
            ASSERT_EQ(proxy->requests().size(), 1u);
            EXPECT_EQ(proxy->requests()[0].rfind("CONNECT 127.0.0.1:" + std::to_string(service.port()), 0), 0u);
        }

        client.disconnect();
        ASSERT_TRUE(reach(client, SPC::Disconnected));
        // The client being Disconnected does not show that BYE has arrived, so the service's side
        // is waited for separately.
        ASSERT_TRUE(service.waitFor([&] { return service.received("bye").size() == 1; }));
        EXPECT_TRUE(client.errors.empty()) << client.errors.front();
        dropClients();
        ASIO::BaseHTTPLoader::setDefaultProxy({});
        // Secrets reach no log line, at any level.
        for (const auto& line : log.lines())
            for (const char* secret : {"SUBTOKEN-SECRET", "STDTOKEN-SECRET", "VOIPTOKEN-SECRET", "SESSIONKEY-SECRET"})
                EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
    }
}

// What the first WELCOME answers with follows the connect information: the number as digits unless it is "*",
// the device only with both its app id and app UID, and no REGISTER at all without a number.
TEST_F(SpcClientTest, TheWelcomeIsAnsweredWithTheDeviceAndNumberTheConnectionGives) {
    const std::string device =
        "<device appId=\"app.corvana\" appUID=\"uid-1\" stdToken=\"STDTOKEN-SECRET\" voipToken=\"VOIPTOKEN-SECRET\"/>";
    struct Case {
        const char* name;
        std::string phone;
        std::string appUID;
        std::string frame;
        bool readyAtOnce;
    };
    const Case cases[] = {
        {"a number written with signs", "+1 (555) 100-0002", "uid-1", device + "<register phone=\"15551000002\"/>",
         false},
        {"the star as it is", "*", "uid-1", device + "<register phone=\"*\"/>", false},
        {"no app UID: no device", "+1 555 100 0003", "", "<register phone=\"15551000003\"/>", false},
        {"no number: no register, ready at once", "", "uid-1", device, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cvn::testing::LogCapture log;
        FakeSoftphoneService service;
        RecordingClient& client = newClient();
        SPC::ConnectInfo connect = info(service.url(), c.phone);
        connect.appUID = c.appUID;
        client.connect(connect, true);
        // Frame 0 is HELLO and frame 1 the answer to WELCOME, so two are needed before frame 1 can
        // be read.
        ASSERT_TRUE(service.waitFor([&] { return service.frames().size() >= 2; }));
        EXPECT_EQ(service.frames()[1], c.frame);
        // Without a number there is no registration to wait for. The rows marked false check only
        // the frame and say nothing about when the client gets ready.
        if (c.readyAtOnce) {
            ASSERT_TRUE(reach(client, SPC::Ready));
            EXPECT_TRUE(log.contains(Log::INF, "SPC:: don't register empty phone number"));
            EXPECT_TRUE(service.received("register").empty());
        }
        dropClients();
    }
}

// The session's id and key travel in the query of the upgrade request. An address that already has
// a query is extended with "&": "/spc?v=2" becomes "/spc?v=2&sid=sid1&key=key1", with a key of the
// service's own since the case sets none.
TEST_F(SpcClientTest, ResumesTheSessionWithItsIdAndKey) {
    struct Case {
        const char* path;
        std::optional<std::string> key;
        const char* resumeLine;
    };
    const Case cases[] = {
        {"/spc", std::string("RESUMEKEY-SECRET"), "GET /spc?sid=sid1&key=RESUMEKEY-SECRET HTTP/1.1"},
        {"/spc?v=2", std::nullopt, "GET /spc?v=2&sid=sid1&key=key1 HTTP/1.1"},
        {"/spc", std::string(), "GET /spc?sid=sid1&key= HTTP/1.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        cvn::testing::LogCapture log;
        FakeSoftphoneService::Options options;
        options.key = c.key;
        FakeSoftphoneService service(options);
        RecordingClient& client = newClient();
        client.connect(info(service.url(c.path), "1001"), true);
        ASSERT_TRUE(reach(client, SPC::Ready));
        // Forgets the first connection, so that the list compared at the end begins with the drop.
        client.states.clear();
        service.dropConnection();
        ASSERT_TRUE(reach(client, SPC::Reconnecting));
        // Written while the service is away: the device sends it once the session is back.
        client.requestNumberLookup("3003", "");
        // Sent while the device is away: the service replays it on the resumed connection.
        service.send(FakeSoftphoneService::element(
            "call", {{"id", "77"}, {"status", "ringing"}, {"dir", "in"}, {"remote", "2002"}}));
        ASSERT_TRUE(ui.runUntil([&] { return client.newCalls.size() == 1; }));
        EXPECT_EQ(client.newCalls[0], 77u);
        ASSERT_TRUE(reach(client, SPC::Ready));
        const auto requests = service.upgradeRequests();
        // A resume may take more than one attempt, so only a minimum is asked for and the last
        // request is compared.
        ASSERT_GE(requests.size(), 2u);
        EXPECT_EQ(requests.back().substr(0, requests.back().find("\r\n")), c.resumeLine);
        ASSERT_TRUE(ui.runUntil([&] { return client.lookups.size() == 1; }));
        // The lookup was written with no connection, so exactly one means it was neither lost nor
        // sent twice.
        EXPECT_EQ(service.received("number-lookup").size(), 1u);
        // A resumed session is registered already: no second HELLO, DEVICE or REGISTER.
        EXPECT_EQ(service.received("hello").size(), 1u);
        EXPECT_EQ(service.received("register").size(), 1u);
        EXPECT_EQ(service.sessions().size(), 1u);
        EXPECT_EQ(client.states, (std::vector<State>{SPC::Reconnecting, SPC::Connecting, SPC::Connected, SPC::Ready}));
        // The clients go before the log is searched, so lines written during their teardown are
        // covered as well.
        dropClients();
        for (const auto& line : log.lines())
            EXPECT_EQ(line.text.find("RESUMEKEY-SECRET"), std::string::npos) << line.text;
    }
}

TEST_F(SpcClientTest, ADropRightAfterRegisterLosesNothingEitherWay) {
    FakeSoftphoneService service;
    // The connection goes the moment REGISTER arrives: the answer waits for the resume, and the device sends its
    // unacknowledged frame again, which the service knows by its id.
    service.setCommandHook([&](const FakeSoftphoneService::Command& c) {
        // Returning false below still lets the service answer REGISTER, into a session that has
        // just lost its connection. The drop happens only once: the repeated frame is known by its
        // id and does not reach the hook as a second REGISTER.
        if (c.name == "register") service.dropConnection();
        return false;
    });
    RecordingClient& client = newClient();
    client.connect(info(service.url(), "1001"), true);
    ASSERT_TRUE(reach(client, SPC::Ready));
    // No Ready stands before Reconnecting, because the registration was still unanswered when the
    // connection went.
    EXPECT_EQ(client.states, (std::vector<State>{SPC::Connecting, SPC::Connected, SPC::Reconnecting, SPC::Connecting,
                                                 SPC::Connected, SPC::Ready}));
    EXPECT_EQ(service.received("register").size(), 1u);
    EXPECT_EQ(service.sessions().size(), 1u);
    EXPECT_EQ(service.upgradeRequests().size(), 2u);
}

// The client is never connected here: timers need only its io thread, not a service.
TEST_F(SpcClientTest, TimersWaitOnTheIoThreadAndTickOnTheInterfaceThread) {
    RecordingClient& client = newClient();
    const std::thread::id uiThread = std::this_thread::get_id();
    struct Case {
        bool singleShot;
        uint32_t ms;
        int keepTicking;  // onTick answers true this many times
        int ticks;
        bool runningAfter;
    };
    const Case cases[] = {
        {true, 20, 5, 1, true},  // a single shot that wants more still ticks once, and stays marked running
        {true, 20, 0, 1, false},
        {false, 20, 2, 3, false},  // a repeating timer stops at its first false
        {false, 0, 5, 0, true},    // 0 arms nothing, though the timer counts as running
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.singleShot) + " " + std::to_string(c.ms));
        int ticks = 0;
        bool onUi = true;
        RefObj::Ptr<SPC::UICallTimer> timer(new SPC::UICallTimer(
            client.netClient(),
            [&] {
                onUi = onUi && std::this_thread::get_id() == uiThread;
                // Counts first and then compares. With keepTicking at 2, ticks 1 and 2 answer true
                // and tick 3 answers false, which makes three ticks.
                return ++ticks <= c.keepTicking;
            },
            c.singleShot));
        timer->start(c.ms);
        // Room for about fifteen periods of 20 ms, so a timer that failed to stop would show too
        // many ticks.
        ui.runFor(std::chrono::milliseconds(300));
        EXPECT_EQ(ticks, c.ticks);
        EXPECT_TRUE(onUi);
        EXPECT_EQ(timer->running(), c.runningAfter);
        // The callback refers to this iteration's locals, and some rows leave the timer running.
        // It is stopped, and the loop runs a little longer, so that a tick already queued does not
        // come after they are gone.
        timer->stop();
        ui.runFor(std::chrono::milliseconds(30));
    }
}

// Letting go of the last reference on the interface thread must not run the destructor there. The
// test holds the io thread still, releases the reference and looks for the destructor's log line,
// which may appear only once the io thread goes on.
TEST_F(SpcClientTest, TheLastReferenceEndsTheClientOnItsIoThread) {
    FakeSoftphoneService service;
    RecordingClient& client = newClient();
    client.connect(info(service.url(), "1001"), true);
    ASSERT_TRUE(reach(client, SPC::Ready));
    // The interface thread keeps the last reference, as a timer, a call or the history may.
    RefObj::Ptr<SPC::NetClient> held(client.netClient(), true);
    char ended[96];
    // The line carries the object's address, so the end of some other client cannot be taken for
    // this one. It is built now, while the pointer is at hand.
    std::snprintf(ended, sizeof(ended), "SPC::NetClient[%p]::~NetClient()", static_cast<void*>(held.get()));
    // Starts before the clients are dropped, so an end that comes too early would be in the log as
    // well.
    cvn::testing::LogCapture log;
    dropClients();
    // What the io thread had queued for the interface thread runs, and lets go of its references.
    ui.runFor(std::chrono::milliseconds(50));
    // The io thread is held once it has run what the teardown queued there (the close and its writes).
    struct Gate {
        std::promise<void> entered, release;
    };
    // Shared with the posted handler, which may still be using the gate if a failed assertion
    // leaves the test early.
    auto gate = std::make_shared<Gate>();
    boost::asio::post(io(), [gate] {
        gate->entered.set_value();
        // The limit keeps the io thread from blocking forever when the test fails before it opens
        // the gate.
        gate->release.get_future().wait_for(std::chrono::seconds(5));
    });
    // Once the handler has entered, the io thread is busy inside it, so nothing else can run there
    // until the release.
    ASSERT_EQ(gate->entered.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // This is the last reference. A destructor run directly would have written its line before the
    // next statement looks for it.
    held = nullptr;
    EXPECT_FALSE(log.contains(Log::DBG, ended)) << "ended on the interface thread while the io thread could run";
    gate->release.set_value();
    EXPECT_TRUE(ui.runUntil([&] { return log.contains(Log::DBG, ended); }));
}

TEST_F(SpcClientTest, ForgottenSessionIsSessionNotFoundAndAFreshSessionFollows) {
    FakeSoftphoneService service;
    RecordingClient& client = newClient();
    client.connect(info(service.url(), "1001"), true);
    ASSERT_TRUE(reach(client, SPC::Ready));
    // The session is forgotten first and the connection cut second, so the client's attempt to
    // resume meets a service that no longer knows it.
    service.forget();
    service.dropConnection();
    // The drop itself is a stream error; the refused resume is the session's end.
    ASSERT_TRUE(ui.runUntil([&] {
        return std::find(client.errors.begin(), client.errors.end(), "4 404 Session not found") != client.errors.end();
    }));
    // Recorded errors begin with their code: 3 for the broken stream, which comes first, and 4 for
    // the session the service no longer has.
    EXPECT_EQ(client.errors.front().rfind("3 ", 0), 0u);
    // The client's own back-off begins a fresh session.
    ASSERT_TRUE(ui.runUntil([&] { return client.state() == SPC::Ready && client.sid() == "sid2"; }));
    // Two of each show that the new session went through the whole handshake again, unlike a
    // resume.
    EXPECT_EQ(service.received("hello").size(), 2u);
    EXPECT_EQ(service.received("register").size(), 2u);
    // Success sets the count back, so a later loss would begin at the first step of the back-off
    // again.
    EXPECT_EQ(client.reconnectAttempts(), 0u);
}

TEST_F(SpcClientTest, SilentServiceTimesOutAndIsLostOneSessionWaitAfterTheFirstDrop) {
    FakeSoftphoneService::Options options;
    options.ioTimeout = 2;
    options.sessionWaitTime = 3;
    FakeSoftphoneService service(options);
    RecordingClient& client = newClient();
    // With false the client does not begin a fresh session after losing this one, so it ends
    // Disconnected. With true, as in the other tests, the back-off would follow.
    client.connect(info(service.url(), "1001"), false);
    ASSERT_TRUE(reach(client, SPC::Ready));
    // Within the IO window the device keeps the connection alive with acks: no error while the service talks.
    ui.runFor(std::chrono::milliseconds(2500));
    EXPECT_TRUE(client.errors.empty()) << client.errors.front();
    EXPECT_EQ(client.state(), SPC::Ready);
    service.setSilent(true);
    const auto silentSince = std::chrono::steady_clock::now();
    ASSERT_TRUE(ui.runUntil([&] { return !client.errors.empty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(client.errors[0], "3 60 IO Timeout");
    ASSERT_TRUE(reach(client, SPC::Reconnecting));
    const auto firstDrop = std::chrono::steady_clock::now();
    // The 2 s window plus 600 ms of slack. There is no lower bound, because the window runs from
    // the last thing heard, which may lie before the service fell silent.
    EXPECT_LT(firstDrop - silentSince, std::chrono::milliseconds(2600));
    // Resumes reach the silent session and time out again; the service is lost 3 s after the first drop.
    ASSERT_TRUE(ui.runUntil([&] { return client.state() == SPC::Disconnected; }, std::chrono::seconds(8)));
    // Measured from when the test noticed the drop, slightly after it happened, so the lower bound
    // lies under 3 s. The upper one shows that failed resumes do not start the wait anew.
    const auto lost = std::chrono::steady_clock::now() - firstDrop;
    EXPECT_GT(lost, std::chrono::milliseconds(2700));
    EXPECT_LT(lost, std::chrono::milliseconds(4500));
    EXPECT_FALSE(client.active());
}

TEST_F(SpcClientTest, BackOffGrowsToThirtySecondsWithUpToNinePercentJitter) {
    const uint32_t base[] = {1500, 5000, 10000, 15000, 20000, 25000, 30000, 30000, 30000};
    for (uint32_t n = 0; n < std::size(base); ++n) {
        // The clock value ends in 0, so there is no jitter and the plain step comes back. From the
        // seventh step on it stays at 30 seconds.
        EXPECT_EQ(SPC::AClient::reconnectDelay(n, 1000), base[n]) << n;
        // This clock value is 4294967305, which ends in 5, yet 9 % is expected: only its low 32
        // bits count, and they hold 9. For the first step that gives 1500 + 135 = 1635 ms.
        EXPECT_EQ(SPC::AClient::reconnectDelay(n, 0x100000009ull), base[n] + base[n] * 9 / 100) << n;
    }
    // A service that cannot be reached: each loss starts the next step on the injected clock.
    cvn::testing::TcpListener closed;
    const std::string url = "ws://127.0.0.1:" + std::to_string(closed.port()) + "/spc";
    // The listener served only to obtain a free port. Once it is closed, connections to that port
    // are refused.
    closed.close();
    fixedClockMs = 7000003;  // the jitter takes the last digit: 3 %
    cvn::testing::LogCapture log;
    RecordingClient& client = newClient();
    client.connect(info(url, "1001"), true);
    ASSERT_TRUE(ui.runUntil([&] { return client.reconnectAttempts() >= 4; }, std::chrono::seconds(10)));
    std::vector<std::string> delays;
    for (const auto& line : log.lines())
        if (line.text.rfind("SPC:: reconnect in ", 0) == 0) delays.push_back(line.text);
    ASSERT_GE(delays.size(), 4u);
    // Each delay is its step plus 3 %: 1500 + 45, 5000 + 150, 10000 + 300 and 15000 + 450. More
    // attempts may have followed by now, so only the first four are compared.
    EXPECT_EQ(std::vector<std::string>(delays.begin(), delays.begin() + 4),
              (std::vector<std::string>{"SPC:: reconnect in 1545 ms", "SPC:: reconnect in 5150 ms",
                                        "SPC:: reconnect in 10300 ms", "SPC:: reconnect in 15450 ms"}));
    EXPECT_EQ(client.state(), SPC::Reconnecting);
    EXPECT_TRUE(client.active());
    client.disconnect();
    ASSERT_TRUE(reach(client, SPC::Disconnected));
    // Disconnecting must also end the back-off, so the count has to stand still from here on.
    const uint32_t attempts = client.reconnectAttempts();
    ui.runFor(std::chrono::milliseconds(1500));
    EXPECT_EQ(client.reconnectAttempts(), attempts);
}

// A client moves only while it has no calls. A REFER that comes during a call is dropped and not
// kept for later, so the service has to send another one.
TEST_F(SpcClientTest, ReferMovesAReadyClientWithoutCalls) {
    FakeSoftphoneService service;
    FakeSoftphoneService other;
    RecordingClient& client = newClient();
    client.connect(info(service.url(), "1001"), true);
    ASSERT_TRUE(reach(client, SPC::Ready));
    // A call in progress keeps the client where it is.
    service.send(
        FakeSoftphoneService::element("call", {{"id", "5"}, {"status", "ringing"}, {"dir", "in"}, {"remote", "2002"}}));
    ASSERT_TRUE(ui.runUntil([&] { return client.newCalls.size() == 1; }));
    service.send(FakeSoftphoneService::element("refer", {{"url", other.url()}}));
    // Time for a connection that must not come; an immediate check would pass even if one were on
    // its way.
    ui.runFor(std::chrono::milliseconds(200));
    EXPECT_EQ(other.connections(), 0);
    service.send(FakeSoftphoneService::element("call", {{"id", "5"}, {"status", "finished"}, {"reason", "gone"}}));
    ASSERT_TRUE(ui.runUntil([&] { return client.finished.size() == 1; }));
    EXPECT_EQ(client.finished[0].reason, "gone");
    service.send(FakeSoftphoneService::element("refer", {{"url", other.url("/moved")}}));
    // Each service numbers its own sessions, so "sid1" is the id before and after the move. The
    // session count of the other service is what shows that the client is there.
    ASSERT_TRUE(ui.runUntil(
        [&] { return client.sid() == "sid1" && other.sessions().size() == 1 && client.state() == SPC::Ready; }));
    // The very first request there asks for "/moved". The earlier REFER named another path, so it
    // was not carried out after the call ended.
    EXPECT_EQ(other.upgradeRequests().at(0).rfind("GET /moved HTTP/1.1", 0), 0u);
    EXPECT_EQ(client.connectInfo().url, other.url("/moved"));
    // The client takes its leave of the old service instead of just going away.
    EXPECT_EQ(service.received("bye").size(), 1u);
}

// A client connected over TLS must not be led to an unencrypted address, whether a REFER or the
// address in WELCOME names it.
TEST_F(SpcClientTest, ReferOrWelcomeToPlainTextFromTlsIsRefused) {
    FakeSoftphoneService plain;
    FakeSoftphoneService::Options options = tlsOptions();
    // The address the service gives for itself in WELCOME. It must be set before the service is
    // built from these options.
    options.myURL = plain.url("/welcome");
    FakeSoftphoneService service(options);
    RecordingClient& client = newClient();
    client.connect(info(service.url(), "1001"), true);
    ASSERT_TRUE(reach(client, SPC::Ready));
    cvn::testing::LogCapture log;
    service.send(FakeSoftphoneService::element("refer", {{"url", plain.url()}}));
    ASSERT_TRUE(ui.runUntil([&] { return log.contains(Log::WRN, "without TLS"); }));
    // The warning shows the REFER was handled; the pause then gives an unwanted connection time to
    // appear.
    ui.runFor(std::chrono::milliseconds(200));
    EXPECT_EQ(plain.connections(), 0);
    EXPECT_EQ(client.state(), SPC::Ready);
    // The resume stays with the TLS service, whatever WELCOME named.
    service.dropConnection();
    // Two upgrade requests here are the first connection and the resume, both at the TLS service.
    ASSERT_TRUE(ui.runUntil([&] { return service.upgradeRequests().size() == 2 && client.state() == SPC::Ready; }));
    EXPECT_EQ(plain.connections(), 0);
}

// A reason that starts with "blocked:" ends the connection for good, even though the client was
// told to reconnect; the text after the prefix is reported as the block. Another reason, such as
// "maintenance", leads to a fresh session.
TEST_F(SpcClientTest, ByeBlocksOrReconnects) {
    struct Case {
        const char* reason;
        const char* blocked;  // null: not blocked
    };
    const Case cases[] = {{"blocked:too many devices", "too many devices"}, {"maintenance", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        FakeSoftphoneService service;
        RecordingClient& client = newClient();
        client.connect(info(service.url(), "1001"), true);
        ASSERT_TRUE(reach(client, SPC::Ready));
        service.send(FakeSoftphoneService::element("bye", {{"reason", c.reason}}));
        ASSERT_TRUE(ui.runUntil([&] { return client.byes.size() == 1; }));
        EXPECT_EQ(client.byes[0], c.reason);
        if (c.blocked) {
            EXPECT_EQ(client.blocked, std::vector<std::string>{c.blocked});
            EXPECT_EQ(client.state(), SPC::Disconnected);
            ui.runFor(std::chrono::milliseconds(300));
            EXPECT_EQ(service.sessions().size(), 1u);
            EXPECT_EQ(client.state(), SPC::Disconnected);
        } else {
            EXPECT_TRUE(client.blocked.empty());
            ASSERT_TRUE(ui.runUntil([&] { return service.sessions().size() == 2 && client.state() == SPC::Ready; }));
        }
        dropClients();
    }
}

// A lookup is known by a key: "user:id:a7" when the request has an id, "user:pn:3003" when it has
// only a number. The client waits for one answer per key and takes the prefix off again before it
// reports the result.
TEST_F(SpcClientTest, LookupsCarryTheirIdsAndAnswersCountOnce) {
    FakeSoftphoneService service;
    service.setLookupAnswer("+1 555 200 0002", {{"response", "+1 (555) 200-0002"},
                                                {"inCountry", "(555) 200-0002"},
                                                {"name", "Bob"},
                                                {"price", "{\"call_price\":\"0.02\",\"sms_price\":\"0.01\"}"},
                                                {"status", "ok"}});
    RecordingClient& client = newClient();
    SPC::LookupRequest byId;
    byId.id = "a7";
    byId.number = "+1 555 200 0002";
    byId.price = true;
    // Asked before the connection: it waits for the WELCOME; a second request of the same id replaces the first.
    SPC::LookupRequest replaced = byId;
    replaced.number = "999";
    // Shares its id with the next request, which takes its place while both wait for the
    // connection, so "999" never reaches the service.
    client.requestNumberLookup(replaced);
    client.requestNumberLookup(byId);
    client.connect(info(service.url(), "1001"), true);
    ASSERT_TRUE(ui.runUntil([&] { return client.lookups.size() == 1; }));
    client.requestNumberLookup("3003", "");
    ASSERT_TRUE(ui.runUntil([&] { return client.lookups.size() == 2; }));
    const auto sent = service.received("number-lookup");
    // One line for "a7" and one for "3003": the replaced request left no trace.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(Attr::attribute(sent[0], "id"), "user:id:a7");
    EXPECT_EQ(Attr::attribute(sent[0], "request"), "+1 555 200 0002");
    EXPECT_EQ(Attr::attribute(sent[0], "price"), "yes");
    EXPECT_EQ(Attr::attribute(sent[1], "id"), "user:pn:3003");
    EXPECT_EQ(client.lookups[0].id, "a7");
    EXPECT_EQ(client.lookups[0].response, "+1 (555) 200-0002");
    // The two prices arrive as JSON text inside a single attribute and are reported as separate
    // fields.
    EXPECT_EQ(client.lookups[0].callPrice, "0.02");
    EXPECT_EQ(client.lookups[0].smsPrice, "0.01");
    EXPECT_EQ(client.lookups[0].name, "Bob");
    // The caller gave no id, so none is reported. The answer is recognized by the number in
    // request instead.
    EXPECT_EQ(client.lookups[1].id, "");
    EXPECT_EQ(client.lookups[1].request, "3003");
    // A repeated or unasked answer is dropped.
    cvn::testing::LogCapture log;
    // The first answer used up the key, so the same id now matches no waiting request. The client
    // only warns, and the number of reported lookups stays at 2.
    service.send(FakeSoftphoneService::element("number-lookup", {{"id", "user:id:a7"}, {"request", "x"}}));
    ASSERT_TRUE(ui.runUntil(
        [&] { return log.contains(Log::WRN, "SPC:: number lookup request [user:id:a7] for [x] not found"); }));
    ui.runFor(std::chrono::milliseconds(100));
    EXPECT_EQ(client.lookups.size(), 2u);
}

}  // namespace spc_client_test
