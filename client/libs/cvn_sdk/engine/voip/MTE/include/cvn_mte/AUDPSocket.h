#pragma once

#include "cvn_common/RefObj.h"

#include <boost/asio/ts/netfwd.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace boost::asio::ip {
class udp;
template <typename InternetProtocol>
class basic_endpoint;
}  // namespace boost::asio::ip

namespace vz {
class SBCInfo;
}

namespace vz::MTE {

// The UDP socket of one RTP or RTCP path. Created, connected, closed and received on by its transport's io
// thread; send may also come from the media kit's threads while the caller holds a reference.
class AUDPSocket : public RefObj {
public:
    using UDPEndpoint = boost::asio::ip::basic_endpoint<boost::asio::ip::udp>;
    static constexpr size_t kReceiveBufferSize = 1500;

    explicit AUDPSocket(boost::asio::io_context& io);
    ~AUDPSocket() override;

    virtual void close();

    // host must be a dotted IPv4 address; behind the record's NAT64 prefix it is mapped into that network. Never
    // throws: failures are logged and answer false.
    bool connect(const std::string& host, unsigned port, const SBCInfo& sbc, bool audio, bool setTOS);
    // An IPv4 socket on any address and an ephemeral port.
    bool bind(bool audio);
    bool send(const void* data, int length);
    bool sendTo(const void* data, int length, const UDPEndpoint& endpoint);

    // The bound port; 0 when none.
    unsigned localPort() const;
    bool isOpen() const { return m_open.load(); }
    // Successes minus failures, kept within -20..20; starts at 2.
    int balance() const { return m_balance.load(); }
    int nativeHandleForTesting() const;

    // "prefix" followed by a.b.c.d as the two groups "%x%02x:%x%02x"; empty when host is not dotted IPv4.
    static std::string mapToNAT64(const std::string& prefix, const std::string& host);

protected:
    // Receives one datagram into the socket's buffer and hands it over, then re-arms while open. A failed receive
    // lowers the balance and is logged while the balance is above its floor; it is re-armed only on a socket that
    // connected or bound, so a socket whose connect failed stays quiet until its channel replaces it. The handler holds
    // a reference to the socket.
    void armReceive(std::function<void(const uint8_t* data, size_t size)> onDatagram);

    void raiseBalance();
    // False when the balance already stood at its floor; otherwise the lowered value goes to *now when given.
    bool lowerBalance(int* now = nullptr);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::atomic<bool> m_open{true};
    std::atomic<int> m_balance{2};
};

}  // namespace vz::MTE
