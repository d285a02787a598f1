#include "cvn_common/Protocols/IProtocol.h"

#include "cvn_common/ASIO/IOStream.h"
#include "cvn_common/Utils/StrUtils.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <cstdarg>

namespace Protocols {

IProtocol::~IProtocol() = default;

const char* IProtocol::op2name(unsigned) { return nullptr; }

ASIO::IOStream* IProtocol::getHLIOStream(ASIO::IOStream* stream) { return stream; }

bool IProtocol::onIOIdle(int, int) { return false; }

void IProtocol::onConnected(ASIO::IOStream* stream) { m_stream = stream; }

void IProtocol::onAllBuffersWriten(ASIO::IOStream*) {}

void IProtocol::raiseError(unsigned op, const ASIO::Error& error) {
    if (m_stream) m_stream->onErrorInProtocol(op, error);
}

void IProtocol::onError(ASIO::IOStream* stream, unsigned op, const ASIO::Error& error) {
    std::string prefix;
    Utils::strcatf(prefix, "%s[%p]", stream ? stream->streamName() : "", static_cast<void*>(stream));
    error.writeToLog(prefix.c_str(), stream ? stream->op2name(op) : "UNKNOWN");
}

void IProtocol::onClose(ASIO::IOStream*) {}

void IProtocol::onStreamDetached(ASIO::IOStream*) { m_stream = nullptr; }

void IProtocol::destroyProtocol(ASIO::IOStream*) { delete this; }

void IProtocol::onAppStop(ASIO::IOStream* stream) {
    if (stream) stream->postClose(true);
}

void IProtocol::raiseReadError(const char* format, ...) {
    std::string message;
    va_list args;
    va_start(args, format);
    Utils::_strcatf(message, format, args);
    va_end(args);
    raiseError(ASIO::IOStream::OpRead, ASIO::Error(message, -1));
}

void IProtocol::postDestroyProtocol(boost::asio::io_context& io) {
    boost::asio::post(io, [this] { destroyProtocol(nullptr); });
}

}  // namespace Protocols
