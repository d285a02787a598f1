#pragma once

#include <boost/asio/ts/netfwd.hpp>

#include <cstddef>

namespace ASIO {
class Error;
class IOStream;
}  // namespace ASIO

namespace Protocols {

// A protocol carried by one byte stream. Every callback runs on the io thread of the stream's io context.
class IProtocol {
public:
    IProtocol() = default;
    IProtocol(const IProtocol&) = delete;
    IProtocol& operator=(const IProtocol&) = delete;
    virtual ~IProtocol();

    // Names of the protocol's own operation codes (above 2); null when it has none.
    virtual const char* op2name(unsigned op);
    virtual ASIO::IOStream* getHLIOStream(ASIO::IOStream* stream);
    // Ticks left before the read and write idle limits; true resets both idle counters.
    virtual bool onIOIdle(int readTicksLeft, int writeTicksLeft);
    virtual void onConnected(ASIO::IOStream* stream);
    // On entry data and size are the bytes just received; true means go on reading into the data and size
    // left in them, false means the protocol takes over (or stops) reading.
    virtual bool onDataReceived(ASIO::IOStream* stream, void*& data, size_t& size) = 0;
    virtual void onAllBuffersWriten(ASIO::IOStream* stream);
    virtual void raiseError(unsigned op, const ASIO::Error& error);
    virtual void onError(ASIO::IOStream* stream, unsigned op, const ASIO::Error& error);
    virtual void onClose(ASIO::IOStream* stream);
    virtual void onStreamDetached(ASIO::IOStream* stream);
    virtual void destroyProtocol(ASIO::IOStream* stream);
    virtual void onAppStop(ASIO::IOStream* stream);

    // Reports a parse error as a READ error with code -1; the stream then closes.
    void raiseReadError(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Destroys the protocol after the current handler of io has returned.
    void postDestroyProtocol(boost::asio::io_context& io);

    ASIO::IOStream* stream() const { return m_stream; }

protected:
    ASIO::IOStream* m_stream = nullptr;  // The stream that owns this protocol; null when detached.
};

}  // namespace Protocols
