/*
 * Races several routes to one server, direct or through a gateway, each with or without an HTTP
 * proxy, and hands the first one ready to the owner's protocol. connect() queues Channel objects,
 * and startNextChannel() dials them one by one, spaced by a timer or sooner after a failure. A
 * ReplaceProtocol sits on top of each channel until its stream is ready; onConnectionReady() then
 * swaps in the owner's protocol and closes the other channels. checkAllFailed() reports an error
 * once no channel is left that could succeed. Callbacks that arrive after closing are stopped by
 * isClosed().
 */
#include "cvn_mte/DPConnector.h"

#include "cvn_common/ASIO/HTTPProxyTransport.h"
#include "cvn_common/ASIO/Timer.h"
#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Protocols/HTTP/URL.h"
#include "cvn_common/SSLEngine.h"
#include "cvn_common/SSLTransport.h"
#include "cvn_common/Utils/StrUtils.h"
#include "cvn_libdp/DP/Packets.h"
#include "cvn_libdp/DP/Session.h"
#include "cvn_mte/DPTransportStat.h"
#include "cvn_mte/GWTransport.h"
#include "cvn_mte/RTPStats.h"
#include "cvn_voip_core/VoIPEnvironment.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/pointer_cast.hpp>
#include <boost/weak_ptr.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vz {
namespace {

// Only the exact upper-case text YES counts; an unset variable or "yes" gives false.
bool envIsYes(const char* name) {
    const char* value = std::getenv(name);
    return value && std::strcmp(value, "YES") == 0;
}

bool isSecureScheme(const Utils::EString& scheme) {
    std::string lower = scheme.toString();
    // The cast matters: tolower() is undefined for a negative char.
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    return lower == "https" || lower == "wss";
}

void sendPacket(ASIO::IOStream* stream, const std::string& bytes) {
    stream->sendRaw(bytes.data(), unsigned(bytes.size()), 0);
}

}  // namespace

void callDestroyProtocol(Protocols::IProtocol* protocol) {
    if (protocol) protocol->destroyProtocol(nullptr);
}

// ---- Channel

class DPConnector::Channel {
public:
    Channel(DPConnector* connector, bool viaProxy, std::string gwURL, std::string proxyHost, uint32_t proxyPort)
        : connector(connector),
          viaProxy(viaProxy),
          gwURL(std::move(gwURL)),
          proxyHost(std::move(proxyHost)),
          proxyPort(proxyPort) {}
    virtual ~Channel() = default;

    void connect(DPTransportStat* stat);
    // An empty gwURL is what marks a direct channel.
    bool isGateway() const { return !gwURL.empty(); }

    // Plain back pointer: the connector owns its channels and deletes them, so it outlives them.
    DPConnector* connector;
    bool viaProxy;
    std::string gwURL;
    std::string proxyHost;
    uint32_t proxyPort;
    // Set when the channel is dialled and not cleared again, so each channel gets one attempt.
    // failed is what checkAllFailed() reads to see whether a route is still open.
    bool started = false;
    bool failed = false;
    boost::shared_ptr<DPConnection> connection;
};

// ---- ReplaceProtocol

class DPConnector::ReplaceProtocol : public Protocols::IProtocol {
public:
    // The strong reference keeps the connector alive for as long as a handover protocol is waiting
    // on a stream.
    ReplaceProtocol(boost::shared_ptr<DPConnector> connector, bool direct)
        : m_connector(std::move(connector)), m_direct(direct) {}
    ~ReplaceProtocol() override = default;

    void onConnected(ASIO::IOStream* stream) override;
    bool onDataReceived(ASIO::IOStream*, void*&, size_t&) override {
        Exception::raise("DPConnector::ReplaceProtocol::onDataReceived() ....");
    }
    void onClose(ASIO::IOStream*) override { m_connector->onConnectionFailed(m_connection); }

    // The channel's TCP connection: how the connector tells its channels apart.
    ASIO::IOStream* m_connection = nullptr;

private:
    boost::shared_ptr<DPConnector> m_connector;
    const bool m_direct;
    // On a direct channel with TLS, onConnected() runs twice, first for the TCP stream and then
    // for the TLS one. This flag tells the two calls apart.
    bool m_tlsStarted = false;
};

void DPConnector::ReplaceProtocol::onConnected(ASIO::IOStream* stream) {
    Protocols::IProtocol::onConnected(stream);
    DPConnector& connector = *m_connector;
    // Either a fingerprint or a server name turns TLS on for a direct channel. Gateway channels
    // skip both steps below, as their TLS depends on the URL scheme in Channel::connect().
    const bool wantsTls = !connector.m_expectedFingerprint.empty() || !connector.m_tlsServerName.empty();
    if (m_direct && wantsTls && !m_tlsStarted && !connector.isClosed()) {
        LOGF(Log::DBG, "Trun ON TLS for DP connection %p", static_cast<void*>(stream));
        // Sent on the plain stream ahead of the handshake, so that the peer learns of the switch
        // before TLS bytes arrive.
        sendPacket(stream, DP::Packets::StartTLS().bytes());
        m_tlsStarted = true;
        SSLTransport* tls =
            SSLEngine::instance()->createClientTransport(connector.m_io, this, connector.m_tlsServerName.c_str());
        tls->startSSLOn(stream);
        return;
    }
    if (m_direct && !connector.m_expectedFingerprint.empty() && m_tlsStarted) {
        auto* tls = dynamic_cast<SSLTransport*>(stream);
        // A stream that is not an SSLTransport yields an empty fingerprint, which
        // sameFingerprint() refuses, so the handover ends in the exception.
        const std::string received = tls ? tls->peerCerificateFingerprint() : std::string();
        if (!sameFingerprint(connector.m_expectedFingerprint, received))
            Exception::raisef("Bad SSL certificate fingerprint [%s] != [%s]", connector.m_expectedFingerprint.c_str(),
                              received.c_str());
        LOGF(Log::DBG, "SSL certificate fingerprint  [%s] accepted", received.c_str());
    }
    if (connector.onConnectionReady(stream, m_connection)) {
        // By now onConnectionReady() has replaced this object as the stream's protocol, so
        // protocol() returns the owner's, which hears of the connection here.
        if (Protocols::IProtocol* owner = stream->protocol()) owner->onConnected(stream);
    } else {
        // Another channel has won or the connector was closed, so this stream has no taker.
        stream->close();
    }
}

// ---- Channel::connect

void DPConnector::Channel::connect(DPTransportStat* stat) {
    DPConnector& c = *connector;
    LOGF(Log::DBG, "DPConnector::Channel::connect(%s:%u => %s:%u) [proxy: %s, gw: %s]", c.m_serverHost.c_str(),
         c.m_serverPort, c.m_targetHost.c_str(), c.m_targetPort, viaProxy ? "YES" : "NO", gwURL.c_str());
    // Set before anything can fail: a failure inside this call may enter startNextChannel() again,
    // which must not pick this channel twice.
    started = true;
    auto* handover = new ReplaceProtocol(boost::static_pointer_cast<DPConnector>(c.shared_from_this()), !isGateway());
    Protocols::IProtocol* top = handover;
    std::string dialHost;
    uint32_t dialPort = 0;
    if (isGateway()) {
        Protocols::HTTP::URL url(gwURL);
        dialHost = url.getHost().toString();
        dialPort = url.connectPort();
        top = c.createGatewayTransport(handover, url.getPath().toString(), dialHost, dialPort);
        if (isSecureScheme(url.getScheme()))
            top = SSLEngine::instance()->createClientTransport(c.m_io, top, dialHost.c_str());
    } else {
        dialHost = c.m_serverHost;
        dialPort = c.m_serverPort;
        if (!c.m_ipv6Prefix.empty()) {
            dialHost = mapIPv4ToIPv6(c.m_ipv6Prefix, c.m_serverHost);
            LOGF(Log::INF, "Map IPv4 address [%s] to IPv6 address [%s] for TCP(DP) endpoint", c.m_serverHost.c_str(),
                 dialHost.c_str());
        }
    }
    if (viaProxy) {
        auto* proxy = new ASIO::HTTPProxyTransport(c.m_io, top);
        proxy->targetHost = dialHost;
        proxy->targetPort = dialPort;
        top = proxy;
        dialHost = proxyHost;
        dialPort = proxyPort;
    }
    boost::shared_ptr<DPConnection> made(new DPConnection(stat ? stat->tcpStats() : nullptr, isGateway(), c.m_io, top));
    // Both pointers must be in place before connect(), since the ready and failure paths find the
    // channel by comparing them.
    handover->m_connection = made.get();
    connection = made;
    made->setIOTimeOut(c.m_timeoutSec, 4);
    // An exception while dialling becomes an ordinary connect error, so callers need no second
    // failure path.
    try {
        made->connect(dialHost, int(dialPort), 0);
    } catch (const std::exception& e) {
        // The channel may be gone once the failure is reported: only the local reference is used from here.
        made->onIOError(OpConnect, ASIO::Error(e.what(), -1));
    }
}

// ---- DPConnector

DPConnector::DPConnector(boost::asio::io_context& io, Protocols::IProtocol* owner, DPTransportStat* stat,
                         DP::Session* session, uint32_t type)
    : ASIO::IOStream("DPConnector", owner),
      m_io(io),
      m_stat(stat, true),
      m_session(session),
      m_type(type),
      m_startTimer(new ASIO::Timer(io)) {
    LOGF(Log::MA2, "DPConnector::DPConnector(%p)", static_cast<void*>(this));
}

DPConnector::~DPConnector() {
    LOGF(Log::MA2, "DPConnector::~DPConnector(%p)", static_cast<void*>(this));
    closeAllChannels();
}

void DPConnector::connect(const std::string& serverHost, uint32_t serverPort, uint32_t timeoutSec,
                          const std::string& targetHost, uint32_t targetPort, const std::string& expectedFingerprint,
                          const std::string& tlsServerName, const std::string& gwURL, const std::string& ipv6Prefix) {
    m_serverHost = serverHost;
    m_serverPort = serverPort;
    m_timeoutSec = timeoutSec;
    m_targetHost = targetHost;
    m_targetPort = targetPort;
    m_expectedFingerprint = expectedFingerprint;
    m_tlsServerName = tlsServerName;
    m_ipv6Prefix = ipv6Prefix;
    LOGF(Log::INF, "Starting DP Connector[%p] to [%s:%u => %s:%u]", static_cast<void*>(this), serverHost.c_str(),
         serverPort, targetHost.c_str(), targetPort);
    auto keep = shared_from_this();  // The owner may drop us while it hears of a failure inside this call.
    // Queue order is dial order: direct, direct through the proxy, gateway, gateway through the
    // proxy. addChannel() drops the routes that can't be used, for example the proxy ones when no
    // proxy is configured.
    if (isDirectEnabled()) {
        addChannel(false, "");
        addChannel(true, "");
    }
    addChannel(false, gwURL);
    addChannel(true, gwURL);
    startNextChannel();
}

// Sets no server host or port, which is how createGatewayTransport() recognises a bandwidth meter.
// A true result means only that a channel was dialled, not that it connected.
bool DPConnector::connect2bwm(const std::string& gwURL, uint32_t timeoutSec) {
    m_timeoutSec = timeoutSec;
    auto keep = shared_from_this();
    addChannel(false, gwURL);
    addChannel(true, gwURL);
    return startNextChannel();
}

bool DPConnector::isDirectEnabled() {
    if (!VoIPEnvironment::instance().directTCPEnabled()) {
        LOGF(Log::INF, "DPConnector[%p] - ignore direct connections (disabled by config)", static_cast<void*>(this));
        return false;
    }
    if (envIsYes("QX_FORCE_USE_GW")) {
        LOGF(Log::WRN, "DPConnector[%p] - ignore direct connections (QX_FORCE_USE_GW set to YES)",
             static_cast<void*>(this));
        return false;
    }
    // Without a DPTransportStat there is no history to judge by, and direct routes stay allowed.
    if (m_stat && !m_stat->isDirectoAllowed(m_type)) {
        LOGF(Log::WRN, "DPConnector[%p] - ignore direct connections (by DP transport statistic)",
             static_cast<void*>(this));
        return false;
    }
    return true;
}

// Leading colons are skipped and the port follows the next colon, so "::proxy:8080" gives "proxy"
// and 8080. A further colon lands in the port part and fails the digit check. host and port are
// written only on success.
bool DPConnector::splitProxyAddress(const std::string& address, std::string& host, uint32_t& port) {
    size_t start = address.find_first_not_of(':');
    if (start == std::string::npos) return false;
    size_t colon = address.find(':', start + 1);
    if (colon == std::string::npos) return false;
    std::string hostPart = address.substr(start, colon - start);
    std::string portPart = address.substr(colon + 1);
    // A port is decimal digits within the TCP range; anything else would dial a made-up port.
    if (hostPart.empty() || portPart.empty() || portPart.size() > 5 ||
        portPart.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // At most five digits get here, so strtoul() can't overflow; the range check still has to turn
    // away 0 and 65536 to 99999.
    unsigned long value = std::strtoul(portPart.c_str(), nullptr, 10);
    if (value == 0 || value > 65535) return false;
    host = hostPart;
    port = uint32_t(value);
    return true;
}

// Writes the four bytes as two hex groups after the prefix, which must bring its own trailing
// colons. An ip of 0xC0000221 gives "c000:221". Without %02x the low byte of the first group would
// lose a digit and give "c00".
std::string DPConnector::mapIPv4ToIPv6(const std::string& prefix, const std::string& ipv4) {
    const uint32_t ip = Utils::str2ip(ipv4.c_str());
    char groups[32];
    std::snprintf(groups, sizeof(groups), "%x%02x:%x%02x", (ip >> 24) & 0xff, (ip >> 16) & 0xff, (ip >> 8) & 0xff,
                  ip & 0xff);
    return prefix + groups;
}

// Compares without regard to case, so "AB:0f" matches "ab:0F", but separators must agree. Two
// empty strings do not match, so a missing fingerprint can't pass as an equal one.
bool DPConnector::sameFingerprint(const std::string& expected, const std::string& received) {
    if (expected.size() != received.size() || expected.empty()) return false;
    for (size_t i = 0; i < expected.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(expected[i])) !=
            std::tolower(static_cast<unsigned char>(received[i])))
            return false;
    return true;
}

// Adds one route to the list, or leaves the list as it was if the route is ruled out. No proxy
// address is a normal case and passes without a log line; a malformed one is logged.
void DPConnector::addChannel(bool viaProxy, const std::string& gwURL) {
    std::string proxyHost;
    uint32_t proxyPort = 0;
    if (viaProxy) {
        const std::string address = VoIPEnvironment::instance().proxyAddress();
        if (address.empty()) return;
        if (!splitProxyAddress(address, proxyHost, proxyPort)) {
            LOGF(Log::PNC, "Incorrect proxy address format '%s'. Ignore proxy channels", address.c_str());
            return;
        }
    } else if (envIsYes("QX_FORCE_USE_PROXY")) {
        LOGF(Log::WRN, "DPConnector[%p] - ignore connection without HTTP proxy (QX_FORCE_USE_PROXY set to YES)",
             static_cast<void*>(this));
        return;
    }
    if (!gwURL.empty()) {
        // Parsed here only to test it. Channel::connect() parses the URL again outside its try
        // block, where a bad one would throw out of the dialling code.
        try {
            Protocols::HTTP::URL url(gwURL);
        } catch (const std::exception& e) {
            LOGF(Log::PNC, "Failed to add DPConnector channel with incorrect GW URL '%s'. %s", gwURL.c_str(), e.what());
            return;
        }
    }
    m_channels.push_back(new Channel(this, viaProxy, gwURL, proxyHost, proxyPort));
}

// Dials the first channel not yet started and leaves the timer to dial the next after
// kStartSpacingMs, even if this one is still pending. So a slow route delays the others by one
// interval, not by its full timeout.
bool DPConnector::startNextChannel() {
    m_startTimer->stop();
    for (Channel* channel : m_channels) {
        if (channel->started) continue;
        // Armed first: a channel that fails at once starts the next one itself and re-arms.
        boost::weak_ptr<ASIO::IOStream> weak = shared_from_this();
        // The weak pointer lets the connector die while the timer is pending; the callback then
        // does nothing.
        m_startTimer->oneShot(kStartSpacingMs, [weak] {
            auto self = weak.lock();
            if (!self) return;
            auto* connector = static_cast<DPConnector*>(self.get());
            if (!connector->isClosed()) connector->startNextChannel();
        });
        channel->connect(m_stat.get());
        // The loop must end here: connect() can fail at once and come back into this object, which
        // may have emptied m_channels by now.
        return true;
    }
    // All channels have been dialled, or there were none. This raises the error only if none of
    // them is still pending.
    checkAllFailed();
    return false;
}

void DPConnector::checkAllFailed() {
    if (isClosed()) return;
    // An empty list passes this loop, so having no usable route is reported like a failure of
    // every route.
    for (const Channel* channel : m_channels)
        if (!channel->failed) return;
    LOGF(Log::FLT, "DP Connector[%p] failed to connect", static_cast<void*>(this));
    onIOError(OpConnect, ASIO::Error(kAllFailedText, -1));
}

// A null connection must not match, because a channel that was not dialled yet holds a null
// pointer too.
std::list<DPConnector::Channel*>::iterator DPConnector::findChannel(ASIO::IOStream* connection) {
    for (auto it = m_channels.begin(); it != m_channels.end(); ++it)
        if (connection && (*it)->connection.get() == connection) return it;
    return m_channels.end();
}

// Hands the winning stream to the owner's protocol and retires the connector. On false nothing has
// been changed, and the caller closes the stream.
bool DPConnector::onConnectionReady(ASIO::IOStream* stream, ASIO::IOStream* connection) {
    LOGF(Log::DBG, "DPConnector[%p]::onConnectionReady(%p)", static_cast<void*>(this), static_cast<void*>(stream));
    if (isClosed()) return false;
    auto it = findChannel(connection ? connection : stream->llIOStream());
    if (it == m_channels.end()) return false;
    Channel* channel = *it;
    LOGF(Log::INF, "DP Connector[%p] established via [%s] (HTTP proxy: %s)", static_cast<void*>(this),
         channel->isGateway() ? channel->gwURL.c_str() : "DIRECT", channel->viaProxy ? "YES" : "NO");
    // A direct peer learns the target from this packet, so it goes out before the owner's protocol
    // can write. On a gateway route the target was already given to GWTransport.
    if (!channel->isGateway() && !m_targetHost.empty() && m_targetPort != 0) {
        LOGF(Log::DBG, "Send CONNECT [%s:%u] command to DP direct connection", m_targetHost.c_str(), m_targetPort);
        const DP::Packets::Connect packet(Utils::str2ip(m_targetHost.c_str()), uint16_t(m_targetPort & 0xffff));
        sendPacket(stream, packet.bytes());
    }
    // Fetched before setProtocol() replaces it, as it still has to be destroyed.
    Protocols::IProtocol* handover = stream->protocol();
    stream->setProtocol(m_protocol);
    if (m_type == ServerConnection && m_session) {
        boost::shared_ptr<ASIO::IOStream> self = shared_from_this();
        // The empty handler holds a reference until the io context runs it, so the connector
        // survives this method even if the session lets go of it in the next call.
        boost::asio::post(m_io, [self] {});
        m_session->replaceServerConnection(this, stream->llIOStream());
    }
    // Destruction is posted because the handover protocol's own onConnected() is still on the call
    // stack.
    boost::asio::post(m_io, [handover] { callDestroyProtocol(handover); });
    // The owner's protocol now belongs to the stream, so later events on this connector must not
    // reach it.
    m_protocol = nullptr;
    if (m_stat) channel->connection->startMonitoring(m_stat.get(), m_type);
    // Taken off the list first, otherwise closeAllChannels() would close the connection that has
    // just won.
    m_channels.erase(it);
    delete channel;
    closeAllChannels();
    return true;
}

void DPConnector::onConnectionFailed(ASIO::IOStream* connection) {
    LOGF(Log::DBG, "DPConnector[%p]::onConnectionFailed(%p)", static_cast<void*>(this), static_cast<void*>(connection));
    if (isClosed()) return;
    auto it = findChannel(connection);
    if (it != m_channels.end()) {
        (*it)->failed = true;
        // A failure brings the next channel forward without waiting for the timer. With A, B and C
        // queued, A failing before B has started dials B at once; if B is already running, C keeps
        // waiting for the timer.
        auto next = std::next(it);
        if (next != m_channels.end() && !(*next)->started) {
            startNextChannel();
            return;
        }
    }
    checkAllFailed();
}

Protocols::IProtocol* DPConnector::createGatewayTransport(Protocols::IProtocol* handover, const std::string& pathPrefix,
                                                          const std::string& gwHost, uint32_t gwPort) {
    const bool hasTarget = !m_targetHost.empty() && m_targetPort != 0;
    const std::string target = hasTarget ? m_targetHost + ":" + std::to_string(m_targetPort)
                                         : m_serverHost + ":" + std::to_string(m_serverPort);
    // The connection type is tested first, so a ServerConnection gets ModeServer even without a
    // server host. For other types a missing host or port selects the bandwidth meter.
    uint32_t mode = GWTransport::ModeTarget;
    if (m_type == ServerConnection)
        mode = GWTransport::ModeServer;
    else if (m_serverHost.empty() || m_serverPort == 0)
        mode = GWTransport::ModeBandwidthMeter;
    return static_cast<ASIO::IOTransport*>(
        new GWTransport(m_io, handover, target, pathPrefix, gwHost + ":" + std::to_string(gwPort), mode));
}

// The state changes and the list is swapped out before any close(), since a closing connection can
// call onConnectionFailed(). That call then returns at isClosed() and can't alter the list being
// walked. A second call finds an empty list and does no harm.
void DPConnector::closeAllChannels() {
    m_state = Closed;
    std::list<Channel*> channels;
    channels.swap(m_channels);
    for (Channel* channel : channels) {
        if (channel->connection) channel->connection->close();
        delete channel;
    }
    m_startTimer->stop();
}

void DPConnector::iosOnClose() {
    ASIO::IOStream::iosOnClose();
    closeAllChannels();
}

const char* DPConnector::op2name(unsigned op) {
    if (op == OpConnect) return "CONNECT";
    return ASIO::IOStream::op2name(op);
}

std::string DPConnector::localName() { return "DPConnector"; }

std::string DPConnector::remoteName() { return "DPConnector"; }

// The connector has no socket of its own, only its channels do, so socket options and data calls
// raise instead of being ignored.
void DPConnector::setIOTimeOut(unsigned, unsigned) { Exception::raise("DPConnector::setIOTimeOut() - not supported"); }

void DPConnector::setNoDelay(bool) { Exception::raise("DPConnector::setNoDelay() - not supported"); }

void DPConnector::setSysSNDBuf(int) { Exception::raise("DPConnector::setSysSNDBuf() - not supported"); }

int DPConnector::getSysSNDBuf() { Exception::raise("DPConnector::getSysSNDBuf() - not supported"); }

void DPConnector::setSysRCVBuf(int) { Exception::raise("DPConnector::setSysRCVBuf() - not supported"); }

int DPConnector::getSysRCVBuf() { Exception::raise("DPConnector::getSysRCVBuf() - not supported"); }

void DPConnector::requestData(void*, unsigned) { Exception::raise("DPConnector::requestData() - not supported"); }

void DPConnector::sendBuffer(Utils::IBuffer* buffer) {
    if (buffer) buffer->destroyBuffer();  // Taken over like every sent buffer, even when refused.
    Exception::raise("DPConnector::sendBuffer() - not supported");
}

}  // namespace vz
