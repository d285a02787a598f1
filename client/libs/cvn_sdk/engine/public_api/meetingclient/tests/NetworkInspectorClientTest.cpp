// The inspector client against the fake service: the signalling server answering test calls with audio toward the
// echoing bridge and a screen-sharing endpoint at a data-protocol server, its welcome naming the fake gateway whose
// bandwidth meter the bandwidth test measures. Timers and the media clock are manual, run on the test's thread.
#include "cvn_meetingclient/rz/NetworkInspectorClient.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/NetworkInspectorNotificationsDelegate.h"
#include "cvn_mte/Clock.h"
#include "cvn_testing/FakeDataProtocolServer.h"
#include "cvn_testing/FakeGatewayTunnel.h"
#include "cvn_testing/FakeSignallingServer.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/LoopbackMediaBridge.h"
#include "cvn_testing/ManualTimerQueue.h"
#include "cvn_voip/VoIPService.h"
#include "cvn_voip_core/VoIPException.h"
#include "cvn_voip_testing/ServiceEnvironment.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/make_shared.hpp>
#include <boost/smart_ptr/bad_weak_ptr.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace inspectorclienttest {

using cvn::testing::FakeSignallingServer;
using cvn::testing::LoopbackMediaBridge;
using Agent = vz::NetworkInspector::Agent;
using namespace std::chrono_literals;

// One callback as the delegate received it. The three callbacks carry different arguments, so
// fields that a callback lacks get fillers such as 0 or an empty text.
struct Heard {
    std::string url;
    bool completed;
    int what;  // property or service
    bool success;
    unsigned value;
    std::string details;
    bool viaGateway;

    // A short form for comparing whole sequences: service 3 that succeeded and ended the test
    // gives "3 ok completed", while a failed property 2 in mid-test gives "2 failed".
    std::string text() const {
        return std::to_string(what) + (success ? " ok" : " failed") + (completed ? " completed" : "");
    }
};

class RecordingInspectorDelegate : public rz::INetworkInspectorNotificationsDelegate {
public:
    void tcpConnectionTestCompleted(const std::string& url, bool success) override {
        // This callback names no property or service, so `what` is -1, and it is recorded as
        // completed because it reports a whole test.
        heard.push_back({url, true, -1, success, 0, {}, false});
    }
    void bandwidthTestCompleted(const std::string& url, bool completed, Agent::BandwidthProperty property, bool success,
                                unsigned value) override {
        heard.push_back({url, completed, property, success, value, {}, false});
    }
    void voIPServicesTestCompleted(const std::string& url, bool completed, Agent::ServiceType service, bool success,
                                   const std::string& details, bool viaGateway) override {
        heard.push_back({url, completed, service, success, 0, details, viaGateway});
    }

    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const Heard& h : heard) out.push_back(h.text());
        return out;
    }
    // Looks at the last report only, and is false while there is none. The tests pump until it
    // holds, so `heard` must be cleared between two tests.
    bool completed() const { return !heard.empty() && heard.back().completed; }

    std::vector<Heard> heard;
};

// Used where a line must appear an exact number of times, 0 included, which a mere search for its
// presence cannot show.
size_t linesWith(const cvn::testing::LogCapture& capture, const std::string& text) {
    size_t n = 0;
    for (const auto& line : capture.lines())
        if (line.text.find(text) != std::string::npos) ++n;
    return n;
}

// The order of the members matters: `io` comes first since the clock and the service are built on
// it, and `client` last, so it is destroyed before the delegate and the servers it uses.
class NetworkInspectorClientTest : public ::testing::Test {
protected:
    NetworkInspectorClientTest() {
        // The hook captures `this` and reads the manual clock, so media time moves only when
        // pumpUntil advances it. It is installed for the whole process and must be removed before
        // the fixture goes.
        vz::MTE::setClockForTesting([this] { return clock.nowMs(); });
        bridge.setMode(LoopbackMediaBridge::Mode::Echo);
        vz::VoIPService::instance()->setProxyAddress("");
        freshService();
    }
    ~NetworkInspectorClientTest() override {
        // The client goes first, then the pump lets its closing work run while the service still
        // exists, and only then is the service stopped. The clock hook is removed last because the
        // steps before may still read the time.
        client.reset();
        pump(200ms);
        service.stop();
        vz::MTE::setClockForTesting(nullptr);
    }

    // A signalling server of its own for each test call.
    void freshService() {
        // The new server is built before the assignment destroys the old one. `url` changes with
        // it, so a test that needs the earlier address has to copy it first.
        server = std::make_unique<FakeSignallingServer>();
        url = "ws://127.0.0.1:" + std::to_string(server->port());
        FakeSignallingServer::GatewayOptions options;
        // The welcome sends the test call back to this same server, the bandwidth test to the fake
        // gateway and screen sharing to the data server.
        options.sbcURL = url + "/";
        options.gwURL = "ws://127.0.0.1:" + std::to_string(gateway.port()) + "/";
        options.screenSharingPort = dataServer.port();
        server->serveGateway(&bridge, options);
    }
    // Runs the io context while the manual clock moves on in steps of stepMs; bounded in real time and in rounds.
    template <class Condition>
    bool pumpUntil(Condition done, std::chrono::milliseconds bound = 60s, uint32_t stepMs = 5) {
        // The bound is real time, whereas the manual clock moves by `stepMs` each round of at most
        // about 2 ms: 100 rounds advance it by 500 ms in roughly 200 ms.
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (int round = 0; round < 200000 && !done() && std::chrono::steady_clock::now() < deadline; ++round) {
            // An io context that ran out of work stays stopped and would return from run_for at
            // once, so it is restarted each round.
            io.restart();
            io.run_for(2ms);
            // With a step of 0 the clock stands still and no manual timer comes due, which shows
            // that something happens without waiting for one.
            clock.advance(stepMs);
        }
        // Asked once more, so a condition met in the very last round still counts as success.
        return done();
    }
    void pump(std::chrono::milliseconds time) {
        // The condition never holds, so the pump runs until its bound; `time` is therefore real
        // time, and the false result means nothing.
        pumpUntil([] { return false; }, time);
    }

    boost::asio::io_context io;
    cvn::testing::ManualTimerQueue clock{io};
    cvn::testing::VoIPServiceEnvironment service{io};
    LoopbackMediaBridge bridge;
    cvn::testing::FakeGatewayTunnel gateway;
    cvn::testing::FakeDataProtocolServer dataServer{cvn::testing::FakeDataProtocolServer::Options{}};
    std::unique_ptr<FakeSignallingServer> server;
    std::string url;
    RecordingInspectorDelegate delegate;
    boost::shared_ptr<rz::NetworkInspectorClient> client = boost::make_shared<rz::NetworkInspectorClient>();
};

TEST_F(NetworkInspectorClientTest, BothTestsReportUnchangedThroughOneController) {
    // Capturing begins after the fixture built the client, so the agent line counted at the end
    // shows an agent made later than the client.
    cvn::testing::LogCapture capture;
    client->setNetworkInspectorNotificationsDelegate(&delegate);

    client->testVoIPServices(url);
    ASSERT_TRUE(pumpUntil([&] { return delegate.completed(); })) << testing::PrintToString(delegate.texts());
    EXPECT_EQ(delegate.texts(), (std::vector<std::string>{"1 ok", "2 ok", "3 ok completed"}));
    // The inspector's detail texts: the audio endpoint with the call's or the media's report, then the
    // screen-sharing server's.
    ASSERT_EQ(delegate.heard.size(), 3u);
    // The two texts are joined because either report may carry the endpoint. The equality then
    // demands it exactly once: in neither or in both would fail.
    EXPECT_EQ(delegate.heard[0].details + delegate.heard[1].details, "127.0.0.1:" + std::to_string(bridge.port()));
    EXPECT_EQ(delegate.heard[2].details, "127.0.0.1:" + std::to_string(dataServer.port()));
    EXPECT_FALSE(delegate.heard[2].viaGateway);

    // Kept because freshService replaces `url`, and the trace of the first test is checked further
    // down.
    const std::string servicesUrl = url;
    // Without this the last report of the services test would still satisfy completed(), and the
    // next pump would end before the bandwidth test had begun.
    delegate.heard.clear();
    freshService();
    client->testBandwidth(url, 0);
    ASSERT_TRUE(pumpUntil([&] { return delegate.completed(); })) << testing::PrintToString(delegate.texts());
    // Property 4 arrives before property 2, so index 1 below is the upload and index 2, which ends
    // the test, the download.
    EXPECT_EQ(delegate.texts(), (std::vector<std::string>{"1 ok", "4 ok", "2 ok completed"}));
    ASSERT_EQ(delegate.heard.size(), 3u);
    EXPECT_GT(delegate.heard[1].value, 0u) << "upload kbit/s";
    EXPECT_GT(delegate.heard[2].value, 0u) << "download kbit/s";
    for (const Heard& h : delegate.heard) EXPECT_EQ(h.url, url);
    // A single path over both tests: the services test opened nothing at the gateway, and the
    // bandwidth test opened its meter once.
    EXPECT_EQ(gateway.paths(), std::vector<std::string>{"/bwm.gw"});

    EXPECT_TRUE(capture.contains(Log::INF, "NetworkInspectorClient::testVoIPServices " + servicesUrl));
    EXPECT_TRUE(capture.contains(Log::INF, "NetworkInspectorClient::testBandwidth " + url + " 0"));
    // One agent for both tests.
    EXPECT_EQ(linesWith(capture, "NetworkInspector::Agent::Agent("), 1u);
}

TEST_F(NetworkInspectorClientTest, RefusalsReachTheCallerAndTheControllerStays) {
    cvn::testing::LogCapture capture;
    client->setNetworkInspectorNotificationsDelegate(&delegate);
    // Stopped before any test is asked for, so both kinds must be refused by an exception thrown
    // straight to the caller.
    vz::VoIPService::instance()->stop();
    struct Case {
        const char* name;
        bool services;
    };
    for (const Case c : {Case{"bandwidth", false}, Case{"services", true}}) {
        SCOPED_TRACE(c.name);
        try {
            if (c.services)
                client->testVoIPServices(url);
            else
                client->testBandwidth(url, 2);
            // Reached only if the call did not throw. An exception of another type is not caught
            // here and fails the test by itself.
            ADD_FAILURE() << "no refusal";
        } catch (const vz::VoIPException& e) {
            EXPECT_STREQ(e.what(), "VoIPService isn't running");
        }
    }
    EXPECT_TRUE(delegate.heard.empty());
    // Two refused calls but one agent: the first refusal does not throw away what was built, and
    // the second call uses it again.
    EXPECT_EQ(linesWith(capture, "NetworkInspector::Agent::Agent("), 1u);
    EXPECT_EQ(linesWith(capture, "~NetworkInspectorController"), 0u);

    // Not owned by a shared pointer: the first test cannot hand the controller its client.
    rz::NetworkInspectorClient unowned;
    EXPECT_THROW(unowned.testBandwidth(url, 0), boost::bad_weak_ptr);

    // Unlike a refusal, cleanUp destroys the controller at once, and any test asked for afterwards
    // throws instead of building a new one.
    client->cleanUp();
    EXPECT_EQ(linesWith(capture, "NetworkInspectorController::~NetworkInspectorController - "), 1u);
    EXPECT_THROW(client->testVoIPServices(url), Exception);
}

// Covers both kinds of test with both ways of ending them, each begun for real and left after its
// first report.
TEST_F(NetworkInspectorClientTest, CleanUpOrDroppingTheClientEndsItsTestsSilently) {
    struct Case {
        const char* name;
        bool services;
        bool cleanUp;  // otherwise the last reference to the client goes
    };
    const Case cases[] = {
        {"services, cleanUp", true, true},
        {"services, dropped", true, false},
        {"bandwidth, cleanUp", false, true},
        {"bandwidth, dropped", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cvn::testing::LogCapture capture;
        delegate.heard.clear();
        // A new server per case starts its connection counts afresh, so the comparison further
        // down concerns this case's call alone.
        freshService();
        // The gateway is shared by all the cases, so its count so far is noted to recognise a
        // connection opened by this one.
        const int gatewayConnections = gateway.ws().connections();
        client = boost::make_shared<rz::NetworkInspectorClient>();
        client->setNetworkInspectorNotificationsDelegate(&delegate);
        if (c.services)
            client->testVoIPServices(url);
        else
            client->testBandwidth(url, 0);
        // Waiting for the first report makes sure the test is under way, so that there is
        // something to end.
        ASSERT_TRUE(pumpUntil([&] { return !delegate.heard.empty(); })) << testing::PrintToString(delegate.texts());
        const size_t heard = delegate.heard.size();

        if (c.cleanUp) {
            client->cleanUp();
            EXPECT_EQ(client->getNetworkInspectorNotificationsDelegate(), nullptr);
        } else {
            // The weak pointer does not keep the client alive. If it has expired right after the
            // reset, that was the last reference and the running test held none.
            const boost::weak_ptr<rz::NetworkInspectorClient> weak = client;
            client.reset();
            EXPECT_TRUE(weak.expired()) << "the controller keeps its client alive";
            EXPECT_TRUE(capture.contains(Log::INF, "NetworkInspectorClient::~NetworkInspectorClient"));
        }
        EXPECT_TRUE(capture.contains(Log::EVT, "NetworkInspectorController::~NetworkInspectorController - "));
        // Every connection must have been closed from the client's side, within 10 s of real time
        // and with a clock step of 0.
        if (c.services) {
            // The test call ends at once, long before its session time: the clock stands still meanwhile.
            EXPECT_TRUE(pumpUntil([&] { return server->ws().clientClosed() == server->ws().connections(); }, 10s, 0));
        } else {
            // The meter hangs up at once instead of measuring on for nobody.
            EXPECT_TRUE(pumpUntil([&] { return gateway.ws().clientClosed() == gateway.ws().connections(); }, 10s, 0));
            // The equality above would also hold if no meter had ever connected. A count higher
            // than before the case shows that there was a connection to hang up.
            EXPECT_GT(gateway.ws().connections(), gatewayConnections);
        }
        // The clock moves again here, so a timer left over from the ended test would get its
        // chance to fire; the number of reports must still be the one noted before.
        pump(1s);
        EXPECT_EQ(delegate.heard.size(), heard) << testing::PrintToString(delegate.texts());
    }
}

}  // namespace inspectorclienttest
