// The lobby over the SDK's own io thread and the engines' test backends: the VoIP service's start and stop with
// their log lines, the session, the process-wide capture thread, and the settings queued to the SDK thread.
#include "MeetingLobbyProxy.h"

#include "TestAudioDeviceModule.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_common/Utils/Version.h"
#include "cvn_meetingclient_testing/RecordingDelegates.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/StreamTesting.h"
#include "cvn_vie/Channel.h"
#include "cvn_voe/Engine.h"
#include "cvn_voe/Tracer.h"
#include "cvn_voip/SIPEngine.h"
#include "cvn_voip/VoIPService.h"
#include "cvn_vzcapture/VZDesktopCaptureThread.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace rz::meeting_lobby_test {
namespace {

boost::shared_ptr<SdkApp> sdkApp() { return Singleton<SdkApp>::instance(); }

// The lobby's own lines, with the elapsed milliseconds written as N.
std::vector<std::string> lobbyLines(const cvn::testing::LogCapture& log) {
    static const std::regex elapsed("\\(\\d+ ms\\)");
    std::vector<std::string> out;
    for (const auto& line : log.lines()) {
        const bool ours = line.text.rfind("[SDK] MeetingLobby::", 0) == 0 ||
                          line.text.rfind("[SDK] VoIPService", 0) == 0 ||
                          line.text.find("apture thread") != std::string::npos;
        if (ours) out.push_back(std::regex_replace(line.text, elapsed, "(N ms)"));
    }
    return out;
}

// Runs the call on the SDK thread and waits for it; the call must not block on that thread.
template <class F>
auto onSdkThread(F call) -> decltype(call()) {
    std::packaged_task<decltype(call())()> task(std::move(call));
    auto result = task.get_future();
    boost::asio::post(*sdkApp()->getIOService(), [&task] { task(); });
    if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready) std::abort();
    return result.get();
}

class MeetingLobbyTest : public ::testing::Test {
protected:
    MeetingLobbyTest() {
        mediakit::AudioDeviceModule::SetFactoryForTesting([] {
            auto adm = std::make_shared<cvn::testing::TestAudioDeviceModule>();
            adm->setPlayoutDevices({{"Speakers", "spk"}}, 0);
            adm->setRecordingDevices({{"Microphone", "mic"}}, 0);
            return adm;
        });
        // Made here, on the test thread, before any other thread reaches for it.
        vz::VoIPService::cleanup();
        vz::VoIPService::instance();
        sdkApp();
    }
    ~MeetingLobbyTest() override {
        sdkApp()->stop();
        vz::VoIPService::cleanup();
        vz::SIPEngine::release();
        vz::ViE::Engine::destroy();
        vz::VoE::Engine::destroy();
        mediakit::AudioDeviceModule::SetFactoryForTesting(nullptr);
        EXPECT_EQ(VZDesktopCaptureThread::s_globalCaptureThread.load(), nullptr);
    }
    static bool startSdkThread() { return sdkApp()->setIOService(nullptr).start(); }

    cvn::testing::RecordingDelegates delegates;
};

TEST_F(MeetingLobbyTest, StartsTheServiceAndTheSessionThenStopsThemInReverse) {
    ASSERT_TRUE(startSdkThread());
    cvn::testing::LogCapture log;
    MeetingLobbyProxy lobby;
    lobby.setResourcesPath("/opt/corvana/res");
    lobby.setKrispPath("models");
    lobby.setRingtonePath("tones");
    lobby.setPromptsPath("/nowhere");
    lobby.setCustomPath("/nowhere");

    ASSERT_TRUE(lobby.start(&delegates));
    EXPECT_TRUE(lobby.is_started());
    vz::VoIPService* const service = vz::VoIPService::instance();
    EXPECT_TRUE(vz::VoIPService::isRunning());
    EXPECT_EQ(service->getAppName(), "RZ_SDK");
    EXPECT_EQ(service->getAppVersion(), "0.8.4");
    EXPECT_EQ(service->blockedVideoCaptureDevices(), std::vector<std::string>{"WebcamMax Capture Fast"});
    EXPECT_EQ(service->resourcesManager().getResourcesPath(), "/opt/corvana/res/");
    EXPECT_EQ(service->resourcesManager().getKrispPath(), "/opt/corvana/res/models/");
    EXPECT_EQ(service->resourcesManager().getRingtoneDir(), "/opt/corvana/res/tones/");
    ASSERT_NE(VZDesktopCaptureThread::s_globalCaptureThread.load(), nullptr);
    const boost::shared_ptr<MeetingClientSession> session = lobby.getSession();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->ioService(), sdkApp()->getIOService());

    // A second start changes nothing.
    EXPECT_FALSE(lobby.start(&delegates));
    EXPECT_TRUE(lobby.is_started());
    EXPECT_EQ(lobby.getSession(), session);

    ASSERT_TRUE(lobby.stop());
    EXPECT_TRUE(lobby.is_stopped());
    EXPECT_FALSE(lobby.getSession());
    EXPECT_FALSE(vz::VoIPService::isRunning());
    EXPECT_EQ(VZDesktopCaptureThread::s_globalCaptureThread.load(), nullptr);
    // The copy held here outlives the lobby's release and still answers.
    EXPECT_EQ(session->getClientId(), types::SessionId());
    EXPECT_FALSE(session->isSessionActive());

    std::vector<std::string> lines = lobbyLines(log);
    // The service reports from its own thread while the caller logs its second wait line.
    const auto started = std::find(lines.begin(), lines.end(), "[SDK] VoIPService started");
    ASSERT_NE(started, lines.end());
    const auto succeeded = std::find(lines.begin(), lines.end(), "[SDK] MeetingLobby::start succeeded (N ms)");
    EXPECT_LT(started, succeeded);
    lines.erase(started);
    // The logger folds a line repeated at once into the first.
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "[SDK] MeetingLobby::start", "[SDK] Global capture thread started",
                  "[SDK] VoIPService::start waiting...", "[SDK] MeetingLobby::start succeeded (N ms)",
                  "[SDK] MeetingLobby::stop", "[SDK] VoIPService::stop waiting...", "[SDK] VoIPService stopped",
                  "[SDK] MeetingLobby::stop completed successfully(N ms)", "[SDK] global capture thread stopped..."}));
}

TEST_F(MeetingLobbyTest, StopWithoutStartOnlySaysSo) {
    ASSERT_TRUE(startSdkThread());
    cvn::testing::LogCapture log;
    MeetingLobby* const lobby = createLobby();
    EXPECT_FALSE(lobby->stop());
    EXPECT_TRUE(lobby->is_stopped());
    EXPECT_FALSE(lobby->getSession());
    std::vector<std::string> sdkLines;
    for (const auto& line : log.lines())
        if (line.text.rfind("[SDK]", 0) == 0) sdkLines.push_back(line.text);
    EXPECT_EQ(sdkLines, std::vector<std::string>{"[SDK] MeetingLobby::stop"});
    destroyLobby(lobby);
    destroyLobby(nullptr);
}

TEST_F(MeetingLobbyTest, WithoutTheSdkThreadStartFailsButNamesTheServiceAndKeepsItsCaptureThreadForTheNextStart) {
    cvn::testing::LogCapture log;
    {
        MeetingLobbyProxy lobby;
        EXPECT_EQ(lobby.proxyAddress(), "");
        EXPECT_FALSE(lobby.start(&delegates));
        EXPECT_FALSE(lobby.is_started());
        EXPECT_FALSE(lobby.getSession());
        EXPECT_EQ(vz::VoIPService::instance()->getAppName(), "RZ_SDK");
        EXPECT_EQ(vz::VoIPService::instance()->getAppVersion(), "0.8.4");
        VZDesktopCaptureThread* const capture = VZDesktopCaptureThread::s_globalCaptureThread.load();
        ASSERT_NE(capture, nullptr);
        EXPECT_FALSE(log.contains(Log::INF, "[SDK] VoIPService::start waiting..."));
        EXPECT_FALSE(lobby.stop());
        EXPECT_EQ(VZDesktopCaptureThread::s_globalCaptureThread.load(), capture) << "a stop without start tore it down";

        // The next start takes the same thread, and its stop ends it.
        ASSERT_TRUE(startSdkThread());
        ASSERT_TRUE(lobby.start(&delegates));
        EXPECT_EQ(VZDesktopCaptureThread::s_globalCaptureThread.load(), capture);
        ASSERT_TRUE(lobby.stop());
        EXPECT_EQ(VZDesktopCaptureThread::s_globalCaptureThread.load(), nullptr);
    }
    size_t created = 0;
    for (const auto& line : lobbyLines(log)) created += line == "[SDK] Global capture thread started";
    EXPECT_EQ(created, 1u);

    // A lobby that never started for real still ends the capture thread it made.
    {
        MeetingLobbyProxy lobby;
        sdkApp()->stop();
        EXPECT_FALSE(lobby.start(&delegates));
        EXPECT_NE(VZDesktopCaptureThread::s_globalCaptureThread.load(), nullptr);
    }
    EXPECT_EQ(VZDesktopCaptureThread::s_globalCaptureThread.load(), nullptr);
}

TEST_F(MeetingLobbyTest, SettingsAreQueuedToTheSdkThreadInOrderAndNeverRunInline) {
    ASSERT_TRUE(startSdkThread());
    MeetingLobbyProxy lobby;
    vz::VoIPService* const service = vz::VoIPService::instance();
    struct Case {
        const char* name;
        std::string address;
        bool usage;
        bool advanced;
        int traceLevel;
    };
    const Case cases[] = {{"proxy on, tracing all", "proxy.example:3128", true, true, 0},
                          {"proxy off, tracing nothing", "", false, false, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lobby.setProxyAddress(c.address);
        lobby.setAdvancedLogging(c.advanced);
        // The waited reading comes after both settings on the SDK thread.
        EXPECT_EQ(lobby.proxyAddress(), c.address);
        EXPECT_EQ(service->proxyUsageEnabled(), c.usage);
        EXPECT_EQ(vz::VoE::Tracer::m_iLevel, c.traceLevel);
    }

    lobby.setAppVersion(Utils::AppVersion("Corvana", 2, 5, 31));
    lobby.setOSName("Debian 12");
    lobby.proxyAddress();
    EXPECT_EQ(service->getAppName(), "Corvana");
    EXPECT_EQ(service->getAppVersion(), "2.5.31");
    EXPECT_EQ(service->getOSName(), "Debian 12");

    // On the SDK thread a setting still waits its turn, while the reading answers at once.
    lobby.setProxyAddress("first:1");
    const auto seen = onSdkThread([&] {
        lobby.setAppName("Queued");
        lobby.setAppVersion(std::string("9.9.9"));
        return std::make_pair(service->getAppName(), lobby.proxyAddress());
    });
    EXPECT_EQ(seen.first, "Corvana");
    EXPECT_EQ(seen.second, "first:1");
    lobby.proxyAddress();
    EXPECT_EQ(service->getAppName(), "Queued");
    EXPECT_EQ(service->getAppVersion(), "9.9.9");

    // The codec is the service's at once.
    lobby.setPreferredAudioCodec(vz::VoE::CodecType(3));
    EXPECT_EQ(service->audioPrefferedCodec(), 3);
    EXPECT_EQ(lobby.getPreferredAudioCodec(), vz::VoE::CodecType(3));
    vz::VoE::Tracer::setLevel(vz::VoE::Tracer::TraceError);
}

TEST_F(MeetingLobbyTest, AStartThatThrowsOnTheSdkThreadReturnsAtOnceWithTheError) {
    ASSERT_TRUE(startSdkThread());
    cvn::testing::LogCapture log;
    // The service's start brings up the static objects first; one that fails makes the start throw.
    auto* failing =
        new Utils::FunctionSOMHandler([] { throw std::runtime_error("resources unavailable"); }, nullptr, 1, 1);
    Utils::SOM::instance().addInitHandler(failing);
    {
        // Long enough that waiting it out would fail the test on the lines below.
        MeetingLobbyProxy lobby(60);
        EXPECT_FALSE(lobby.start(&delegates));
        EXPECT_FALSE(lobby.is_started());
        EXPECT_FALSE(lobby.getSession());
    }
    delete failing;  // The failed start dropped it from the object manager's lists.
    EXPECT_TRUE(log.contains(Log::FLT, "[SDK] MeetingLobby::start failed (VoIPService::start: resources unavailable)"));
    EXPECT_FALSE(log.contains(Log::FLT, "timeout"));
}

TEST_F(MeetingLobbyTest, AStopThatRunsOutOfTimeLeavesTheLobbyStartedAndTheNextStopEndsIt) {
    ASSERT_TRUE(startSdkThread());
    cvn::testing::LogCapture log;
    // No wait at all: only work that runs inline completes in time.
    MeetingLobbyProxy lobby(0, boost::chrono::seconds(0), boost::chrono::seconds(0));
    ASSERT_TRUE(onSdkThread([&] { return lobby.start(&delegates); }));

    std::promise<void> gate;
    boost::asio::post(*sdkApp()->getIOService(), [opened = gate.get_future().share()] { opened.wait(); });
    EXPECT_FALSE(lobby.stop());
    EXPECT_TRUE(lobby.is_started());
    EXPECT_FALSE(lobby.getSession());
    EXPECT_EQ(VZDesktopCaptureThread::s_globalCaptureThread.load(), nullptr) << "the capture thread goes regardless";
    EXPECT_TRUE(log.contains(Log::INF, "[SDK] MeetingLobby::stop completed with a fail("));
    gate.set_value();
    // The late stop job runs now; the service serves other work while it stops, so a retry waits for its end.
    boost::asio::io_context idle;
    ASSERT_TRUE(cvn::testing::runUntil(idle, [&] { return log.contains(Log::INF, "[SDK] VoIPService stopped"); }));

    // Trying again, on the SDK thread, completes.
    EXPECT_TRUE(onSdkThread([&] { return lobby.stop(); }));
    EXPECT_TRUE(lobby.is_stopped());
    EXPECT_FALSE(vz::VoIPService::isRunning());
}

}  // namespace
}  // namespace rz::meeting_lobby_test
