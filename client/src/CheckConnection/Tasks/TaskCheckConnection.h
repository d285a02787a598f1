#pragma once

#include "CheckConnection/CheckConnectionController.h"
#include "CheckConnection/ICheckConnection.h"
#include "WebAPI/Tasks/WebAPIAsync.h"
#include "async/Task.h"

#include "cvn_meetingclient/rz/NetworkInspectorNotificationsDelegate.h"

#include <boost/shared_ptr.hpp>
#include <boost/signals2/connection.hpp>

#include <array>
#include <cstdint>
#include <future>
#include <memory>
#include <string>

namespace rz {
class NetworkInspectorClient;
}

namespace CheckConnection {

// One run of the connection check: the web configuration, the web services, the VoIP services and the available
// bandwidth, one after the other, each reported to the controller; the first failure ends it. The network tests
// run on the meeting SDK's io thread, whose results come back to the main thread.
class TaskCheckConnection final : public async::task<TaskCheckConnection>,
                                  public rz::INetworkInspectorNotificationsDelegate,
                                  public std::enable_shared_from_this<TaskCheckConnection> {
public:
    // Main thread only. The controller is held weakly: it holds the task until stopped, and the check ends with it.
    TaskCheckConnection(std::weak_ptr<ICheckConnection> controller, const Services& services);
    // Waits until the SDK's io thread has cleaned up the network tests; never call it there.
    ~TaskCheckConnection() override;
    TaskCheckConnection(const TaskCheckConnection&) = delete;
    TaskCheckConnection& operator=(const TaskCheckConnection&) = delete;

    int run();
    void setStop() { m_bStop = true; }

    // The SDK's io thread.
    void tcpConnectionTestCompleted(const std::string& url, bool success) override;
    void bandwidthTestCompleted(const std::string& url, bool completed,
                                vz::NetworkInspector::Agent::BandwidthProperty property, bool ok,
                                unsigned value) override;
    void voIPServicesTestCompleted(const std::string& url, bool completed,
                                   vz::NetworkInspector::Agent::ServiceType service, bool ok,
                                   const std::string& details, bool mediaViaGateway) override;

    // "45ms", "4.9Mb/s", "800Kb/s", "OK"; empty for a type that is not a measurement.
    static std::string getBandwidthFormat(int32_t value, ETestConnectionType type);

private:
    struct Record {
        bool done = false;
        bool ok = false;
    };
    enum Stage : int32_t { kLoadConfig = 0, kWaitConfig, kWaitAuthorization, kWaitVoIPServices, kWaitBandwidth };

    // Main thread.
    int32_t step();
    void onConfigLoaded(bool ok, const std::string& voipAddress);
    void onVoIPServicesResult(ETestConnectionType type, bool ok);
    void onBandwidthResult(ETestConnectionType type, const std::string& name, bool ok, unsigned value);
    void fail(State::TestName name, const std::string& message);
    void record(ETestConnectionType type, bool ok);
    void aggregate(ETestConnectionType all, ETestConnectionType first, ETestConnectionType last);
    bool waiting(ETestConnectionType all, ETestConnectionType first, ETestConnectionType last) const;
    bool postToSdk(void (TaskCheckConnection::*step)(const std::string&), const std::string& address);
    void clean();

    // The SDK's io thread.
    void onTestVoIPServices(const std::string& address);
    void onTestBandwidth(const std::string& address);

    // Main thread.
    const std::weak_ptr<ICheckConnection> m_controller;
    const Services m_services;
    WebAPI::TaskWSCall_authorize m_authorize;
    boost::signals2::scoped_connection m_configLoaded;
    std::string m_voipAddress;
    std::array<Record, 12> m_records{};
    bool m_bStop = false;
    uint32_t m_latency = 0;

    // The SDK's io thread; created by the first network test, cleaned up from the destructor.
    boost::shared_ptr<rz::NetworkInspectorClient> m_client;
};

}  // namespace CheckConnection
