#pragma once

#include "cvn_common/ASIO/Connection.h"
#include "cvn_common/Utils/Version.h"
#include "cvn_voe/VoETypes.h"
#include "cvn_voip_core/ResourcesManager.h"
#include "cvn_voip_core/VoIPEnvironment.h"

#include <boost/asio/ts/netfwd.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ASIO {
class TCPAcceptor;
}

namespace vz {

// The process-wide root of the VoIP engine: its settings, its resources and the io context all VoIP work runs on
// (the io context, the network settings and the resources are kept in VoIPEnvironment, which the media layer reads).
// Used from the one thread that runs that io context (start and stop run further handlers of it while they wait);
// nothing is locked.
class VoIPService : public ASIO::IConnectionFactory {
public:
    // How the service sees the signalling engine's thread.
    enum SipState : int32_t { SipStopped = 0, SipStarted = 1, SipIdle = 2 };

    static constexpr unsigned kDebugFirstPort = 3912;
    static constexpr unsigned kDebugPortCount = 10;

    // Created on first use; never null.
    static VoIPService* instance();
    // Drops the client registry, then the service and its environment; the next instance() is a fresh one in SipIdle.
    static void cleanup();
    static bool isRunning();
    static Utils::Version version();

    VoIPService(const VoIPService&) = delete;
    VoIPService& operator=(const VoIPService&) = delete;
    ~VoIPService() override;

    // Starts resources, static objects, libsrtp (once per process), the developers' console when QX_IS_DEVELOP is
    // "YES", the signalling thread and the voice and video engines, serving io's handlers until the signalling
    // thread reported. Does nothing unless SipIdle. Raises VoIPException without an io context or when the
    // signalling thread ends before it started; io must outlive the service.
    void start(boost::asio::io_context* io, const std::optional<std::string>& resourcesPath = std::nullopt);
    // Stops what start started, in reverse; does nothing unless SipStarted. The console stays open.
    void stop();

    // The io context given to start; raises VoIPException while there is none.
    boost::asio::io_context& ioService() const;
    bool hasIOService() const { return VoIPEnvironment::instance().hasIOService(); }
    // Runs one handler, waiting for one; an error out of it is logged at FLT and swallowed.
    void safeRunOne();
    // Tests that run no start: the io context the service hands out. The caller keeps it alive.
    void setIOServiceForTesting(boost::asio::io_context* io) { VoIPEnvironment::instance().setIOService(io); }

    // Any thread: the signalling thread reports; each posts its handler to the io context, when there is one.
    void onSIPEngineStarted();
    void onSIPEngineStopped();
    SipState sipState() const { return m_sipState; }

    // The console listener's factory: a "Connection" carrying a new console session.
    ASIO::Connection* newConnection(unsigned tag) override;
    // The console's port; 0 while none is open.
    unsigned debugPort() const;
    // Tests: the console's port range, so that parallel runs do not fight over the fixed one.
    void setDebugPortsForTesting(unsigned first, unsigned count) {
        m_debugFirstPort = first;
        m_debugPortCount = count;
    }

    ResourcesManager& resourcesManager() { return VoIPEnvironment::instance().resourcesManager(); }

    const std::string& getAppName() const { return m_appName; }
    void setAppName(const std::string& name) { m_appName = name; }
    const std::string& getAppVersion() const { return m_appVersion; }
    void setAppVersion(const std::string& version) { m_appVersion = version; }
    const std::string& getOSName() const { return m_osName; }
    void setOSName(const std::string& name) { m_osName = name; }
    // host:port, empty when none.
    const std::string& proxyAddress() const { return VoIPEnvironment::instance().proxyAddress(); }
    void setProxyAddress(const std::string& address) { VoIPEnvironment::instance().setProxyAddress(address); }
    bool proxyUsageEnabled() const { return VoIPEnvironment::instance().proxyUsageEnabled(); }
    void enableProxyUsage(bool enable) { VoIPEnvironment::instance().enableProxyUsage(enable); }
    bool directTCPEnabled() const { return VoIPEnvironment::instance().directTCPEnabled(); }
    // The voice engine's; an empty list and -1 while there is no voice engine.
    std::vector<VoE::Codec> codecs() const;
    int defaultPlayoutDevice() const;
    int defaultRecordDevice() const;
    void setVoiceEngineActivated(bool activated);
    bool isVoiceEngineActivated() const;
    int32_t audioPrefferedCodec() const { return m_preferredAudioCodec; }
    void setAudioPreferredCodec(int32_t codec) { m_preferredAudioCodec = codec; }
    void blockVideoCaptureDevices(const std::vector<std::string>& names) { m_blockedVideoCaptureDevices = names; }
    const std::vector<std::string>& blockedVideoCaptureDevices() const { return m_blockedVideoCaptureDevices; }

private:
    VoIPService();

    void openDebugConsole();
    void dropDebugToken();
    void pollReady();
    void handleSIPEngineStarted();
    void handleSIPEngineStopped();

    std::string m_appName;
    std::string m_appVersion;
    std::string m_osName;
    boost::shared_ptr<ASIO::TCPAcceptor> m_debugAcceptor;
    unsigned m_debugPort = 0;
    std::string m_debugToken;      // Every console session's first line.
    std::string m_debugTokenPath;  // Where this user finds it; removed with the console.
    unsigned m_debugFirstPort = kDebugFirstPort;
    unsigned m_debugPortCount = kDebugPortCount;
    std::vector<std::string> m_blockedVideoCaptureDevices;
    int32_t m_preferredAudioCodec = 1;
    SipState m_sipState = SipIdle;
    bool m_running = false;
};

}  // namespace vz
