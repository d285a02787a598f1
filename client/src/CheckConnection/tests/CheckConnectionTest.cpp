// The connection check against the fake service: the authorisation probe through the real web-services front object,
// the network tests by the real inspector client on the SDK's io thread, talking to the fake signalling server (a
// silent one where the test hands the results in itself), the scheduler beating on the test main loop.
#include "CheckConnection/CheckConnectionController.h"
#include "CheckConnection/Tasks/TaskCheckConnection.h"

#include "Composition/Composition.h"
#include "WebAPI/WebAPI.h"
#include "async/SDK/RURevodore.h"
#include "async/TaskList.h"
#include "async/Tasks/Tasks.h"

#include "TestAudioDeviceModule.h"
#include "cvn_mte/Clock.h"
#include "cvn_testing/FakeDataProtocolServer.h"
#include "cvn_testing/FakeGatewayTunnel.h"
#include "cvn_testing/FakeRestService.h"
#include "cvn_testing/FakeSignallingServer.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/LoopbackMediaBridge.h"
#include "cvn_testing/ManualTimerQueue.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/ScopedRegistry.h"
#include "cvn_testing/app/ServiceTesting.h"

#include "cvn_apigate/rz/SdkApp.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/meeting/MeetingClient.h"
#include "cvn_platform_mainloop/MainThread.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_vie/Channel.h"
#include "cvn_voe/Engine.h"
#include "cvn_voip/SIPEngine.h"
#include "cvn_voip/VoIPService.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/make_shared.hpp>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace checkconnectiontest {

using CheckConnection::State;
using CheckConnection::TaskCheckConnection;
using cvn::testing::FakeRestService;
using cvn::testing::FakeSignallingServer;
using Agent = vz::NetworkInspector::Agent;

// Serves as text in the messages; the tests' loader answers by itself and does not contact this
// address.
const char* const kConfigServer = "https://config.test";

// The meeting client as the check reaches it: the SDK's own io thread.
class SdkThreadMeetingClient final : public rz::meeting::MeetingClient {
public:
    bool init(const Parameters&) override { return true; }
    bool start() override { return true; }
    bool stop() override { return true; }
    bool release() override { return true; }
    bool isStarted() const override { return true; }
    boost::shared_ptr<rz::meeting::MeetingConfiguration> configuration() override { return {}; }
    boost::shared_ptr<rz::meeting::MeetingSession> getSession() override { return {}; }
    // The one override the check depends on: sdkIOContext goes through it to reach the context
    // that the network tests are posted to.
    rz::IOServiceProvider* getIOServiceProvider() override { return rz::Singleton<rz::SdkApp>::instance().get(); }
    rz::IDelegatesGetter* getDelegatesProvider() override { return nullptr; }
};

// The controller's side of the task, as text.
class RecordingCheck final : public CheckConnection::ICheckConnection {
public:
    // Tests appear by their enum number, so "start 2" is the start of media_server and "complete 2
    // fail" its failure.
    void stepStart(State::TestName name) override { calls.push_back("start " + std::to_string(name)); }
    void stepComplete(State::TestName name, bool ok) override {
        calls.push_back("complete " + std::to_string(name) + (ok ? " ok" : " fail"));
    }
    void setReport(State::TestName name, const std::string& message) override {
        calls.push_back("report " + std::to_string(name) + " " + message);
    }
    void updateAvailableBandwidthTestResult(CheckConnection::ETestConnectionType type,
                                            const std::string& text) override {
        calls.push_back("update " + std::to_string(type) + " " + text);
    }
    // Compares whole entries; the tests use it to wait for a stage, such as "start 3" for the
    // bandwidth test.
    bool has(const std::string& call) const {
        for (const auto& c : calls)
            if (c == call) return true;
        return false;
    }

    std::vector<std::string> calls;
};

// Sets up the real SDK thread, a fake REST service and a test main loop for each test. Time on the
// main loop moves only when a test advances it, so the check makes progress through beatUntil and
// stands still otherwise.
class CheckConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        services = cvn::testing::SdkEnvironment::services();
        ASSERT_TRUE(services);
        io = rz::Singleton<rz::SdkApp>::instance()->getIOService();
        ASSERT_NE(io, nullptr);
        connectTo(fake.baseUrl());
        registry.set(&Application::Registry::webService, std::make_shared<WebAPI::Service>());
        registry.set(&Application::Registry::uiHost, host);
        // The scheduler is beaten only while it has active tasks. A finished task that it still
        // holds therefore stays until another job is added or force_clear is called.
        loop.addRepeatingTimer(cvn::mainloop::kSchedulerBeatPeriod, [] {
            if (async::active_tasks() != 0) async::heartbit();
        });
        // The probe's credentials belong to no account.
        fake.on("POST", "/api/v4/token", FakeRestService::retcode(2, "invalid_grant"));
        // The VoIP objects belong to the SDK's io thread, so they are set up there. The device
        // factory comes before start, so the service finds the test devices instead of the
        // machine's own.
        ASSERT_TRUE(onSdk([] {
            mediakit::AudioDeviceModule::SetFactoryForTesting([] {
                auto adm = std::make_shared<cvn::testing::TestAudioDeviceModule>();
                adm->setPlayoutDevices({{"Speakers", "spk"}}, 0);
                adm->setRecordingDevices({{"Microphone", "mic"}}, 0);
                return adm;
            });
            vz::VoIPService::cleanup();
            vz::VoIPService::instance()->start(rz::Singleton<rz::SdkApp>::instance()->getIOService(), std::nullopt);
            vz::VoIPService::instance()->setProxyAddress("");
        }));
    }
    // Takes things down in the reverse direction: first the VoIP service and its engines on their
    // own thread, then the device factory they used, then what is left on the main thread.
    void TearDown() override {
        EXPECT_TRUE(onSdk([] {
            vz::VoIPService::instance()->stop();
            vz::VoIPService::cleanup();
            vz::SIPEngine::release();
            vz::ViE::Engine::destroy();
            vz::VoE::Engine::destroy();
            mediakit::AudioDeviceModule::SetFactoryForTesting(nullptr);
        }));
        services->release();
        // Draining the SDK thread may still post results to the main loop, so the loop runs after
        // it and the tasks are cleared last.
        EXPECT_TRUE(cvn::testing::SdkEnvironment::drainSdkThread());
        loop.runPending();
        async::force_clear();
        Application::resetForTesting();
    }

    // The web services' front object at this address, and the meeting client over the SDK's io thread.
    void connectTo(const std::string& baseUrl) {
        // Also called in the middle of a test to change the address, so whatever the previous call
        // connected is released first.
        services->release();
        RURevodore::instance().destroy();
        RURevodore::Sdk sdk;
        sdk.initAPI = [] { return true; };
        sdk.getServices = [this] { return services; };
        sdk.servicesConfiguration = [baseUrl] { return cvn::testing::fakeServiceConfiguration(baseUrl); };
        sdk.getMeetingClient = [] { return boost::make_shared<SdkThreadMeetingClient>(); };
        // The functions must be in place before init, which gets the services and their
        // configuration through them.
        RURevodore::instance().setSdk(sdk);
        ASSERT_TRUE(RURevodore::instance().init(nullptr));
    }

    // Runs fn on the SDK's io thread and waits for it, bounded.
    bool onSdk(std::function<void()> fn) {
        // The promise is shared because the wait below can time out: a function that finishes
        // later still finds something to signal.
        auto done = std::make_shared<std::promise<void>>();
        auto future = done->get_future();
        boost::asio::post(*rz::Singleton<rz::SdkApp>::instance()->getIOService(), [fn, done] {
            fn();
            done->set_value();
        });
        // False after 30 seconds, so a stuck SDK thread fails the test instead of hanging it.
        return future.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    }

    // A web configuration loader that answers on the main thread with the outcome the test sets.
    CheckConnection::Services checkServices() {
        CheckConnection::Services s;
        s.configServer = kConfigServer;
        s.probeUser = "probe@corvana.test";
        s.probePassword = "probe-password";
        // The returned function holds the fixture, whose members it reads on each load, so a test
        // can change configOk and voipAddress between two checks.
        s.loadWebConfig = [this](const std::string& action, std::function<void(bool, std::string)> loaded) {
            loads.push_back(action);
            // Posted, not called at once, so the task really has to wait in kWaitConfig. The
            // outcome is copied when the load starts; later changes of the members do not alter
            // it.
            post_to_main_thread([loaded, ok = configOk, voip = voipAddress] { loaded(ok, voip); });
            // An empty connection: the task's disconnect has nothing to do on it.
            return boost::signals2::connection();
        };
        return s;
    }

    // Beats the scheduler (and moves the SDK's manual clock, when there is one) until the condition holds; bounded
    // in real time and in beats.
    bool beatUntil(const std::function<bool()>& condition, std::chrono::seconds bound = std::chrono::seconds(60)) {
        // The condition is looked at after a beat, not before, so a condition that is true from
        // the start still costs exactly one beat.
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (int beat = 0; beat < 100000; ++beat) {
            // Advancing the loop fires the scheduler's timer; runPending then runs what the beat
            // and the SDK's thread have posted.
            loop.advance(cvn::mainloop::kSchedulerBeatPeriod);
            loop.runPending();
            if (condition()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            // Moves the SDK's clock 20 ms for each beat, so time-outs and measuring periods pass
            // much faster than in real time.
            if (sdkClock) sdkClock->advance(20);
            // The SDK's thread and the fake servers work in real time, and need a chance to run
            // between two beats.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return condition();
    }

    cvn::mainloop::TestMainLoop loop;
    FakeRestService fake;
    // Declared before host, which is built from it.
    cvn::testing::CallLog log;
    std::shared_ptr<cvn::testing::FakeUIHost> host = std::make_shared<cvn::testing::FakeUIHost>(log);
    cvn::testing::ScopedRegistry registry;
    boost::shared_ptr<rz::web::CVN::ServicesAPI> services;
    boost::asio::io_context* io = nullptr;
    cvn::testing::ManualTimerQueue* sdkClock = nullptr;  // Owned by the test that installs it.
    // One entry per started load, which makes its size the number of runs the check has made.
    std::vector<std::string> loads;
    bool configOk = true;
    std::string voipAddress;
};

// The cases sit on both sides of each limit: 1024 and 1025 between Kb/s and Mb/s, 10240 and 10241
// between Mb/s and "OK". Types that are no measurement give an empty text.
TEST_F(CheckConnectionTest, BandwidthFormat) {
    using CheckConnection::ETestConnectionType;
    struct Case {
        int32_t value;
        ETestConnectionType type;
        const char* text;
    };
    const Case cases[] = {
        {45, CheckConnection::Latency, "45ms"},
        {800, CheckConnection::DownloadSpeed, "800Kb/s"},
        {1024, CheckConnection::UploadSpeed, "1024Kb/s"},
        {1025, CheckConnection::DownloadSpeed, "1.0Mb/s"},
        {2048, CheckConnection::DownloadSpeed, "2.0Mb/s"},
        {5000, CheckConnection::UploadSpeed, "4.9Mb/s"},
        {10240, CheckConnection::DownloadSpeed, "10.0Mb/s"},
        {10241, CheckConnection::UploadSpeed, "OK"},
        {45, CheckConnection::WebConfig, ""},
        {45, CheckConnection::AllBandwidth, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " type " + std::to_string(c.type));
        EXPECT_EQ(TaskCheckConnection::getBandwidthFormat(c.value, c.type), c.text);
    }
}

// A failure spreads from its test up to the slot of none: media_server is 2, so 2, 3 and 4 fail
// while 0 and 1 stay pending. The value 7 names no test: its failure is ignored, but its success
// goes to the slot of none.
TEST_F(CheckConnectionTest, StateCompletionFailsEveryLaterTest) {
    struct Case {
        State::TestName name;
        bool ok;
        std::vector<State::TestState> states;  // the four tests and the slot of none
    };
    using S = State;
    const Case cases[] = {
        {S::web_services, true, {S::pending, S::success, S::pending, S::pending, S::pending}},
        {S::online_configuration, false, {S::fail, S::fail, S::fail, S::fail, S::fail}},
        {S::media_server, false, {S::pending, S::pending, S::fail, S::fail, S::fail}},
        {S::none, false, {S::pending, S::pending, S::pending, S::pending, S::fail}},
        {S::TestName(7), false, {S::pending, S::pending, S::pending, S::pending, S::pending}},
        {S::TestName(7), true, {S::pending, S::pending, S::pending, S::pending, S::success}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.name) + (c.ok ? " ok" : " fail"));
        State state;
        state.stepComplete(c.name, c.ok);
        const std::vector<State::TestState> got = {state.onlineConfiguration, state.webServices, state.mediaServer,
                                                   state.availableBandwidth, state.stateOf(S::none)};
        EXPECT_EQ(got, c.states);
        // Completing a test leaves the report alone; setReport is the call that fills it.
        EXPECT_EQ(state.report.failedTest, S::none);
    }
}

TEST_F(CheckConnectionTest, MessagesPerResult) {
    // A signalling server that never answers: the real test calls stay silent and the test hands in the results.
    FakeSignallingServer silent;
    // Used both as the address that the loader hands out and as the text the messages must
    // contain.
    const std::string url = "ws://127.0.0.1:" + std::to_string(silent.port());
    // One call of a completion callback. services selects which: true for a VoIP service, with
    // what as its ServiceType, false for a measurement, with what as its BandwidthProperty and
    // value as the measured number.
    struct Result {
        bool services;
        int what;
        bool ok;
        unsigned value;
        bool completed;
    };
    // The four flags choose where the check can fail before any result is handed in; results then
    // drives the two network stages.
    struct Case {
        const char* name;
        bool configOk;
        bool withAddress;
        bool serviceReachable;
        bool voipRunning;
        std::vector<Result> results;
        std::vector<std::string> expected;  // "{url}" and "{cfg}" stand for the addresses
    };
    // Shared beginnings of the expected calls: toMedia ends with the start of the media server
    // test, toBandwidth with the start of the bandwidth test.
    const std::vector<std::string> toMedia = {"start 0", "complete 0 ok", "start 1", "complete 1 ok", "start 2"};
    // The head is taken by value, so the shared beginning stays as it is for the next case.
    auto then = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const std::vector<std::string> toBandwidth = then(toMedia, {"complete 2 ok", "start 3"});
    // All three kinds are needed, since the group counts as done and passed only with records 7, 8
    // and 9 all in.
    const std::vector<Result> servicesOk = {{true, Agent::ST_Call, true, 0, false},
                                            {true, Agent::ST_Media, true, 0, false},
                                            {true, Agent::ST_ScreenSharing, true, 0, true}};
    auto plus = [](std::vector<Result> head, const std::vector<Result>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // 300 is below the limit of 1023 and below 1025, so it is refused and shown in Kb/s.
    const std::string tooLow = "Upload speed 300Kb/s is too low to participate in the meeting";
    // Two cases leave results out on purpose: after a failed Media service or a failed download
    // the remaining results never come, and the check must end all the same. The last case must
    // stay last, because it stops the VoIP service and nothing in the loop starts it again.
    const Case cases[] = {
        {"offline",
         false,
         true,
         true,
         true,
         {},
         {"start 0",
          "report 0 The Internet connection appears to be offline - make sure your firewall doesn't block {cfg}/config",
          "complete 0 fail"}},
        {"no VoIP services address",
         true,
         false,
         true,
         true,
         {},
         then(toMedia, {"report 1 Could not connect to the server - make sure your firewall doesn't block {cfg}/config",
                        "complete 1 fail"})},
        {"service unreachable",
         true,
         true,
         false,
         true,
         {},
         {"start 0", "complete 0 ok", "start 1",
          "report 1 Could not connect to the server - make sure your firewall doesn't block {cfg}/config",
          "complete 1 fail"}},
        {"a service kind failed",
         true,
         true,
         true,
         true,
         {{true, Agent::ST_Call, true, 0, false}, {true, Agent::ST_Media, false, 0, false}},
         then(toMedia, {"report 2 Unable to start signaling channel - make sure your firewall doesn't block {url}",
                        "complete 2 fail"})},
        {"bandwidth too low", true, true, true, true,
         plus(servicesOk, {{false, Agent::BP_RoundTrip, true, 45, false},
                           {false, Agent::BP_Download, true, 5000, false},
                           {false, Agent::BP_Upload, true, 300, true}}),
         then(toBandwidth,
              {"update 3 Latency: 45ms", "update 4 Download speed: 4.9Mb/s", "update 5 " + tooLow, "complete 3 fail"})},
        {"a measurement failed", true, true, true, true,
         plus(servicesOk, {{false, Agent::BP_RoundTrip, true, 45, false}, {false, Agent::BP_Download, false, 0, true}}),
         then(toBandwidth,
              {"update 3 Latency: 45ms", "report 3 Unable to test \"Download speed\" with {url}", "complete 3 fail"})},
        {"the bandwidth test could not start", true, true, true, true,
         plus(servicesOk, {{false, Agent::BP_None, false, 0, true}}),
         then(toBandwidth, {"report 3 Unable to test \"Latency\" with {url}", "complete 3 fail"})},
        {"everything passes", true, true, true, true,
         plus(servicesOk, {{false, Agent::BP_RoundTrip, true, 45, false},
                           {false, Agent::BP_Upload, true, 2048, false},
                           {false, Agent::BP_Download, true, 20000, true}}),
         then(toBandwidth, {"update 3 Latency: 45ms", "update 5 Upload speed: 2.0Mb/s", "update 4 Download speed: OK",
                            "complete 3 ok"})},
        // The inspector refuses: its text goes to the log, the check fails the media server.
        {"VoIP service not running",
         true,
         true,
         true,
         false,
         {},
         then(toMedia, {"report 2 Unable to start signaling channel - make sure your firewall doesn't block {url}",
                        "complete 2 fail"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cvn::testing::LogCapture capture;
        // A port that refuses connections makes the probe end in NoConnection, the one status that
        // fails web_services.
        connectTo(c.serviceReachable ? fake.baseUrl()
                                     : "http://127.0.0.1:" + std::to_string(FakeRestService::refusedPort()) + "/");
        if (!c.voipRunning) {
            ASSERT_TRUE(onSdk([] { vz::VoIPService::instance()->stop(); }));
        }
        // Set before the task is added, because the loader reads both when the first stage calls
        // it.
        configOk = c.configOk;
        voipAddress = c.withAddress ? url : "";
        // The fake service is shared by all cases, so its calls are counted from here to tell this
        // case's probe from earlier ones.
        const size_t probes = fake.calls().size();
        auto check = std::make_shared<RecordingCheck>();
        // The task holds the recorder weakly; the local pointer keeps it alive, and without it
        // step would end the check at once.
        auto task = std::make_shared<TaskCheckConnection>(check, checkServices());
        async::add_task(task);
        // A result handed in too early would be recorded before its stage has begun, so each waits
        // for the start of its stage.
        for (const Result& r : c.results) {
            // Each result once the task waits for it.
            ASSERT_TRUE(beatUntil([&] { return check->has(r.services ? "start 2" : "start 3"); }))
                << testing::PrintToString(check->calls);
            // Called from the main thread here, whereas the SDK uses its io thread. Either way the
            // result is posted to the main loop and takes effect on a later beat.
            if (r.services)
                task->voIPServicesTestCompleted(url, r.completed, Agent::ServiceType(r.what), r.ok, "", false);
            else
                task->bandwidthTestCompleted(url, r.completed, Agent::BandwidthProperty(r.what), r.ok, r.value);
        }
        // Cases without results come straight here and finish through the configuration, the probe
        // or the refused network test.
        ASSERT_TRUE(beatUntil([&] { return task->is_done(); })) << testing::PrintToString(check->calls);
        loop.runPending();

        std::vector<std::string> expected;
        // Taken by value, so the marks are replaced in a copy. One replacement per mark is enough,
        // as no expected line has the same mark twice.
        for (std::string line : c.expected) {
            for (const auto& [mark, value] :
                 {std::pair<std::string, std::string>{"{url}", url}, {"{cfg}", kConfigServer}})
                if (const size_t at = line.find(mark); at != std::string::npos) line.replace(at, mark.size(), value);
            expected.push_back(line);
        }
        // Compares the whole sequence, so a missing, an additional or a reordered call fails the
        // case.
        EXPECT_EQ(check->calls, expected);
        EXPECT_EQ(loads, std::vector<std::string>{"check_connection"});
        loads.clear();
        // Without a configuration the check ends before the probe, and with the unreachable
        // address the probe goes elsewhere, so neither case leaves a call here.
        if (c.configOk && c.serviceReachable) {
            // The probe reached the service with its credentials, and a refusal still passed web services.
            const auto calls = fake.calls();
            // An assertion, because calls.back() below needs at least one call.
            ASSERT_GT(calls.size(), probes);
            EXPECT_EQ(calls.back().param("username"), "probe@corvana.test");
        }
        if (!c.voipRunning) {
            // The inspector's reason shows up in the log alone; the page's message names just the
            // address.
            EXPECT_TRUE(capture.contains(Log::WRN, "VoIPService isn't running"));
        }
        // The task goes once the SDK's io thread has cleaned up its network tests.
        task.reset();
        // The test's own reference went first, so clearing the scheduler drops the last one and
        // the destructor runs here. It blocks until the SDK's thread is done, so nothing of this
        // case reaches into the next.
        async::force_clear();
        EXPECT_TRUE(capture.contains(Log::INF, "[CheckConnection] TaskCheckConnection stopped"));
    }
}

// Uses the real controller and real network tests, and stops once in each network stage. A stop
// must reset the page at once, while the task itself ends later and must not write its late
// results into the state.
TEST_F(CheckConnectionTest, StopDuringTheNetworkTestsShowsPendingAndCleansUpOnTheSdkThread) {
    // The fake service's test calls, on a manual clock of the SDK's io thread.
    std::unique_ptr<cvn::testing::ManualTimerQueue> clock;
    // Built on the SDK's io thread, whose context it serves; it is destroyed there as well.
    ASSERT_TRUE(onSdk([&] { clock = std::make_unique<cvn::testing::ManualTimerQueue>(*io); }));
    // From here on beatUntil moves this clock along with the scheduler.
    sdkClock = clock.get();
    // The function reads the sdkClock member whenever it is called, so it must be taken out before
    // that member becomes null at the end of the test.
    vz::MTE::setClockForTesting([&] { return sdkClock->nowMs(); });
    cvn::testing::LoopbackMediaBridge bridge;
    bridge.setMode(cvn::testing::LoopbackMediaBridge::Mode::Echo);
    cvn::testing::FakeGatewayTunnel gateway;
    cvn::testing::FakeDataProtocolServer dataServer{cvn::testing::FakeDataProtocolServer::Options{}};

    struct Case {
        const char* name;
        State::TestName stopAt;
    };
    for (const Case c :
         {Case{"media server", State::media_server}, Case{"available bandwidth", State::available_bandwidth}}) {
        SCOPED_TRACE(c.name);
        // Each case has its own server and therefore its own port, so the address is set anew
        // before the controller starts.
        FakeSignallingServer server;
        voipAddress = "ws://127.0.0.1:" + std::to_string(server.port());
        FakeSignallingServer::GatewayOptions options;
        // Sends the test calls back to this same server, while the gateway and screen sharing go
        // to the two fakes above.
        options.sbcURL = voipAddress + "/";
        options.gwURL = "ws://127.0.0.1:" + std::to_string(gateway.port()) + "/";
        options.screenSharingPort = dataServer.port();
        server.serveGateway(&bridge, options);

        // A new capture for each case, so that the log lines of the first cannot satisfy the
        // checks of the second.
        cvn::testing::LogCapture capture;
        // Must be owned by a shared pointer, since start needs one to hand the task a weak
        // reference.
        auto controller = std::make_shared<CheckConnection::CheckConnectionController>(checkServices());
        controller->start();
        ASSERT_TRUE(beatUntil([&] { return controller->getState().stateOf(c.stopAt) == State::in_progress; }));
        // A copy, so the checks below see the state as it was before the stop.
        const State reached = controller->getState();
        if (c.stopAt == State::available_bandwidth) {
            // The services' test went through the fake service for real.
            EXPECT_EQ(reached.mediaServer, State::success);
            EXPECT_EQ(reached.webServices, State::success);
        }
        // Drops the events of the progress so far; what is found below then comes from stop.
        host->events.clear();
        controller->stop();
        const State stopped = controller->getState();
        // Covers the four real tests and leaves out the slot of none.
        for (int n = State::online_configuration; n <= State::available_bandwidth; ++n)
            EXPECT_EQ(stopped.stateOf(State::TestName(n)), State::pending) << n;
        ASSERT_FALSE(host->events.empty());
        EXPECT_EQ(host->events.front().first, "check-connection-state-change");

        // The task ends at its next stage check, then goes once the SDK's thread has cleaned up the tests. The
        // scheduler lets go of a finished job at its next beat, which only comes while some job is pending.
        ASSERT_TRUE(beatUntil([&] {
            // The fixture's timer skips the beat when no task is active, and then the scheduler
            // would go on holding the finished one. An empty job makes it beat once more.
            if (async::active_tasks() == 0) async::post([] {});
            return capture.contains(Log::INF, "NetworkInspectorClient::~NetworkInspectorClient");
        })) << c.name;
        EXPECT_TRUE(capture.contains(Log::INF, "[CheckConnection] TaskCheckConnection stopped"));
        EXPECT_TRUE(capture.contains(Log::EVT, "NetworkInspectorController::~NetworkInspectorController - "));
        // Stopped means stopped: nothing of the late results reached the page's state.
        const State after = controller->getState();
        for (int n = State::online_configuration; n <= State::available_bandwidth; ++n)
            EXPECT_EQ(after.stateOf(State::TestName(n)), State::pending) << n;
    }
    // Order matters: the clock function goes first, then the pointer it reads, and then the queue
    // itself.
    vz::MTE::setClockForTesting(nullptr);
    sdkClock = nullptr;
    ASSERT_TRUE(onSdk([&] {
        // Stopped before the queue is destroyed, so that the service no longer runs when its
        // timers' clock goes away.
        vz::VoIPService::instance()->stop();
        clock.reset();
    }));
}

TEST_F(CheckConnectionTest, StartAfterAFinishedCheckResetsWithoutANewRun) {
    // The quickest way to a finished check: it fails in its first stage and needs neither the
    // probe nor the network.
    configOk = false;
    auto controller = std::make_shared<CheckConnection::CheckConnectionController>(checkServices());
    controller->start();
    ASSERT_TRUE(beatUntil([&] { return async::active_tasks() == 0; }));
    EXPECT_EQ(controller->getState().onlineConfiguration, State::fail);
    EXPECT_EQ(controller->getState().report.failedTest, State::online_configuration);
    host->events.clear();

    // The controller still holds the finished task, so this start resets the state but adds the
    // same task again, which does not run a second time.
    controller->start();
    EXPECT_EQ(controller->getState().onlineConfiguration, State::pending);
    EXPECT_EQ(controller->getState().report.failedTest, State::none);
    EXPECT_TRUE(host->events.empty()) << "the page is not told";
    // Each call makes exactly one beat, as its condition already holds; five of them give a new
    // run ample chance to show itself.
    for (int i = 0; i < 5; ++i) beatUntil([] { return true; });
    EXPECT_EQ(loads.size(), 1u) << "no new run";

    // stop lets go of the finished task, so the start after it creates a new one and the load
    // count goes to 2.
    controller->stop();
    controller->start();
    ASSERT_TRUE(beatUntil([&] { return async::active_tasks() == 0; }));
    EXPECT_EQ(loads.size(), 2u);
    EXPECT_EQ(controller->getState().onlineConfiguration, State::fail);

    // Released with its finished task still held: both go.
    cvn::testing::LogCapture capture;
    // Expiry of this pointer proves that nothing else owns the controller, in particular that the
    // task holds it weakly.
    const std::weak_ptr<CheckConnection::CheckConnectionController> weak = controller;
    // Removes the scheduler's hold on the task first, so that the controller's reference is the
    // last and releasing the controller also destroys the task.
    async::force_clear();
    controller.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(capture.contains(Log::INF, "[CheckConnection] TaskCheckConnection stopped"));
}

}  // namespace checkconnectiontest
