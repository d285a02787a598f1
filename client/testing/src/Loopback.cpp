/*
 * Gives tests real TCP connections on the loopback interface: clients, a listener, and servers
 * that run a handler on a thread per connection. A LoopbackServer's accept thread takes each
 * TcpPeer, asks ConnectionShares for a slot under the peer's identity, and hands both to a worker
 * that gives the slot back when the handler returns. EchoServer and ConnectProxy are such
 * handlers. Most reads poll up to a bound before they receive, and several return nothing alike
 * for a quiet, closed or failed peer. A TcpOutput writes from its own thread and must be destroyed
 * before the peer it refers to.
 */
#include "cvn_testing/Loopback.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/rand.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace cvn::testing {

std::string randomHex(size_t digits) {
    // Rounded up for odd counts: 5 digits take 3 random bytes, which give 6 characters, and the
    // resize below cuts them to 5.
    std::string bytes((digits + 1) / 2, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), int(bytes.size())) != 1)
        throw std::runtime_error("no random bytes");
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        out += hex[(uint8_t(c) >> 4) & 0xF];
        out += hex[uint8_t(c) & 0xF];
    }
    out.resize(digits);
    return out;
}

namespace {

using Clock = std::chrono::steady_clock;

// Rounded up: a wait that times out has lasted its whole bound, so a reader that tells a quiet peer from a closed one
// by the time spent never takes a quiet one for closed.
int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::ceil<Millis>(deadline - Clock::now()).count();
    // A passed deadline must become 0, since poll takes a negative timeout as a wait without end.
    return left > 0 ? int(left) : 0;
}

// One receive, again when a signal interrupted it.
ssize_t receive(int fd, char* data, size_t size, int flags) {
    ssize_t n;
    do {
        n = ::recv(fd, data, size, flags);
    } while (n < 0 && errno == EINTR);
    return n;
}

// True also for a hang-up or a socket error, which poll reports unasked; the receive that follows
// then tells the caller what happened. A timeout of 0 only looks.
bool waitReadable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    int r;
    do {
        r = ::poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    return r > 0;
}

sockaddr_in loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Names the peer's threads, so that a benchmark can tell their CPU time from the client's (at most 15 characters).
void nameThisThread(const char* name) { ::pthread_setname_np(::pthread_self(), name); }

}  // namespace

TcpPeer::~TcpPeer() { close(); }

TcpPeer TcpPeer::connectTo(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(port);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        if (fd >= 0) ::close(fd);
        // Failure is an invalid peer, not an exception; the other methods test for the negative
        // descriptor and do nothing with it.
        return TcpPeer(-1);
    }
    return TcpPeer(fd);
}

TcpPeer TcpPeer::connectTo(uint16_t port, const std::string& fromAddress) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Source port 0 leaves the choice to the kernel; only the address is fixed, and it has to be
    // bound before connecting.
    sockaddr_in from = loopback(0);
    sockaddr_in address = loopback(port);
    if (fd < 0 || ::inet_pton(AF_INET, fromAddress.c_str(), &from.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof(from)) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        if (fd >= 0) ::close(fd);
        return TcpPeer(-1);
    }
    return TcpPeer(fd);
}

std::string TcpPeer::peerIdentity() const {
    sockaddr_in far{}, near{};
    socklen_t farLength = sizeof(far), nearLength = sizeof(near);
    if (m_fd < 0 || ::getpeername(m_fd, reinterpret_cast<sockaddr*>(&far), &farLength) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&near), &nearLength) != 0 || far.sin_family != AF_INET)
        return {};
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &far.sin_addr, text, sizeof(text));
    std::string identity = text;
    // The far socket's owner, looked up by its exact address pair (the far end's source is our destination).
    const int diag = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (diag < 0) return identity;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } ask{};
    ask.header.nlmsg_len = sizeof(ask);
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    // Without the dump flag this asks for one socket, so a single receive is enough for the reply.
    ask.header.nlmsg_flags = NLM_F_REQUEST;
    ask.request.sdiag_family = AF_INET;
    ask.request.sdiag_protocol = IPPROTO_TCP;
    ask.request.idiag_states = ~0u;
    // Ports and addresses stay in network byte order, which the request expects, so they are
    // copied without conversion.
    ask.request.id.idiag_sport = far.sin_port;
    ask.request.id.idiag_dport = near.sin_port;
    ask.request.id.idiag_src[0] = far.sin_addr.s_addr;
    ask.request.id.idiag_dst[0] = near.sin_addr.s_addr;
    ask.request.id.idiag_if = 0;
    // No cookie is known for the far socket, and this value lets the addresses and ports alone
    // decide the match.
    ask.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    ask.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    alignas(nlmsghdr) char answer[8192];
    // Stays -1 when sending or waiting fails, which keeps the checks below from reading the
    // unfilled answer buffer.
    ssize_t got = -1;
    if (::sendto(diag, &ask, sizeof(ask), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel)) ==
            ssize_t(sizeof(ask)) &&
        waitReadable(diag, 1000))
        got = ::recv(diag, answer, sizeof(answer), 0);
    ::close(diag);
    const auto* reply = reinterpret_cast<const nlmsghdr*>(answer);
    // The signed comparison comes first, so a negative count never reaches the cast to size_t. An
    // error reply has another message type and leaves the identity as the address alone.
    if (got >= ssize_t(NLMSG_LENGTH(sizeof(inet_diag_msg))) && NLMSG_OK(reply, size_t(got)) &&
        reply->nlmsg_type == SOCK_DIAG_BY_FAMILY) {
        const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(reply));
        identity += " user " + std::to_string(socket->idiag_uid);
    }
    return identity;
}

bool TcpPeer::peerClosed() {
    if (m_fd < 0) return true;
    if (!waitReadable(m_fd, 0)) return false;
    char c;
    // Peeking leaves the byte for the next read. Data still waiting hides a close behind it: the
    // answer is false until that data has been read.
    ssize_t n = ::recv(m_fd, &c, 1, MSG_PEEK);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
}

void TcpPeer::close() {
    if (m_fd >= 0) ::close(m_fd);
    // Makes a second close() harmless; the old number may by then belong to another descriptor.
    m_fd = -1;
}

// Blocks until everything is handed to the socket, and gives up silently on an error, so callers
// learn of a lost peer only from their reads.
void TcpPeer::sendAll(const std::string& bytes) {
    size_t sent = 0;
    while (m_fd >= 0 && sent < bytes.size()) {
        // Without MSG_NOSIGNAL, writing to a closed connection raises SIGPIPE, which by default
        // ends the whole process.
        ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        sent += size_t(n);
    }
}

// One deadline covers all the reads together. A result shorter than count means that time ran out
// or the connection ended.
std::string TcpPeer::readExactly(size_t count, Millis bound) {
    std::string out;
    auto deadline = Clock::now() + bound;
    char buffer[4096];
    while (m_fd >= 0 && out.size() < count && waitReadable(m_fd, remainingMs(deadline))) {
        // Never asks for more than is missing, so what follows stays in the socket: for 5000 bytes
        // a full first read of 4096 leaves at most 904 to ask for.
        ssize_t n = ::recv(m_fd, buffer, std::min(sizeof(buffer), count - out.size()), 0);
        if (n <= 0) break;
        out.append(buffer, size_t(n));
    }
    return out;
}

// Reads byte by byte so that nothing behind the marker is consumed; ConnectProxy relies on this to
// relay whatever follows the request's header. On timeout or close the part read so far is
// returned without the marker.
std::string TcpPeer::readUntil(const std::string& marker, Millis bound) {
    std::string out;
    auto deadline = Clock::now() + bound;
    char c;
    while (m_fd >= 0 && out.find(marker) == std::string::npos && waitReadable(m_fd, remainingMs(deadline))) {
        if (::recv(m_fd, &c, 1, 0) != 1) break;
        out.push_back(c);
    }
    return out;
}

// The bound is the silence that ends the read, not its total time, and starts anew after each
// piece. With 50 ms, pieces arriving 30 ms apart are all gathered into one result.
std::string TcpPeer::readAvailable(Millis bound) {
    std::string out;
    char buffer[4096];
    while (m_fd >= 0 && waitReadable(m_fd, int(bound.count()))) {
        ssize_t n = ::recv(m_fd, buffer, sizeof(buffer), 0);
        if (n <= 0) break;
        out.append(buffer, size_t(n));
    }
    return out;
}

std::string TcpPeer::readSome(Millis bound) {
    std::string out;
    readSomeInto(out, bound);
    return out;
}

// Appends to the buffer and leaves its earlier content alone. A return of 0 stands for quiet,
// closed and failed alike.
size_t TcpPeer::readSomeInto(std::string& buffer, Millis bound) {
    if (m_fd < 0 || !waitReadable(m_fd, int(bound.count()))) return 0;
    // Sized to what is there, so that a small read costs no large buffer.
    int available = 0;
    // At the end of the stream the socket is readable with nothing to count, and the receive still
    // needs some room.
    if (::ioctl(m_fd, FIONREAD, &available) != 0 || available <= 0) available = 4096;
    const size_t before = buffer.size();
    // At most 4 MiB are taken at a time; a larger backlog waits for the next call.
    buffer.resize(before + std::min<size_t>(size_t(available), 4u << 20));
    const ssize_t n = receive(m_fd, buffer.data() + before, buffer.size() - before, 0);
    // Cuts the unused tail off: with 100 bytes before, 300 announced and 250 received, the size
    // goes from 400 to 350. A failed receive restores the old size.
    buffer.resize(before + (n > 0 ? size_t(n) : 0));
    return n > 0 ? size_t(n) : 0;
}

size_t TcpPeer::readSomeInto(char* data, size_t size, Millis bound) {
    if (m_fd < 0 || size == 0 || !waitReadable(m_fd, int(bound.count()))) return 0;
    const ssize_t n = receive(m_fd, data, size, 0);
    return n > 0 ? size_t(n) : 0;
}

// Never waits. Returns -1 when nothing is there yet, 0 when the connection has ended or failed,
// and otherwise the count; size must be above 0, or the result looks like an end.
long TcpPeer::readNow(char* data, size_t size) {
    if (m_fd < 0) return 0;
    const ssize_t n = receive(m_fd, data, size, MSG_DONTWAIT);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? -1 : 0;
    return long(n);
}

// Waits for the whole size in a single call, yet can return less when the bound passes or the
// stream ends midway.
size_t TcpPeer::readFillInto(char* data, size_t size, Millis bound, bool& closed) {
    return fill(data, size, bound, closed, MSG_WAITALL);
}

size_t TcpPeer::discardFill(size_t size, Millis bound, bool& closed) {
    // TCP drops what MSG_TRUNC asks for without copying it out.
    return fill(nullptr, size, bound, closed, MSG_WAITALL | MSG_TRUNC);
}

// Lets the socket's own receive timeout do the waiting instead of a poll before each read. A
// return of 0 with closed false means the bound passed without data. Bytes received before the end
// come back with closed false, and a later call reports the end.
size_t TcpPeer::fill(char* data, size_t size, Millis bound, bool& closed, int flags) {
    closed = false;
    if (m_fd < 0) {
        closed = true;
        return 0;
    }
    if (size == 0) return 0;
    // At least 1 ms, because a zero SO_RCVTIMEO means waiting forever.
    const long ms = std::max<long>(1, long(bound.count()));
    // The timeout stays set on the socket, so an unchanged bound saves the system call.
    if (ms != m_receiveTimeoutMs) {
        // Split into seconds and microseconds: 2500 ms become 2 s and 500000 us.
        timeval timeout{ms / 1000, (ms % 1000) * 1000};
        if (::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout)) != 0) {
            closed = true;
            return 0;
        }
        m_receiveTimeoutMs = ms;
    }
    const ssize_t n = receive(m_fd, data, size, flags);
    if (n > 0) return size_t(n);
    closed = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    return 0;
}

// Sends what fits now without blocking. A full socket and a failed one both give 0, and
// TcpOutput::write queues the rest in either case.
size_t TcpPeer::sendSome(const char* data, size_t size) {
    if (m_fd < 0 || size == 0) return 0;
    ssize_t n;
    do {
        n = ::send(m_fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    return n > 0 ? size_t(n) : 0;
}

int TcpPeer::waitIo(bool write, Millis bound) {
    if (m_fd < 0) return 0;
    pollfd p{m_fd, short(POLLIN | (write ? POLLOUT : 0)), 0};
    int r;
    do {
        r = ::poll(&p, 1, int(bound.count()));
    } while (r < 0 && errno == EINTR);
    if (r <= 0) return 0;
    // Hang-up and error count as readable, so that the caller reads and finds the end instead of
    // waiting on.
    return ((p.revents & (POLLIN | POLLHUP | POLLERR)) ? kReadable : 0) | ((p.revents & POLLOUT) ? kWritable : 0);
}

void TcpPeer::setNoDelay() {
    int one = 1;
    if (m_fd >= 0) ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

// Reads and drops incoming data on the way to the end. True for an orderly close and for an error,
// false when the bound passes first.
bool TcpPeer::waitForClose(Millis bound) {
    auto deadline = Clock::now() + bound;
    char buffer[4096];
    while (m_fd >= 0 && waitReadable(m_fd, remainingMs(deadline))) {
        ssize_t n = ::recv(m_fd, buffer, sizeof(buffer), 0);
        if (n <= 0) return true;
    }
    return false;
}

// Like waitForClose(), but tells the ends apart: 0 for an orderly close, the errno for a failure
// such as ECONNRESET, and -1 when the bound passes.
int TcpPeer::waitForEnd(Millis bound) {
    auto deadline = Clock::now() + bound;
    char buffer[4096];
    while (m_fd >= 0 && waitReadable(m_fd, remainingMs(deadline))) {
        ssize_t n = ::recv(m_fd, buffer, sizeof(buffer), 0);
        if (n == 0) return 0;
        if (n < 0 && errno != EINTR && errno != EAGAIN) return errno;
    }
    return -1;
}

TcpOutput::TcpOutput(TcpPeer& peer) : m_peer(peer) {
    // Started in the body, when all members the thread uses have been constructed.
    m_thread = std::thread([this] {
        nameThisThread("loopback-out");
        std::string sending;
        for (;;) {
            {
                std::unique_lock<std::mutex> guard(m_lock);
                // Cleared only after sendAll() has returned, and under the lock: until then
                // write() must not send directly, or its bytes would overtake those in flight.
                m_sending = false;
                m_ready.wait(guard, [this] { return m_stop || !m_queued.empty(); });
                // An empty queue after the wait means stop was asked for. Bytes still queued at
                // that moment are sent first, and the next pass ends the thread.
                if (m_queued.empty()) return;
                sending.swap(m_queued);
                m_sending = true;
            }
            // Sent without the lock, so writers can go on queueing while the socket blocks.
            m_peer.sendAll(sending);
            sending.clear();
        }
    });
}

TcpOutput::~TcpOutput() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Set under the lock; otherwise the thread could test the condition, miss the notification
        // and sleep on while the join waits for it.
        m_stop = true;
    }
    m_ready.notify_one();
    // Returns only when the queued bytes are sent or sending has failed, so a client that stops
    // reading can hold this up.
    m_thread.join();
}

// Takes over the content and leaves the caller's string empty on every path, ready for the next
// read to append to.
void TcpOutput::write(std::string& bytes) {
    if (bytes.empty()) return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // A short answer with nothing ahead of it goes at once: waking the thread for it would add a wake-up to
        // every round trip of a client that waits for each answer. What the socket does not take now is queued.
        if (bytes.size() <= kAtOnceBelow && m_queued.empty() && !m_sending) {
            // Holding the lock keeps the order, since the thread cannot begin a send meanwhile,
            // and the hold stays short because sendSome() never blocks.
            const size_t sent = m_peer.sendSome(bytes.data(), bytes.size());
            if (sent == bytes.size()) {
                bytes.clear();
                return;
            }
            // If 60 of 100 bytes went out, the other 40 are queued, ahead of everything written
            // later.
            bytes.erase(0, sent);
        }
        // Swapping into an empty queue hands the buffer over without a copy.
        if (m_queued.empty())
            m_queued.swap(bytes);
        else
            m_queued += bytes;
    }
    // After an append the string still holds the bytes just copied, and they would be sent twice
    // if it were reused.
    bytes.clear();
    m_ready.notify_one();
}

uint16_t refusedLoopbackPort() {
    // Bound and never listening, and open until the process ends: connections are refused, and no socket of this
    // process or another can take the port meanwhile. A port merely closed again is soon a new listener's on a busy
    // machine (one of another test's fake servers), and the connection meant to be refused reaches it.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the kernel picks a free one and getsockname reads it back. Each
    // successful call keeps one descriptor for the life of the process.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("no port to refuse");
    }
    return ntohs(address.sin_port);
}

TcpListener::TcpListener(int backlog, uint16_t port) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(port);
    socklen_t length = sizeof(address);
    // A port is taken again at once after a restart, past its connections in TIME_WAIT (which Linux allows only
    // when the listener that left them had the option too).
    const int reuse = 1;
    if (m_fd >= 0) ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(m_fd, backlog) != 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("loopback listener failed");
    // Read back from the socket, since port 0 lets the kernel choose.
    m_port = ntohs(address.sin_port);
}

TcpListener::~TcpListener() { close(); }

void TcpListener::close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

// A passed bound, a closed listener and a failed accept all give an invalid peer, so callers test
// valid() before using it.
TcpPeer TcpListener::accept(Millis bound) {
    if (m_fd < 0 || !waitReadable(m_fd, int(bound.count()))) return TcpPeer(-1);
    // Close-on-exec keeps a program started by the test from inheriting the connection and holding
    // it open.
    return TcpPeer(::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC));
}

// Shared by the ConnectionShares and its slots, so that each slot can give its place back by
// itself.
struct ConnectionShares::Slot::State {
    std::mutex lock;
    size_t total = 0;
    size_t perPeer = 0;
    size_t held = 0;                       // Guarded by lock, like byPeer.
    std::map<std::string, size_t> byPeer;  // Only peers that hold one.
};

ConnectionShares::ConnectionShares(size_t total, size_t perPeer) : m_state(std::make_shared<Slot::State>()) {
    setLimits(total, perPeer);
}

// A limit of 0 means none. Lowering a limit takes no slot away: with 6 held and a new total of 4,
// new ones are refused until only 3 are held.
void ConnectionShares::setLimits(size_t total, size_t perPeer) {
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->total = total;
    m_state->perPeer = perPeer;
}

// Checks and counts under one lock, so two callers cannot both get the last place. A refusal is an
// empty slot and changes no count.
ConnectionShares::Slot ConnectionShares::take(const std::string& peer) {
    std::lock_guard<std::mutex> guard(m_state->lock);
    auto& state = *m_state;
    const auto held = state.byPeer.find(peer);
    if ((state.total && state.held >= state.total) ||
        (state.perPeer && held != state.byPeer.end() && held->second >= state.perPeer))
        return {};
    ++state.held;
    ++state.byPeer[peer];
    return Slot(m_state, peer);
}

ConnectionShares::Slot& ConnectionShares::Slot::operator=(Slot&& other) noexcept {
    if (this != &other) {
        // The place held so far goes back before the new one is taken over; assigning an empty
        // slot is therefore the way to give one back early.
        release();
        // Moving the pointer leaves the other slot empty, so its destructor does not give the same
        // place back again.
        m_state = std::move(other.m_state);
        m_peer = std::move(other.m_peer);
    }
    return *this;
}

ConnectionShares::Slot::~Slot() { release(); }

void ConnectionShares::Slot::release() {
    // An empty, moved-from or already released slot has nothing to return.
    if (!m_state) return;
    std::lock_guard<std::mutex> guard(m_state->lock);
    --m_state->held;
    const auto held = m_state->byPeer.find(m_peer);
    if (held != m_state->byPeer.end() && --held->second == 0) m_state->byPeer.erase(held);
    m_state.reset();
}

LoopbackServer::LoopbackServer(Handler serve, uint16_t port, size_t maxConnections, size_t perPeer)
    : m_listener(16, port), m_serve(std::move(serve)), m_shares(maxConnections, perPeer) {
    m_acceptThread = std::thread([this] {
        while (!m_stop) {
            // The short bound is how the loop notices m_stop: after at most about 50 ms without a
            // connection it is tested again.
            TcpPeer peer = m_listener.accept(Millis(50));
            if (!peer.valid()) continue;
            // Past the cap or the peer's share the connection closes unread (the peer goes with this scope).
            auto slot = std::make_shared<ConnectionShares::Slot>(m_shares.take(peer.peerIdentity()));
            if (!*slot) continue;
            // Counts only connections that got a slot; refused ones are left out.
            ++m_accepted;
            std::lock_guard<std::mutex> guard(m_lock);
            // Finished connections are joined as new ones arrive, so a server that runs for long keeps no dead threads.
            for (auto it = m_workers.begin(); it != m_workers.end();) {
                if (it->done->load()) {
                    it->thread.join();
                    it = m_workers.erase(it);
                } else {
                    ++it;
                }
            }
            // Shared by the thread and its entry in m_workers, so the flag does not depend on
            // where the entry lies.
            auto done = std::make_shared<std::atomic<bool>>(false);
            // A thread that cannot start refuses its connection (the peer closes with the lambda); the others and
            // the next ones are served on.
            try {
                // The peer sits behind a shared pointer because a lambda that is not mutable could
                // not pass its own captured peer on as a non-const reference.
                m_workers.push_back({std::thread([this, done, slot, p = std::make_shared<TcpPeer>(std::move(peer))] {
                                         nameThisThread("loopback-peer");
                                         m_serve(*p);
                                         // Closed before the slot goes back, so a place is never
                                         // free while its connection is still open.
                                         p->close();
                                         *slot = {};
                                         // Set last, so the join in the accept loop finds a thread
                                         // with nothing left to do but exit.
                                         done->store(true);
                                     }),
                                     done});
            } catch (const std::system_error&) {
            }
        }
    });
}

LoopbackServer::~LoopbackServer() {
    m_stop = true;
    // The accept thread ends first, after which no worker can be added while the list is joined. A
    // handler still running is waited for, so handlers need an end of their own.
    m_acceptThread.join();
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto& worker : m_workers) worker.thread.join();
}

EchoServer::EchoServer(Mode mode)
    : LoopbackServer([mode](TcpPeer& peer) {
          if (mode == Mode::AtOnce) {
              // Each read goes back as soon as it is taken, written by a thread of its own. Ends when the client
              // closes or stays silent for 5 s; a session lasts at most 10 minutes.
              peer.setNoDelay();
              // Its destructor runs on every return below and sends what is still queued before
              // the worker closes the connection.
              TcpOutput output(peer);
              std::string bytes;
              const auto end = Clock::now() + std::chrono::minutes(10);
              while (Clock::now() < end) {
                  // bytes is empty here each time, because write() leaves it so; nothing is echoed
                  // twice.
                  if (peer.readSomeInto(bytes, Millis(5000)) == 0) return;
                  output.write(bytes);
              }
              return;
          }
          // Ends when the client closes or stays silent for the bound.
          for (int i = 0; i < 10000; ++i) {
              // Gathers until 50 ms of silence, so pieces sent close together come back as one
              // echo.
              std::string bytes = peer.readAvailable(Millis(50));
              if (bytes.empty()) {
                  // Silent rounds are accepted up to round 100, about 5 s for a client that never
                  // speaks. Rounds with data count too, so later a single silent round ends the
                  // session.
                  if (peer.peerClosed() || i > 100) return;
                  continue;
              }
              peer.sendAll(bytes);
          }
      }) {}

// The server accepts connections from within its own constructor, so the members that serve() uses
// must be declared before m_server.
ConnectProxy::ConnectProxy(Script script)
    : m_script(std::move(script)), m_server([this](TcpPeer& client) { serve(client); }) {}

std::vector<std::string> ConnectProxy::requests() const {
    // Workers append while a test reads, so the list is copied under the lock.
    std::lock_guard<std::mutex> guard(m_requestsLock);
    return m_requests;
}

void ConnectProxy::serve(TcpPeer& client) {
    std::string request = client.readUntil("\r\n\r\n");
    {
        std::lock_guard<std::mutex> guard(m_requestsLock);
        // Recorded before any answer goes out, so a client that has its answer finds its request
        // in requests(). A request cut short by the bound is recorded as far as it came.
        m_requests.push_back(request);
    }
    if (!m_script.answer.empty()) {
        client.sendAll(m_script.answer);
        // Lets the client close first and drains what it sends; closing with unread data can reset
        // the connection and lose the answer.
        client.waitForClose(Millis(2000));
        return;
    }
    // "CONNECT host:port HTTP/1.1": the target is always this machine.
    size_t colon = request.find(':');
    // The number ends at the space: "CONNECT example:8443 HTTP/1.1" gives 8443. Without a colon
    // the port is 0, where no connection succeeds, and the client gets the 502.
    uint16_t port = colon == std::string::npos ? 0 : uint16_t(std::atoi(request.c_str() + colon + 1));
    TcpPeer target = TcpPeer::connectTo(port);
    if (!target.valid()) {
        client.sendAll("HTTP/1.1 502 Bad Gateway\r\n\r\n");
        return;
    }
    for (const auto& piece : m_script.okPieces) {
        client.sendAll(piece);
        std::this_thread::sleep_for(Millis(20));  // Lets each piece arrive as a read of its own.
    }
    // One thread serves both directions in turn, waiting up to 10 ms for each, so an idle tunnel
    // lasts about 4 s over the 200 rounds.
    for (int i = 0; i < 200; ++i) {
        std::string up = client.readAvailable(Millis(10));
        if (!up.empty()) target.sendAll(up);
        std::string down = target.readAvailable(Millis(10));
        if (!down.empty()) client.sendAll(down);
        // A close ends the tunnel only after a round that moved nothing, so the last bytes of
        // either side are passed on first.
        if (up.empty() && down.empty() && (client.peerClosed() || target.peerClosed())) return;
    }
}

std::unique_ptr<LoopbackServer> listenOnPortOrAny(LoopbackServer::Handler serve, uint16_t port, size_t maxConnections,
                                                  size_t perPeer) {
    if (port != 0) {
        try {
            // The handler is copied here, not moved, since the attempt below needs it if this one
            // throws.
            return std::make_unique<LoopbackServer>(serve, port, maxConnections, perPeer);
        } catch (const std::runtime_error&) {
            // Taken meanwhile: a port of its own.
        }
    }
    return std::make_unique<LoopbackServer>(std::move(serve), 0, maxConnections, perPeer);
}

}  // namespace cvn::testing
