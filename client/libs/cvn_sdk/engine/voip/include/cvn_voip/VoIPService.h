#pragma once

#include "cvn_common/Utils/Version.h"
#include "cvn_voe/VoETypes.h"
#include "cvn_voip/ResourcesManager.h"

#include <boost/asio/ts/netfwd.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace vz {

// The process-wide root of the VoIP engine: its settings, its resources and the io context all VoIP work runs on.
// Used from the one thread that runs that io context; nothing is locked.
class VoIPService {
public:
    // Created on first use; never null.
    static VoIPService* instance();
    static void cleanup();
    static bool isRunning();
    static Utils::Version version();

    VoIPService(const VoIPService&) = delete;
    VoIPService& operator=(const VoIPService&) = delete;
    virtual ~VoIPService();

    // The io context given to start; raises VoIPException while there is none.
    boost::asio::io_context& ioService() const;
    bool hasIOService() const { return m_io != nullptr; }
    // Runs one handler, waiting for one; a standard exception out of it is logged at FLT and swallowed.
    void safeRunOne();
    // Until start exists: the io context the service hands out. The caller keeps it alive.
    void setIOServiceForTesting(boost::asio::io_context* io) { m_io = io; }

    ResourcesManager& resourcesManager() { return m_resources; }

    const std::string& getAppName() const { return m_appName; }
    void setAppName(const std::string& name) { m_appName = name; }
    const std::string& getAppVersion() const { return m_appVersion; }
    void setAppVersion(const std::string& version) { m_appVersion = version; }
    const std::string& getOSName() const { return m_osName; }
    void setOSName(const std::string& name) { m_osName = name; }
    // host:port, empty when none.
    const std::string& proxyAddress() const { return m_proxyAddress; }
    void setProxyAddress(const std::string& address) { m_proxyAddress = address; }
    bool proxyUsageEnabled() const { return m_proxyUsage; }
    void enableProxyUsage(bool enable) { m_proxyUsage = enable; }
    bool directTCPEnabled() const { return m_directTCP; }
    // A copy of the voice engine's codec list; empty while there is no voice engine.
    std::vector<VoE::Codec> codecs() const;
    int32_t audioPrefferedCodec() const { return m_preferredAudioCodec; }
    void setAudioPreferredCodec(int32_t codec) { m_preferredAudioCodec = codec; }
    void blockVideoCaptureDevices(const std::vector<std::string>& names) { m_blockedVideoCaptureDevices = names; }
    const std::vector<std::string>& blockedVideoCaptureDevices() const { return m_blockedVideoCaptureDevices; }

private:
    VoIPService();

    std::string m_appName;
    std::string m_appVersion;
    std::string m_osName;
    // Not owned; the caller of start keeps it alive.
    boost::asio::io_context* m_io = nullptr;
    std::string m_proxyAddress;
    bool m_proxyUsage = true;
    bool m_directTCP = true;
    ResourcesManager m_resources;
    std::vector<std::string> m_blockedVideoCaptureDevices;
    int32_t m_preferredAudioCodec = 1;
    bool m_running = false;
};

}  // namespace vz
