#pragma once

#include "cvn_voip/NetworkInspector.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <string>

namespace rz {

class INetworkInspectorNotificationsDelegate;
class NetworkInspectorClient;

// The inspector's agent for one client: hands every result unchanged to the client's delegate of the moment. It
// holds its client weakly, so a client dropped without cleanUp is still freed; results for a client that has gone,
// or that has no delegate, are dropped.
class NetworkInspectorController : public vz::NetworkInspector::Agent {
public:
    explicit NetworkInspectorController(boost::weak_ptr<NetworkInspectorClient> client);
    ~NetworkInspectorController() override;

    void onTcpConnectionTestCompleted(const std::string& url, bool success) override;
    void onBandwidthTestCompleted(const std::string& url, bool completed, BandwidthProperty property, bool success,
                                  unsigned value) override;
    void onVoIPServicesTestCompleted(const std::string& url, bool completed, ServiceType service, bool success,
                                     const std::string& details, bool mediaViaGateway) override;

private:
    INetworkInspectorNotificationsDelegate* delegate() const;

    boost::weak_ptr<NetworkInspectorClient> client;
};

// The application's connection tests: a bandwidth test and a VoIP services test, both run by the media engine's
// inspector as test calls through the gateway at a URL, their results reaching the delegate. Used on the VoIP
// service's io thread only; it must be owned by a boost::shared_ptr before a test starts.
class NetworkInspectorClient : public boost::enable_shared_from_this<NetworkInspectorClient> {
public:
    NetworkInspectorClient();
    // Ends its running tests first: they report nothing more.
    virtual ~NetworkInspectorClient();
    NetworkInspectorClient(const NetworkInspectorClient&) = delete;
    NetworkInspectorClient& operator=(const NetworkInspectorClient&) = delete;

    // Not owned; it must outlive the tests or be replaced (or cleared by cleanUp) before it goes.
    void setNetworkInspectorNotificationsDelegate(INetworkInspectorNotificationsDelegate* delegate);
    INetworkInspectorNotificationsDelegate* getNetworkInspectorNotificationsDelegate() const;

    // properties: 1 round trip, 2 download, 4 upload; 0 measures all. The inspector's refusals (no VoIP service
    // running) reach the caller as its exception; boost::bad_weak_ptr when no shared pointer owns the client, and an
    // Exception after cleanUp.
    void testBandwidth(const std::string& url, int properties);
    void testVoIPServices(const std::string& url);

    // Ends the running tests without a further word, then forgets the controller and the delegate. The client
    // runs no test afterwards.
    void cleanUp();

private:
    NetworkInspectorController* ensureController();

    boost::shared_ptr<NetworkInspectorController> controller;
    boost::shared_ptr<vz::NetworkInspector> inspector;
    INetworkInspectorNotificationsDelegate* delegate = nullptr;  // Not owned.
};

}  // namespace rz
