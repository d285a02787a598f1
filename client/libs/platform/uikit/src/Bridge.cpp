#include "Bridge.h"
#include "Processors.h"

#include "cvn_platform_uikit/Wire.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"

#include <glib-unix.h>
#include <glib/gstdio.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace cvn::uikit {

namespace {

// A web process that leaves this much unread is dropped.
constexpr size_t kMaxOutbox = 2 * size_t(wire::kMaxFrame);
constexpr size_t kReadPerTurn = 64 * 1024;

using Clock = std::chrono::steady_clock;

// A page that has its answer usually asks again within microseconds, sooner than a sleeping loop is woken: after a
// reply the loop looks for the next request this long, but not past a bound per turn, so that other sources still
// have their turns. Not on one processor, where looking would only keep the page from running.
constexpr auto kLookForNext = std::chrono::microseconds(50);
constexpr auto kLookingPerTurn = std::chrono::milliseconds(2);

// True once the socket has something to read (or has ended or failed) before the deadline.
bool readableBefore(int fd, Clock::time_point deadline) {
    for (;;) {
        uint8_t byte;
        const ssize_t n = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return true;
        if (Clock::now() >= deadline) return false;
    }
}

}  // namespace

// The read source may be dispatched again while its callback runs: otherwise GLib takes its descriptor out of the
// loop's poll set and puts it back around every dispatch, and each of the two changes wakes the loop once more, so
// that every request cost a second turn of the loop.
guint BridgeServer::addReadSource(int fd, Connection* c) {
    const guint id = g_unix_fd_add(fd, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), &BridgeServer::onReadable, c);
    g_source_set_can_recurse(g_main_context_find_source_by_id(nullptr, id), TRUE);
    return id;
}

struct BridgeServer::Connection {
    BridgeServer* server = nullptr;
    cholders::Fd fd;
    cholders::GSourceId source;
    std::vector<uint8_t> buffer;
    // Replies not yet taken by the web process; written when the socket is writable, never waited for.
    std::vector<uint8_t> outbox;
    cholders::GSourceId writeSource;
    // A request may run a nested main loop: a write failure seen there is left to the read callback to act on, and
    // the requests behind it wait (paused, without a read source) until it is answered.
    bool reading = false;
    bool broken = false;
    bool paused = false;
    size_t replies = 0;
};

BridgeServer::Folder::~Folder() {
    if (!path.empty()) g_rmdir(path.c_str());
}

BridgeServer::Socket::~Socket() {
    if (fd) g_unlink(path.c_str());
}

BridgeServer::BridgeServer(const std::string& base, FrameHandler handler) : m_handler(std::move(handler)) {
    const std::string pattern = (base.empty() ? std::string(g_get_tmp_dir()) : base) + "/cvn-uikit-XXXXXX";
    cholders::GCharPtr dir(g_strdup(pattern.c_str()));
    if (!g_mkdtemp_full(dir.get(), 0700)) {
        Exception::raise("uikit: cannot make the bridge folder: " + std::string(g_strerror(errno)));
    }
    m_folder.path = dir.get();

    const std::string path = m_folder.path + "/bridge";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof(addr.sun_path)) Exception::raise("uikit: bridge path too long");
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    cholders::Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd || bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        Exception::raisef("uikit: cannot listen on the bridge socket errno=%d", errno);
    }
    // Bound: the socket's file is there from now on, and goes with m_socket.
    m_socket.path = path;
    m_socket.fd = std::move(fd);
    if (listen(m_socket.fd.get(), 16) != 0)
        Exception::raisef("uikit: cannot listen on the bridge socket errno=%d", errno);
    m_accept.reset(g_unix_fd_add(m_socket.fd.get(), G_IO_IN, &BridgeServer::onAccept, this));
}

BridgeServer::~BridgeServer() { m_connections.clear(); }

bool BridgeServer::reply(Connection& c, const std::vector<uint8_t>& frame) {
    if (c.outbox.size() + frame.size() > kMaxOutbox) {
        LOGF(Log::WRN, "[uikit] bridge replies not read unread=%zu", c.outbox.size());
        return false;
    }
    c.outbox.insert(c.outbox.end(), frame.begin(), frame.end());
    ++c.replies;
    return flush(c);
}

bool BridgeServer::replyWithDescriptor(Connection& c, const std::vector<uint8_t>& frame, int fd) {
    if (fd < 0 || frame.empty() || !c.outbox.empty() || c.writeSource) return false;
    iovec iov{const_cast<uint8_t*>(frame.data()), frame.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* cm = CMSG_FIRSTHDR(&msg);
    cm->cmsg_level = SOL_SOCKET;
    cm->cmsg_type = SCM_RIGHTS;
    cm->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(cm), &fd, sizeof(int));
    ssize_t n;
    do {
        n = sendmsg(c.fd.get(), &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    ++c.replies;
    // What the socket did not take goes the ordinary way.
    if (size_t(n) < frame.size()) c.outbox.insert(c.outbox.end(), frame.begin() + n, frame.end());
    return flush(c);
}

// Writes what the socket takes now; the rest waits for the socket to become writable. False when the web process is
// gone.
bool BridgeServer::flush(Connection& c) {
    // Once the socket is full, replies wait for it to become writable: no system call per reply meanwhile.
    if (c.writeSource) return true;
    size_t done = 0;
    while (done < c.outbox.size()) {
        const ssize_t n = send(c.fd.get(), c.outbox.data() + done, c.outbox.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) return false;  // the page gave up waiting
        done += size_t(n);
    }
    c.outbox.erase(c.outbox.begin(), c.outbox.begin() + done);
    if (!c.outbox.empty() && !c.writeSource)
        c.writeSource.reset(g_unix_fd_add(c.fd.get(), G_IO_OUT, &BridgeServer::onWritable, &c));
    return true;
}

// Ends a connection from one of its own callbacks; that callback's source goes with its return value.
void BridgeServer::drop(Connection* c, guint callingSource) {
    if (c->source.get() == callingSource) c->source.release();
    if (c->writeSource.get() == callingSource) c->writeSource.release();
    m_connections.erase(c->fd.get());  // destroys c
}

gboolean BridgeServer::onWritable(gint, GIOCondition, gpointer data) {
    auto* c = static_cast<Connection*>(data);
    const guint self = c->writeSource.release();
    try {
        if (flush(*c)) {
            if (!c->writeSource) return G_SOURCE_REMOVE;
            // Still more to write: keep this source rather than the one flush added.
            c->writeSource.reset(self);
            return G_SOURCE_CONTINUE;
        }
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "[uikit] bridge write failed what=\"%s\"", e.what());
    } catch (...) {
        LOGS(Log::FLT, "[uikit] bridge write failed");
    }
    if (c->reading) {
        c->broken = true;
        return G_SOURCE_REMOVE;
    }
    c->server->drop(c, self);
    return G_SOURCE_REMOVE;
}

// Reads what the socket holds, a bounded share at a time, so that a flood of requests never holds the main loop for
// long. False when the stream has ended or failed.
bool BridgeServer::readAvailable(int fd, Connection& c) {
    uint8_t chunk[65536];
    for (size_t taken = 0; taken < kReadPerTurn;) {
        const ssize_t n = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            c.buffer.insert(c.buffer.end(), chunk, chunk + n);
            taken += size_t(n);
            // Less than asked for: the socket is empty, and anything later makes it readable again.
            if (size_t(n) < sizeof chunk) return true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

// Hands the whole requests in the buffer to the handler, in order, and keeps what is left of a partial one. False when
// the connection is to end.
bool BridgeServer::answerWhole(Connection& c) {
    bool open = true;
    size_t pos = 0;
    while (open && c.buffer.size() - pos >= 4) {
        const uint8_t* p = c.buffer.data() + pos;
        const uint32_t len = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
        if (len > wire::kMaxFrame) {
            LOGF(Log::WRN, "[uikit] bridge frame too large len=%u", len);
            open = false;
            break;
        }
        if (c.buffer.size() - pos - 4 < len) break;
        if (!m_handler(c, p + 4, len)) {
            LOGS(Log::WRN, "[uikit] bridge request refused: malformed or unanswerable");
            open = false;
            break;
        }
        // The handler may have run a nested main loop; the connection is still ours.
        pos += 4 + len;
        if (c.broken) open = false;
    }
    c.buffer.erase(c.buffer.begin(), c.buffer.begin() + std::min(pos, c.buffer.size()));
    return open;
}

gboolean BridgeServer::onReadable(gint fd, GIOCondition, gpointer data) {
    auto* c = static_cast<Connection*>(data);
    BridgeServer* self = c->server;
    if (c->reading) {
        // A nested loop that a request runs: what follows it waits until it is answered, its source gone till then.
        c->paused = true;
        c->source.release();
        return G_SOURCE_REMOVE;
    }
    c->reading = true;
    try {
        static const bool look = severalProcessors();
        const auto turnEnd = look ? Clock::now() + kLookingPerTurn : Clock::time_point();
        bool open;
        for (;;) {
            const size_t repliesBefore = c->replies;
            open = readAvailable(fd, *c) && self->answerWhole(*c);
            if (!look || !open || c->paused || c->replies == repliesBefore || !c->outbox.empty()) break;
            const auto now = Clock::now();
            if (now >= turnEnd || !readableBefore(fd, std::min(now + kLookForNext, turnEnd))) break;
        }
        c->reading = false;
        if (open && c->paused) {
            // This source went in the nested loop; a new one takes the requests that waited.
            c->paused = false;
            c->source.reset(addReadSource(fd, c));
            return G_SOURCE_REMOVE;
        }
        if (open) return G_SOURCE_CONTINUE;
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "[uikit] bridge failed what=\"%s\"", e.what());
    } catch (...) {
        LOGS(Log::FLT, "[uikit] bridge failed");
    }
    self->drop(c, c->source.get());
    return G_SOURCE_REMOVE;
}

gboolean BridgeServer::onAccept(gint fd, GIOCondition, gpointer data) {
    auto* self = static_cast<BridgeServer*>(data);
    cholders::Fd conn(accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!conn) return G_SOURCE_CONTINUE;
    auto c = std::make_unique<Connection>();
    c->server = self;
    const int key = conn.get();
    c->fd = std::move(conn);
    c->source.reset(addReadSource(key, c.get()));
    self->m_connections[key] = std::move(c);
    return G_SOURCE_CONTINUE;
}

}  // namespace cvn::uikit
