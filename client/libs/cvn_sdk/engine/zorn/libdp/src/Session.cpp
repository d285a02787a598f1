#include "cvn_libdp/DP/Session.h"

#include "cvn_common/ASIO/IOStream.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

namespace DP {

namespace {
std::atomic<Session::CacheFlusher> s_cacheFlusher{nullptr};
}  // namespace

Session::Session(boost::asio::io_context& io) : m_io(io) {}

Session::~Session() = default;

void Session::flushSessionsCache() {
    if (CacheFlusher flusher = s_cacheFlusher.load()) flusher();
}

void Session::setCacheFlusher(CacheFlusher flusher) { s_cacheFlusher.store(flusher); }

void Session::releaseInternalRef() {
    if (m_internalRefs.fetch_sub(1) != 1) return;
    boost::asio::post(m_io, [this] { onLastRefReleased(); });
}

void Session::setServerConnection(boost::shared_ptr<ASIO::IOStream> connection) {
    m_serverConnection = std::move(connection);
}

void Session::replaceServerConnection(ASIO::IOStream* oldStream, ASIO::IOStream* newStream) {
    // Both are held until the replacement ran: the old one may be the connector that is calling.
    boost::shared_ptr<ASIO::IOStream> held = oldStream ? oldStream->shared_from_this() : nullptr;
    boost::shared_ptr<ASIO::IOStream> replacement = newStream ? newStream->shared_from_this() : nullptr;
    boost::asio::post(m_io, [this, held, replacement] {
        if (m_serverConnection == held) m_serverConnection = replacement;
    });
}

}  // namespace DP
