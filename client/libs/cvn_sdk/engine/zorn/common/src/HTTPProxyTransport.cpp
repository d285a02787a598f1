#include "cvn_common/ASIO/HTTPProxyTransport.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Protocols/HTTP/Header.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/pointer_cast.hpp>

namespace ASIO {
namespace {

void completeProxyConnection(boost::shared_ptr<IOStream>& connection, boost::shared_ptr<HTTPProxyTransport> transport) {
    if (connection->streamState() == IOStream::Closed || transport->streamState() == IOStream::Closed) {
        LOGF(Log::DBG, "completeProxyConnection(%p, %p) - stream or/and transport was closed",
             static_cast<void*>(connection.get()), static_cast<void*>(transport.get()));
        return;
    }
    Protocols::IProtocol* above = transport->protocol();
    connection->setProtocol(above);
    transport->setProtocol(nullptr);
    transport->destroyProtocol(connection.get());
    if (above) above->onConnected(connection.get());
}

}  // namespace

HTTPProxyTransport::HTTPProxyTransport(boost::asio::io_context& io, Protocols::IProtocol* above)
    : IOTransport(io, "HTTPProxyTransport", above) {}

void HTTPProxyTransport::onConnected(IOStream* connection) {
    IOTransport::onConnected(connection);
    auto* request = new Utils::StrBuffer();
    request->catf("CONNECT %s:%u HTTP/1.1\r\nHost: %s:%u\r\n\r\n", targetHost.c_str(), targetPort, targetHost.c_str(),
                  targetPort);
    connection->sendBuffer(request);
    LOGF(Log::DBG, "%s[%p]::onConnected(%p)", m_streamName, static_cast<void*>(this), static_cast<void*>(connection));
    if (m_responseBuffer.capacity() < kResponseCapacity) m_responseBuffer.doPreAlloc(kResponseCapacity);
    m_responseBuffer.resizeMutableBuffer(0);
    connection->setReadMode(ReadSome);
    connection->requestData(m_responseBuffer.mutableBufferData(), m_responseBuffer.capacity());
}

bool HTTPProxyTransport::onDataReceived(IOStream* connection, void*& data, size_t& size) {
    LOGF(Log::DBG, "%s[%p]::onDataReceived(%u):\n%.*s", m_streamName, static_cast<void*>(this), unsigned(size),
         int(size), static_cast<const char*>(data));
    uint32_t held = m_responseBuffer.bufferSize() + uint32_t(size);
    m_responseBuffer.resizeMutableBuffer(held);
    const uint8_t* bytes = m_responseBuffer.bufferData();
    unsigned headerSize = Protocols::HTTP::Header::getHeaderSize(bytes, held);
    if (headerSize == 0) {
        if (held >= m_responseBuffer.capacity())
            Exception::raisef("HTTP Proxy response too large[%u]:\r\n%.*s", held, int(held),
                              reinterpret_cast<const char*>(bytes));
        data = m_responseBuffer.mutableBufferData() + held;
        size = m_responseBuffer.capacity() - held;
        return true;
    }
    LOGF(Log::DBG, "Found HTTP Proxy response. Size: %u (in %u readed bytes)", headerSize, held);
    Protocols::HTTP::Response response;
    response.loadData(reinterpret_cast<const char*>(bytes), headerSize);
    if (response.getStatusCode() != 200) {
        Exception::raise("HTTP Proxy decline connection to [" + targetHost + ":" + std::to_string(targetPort) +
                         "] with status " + std::to_string(response.getStatusCode()) +
                         ", reason: " + response.getReasonText().toString());
    }
    if (held > headerSize) connection->returnData(bytes + headerSize, held - headerSize);
    auto lower = connection->shared_from_this();
    auto self = boost::static_pointer_cast<HTTPProxyTransport>(shared_from_this());
    boost::asio::post(ioService(), [lower, self]() mutable { completeProxyConnection(lower, self); });
    return false;
}

void HTTPProxyTransport::requestData(void*, unsigned) {
    Exception::raise("HTTPProxyTransport::requestData() - not allowed");
}

void HTTPProxyTransport::sendBuffer(Utils::IBuffer* buffer) {
    if (buffer) buffer->destroyBuffer();  // Taken over like every sent buffer, even when refused.
    Exception::raise("HTTPProxyTransport::sendBuffer() - not allowed");
}

}  // namespace ASIO
