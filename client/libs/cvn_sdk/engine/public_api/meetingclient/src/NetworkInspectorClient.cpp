/*
 * Runs bandwidth and VoIP service tests through a vz::NetworkInspector and reports the results to
 * a delegate set by the application. The client owns both the inspector and the controller that
 * the inspector gets as its agent, while the controller refers back to the client weakly. A result
 * goes from the inspector to the controller, then to the delegate the client holds at that moment,
 * and is dropped if the client or the delegate is gone.
 */
#include "cvn_meetingclient/rz/NetworkInspectorClient.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/NetworkInspectorNotificationsDelegate.h"

namespace rz {

NetworkInspectorController::NetworkInspectorController(boost::weak_ptr<NetworkInspectorClient> client)
    : client(std::move(client)) {}

NetworkInspectorController::~NetworkInspectorController() {
    LOGF(Log::EVT, "NetworkInspectorController::~NetworkInspectorController - %p", static_cast<void*>(this));
}

// The delegate is looked up afresh for each result, so one that is replaced or cleared during a
// test takes effect from the next result on.
INetworkInspectorNotificationsDelegate* NetworkInspectorController::delegate() const {
    const boost::shared_ptr<NetworkInspectorClient> owner = client.lock();
    return owner ? owner->getNetworkInspectorNotificationsDelegate() : nullptr;
}

void NetworkInspectorController::onTcpConnectionTestCompleted(const std::string& url, bool success) {
    if (auto* d = delegate()) d->tcpConnectionTestCompleted(url, success);
}

void NetworkInspectorController::onBandwidthTestCompleted(const std::string& url, bool completed,
                                                          BandwidthProperty property, bool success, unsigned value) {
    if (auto* d = delegate()) d->bandwidthTestCompleted(url, completed, property, success, value);
}

void NetworkInspectorController::onVoIPServicesTestCompleted(const std::string& url, bool completed,
                                                             ServiceType service, bool success,
                                                             const std::string& details, bool mediaViaGateway) {
    if (auto* d = delegate()) d->voIPServicesTestCompleted(url, completed, service, success, details, mediaViaGateway);
}

NetworkInspectorClient::NetworkInspectorClient() : inspector(new vz::NetworkInspector()) {}

NetworkInspectorClient::~NetworkInspectorClient() {
    LOGS(Log::INF, "NetworkInspectorClient::~NetworkInspectorClient");
    // The inspector first: its tests stop silently, before their agent goes.
    inspector.reset();
    controller.reset();
}

void NetworkInspectorClient::setNetworkInspectorNotificationsDelegate(
    INetworkInspectorNotificationsDelegate* newDelegate) {
    delegate = newDelegate;
}

INetworkInspectorNotificationsDelegate* NetworkInspectorClient::getNetworkInspectorNotificationsDelegate() const {
    return delegate;
}

NetworkInspectorController* NetworkInspectorClient::ensureController() {
    // Checked before the controller is built, so a cleaned-up client does not get a new agent. The
    // test methods rely on this call coming before they use the inspector.
    if (!inspector) Exception::raise("NetworkInspectorClient: cleaned up, no further test");
    if (!controller) {
        // Built on first use and not in the constructor, because shared_from_this needs a
        // shared_ptr that already owns the client. The weak pointer avoids a cycle, since the
        // client owns the controller.
        const boost::shared_ptr<NetworkInspectorClient> self = shared_from_this();
        controller.reset(new NetworkInspectorController(boost::weak_ptr<NetworkInspectorClient>(self)));
    }
    return controller.get();
}

void NetworkInspectorClient::testBandwidth(const std::string& url, int properties) {
    LOGF(Log::INF, "NetworkInspectorClient::testBandwidth %s %d", url.c_str(), properties);
    NetworkInspectorController* agent = ensureController();
    inspector->testBandwidth(agent, url, properties);
}

void NetworkInspectorClient::testVoIPServices(const std::string& url) {
    LOGF(Log::INF, "NetworkInspectorClient::testVoIPServices %s", url.c_str());
    NetworkInspectorController* agent = ensureController();
    inspector->testVoIPServices(agent, url);
}

void NetworkInspectorClient::cleanUp() {
    // Same order as in the destructor. Nothing creates the inspector again, so the client cannot
    // run tests after this.
    inspector.reset();
    controller.reset();
    delegate = nullptr;
}

}  // namespace rz
