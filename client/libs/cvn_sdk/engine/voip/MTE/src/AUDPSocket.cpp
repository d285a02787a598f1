/*
 * Wraps a UDP socket for media, either connected to one remote address or bound to a free local
 * port for sending to changing addresses. After connect or bind has succeeded, armReceive starts a
 * loop that hands over one datagram at a time and arms itself again until the socket is closed.
 * Sends return at once with success or failure. Successes and failures in both directions move one
 * shared, bounded balance, which limits how often receive errors are logged.
 */
#include "cvn_mte/AUDPSocket.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/CloseOnExec.h"
#include "cvn_voip_core/SBCInfo.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>

namespace vz::MTE {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

// The balance stays between minus and plus this value, so a long good or bad spell is forgotten
// after a bounded number of opposite results.
constexpr int kBalanceLimit = 20;
constexpr int kAudioSendBuffer = 16384;
constexpr int kVideoSendBuffer = 262144;
constexpr int kAudioTOS = 0xE0;

}  // namespace

// The pending receive writes into both buffer and sender, so they must live as long as it does.
// Keeping them here, with the owner referenced by the handler, ensures that.
struct AUDPSocket::Impl {
    explicit Impl(asio::io_context& io) : socket(io) {}

    asio::ip::udp::socket socket;
    asio::ip::udp::endpoint sender;
    uint8_t buffer[kReceiveBufferSize];
    // Connected or bound: a failed receive is worth arming again.
    bool ready = false;
};

AUDPSocket::AUDPSocket(asio::io_context& io) : m_impl(std::make_unique<Impl>(io)) {
    LOGF(Log::MA1, "MTE::AUDPSocket[%p]::AUDPSocket()", static_cast<void*>(this));
}

AUDPSocket::~AUDPSocket() {
    LOGF(Log::MA1, "MTE::AUDPSocket[%p]::~AUDPSocket()", static_cast<void*>(this));
    // The qualified call names this class's own close, since overrides of derived classes are
    // already gone when a base destructor runs. A pending receive holds a reference, so the object
    // does not get here while one is armed.
    if (m_open.load()) AUDPSocket::close();
}

void AUDPSocket::close() {
    // The flag goes down before the socket is closed, so a receive handler that runs afterwards
    // sees it and does not arm again. Errors from closing are dropped, as nothing could be done
    // about them.
    m_open.store(false);
    error_code ignored;
    m_impl->socket.close(ignored);
}

std::string AUDPSocket::mapToNAT64(const std::string& prefix, const std::string& host) {
    error_code ec;
    const asio::ip::address_v4 v4 = asio::ip::make_address_v4(host, ec);
    if (ec) return std::string();
    const auto b = v4.to_bytes();
    char groups[16];
    std::snprintf(groups, sizeof(groups), "%x%02x:%x%02x", b[0], b[1], b[2], b[3]);
    return prefix + groups;
}

// The host must be a numeric IPv4 address; no name lookup is made. Connecting a UDP socket sends
// nothing to the peer; it fixes the target for send and makes the system drop datagrams from other
// senders.
bool AUDPSocket::connect(const std::string& host, unsigned port, const SBCInfo& sbc, bool audio, bool setTOS) {
    LOGF(Log::DBG, "MTE:: AUDPSocket[%p] connect socket to %s:%u ...", static_cast<void*>(this), host.c_str(), port);
    std::string prefix;
    {
        // The prefix is copied under its lock, so the rest of the method works without holding it.
        Utils::LockGuard guard(sbc.lock);
        prefix = sbc.nat64Prefix;
    }

    asio::ip::udp::socket& socket = m_impl->socket;
    error_code ec;
    // Runs once; each break leaves with ec set, so that every failure ends in the one log line and
    // return below.
    do {
        asio::ip::udp::endpoint endpoint;
        if (prefix.empty()) {
            const asio::ip::address_v4 address = asio::ip::make_address_v4(host, ec);
            if (ec) break;
            endpoint = asio::ip::udp::endpoint(address, static_cast<uint16_t>(port));
        } else {
            const std::string mapped = mapToNAT64(prefix, host);
            if (mapped.empty()) {
                ec = asio::error::invalid_argument;
                break;
            }
            const asio::ip::address_v6 address = asio::ip::make_address_v6(mapped, ec);
            if (ec) break;
            endpoint = asio::ip::udp::endpoint(address, static_cast<uint16_t>(port));
            if (Log::enabled(Log::INF)) {
                std::ostringstream text;
                text << endpoint;
                LOGS(Log::INF, "MTE:: map IPv4 address [" + host + ":" + std::to_string(port) + "] to IPv6 address [" +
                                   text.str() + "] for RTP endpoint");
            }
        }
        socket.open(endpoint.protocol(), ec);
        if (ec) break;
        Utils::markCloseOnExec(socket.native_handle());
        socket.connect(endpoint, ec);
        if (ec) break;
        // With a full send buffer, a send now fails at once instead of blocking the calling
        // thread. The packet is then dropped and counted as a failure.
        socket.non_blocking(true, ec);
        if (ec) break;
        socket.set_option(asio::socket_base::send_buffer_size(audio ? kAudioSendBuffer : kVideoSendBuffer), ec);
        if (ec) break;
    } while (false);
    if (ec) {
        LOGF(Log::FLT, "MTE:: can't connect UDP socket: %s", ec.message().c_str());
        return false;
    }
    m_impl->ready = true;

    // Marking the packets is optional: a failure is logged and the connection still counts as
    // made.
    if (audio && setTOS) {
        const int tos = kAudioTOS;
        if (::setsockopt(socket.native_handle(), IPPROTO_IP, IP_TOS, &tos, sizeof(tos)) != 0)
            LOGF(Log::FLT, "Can't set TOS for RTP audio socket");
        else
            LOGF(Log::DBG, "Set TOS for audio RTP socket");
    }
    return true;
}

// Port 0 lets the system choose a free port, which localPort can read afterwards. No peer is set,
// so sending goes through sendTo and datagrams are accepted from any sender.
bool AUDPSocket::bind(bool audio) {
    asio::ip::udp::socket& socket = m_impl->socket;
    error_code ec;
    do {
        socket.open(asio::ip::udp::v4(), ec);
        if (ec) break;
        Utils::markCloseOnExec(socket.native_handle());
        socket.bind(asio::ip::udp::endpoint(asio::ip::address_v4::any(), 0), ec);
        if (ec) break;
        socket.non_blocking(true, ec);
        if (ec) break;
        socket.set_option(asio::socket_base::send_buffer_size(audio ? kAudioSendBuffer : kVideoSendBuffer), ec);
        if (ec) break;
    } while (false);
    if (ec) {
        LOGF(Log::FLT, "MTE:: can't bind UDP socket: %s", ec.message().c_str());
        return false;
    }
    m_impl->ready = true;
    const asio::ip::udp::endpoint local = socket.local_endpoint(ec);
    LOGF(Log::DBG, "MTE:: UDP socket ready on port %u", ec ? 0u : unsigned(local.port()));
    return true;
}

// A failed exchange reloads value, so the loop tests the limit again with the current number and
// two threads cannot push it past the limit together.
void AUDPSocket::raiseBalance() {
    int value = m_balance.load();
    while (value < kBalanceLimit && !m_balance.compare_exchange_weak(value, value + 1)) {
    }
}

// Returns false at the lower limit, which tells the receive path to stay silent. From 0, twenty
// failures in a row are logged with -1 to -20 and the next one is not. A single success lifts the
// balance to -19, and the following failure is logged again.
bool AUDPSocket::lowerBalance(int* now) {
    int value = m_balance.load();
    while (value > -kBalanceLimit) {
        if (m_balance.compare_exchange_weak(value, value - 1)) {
            if (now) *now = value - 1;
            return true;
        }
    }
    return false;
}

bool AUDPSocket::send(const void* data, int length) {
    error_code ec;
    // A negative length is turned into an empty buffer, as the cast would otherwise make it a huge
    // size.
    const size_t sent = m_impl->socket.send(asio::buffer(data, length < 0 ? 0 : size_t(length)), 0, ec);
    if (!ec && sent == size_t(length)) {
        raiseBalance();
        return true;
    }
    LOGF(Log::WRN, "MTE:: drop %i RTP/RTCP bytes. Send return %i, error: %i (%s)", length, ec ? 0 : int(sent),
         ec.value(), ec ? ec.message().c_str() : "Unknown error");
    lowerBalance();
    return false;
}

bool AUDPSocket::sendTo(const void* data, int length, const UDPEndpoint& endpoint) {
    error_code ec;
    const size_t sent = m_impl->socket.send_to(asio::buffer(data, length < 0 ? 0 : size_t(length)), endpoint, 0, ec);
    if (!ec && sent == size_t(length)) {
        raiseBalance();
        return true;
    }
    LOGF(Log::WRN, "MTE:: drop %i RTP/RTCP bytes. SendTo return %i, error: %i (%s)", length, ec ? 0 : int(sent),
         ec.value(), ec ? ec.message().c_str() : "Unknown error");
    lowerBalance();
    return false;
}

void AUDPSocket::armReceive(std::function<void(const uint8_t* data, size_t size)> onDatagram) {
    if (!m_open.load()) return;
    // The handler carries this reference, so the socket object and its buffer outlive the pending
    // receive even if every other owner lets go.
    RefObj::Ptr<AUDPSocket> self(this, true);
    m_impl->socket.async_receive_from(
        asio::buffer(m_impl->buffer), m_impl->sender,
        [self, onDatagram = std::move(onDatagram)](const error_code& ec, size_t size) mutable {
            // Closing cancels a pending receive with operation_aborted. One that had already
            // completed can still arrive with success, and the flag catches that case. Returning
            // here ends the loop and releases the reference.
            if (ec == asio::error::operation_aborted || !self->m_open.load()) return;
            if (ec) {
                int balance = 0;
                if (self->lowerBalance(&balance))
                    LOGF(Log::FLT, "MTE:: fail reaceive UDP packet %i [%s] (balance: %i)", ec.value(),
                         ec.message().c_str(), balance);
                // A socket that was never connected or bound would fail again immediately, so the
                // loop ends instead of spinning. On a ready socket an error may concern a single
                // datagram, and receiving goes on.
                if (!self->m_impl->ready) return;
            } else {
                self->raiseBalance();
                // Called before the next receive is armed, so the buffer cannot change under the
                // callback. The data must be copied if it is needed after the callback returns.
                onDatagram(self->m_impl->buffer, size);
            }
            self->armReceive(std::move(onDatagram));
        });
}

// Gives 0 when the socket has no local address, for example before it is opened or after close.
unsigned AUDPSocket::localPort() const {
    error_code ec;
    const asio::ip::udp::endpoint local = m_impl->socket.local_endpoint(ec);
    return ec ? 0u : unsigned(local.port());
}

int AUDPSocket::nativeHandleForTesting() const {
    // The cast is needed because native_handle is not a const method in the library; the socket is
    // not changed. Ownership of the handle stays here.
    return const_cast<asio::ip::udp::socket&>(m_impl->socket).native_handle();
}

}  // namespace vz::MTE
