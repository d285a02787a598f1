#pragma once

#include "cvn_common/ASIO/IOStream.h"
#include "cvn_common/RefObj.h"

#include <cstdint>
#include <list>
#include <string>

namespace DP {
class Session;
}
namespace ASIO {
class Timer;
}

namespace vz {

class DPTransportStat;

// Destroys a protocol that a stream no longer holds; posted so that it runs after the current handler.
void callDestroyProtocol(Protocols::IProtocol* protocol);

// Gives its owner protocol one working stream to a data-protocol server by racing channels: direct, direct
// through the HTTP proxy, through the service's gateway, and the gateway through the proxy. Until the hand-over
// it is the owner's stream itself. Always held by a boost::shared_ptr; io thread of its io context only.
class DPConnector : public ASIO::IOStream {
public:
    // The creator's kind of connection.
    enum Type : uint32_t { ServerConnection = 1, NodeConnection = 2, TestConnection = 4 };
    enum Op : unsigned { OpConnect = 4 };
    static constexpr uint32_t kStartSpacingMs = 1200;
    static constexpr const char* kAllFailedText = "All transports failed to connect";

    class Channel;
    class ReplaceProtocol;

    // The owner protocol belongs to the connector until the hand-over. stat and session may be null.
    DPConnector(boost::asio::io_context& io, Protocols::IProtocol* owner, DPTransportStat* stat, DP::Session* session,
                uint32_t type);
    ~DPConnector() override;

    void connect(const std::string& serverHost, uint32_t serverPort, uint32_t timeoutSec, const std::string& targetHost,
                 uint32_t targetPort, const std::string& expectedFingerprint, const std::string& tlsServerName,
                 const std::string& gwURL, const std::string& ipv6Prefix);
    // The bandwidth meter's way: gateway channels only, the tunnel being the measurement channel.
    bool connect2bwm(const std::string& gwURL, uint32_t timeoutSec);
    bool isDirectEnabled();

    // The proxy address as host and port: the first colon after at least one other character separates them;
    // both must be there. False when the text is malformed.
    static bool splitProxyAddress(const std::string& address, std::string& host, uint32_t& port);
    // The host a direct channel dials for an IPv4 server behind an IPv6 prefix.
    static std::string mapIPv4ToIPv6(const std::string& prefix, const std::string& ipv4);
    // Fingerprints as hex digits, either letter case.
    static bool sameFingerprint(const std::string& expected, const std::string& received);

    void iosOnClose() override;
    const char* op2name(unsigned op) override;
    std::string localName() override;
    std::string remoteName() override;
    void setIOTimeOut(unsigned sec, unsigned parts) override;
    unsigned getIOTimeOutSec() override { return 0; }
    void setNoDelay(bool on) override;
    void setSysSNDBuf(int size) override;
    int getSysSNDBuf() override;
    void setSysRCVBuf(int size) override;
    int getSysRCVBuf() override;
    bool isSendQueueEmpty() const override { return true; }
    unsigned buffersInSendQueue() const override { return 0; }
    unsigned bytesInSendQueue() const override { return 0; }
    void requestData(void* dst, unsigned size) override;
    void sendBuffer(Utils::IBuffer* buffer) override;
    boost::asio::io_context& ioService() override { return m_io; }

    uint32_t connectionType() const { return m_type; }
    bool isClosed() const { return m_state == Closed; }

private:
    friend class Channel;
    friend class ReplaceProtocol;

    void addChannel(bool viaProxy, const std::string& gwURL);
    bool startNextChannel();
    void checkAllFailed();
    void closeAllChannels();
    // The channel whose TCP connection is the given stream.
    std::list<Channel*>::iterator findChannel(ASIO::IOStream* connection);
    bool onConnectionReady(ASIO::IOStream* stream, ASIO::IOStream* connection);
    // The gateway tunnel of a channel, carrying its hand-over protocol.
    Protocols::IProtocol* createGatewayTransport(Protocols::IProtocol* handover, const std::string& pathPrefix,
                                                 const std::string& gwHost, uint32_t gwPort);
    void onConnectionFailed(ASIO::IOStream* connection);

    boost::asio::io_context& m_io;
    RefObj::Ptr<DPTransportStat> m_stat;
    DP::Session* m_session;
    const uint32_t m_type;
    std::string m_serverHost;
    uint32_t m_serverPort = 0;
    uint32_t m_timeoutSec = 0;
    std::string m_ipv6Prefix;
    std::string m_targetHost;
    uint32_t m_targetPort = 0;
    std::string m_expectedFingerprint;
    std::string m_tlsServerName;
    std::list<Channel*> m_channels;
    RefObj::Ptr<ASIO::Timer> m_startTimer;
};

}  // namespace vz
