#pragma once

#include "cvn_voip/NetworkInspector.h"

#include <string>

namespace rz {

// Receives the connection tests' results exactly as the media engine's inspector reports them, on the VoIP
// service's io thread; an implementation that lives elsewhere posts them on.
class INetworkInspectorNotificationsDelegate {
public:
    virtual ~INetworkInspectorNotificationsDelegate() = default;
    virtual void tcpConnectionTestCompleted(const std::string& url, bool success) = 0;
    // completed: no further result of this test follows. value: ms for the round trip, kbit/s for the speeds.
    virtual void bandwidthTestCompleted(const std::string& url, bool completed,
                                        vz::NetworkInspector::Agent::BandwidthProperty property, bool success,
                                        unsigned value) = 0;
    virtual void voIPServicesTestCompleted(const std::string& url, bool completed,
                                           vz::NetworkInspector::Agent::ServiceType service, bool success,
                                           const std::string& details, bool mediaViaGateway) = 0;
};

}  // namespace rz
