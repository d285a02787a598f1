#include "cvn_voip/VoIPService.h"

#include "cvn_common/ASIO/TCPAcceptor.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Protocols/AppDebug.h"
#include "cvn_common/Protocols/AppDebugConsole.h"
#include "cvn_common/Utils/RuntimeFolder.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libdp/DP/Session.h"
#include "cvn_srtp/SrtpOnce.h"
#include "cvn_vie/Channel.h"
#include "cvn_voe/Engine.h"
#include "cvn_voip/OLCManager.h"
#include "cvn_voip/SIPEngine.h"
#include "cvn_voip_core/VoIPException.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace vz {

namespace {

std::unique_ptr<VoIPService> g_pxVoIPService;

const Utils::Version m_xVersion(0, 4, 74);

// The console is for developers on this machine only, so it listens on the loopback address.
constexpr const char* kDebugAddress = "127.0.0.1";

bool developMode() {
    const char* value = std::getenv("QX_IS_DEVELOP");
    return value != nullptr && std::strcmp(value, "YES") == 0;
}

using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

}  // namespace

VoIPService* VoIPService::instance() {
    if (!g_pxVoIPService) g_pxVoIPService.reset(new VoIPService());
    return g_pxVoIPService.get();
}

void VoIPService::cleanup() {
    OLCManager::cleanup();
    g_pxVoIPService.reset();
    VoIPEnvironment::cleanup();
}

bool VoIPService::isRunning() { return g_pxVoIPService && g_pxVoIPService->m_running; }

Utils::Version VoIPService::version() { return m_xVersion; }

VoIPService::VoIPService()
    : m_appName("VoIP"),
      m_appVersion(std::to_string(m_xVersion.majorNumber()) + "." + std::to_string(m_xVersion.minorNumber()) + "." +
                   std::to_string(m_xVersion.buildNumber())),
      m_osName("Linux") {}

VoIPService::~VoIPService() {
    // The listener calls back into this factory; it must not outlive it on the io context.
    if (m_debugAcceptor) m_debugAcceptor->close();
    dropDebugToken();
}

void VoIPService::dropDebugToken() {
    if (!m_debugTokenPath.empty()) ::unlink(m_debugTokenPath.c_str());
    m_debugTokenPath.clear();
    m_debugToken.clear();
}

boost::asio::io_context& VoIPService::ioService() const { return VoIPEnvironment::instance().ioService(); }

void VoIPService::start(boost::asio::io_context* io, const std::optional<std::string>& resourcesPath) {
    if (io == nullptr) throw VoIPException("VoIPService requires an io context");
    // An io context that ran out of work is marked stopped, and run_one would return at once for ever: clear the
    // mark as stop does, and keep it from running out while start serves it.
    io->restart();
    const WorkGuard work = boost::asio::make_work_guard(*io);
    if (m_sipState != SipIdle) return;

    LOGF(Log::EVT, "Starting VoIPService (version: %i.%i.%i) ...", m_xVersion.majorNumber(), m_xVersion.minorNumber(),
         m_xVersion.buildNumber());
    resourcesManager().init(resourcesPath.value_or(std::string()));
    Utils::SOM::instance().initAll();
    bool srtpInitialisedNow = false;
    const int srtpStatus = srtpInitOnce(&srtpInitialisedNow);
    if (srtpInitialisedNow) LOGF(Log::EVT, "libsrtp is initialized with status=%i", srtpStatus);
    VoIPEnvironment::instance().setIOService(io);
    if (developMode()) openDebugConsole();

    SIPEngine::instance()->start();
    while (m_sipState == SipIdle) safeRunOne();
    if (m_sipState == SipStopped) throw VoIPException("Failed to start SIP engine");

    VoE::Engine::create();
    ViE::Engine::create(m_blockedVideoCaptureDevices);
    m_running = true;
    LOGF(Log::EVT, "VoIPService has been started");
}

void VoIPService::stop() {
    if (!hasIOService()) return;
    ioService().restart();
    const WorkGuard work = boost::asio::make_work_guard(ioService());
    if (m_sipState != SipStarted) return;

    LOGF(Log::EVT, "Stopping VoIPService ...");
    const std::shared_ptr<SIPEngine> engine = SIPEngine::instance();
    engine->stop(false);
    DP::Session::flushSessionsCache();
    while (m_sipState == SipStarted) safeRunOne();
    engine->wait();
    SIPEngine::release();
    m_sipState = SipIdle;

    LOGF(Log::EVT, " Stopping all workers...");
    OLCManager::instance()->stopAllWorkers();
    LOGF(Log::EVT, " Workers have been stopped");
    // What the closed calls left queued (media engines being removed, filters letting go of their transports)
    // still reaches the voice engine's io, so it runs before that engine goes.
    pollReady();
    VoE::Engine::destroy();
    ViE::Engine::destroy();
    m_running = false;
    LOGF(Log::EVT, "VoIPService has been stopped");
}

void VoIPService::openDebugConsole() {
    // Any local user can reach the port: a session runs commands only after a first line that only this user can
    // read, a random token in the private runtime folder.
    dropDebugToken();
    const std::string token = Utils::randomHex(16);
    if (Utils::privateRuntimeFolder().empty() || token.empty()) {
        LOGS(Log::FLT, "App debug console not opened: no private runtime folder for its token");
        m_debugAcceptor.reset();
        m_debugPort = 0;
        return;
    }
    // The acceptor makes the session of its first connection as it starts: the token is set before.
    m_debugToken = token;
    for (unsigned i = 0; i < m_debugPortCount; ++i) {
        const unsigned port = m_debugFirstPort + i;
        try {
            if (m_debugAcceptor) m_debugAcceptor->close();
            m_debugAcceptor = boost::shared_ptr<ASIO::TCPAcceptor>(new ASIO::TCPAcceptor(this, ioService()));
            m_debugAcceptor->setAddr(kDebugAddress, static_cast<int>(port));
            m_debugAcceptor->prepare(false);
            m_debugAcceptor->start();
            m_debugPort = port;
            const std::string path = Protocols::AppDebugConsole::tokenPath(port);
            if (path.empty() || !Utils::writePrivateFile(path, token + "\n", true)) {
                LOGS(Log::FLT, "App debug console closed: its token could not be written");
                break;
            }
            m_debugTokenPath = path;
            LOGF(Log::INF, "App debug connection accepted on port %u", port);
            return;
        } catch (const std::exception&) {
            LOGF(Log::FLT, "Can't open APP Debug port on %u", port);
        }
    }
    if (m_debugAcceptor) m_debugAcceptor->close();
    m_debugAcceptor.reset();
    m_debugPort = 0;
    dropDebugToken();
}

unsigned VoIPService::debugPort() const { return m_debugAcceptor ? m_debugPort : 0; }

ASIO::Connection* VoIPService::newConnection(unsigned) {
    Protocols::AppDebug::installTransport();
    auto* session = new Protocols::AppDebug(Protocols::AppDebugConsole::kLineBufferSize);
    session->requireToken(m_debugToken);
    return new ASIO::Connection(ioService(), session, "Connection");
}

void VoIPService::onSIPEngineStarted() {
    if (hasIOService()) boost::asio::post(ioService(), [] { VoIPService::instance()->handleSIPEngineStarted(); });
}

void VoIPService::onSIPEngineStopped() {
    if (hasIOService()) boost::asio::post(ioService(), [] { VoIPService::instance()->handleSIPEngineStopped(); });
}

void VoIPService::handleSIPEngineStarted() {
    m_sipState = SipStarted;
    LOGF(Log::EVT, "SIPEngine has been started");
}

void VoIPService::handleSIPEngineStopped() {
    if (m_sipState == SipIdle) {
        LOGF(Log::EVT, "SIPEngine hasn't been started");
    } else {
        LOGF(Log::EVT, "SIPEngine stopped");
    }
    m_sipState = SipStopped;
}

std::vector<VoE::Codec> VoIPService::codecs() const {
    const std::shared_ptr<VoE::Engine> engine = VoE::Engine::instance();
    return engine ? engine->codecs() : std::vector<VoE::Codec>();
}

int VoIPService::defaultPlayoutDevice() const {
    const std::shared_ptr<VoE::Engine> engine = VoE::Engine::instance();
    return engine ? engine->defaultPlayoutDevice() : -1;
}

int VoIPService::defaultRecordDevice() const {
    const std::shared_ptr<VoE::Engine> engine = VoE::Engine::instance();
    return engine ? engine->defaultRecordDevice() : -1;
}

void VoIPService::setVoiceEngineActivated(bool activated) { VoE::Engine::setActivated(activated); }

bool VoIPService::isVoiceEngineActivated() const { return VoE::Engine::isActivated(); }

void VoIPService::pollReady() {
    // Bounded: a handler that keeps re-posting itself must not hold stop forever.
    for (int i = 0; i < 10000; ++i) {
        try {
            if (ioService().poll_one() == 0) return;
        } catch (const std::exception& e) {
            LOGF(Log::FLT, "Error in VOIP IOService: %s", e.what());
        }
    }
}

void VoIPService::safeRunOne() {
    if (!hasIOService()) return;
    try {
        ioService().run_one();
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "Error in VOIP IOService: %s", e.what());
    }
}

}  // namespace vz
