// The network inspector's tests through the fake service: the signalling server answering test calls to "899"
// with audio toward the echoing bridge and a screen-sharing endpoint at a data-protocol server, its welcome naming
// the fake gateway whose bandwidth meter the bandwidth test measures. Timers and the media clock are manual.
#include "cvn_voip/NetworkInspector.h"

#include "TestAudioDeviceModule.h"
#include "cvn_mte/Clock.h"
#include "cvn_testing/FakeDataProtocolServer.h"
#include "cvn_testing/FakeGatewayTunnel.h"
#include "cvn_testing/FakeSignallingServer.h"
#include "cvn_testing/Loopback.h"
#include "cvn_testing/LoopbackMediaBridge.h"
#include "cvn_testing/ManualTimerQueue.h"
#include "cvn_vie/Channel.h"
#include "cvn_voe/Engine.h"
#include "cvn_voip/SIPEngine.h"
#include "cvn_voip/VoIPService.h"
#include "cvn_voip_core/VoIPException.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace inspectortest {

using cvn::testing::FakeGatewayTunnel;
using cvn::testing::FakeSignallingServer;
using cvn::testing::LoopbackMediaBridge;
using Agent = vz::NetworkInspector::Agent;
using namespace std::chrono_literals;

struct Report {
    bool completed;
    int what;  // property or service
    bool success;
    unsigned value;
    std::string details;
    bool viaGateway;

    std::string text() const {
        return std::to_string(what) + (success ? " ok" : " failed") + (completed ? " completed" : "");
    }
};

// Records every result; the reports outlive it.
class RecordingAgent : public Agent {
public:
    explicit RecordingAgent(std::shared_ptr<std::vector<Report>> reports) : reports(std::move(reports)) {}
    void onBandwidthTestCompleted(const std::string& url, bool completed, BandwidthProperty property, bool success,
                                  unsigned value) override {
        urls.push_back(url);
        reports->push_back({completed, property, success, value, {}, false});
    }
    void onVoIPServicesTestCompleted(const std::string& url, bool completed, ServiceType service, bool success,
                                     const std::string& details, bool viaGateway) override {
        urls.push_back(url);
        reports->push_back({completed, service, success, 0, details, viaGateway});
    }

    std::shared_ptr<std::vector<Report>> reports;
    std::vector<std::string> urls;
};

std::vector<std::string> texts(const std::vector<Report>& reports) {
    std::vector<std::string> out;
    for (const Report& r : reports) out.push_back(r.text());
    return out;
}

class NetworkInspectorTest : public ::testing::Test {
protected:
    NetworkInspectorTest() {
        vz::MTE::setClockForTesting([this] { return clock.nowMs(); });
        mediakit::AudioDeviceModule::SetFactoryForTesting([] {
            auto adm = std::make_shared<cvn::testing::TestAudioDeviceModule>();
            adm->setPlayoutDevices({{"Speakers", "spk"}}, 0);
            adm->setRecordingDevices({{"Microphone", "mic"}}, 0);
            return adm;
        });
        bridge.setMode(LoopbackMediaBridge::Mode::Echo);
        vz::VoIPService::cleanup();
        vz::VoIPService::instance()->start(&io, std::nullopt);
        vz::VoIPService::instance()->setProxyAddress("");
        freshService();
    }
    ~NetworkInspectorTest() override {
        agent.reset();
        inspector.reset();
        pump(200ms);
        vz::VoIPService::instance()->stop();
        vz::VoIPService::cleanup();
        vz::SIPEngine::release();
        vz::ViE::Engine::destroy();
        vz::VoE::Engine::destroy();
        mediakit::AudioDeviceModule::SetFactoryForTesting(nullptr);
        vz::MTE::setClockForTesting(nullptr);
    }

    // A signalling server of its own for each test call: its frame counters start again.
    void freshService() {
        server = std::make_unique<FakeSignallingServer>();
        url = "ws://127.0.0.1:" + std::to_string(server->port());
    }
    void serve(uint16_t screenSharingPort, bool withGateway = true) {
        FakeSignallingServer::GatewayOptions options;
        options.sbcURL = url + "/";
        if (withGateway) options.gwURL = "ws://127.0.0.1:" + std::to_string(gateway.port()) + "/";
        options.screenSharingPort = screenSharingPort;
        server->serveGateway(&bridge, options);
    }
    // Runs the io context while the manual clock moves on in steps of stepMs; bounded in real time.
    template <class Condition>
    bool pumpUntil(Condition done, std::chrono::milliseconds bound = 30s, uint32_t stepMs = 20) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            io.restart();
            io.run_for(2ms);
            clock.advance(stepMs);
        }
        return done();
    }
    void pump(std::chrono::milliseconds time) {
        pumpUntil([] { return false; }, time);
    }
    bool completed() const { return !reports->empty() && reports->back().completed; }
    // Runs a bandwidth test to its end. The manual clock moves slower than pumpUntil's default: after its ten
    // seconds of upload the meter waits for the gateway to drain what it sent, and on a loaded machine that could
    // outlast the meter's read time-out on a clock running ten times faster than real time.
    bool meterCompleted() {
        return pumpUntil([&] { return completed(); }, 60s, 5);
    }

    boost::asio::io_context io;
    cvn::testing::ManualTimerQueue clock{io};
    LoopbackMediaBridge bridge;
    std::unique_ptr<FakeSignallingServer> server;
    FakeGatewayTunnel gateway;
    cvn::testing::FakeDataProtocolServer dataServer{cvn::testing::FakeDataProtocolServer::Options{}};
    std::string url;
    std::shared_ptr<std::vector<Report>> reports = std::make_shared<std::vector<Report>>();
    std::unique_ptr<RecordingAgent> agent = std::make_unique<RecordingAgent>(reports);
    std::unique_ptr<vz::NetworkInspector> inspector = std::make_unique<vz::NetworkInspector>();
};

TEST_F(NetworkInspectorTest, BandwidthTestReportsEachRequestedMeasurementInTheMetersOrder) {
    serve(0);
    inspector->testBandwidth(agent.get(), url, 0);
    ASSERT_TRUE(meterCompleted()) << testing::PrintToString(texts(*reports));
    ASSERT_EQ(texts(*reports), (std::vector<std::string>{"1 ok", "4 ok", "2 ok completed"}));
    // The test call went to the test number and was hung up once connected.
    ASSERT_FALSE(server->commands().empty());
    EXPECT_EQ(FakeSignallingServer::attribute(server->commands()[0], "to"), "899");
    EXPECT_EQ(gateway.paths(), std::vector<std::string>{"/bwm.gw"});
    EXPECT_GT((*reports)[1].value, 0u) << "upload kbit/s";
    EXPECT_GT((*reports)[2].value, 0u) << "download kbit/s";
    EXPECT_EQ(agent->urls, std::vector<std::string>(3, url));
}

TEST_F(NetworkInspectorTest, BandwidthTestOfDownloadOnlyAsksForTheDownloadFirst) {
    serve(0);
    inspector->testBandwidth(agent.get(), url, 2);
    ASSERT_TRUE(pumpUntil([&] { return completed(); })) << testing::PrintToString(texts(*reports));
    EXPECT_EQ(texts(*reports), std::vector<std::string>{"2 ok completed"});
    ASSERT_FALSE(gateway.commands().empty());
    EXPECT_EQ(gateway.commands()[0], "UPLOAD_REQUEST");
}

TEST_F(NetworkInspectorTest, ServicesTestReportsCallMediaAndScreenSharingServer) {
    serve(dataServer.port());
    inspector->testVoIPServices(agent.get(), url);
    ASSERT_TRUE(pumpUntil([&] { return completed(); })) << testing::PrintToString(texts(*reports));
    EXPECT_EQ(texts(*reports), (std::vector<std::string>{"1 ok", "2 ok", "3 ok completed"}));
    // The audio endpoint goes with the call's report, or with the media's when the media's state reaches the client
    // after the call's; once only.
    EXPECT_EQ((*reports)[0].details + (*reports)[1].details, "127.0.0.1:" + std::to_string(bridge.port()));
    EXPECT_EQ((*reports)[2].details, "127.0.0.1:" + std::to_string(dataServer.port()));
    EXPECT_FALSE((*reports)[0].viaGateway);
    // The probe says goodbye: a bare header of size 8 and type 10, little-endian.
    ASSERT_TRUE(pumpUntil([&] { return !dataServer.packets().empty(); }, 5s));
    const auto packets = dataServer.packets();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].raw, std::string("\x08\0\0\0\x0a\0\0\0", 8));
}

TEST_F(NetworkInspectorTest, FailuresEndTheTestWithOneCompletedFailure) {
    // The screen-sharing endpoint of the call's answer.
    enum Screen { Refused, Closed, Reachable };
    struct Case {
        const char* name;
        bool services;
        int tests;
        bool serveCall;
        Screen screen;
        bool gatewayInWelcome;
        // The bridge relays to other callers only: no probe comes back, the session timer ends the call.
        bool silentMedia;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"bandwidth, no call service", false, 4, false, Refused, true, false, {"4 failed completed"}},
        {"services, no call service", true, 0, false, Refused, true, false, {"1 failed completed"}},
        {"services, screen sharing refused",
         true,
         0,
         true,
         Refused,
         true,
         false,
         {"1 ok", "2 ok", "3 failed completed"}},
        {"services, probe reaches nothing",
         true,
         0,
         true,
         Closed,
         false,
         false,
         {"1 ok", "2 ok", "3 failed completed"}},
        {"services, media never comes back",
         true,
         0,
         true,
         Reachable,
         true,
         true,
         {"1 ok", "2 failed", "3 ok completed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reports->clear();
        freshService();
        bridge.setMode(c.silentMedia ? LoopbackMediaBridge::Mode::Relay : LoopbackMediaBridge::Mode::Echo);
        uint16_t screenPort = 0;
        if (c.screen == Reachable) screenPort = dataServer.port();
        if (c.screen == Closed) {
            // A port that refuses: a listener bound and closed again.
            cvn::testing::TcpListener closed;
            screenPort = closed.port();
            closed.close();
        }
        std::string target = url;
        if (c.serveCall)
            serve(screenPort, c.gatewayInWelcome);
        else
            target = "ws://127.0.0.1:9";
        if (c.services)
            inspector->testVoIPServices(agent.get(), target);
        else
            inspector->testBandwidth(agent.get(), target, c.tests);
        ASSERT_TRUE(c.services ? pumpUntil([&] { return completed(); }) : meterCompleted())
            << testing::PrintToString(texts(*reports));
        pump(300ms);
        EXPECT_EQ(texts(*reports), c.expected);
    }
}

TEST_F(NetworkInspectorTest, NullAgentAndStoppedServiceRaise) {
    EXPECT_THROW(
        {
            try {
                inspector->testBandwidth(nullptr, url, 0);
            } catch (const vz::VoIPException& e) {
                EXPECT_STREQ(e.what(), "NetworkInspector's agent is NULL");
                throw;
            }
        },
        vz::VoIPException);
    vz::VoIPService::instance()->stop();
    EXPECT_THROW(
        {
            try {
                inspector->testVoIPServices(agent.get(), url);
            } catch (const vz::VoIPException& e) {
                EXPECT_STREQ(e.what(), "VoIPService isn't running");
                throw;
            }
        },
        vz::VoIPException);
    EXPECT_TRUE(reports->empty());
}

TEST_F(NetworkInspectorTest, AnAgentDestroyedDuringItsTestHearsNothingMore) {
    serve(dataServer.port());
    inspector->testVoIPServices(agent.get(), url);
    ASSERT_TRUE(pumpUntil([&] { return !reports->empty(); }));
    EXPECT_EQ(texts(*reports), std::vector<std::string>{"1 ok"});
    agent.reset();
    pump(3s);
    EXPECT_EQ(reports->size(), 1u);
    inspector.reset();
    pump(200ms);
}

TEST_F(NetworkInspectorTest, DestroyingTheInspectorDuringATestStopsItSilently) {
    struct Case {
        const char* name;
        bool services;
    };
    for (const Case c : {Case{"bandwidth", false}, Case{"services", true}}) {
        SCOPED_TRACE(c.name);
        reports->clear();
        freshService();
        inspector = std::make_unique<vz::NetworkInspector>();
        serve(dataServer.port());
        if (c.services)
            inspector->testVoIPServices(agent.get(), url);
        else
            inspector->testBandwidth(agent.get(), url, 0);
        ASSERT_TRUE(pumpUntil([&] { return !reports->empty(); }));
        const size_t heard = reports->size();
        inspector.reset();
        if (!c.services) {
            // The stopped test's meter hangs up at once rather than measuring on for nobody: the clock stays still,
            // so no phase of the meter can end by itself.
            EXPECT_TRUE(pumpUntil([&] { return gateway.ws().clientClosed() == gateway.ws().connections(); }, 5s, 0));
        }
        pump(3s);
        EXPECT_EQ(reports->size(), heard);
    }
    agent.reset();
    pump(200ms);
}

}  // namespace inspectortest
