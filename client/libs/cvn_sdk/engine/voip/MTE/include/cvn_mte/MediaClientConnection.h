#pragma once

#include "cvn_common/ASIO/Connection.h"
#include "cvn_common/RefObj.h"

namespace vz::MTE {

class TCPStats;

// An outgoing TCP connection that counts the bytes it sends and receives into a shared record.
class MediaClientConnection : public ASIO::ClientConnection {
public:
    // Without stats nothing is counted.
    MediaClientConnection(TCPStats* stats, boost::asio::io_context& io, Protocols::IProtocol* protocol,
                          const char* name);
    ~MediaClientConnection() override;

    void sendBuffer(Utils::IBuffer* buffer) override;
    void iosDataReceived(void* dst, const boost::system::error_code& error, size_t bytes) override;

    TCPStats* tcpStats() const { return m_stats.get(); }

private:
    RefObj::Ptr<TCPStats> m_stats;
};

}  // namespace vz::MTE
