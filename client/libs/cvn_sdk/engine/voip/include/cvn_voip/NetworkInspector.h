#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vz {

class NetworkInspectorImpl;

// The application's connection tests: short test calls to the service through private VoIP clients, reporting
// round trip and bandwidth through the session's gateway, or whether the call, its media and the screen-sharing
// server work. Used on the VoIP service's io thread only.
class NetworkInspector {
public:
    // Receives one test's results on the VoIP service's io thread; "completed" is true on the last of them.
    class Agent {
    public:
        enum BandwidthProperty : int32_t {
            BP_None = 0,       // the test could not start
            BP_RoundTrip = 1,  // ms, the average of the last five pings
            BP_Download = 2,   // kbit/s
            BP_Upload = 4,     // kbit/s
        };
        enum ServiceType : int32_t {
            ST_None = 0,           // the test could not start
            ST_Call = 1,           // the call connected
            ST_Media = 2,          // its media came back
            ST_ScreenSharing = 3,  // the screen-sharing server could be reached
        };

        Agent();
        Agent(const Agent&) = delete;
        Agent& operator=(const Agent&) = delete;
        // Stops this agent's running tests; they report nothing more.
        virtual ~Agent();

        virtual void onTcpConnectionTestCompleted(const std::string& url, bool success);
        virtual void onBandwidthTestCompleted(const std::string& url, bool completed, BandwidthProperty property,
                                              bool success, unsigned value);
        virtual void onVoIPServicesTestCompleted(const std::string& url, bool completed, ServiceType service,
                                                 bool success, const std::string& details, bool mediaViaGateway);

    private:
        friend class NetworkInspectorImpl;
        friend class NetworkInspector;
        NetworkInspectorImpl* m_inspector = nullptr;
    };

    // The test number every test call dials.
    static constexpr const char* kTestNumber = "899";
    static constexpr uint32_t kMeterTimeoutSec = 10;
    static constexpr uint32_t kSessionTimeMs = 15000;
    // The services test's data-protocol probe: its connector's inactivity time-out.
    static constexpr uint32_t kProbeTimeoutSec = 10000;

    NetworkInspector();
    NetworkInspector(const NetworkInspector&) = delete;
    NetworkInspector& operator=(const NetworkInspector&) = delete;
    // Running tests stop without a word to their agents.
    virtual ~NetworkInspector();

    // tests: 1 round trip, 2 download, 4 upload; 0 means all three. Raises VoIPException when agent is null or the
    // VoIP service is not running; every later failure goes to the agent.
    void testBandwidth(Agent* agent, const std::string& url, int tests);
    void testVoIPServices(Agent* agent, const std::string& url);

    // The probe's time-out for tests that run it to its end; 0 restores kProbeTimeoutSec.
    static void setProbeTimeoutForTesting(uint32_t seconds);

private:
    std::unique_ptr<NetworkInspectorImpl> m_impl;
};

}  // namespace vz
