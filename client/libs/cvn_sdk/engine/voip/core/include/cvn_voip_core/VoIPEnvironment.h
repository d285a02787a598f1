#pragma once

#include "cvn_voip_core/ResourcesManager.h"

#include <boost/asio/ts/netfwd.hpp>

#include <string>

namespace vz {

// What the VoIP service shares with the media layer beneath it: the io context all VoIP work runs on, the network
// settings and the resources. VoIPService reads and sets them through its own methods, and its cleanup drops
// them. Created on first use; used from the thread that runs the io context; nothing is locked.
class VoIPEnvironment {
public:
    static VoIPEnvironment& instance();
    // The next instance() is a fresh one.
    static void cleanup();

    VoIPEnvironment(const VoIPEnvironment&) = delete;
    VoIPEnvironment& operator=(const VoIPEnvironment&) = delete;

    // Raises VoIPException while there is none.
    boost::asio::io_context& ioService() const;
    bool hasIOService() const { return m_io != nullptr; }
    // Not owned; null drops it.
    void setIOService(boost::asio::io_context* io) { m_io = io; }

    // host:port, empty when none.
    const std::string& proxyAddress() const { return m_proxyAddress; }
    void setProxyAddress(const std::string& address) { m_proxyAddress = address; }
    bool proxyUsageEnabled() const { return m_proxyUsage; }
    void enableProxyUsage(bool enable) { m_proxyUsage = enable; }
    bool directTCPEnabled() const { return m_directTCP; }

    ResourcesManager& resourcesManager() { return m_resources; }

private:
    VoIPEnvironment() = default;

    boost::asio::io_context* m_io = nullptr;
    std::string m_proxyAddress;
    bool m_proxyUsage = true;
    bool m_directTCP = true;
    ResourcesManager m_resources;
};

}  // namespace vz
