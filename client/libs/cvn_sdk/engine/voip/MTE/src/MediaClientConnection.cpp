#include "cvn_mte/MediaClientConnection.h"

#include "cvn_mte/RTPStats.h"

namespace vz::MTE {

MediaClientConnection::MediaClientConnection(TCPStats* stats, boost::asio::io_context& io,
                                             Protocols::IProtocol* protocol, const char* name)
    : ASIO::ClientConnection(io, protocol, name), m_stats(stats, true) {}

MediaClientConnection::~MediaClientConnection() = default;

void MediaClientConnection::sendBuffer(Utils::IBuffer* buffer) {
    if (m_stats && buffer && (m_state == Connected || m_state == Idle || m_state == Connecting))
        m_stats->onSent(buffer->bufferSize() + buffer->tailSize());
    ASIO::ClientConnection::sendBuffer(buffer);
}

void MediaClientConnection::iosDataReceived(void* dst, const boost::system::error_code& error, size_t bytes) {
    if (m_stats && !error) m_stats->onRecv(bytes);
    ASIO::ClientConnection::iosDataReceived(dst, error, bytes);
}

}  // namespace vz::MTE
