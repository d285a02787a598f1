#pragma once

#include "cvn_common/ASIO/IOStream.h"

#include <string>

namespace ASIO {

// Opens a CONNECT tunnel through an HTTP proxy, then hands the protocol above to the connection and goes away.
class HTTPProxyTransport : public IOTransport {
public:
    HTTPProxyTransport(boost::asio::io_context& io, Protocols::IProtocol* above);

    void onConnected(IOStream* connection) override;
    bool onDataReceived(IOStream* connection, void*& data, size_t& size) override;
    // The protocol above only ever sees the connection: both raise.
    void requestData(void* dst, unsigned size) override;
    void sendBuffer(Utils::IBuffer* buffer) override;

    std::string targetHost;
    unsigned targetPort = 0;

    // The most the proxy's answer header may take.
    static constexpr unsigned kResponseCapacity = 4096;

private:
    Utils::Buffer m_responseBuffer;
};

}  // namespace ASIO
