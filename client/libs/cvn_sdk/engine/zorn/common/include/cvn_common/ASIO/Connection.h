#pragma once

#include "cvn_common/ASIO/IOStream.h"

#include <boost/system/error_code.hpp>

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace ASIO {

using IPv6Addr = std::array<uint8_t, 16>;

// A stream over one TCP socket: the read contract, the send queue and socket options.
class Connection : public BaseIOStream {
public:
    Connection(boost::asio::io_context& io, Protocols::IProtocol* protocol, const char* name);
    ~Connection() override;

    std::string localName() override;
    std::string remoteName() override;
    void setNoDelay(bool on) override;
    // TCP_NODELAY as the socket has it now; false without a socket.
    bool noDelay();
    void setSysSNDBuf(int size) override;
    int getSysSNDBuf() override;
    void setSysRCVBuf(int size) override;
    int getSysRCVBuf() override;
    void requestData(void* dst, unsigned size) override;
    void spillNextRead(void* spill, unsigned size) override {
        m_spill = spill;
        m_spillSize = size;
    }
    void sendBuffer(Utils::IBuffer* buffer) override;
    bool sendsFileRanges() const override { return true; }
    void holdWrites() override { ++m_writeHolds; }
    void releaseWrites() override;
    void close() override;
    void closeAfterPeer(uint32_t waitMs) override;

    virtual void iosDataReceived(void* dst, const boost::system::error_code& error, size_t bytes);

    // Starts a socket that is connected: IO time-out, queued data, then the protocol hears of it.
    void onSocketConnected();
    // Starts the write of everything queued; false when the queue is empty.
    bool pumpQueue();
    void iosWriteComplete(const boost::system::error_code& error, size_t bytes);

    bool isIPv6();
    // Raise boost's bad_address_cast for the other address family.
    void remoteIPv6(IPv6Addr& out);
    uint32_t localIp4();
    uint32_t remoteIp4();
    unsigned localPort();
    unsigned remotePort();

    // The socket, for the acceptor (boost::asio::ip::tcp::socket).
    struct Socket;
    Socket& socket();

    static std::atomic<int32_t> s_connectionsCount;

protected:
    // Sets TCP_NODELAY on the socket without changing what the connection keeps between batches.
    void applyNoDelay(bool on);
    // Writes the batch set on the socket; `starting` in the call that sets it.
    void writeBatch(bool starting);
    // After closeAfterPeer: reads and drops until the peer's end.
    void drainInput();

    std::unique_ptr<Socket> m_socket;
    bool m_noDelay = false;  // Kept by setNoDelay; a batch with a NoDelaySend packet lifts the delay only for itself.
    uint32_t m_writeHolds = 0;
    void* m_spill = nullptr;  // for the next request only
    unsigned m_spillSize = 0;
    RefObj::Ptr<Timer> m_drainTimer;
    std::unique_ptr<std::array<char, 4096>> m_drainBuffer;
};

// An outgoing connection: resolves, picks among the addresses and connects with a time-out per attempt.
class ClientConnection : public Connection {
public:
    enum ConnectFlags : uint32_t { UseIPv4 = 1, UseIPv6 = 2, NoDelay = 4, ConnectToAll = 8 };
    enum Op : unsigned { OpResolve = 3, OpConnect = 4 };

    ClientConnection(boost::asio::io_context& io, Protocols::IProtocol* protocol, const char* name);
    ~ClientConnection() override;

    const char* op2name(unsigned op) override;
    void setNoDelay(bool on) override;
    void close() override;

    // Raises when the stream is not idle.
    void connect(const std::string& host, int port, unsigned timeoutSec);
    void connect2all(const std::string& host, int port, unsigned timeoutSec);

    // The name server's answer in place of a real resolution (address texts, in order); tests use it to
    // cover the choice among several addresses.
    void setResolvedAddressesForTesting(std::vector<std::string> addresses);

    uint32_t connectFlags() const { return m_connectFlags; }

private:
    struct Resolve;
    void startResolve(const std::string& host, int port);
    void iosResolved(const boost::system::error_code& error);
    bool skipEndpoints();
    void tryConnect();
    void initConnectTimeOut();
    void iosConnected(const boost::system::error_code& error, uint64_t attempt);
    void iosConnectTimeOut(uint64_t attempt);

    std::unique_ptr<Resolve> m_resolve;
    RefObj::Ptr<Timer> m_connectTimer;
    uint32_t m_connectTimeoutSec = 0;
    uint32_t m_connectFlags = UseIPv4 | UseIPv6;
    uint64_t m_attempt = 0;  // Tells a completion of an abandoned attempt from the current one.
};

// Makes the connections of a TCP acceptor and attaches their protocols.
class IConnectionFactory {
public:
    virtual ~IConnectionFactory();
    // The caller owns the connection and wraps it in a boost::shared_ptr; null stops accepting.
    virtual Connection* newConnection(unsigned tag) = 0;
    virtual void onConnected(Connection* connection, unsigned tag);
};

}  // namespace ASIO
