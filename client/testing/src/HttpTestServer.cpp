#include "cvn_testing/HttpTestServer.h"

#include "cvn_common/NCrypt/Base64.h"
#include "cvn_testing/TestPki.h"
#include "cvn_testing/TlsServer.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

namespace cvn::testing {
namespace {

using Clock = std::chrono::steady_clock;

// A client may not send a header block larger than this.
constexpr size_t kMaxRequestHeader = 64 * 1024;
constexpr size_t kMaxRequestBody = 64 * 1024 * 1024;
// Connections served at once: each holds a thread and what its request has sent so far.
constexpr size_t kMaxConnections = 128;
// Bodies worth keeping for the next request, and how many.
constexpr size_t kSpareBodyMinimum = 1024 * 1024;
// What one read takes while the head is not whole yet.
constexpr size_t kHeadRead = 64 * 1024;
constexpr size_t kSpareBodies = 2;
// What one read of a TLS body decrypts at most: many runs of records for a session that decrypts on helpers.
constexpr size_t kTlsBodyRead = 4 * 1024 * 1024;
// What one read of a plain body waits to fill at most: a few arrivals per call, without holding back the search
// that runs behind the reads.
constexpr size_t kPlainBodyRead = 256 * 1024;

bool equalsNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string trim(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return {};
    size_t end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

const char* reasonOf(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 407:
            return "Proxy Authentication Required";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        default:
            return "Status";
    }
}

bool hasHeader(const std::vector<std::pair<std::string, std::string>>& headers, const char* name) {
    return std::any_of(headers.begin(), headers.end(), [name](const auto& h) { return equalsNoCase(h.first, name); });
}

class PlainChannel final : public HttpChannel {
public:
    explicit PlainChannel(TcpPeer&& peer) : m_peer(std::move(peer)) {}

    // One read of at most a head's worth: a body the client has already sent stays in the socket, to be read
    // straight into the request's own buffer.
    std::string read(Millis bound, bool& closed) override {
        auto start = Clock::now();
        std::string bytes(kHeadRead, '\0');
        const size_t got = m_peer.readSomeInto(bytes.data(), bytes.size(), bound);
        // An empty read before the bound means the peer closed or failed.
        if (got == 0) closed = Clock::now() - start < bound;
        bytes.resize(got);
        return bytes;
    }
    // One read sized to what arrived, straight into the request's buffer.
    size_t readOwed(std::string& into, size_t, Millis bound, bool& closed) override {
        auto start = Clock::now();
        const size_t got = m_peer.readSomeInto(into, bound);
        if (got == 0) closed = Clock::now() - start < bound;
        return got;
    }
    // Blocks until the whole read arrived (or the bound passed): one wake per arrival inside the kernel, not a
    // poll and a receive each.
    size_t readOwedInto(char* into, size_t want, Millis bound, bool& closed) override {
        return m_peer.readFillInto(into, std::min(want, kPlainBodyRead), bound, closed);
    }
    size_t discardOwed(size_t want, Millis bound, bool& closed) override {
        return m_peer.discardFill(std::min(want, kTlsBodyRead), bound, closed);
    }
    void send(const std::string& bytes) override { m_peer.sendAll(bytes); }
    void close() override { m_peer.close(); }

private:
    TcpPeer m_peer;
};

class TlsChannel final : public HttpChannel {
public:
    TlsChannel(TcpPeer&& peer, const TestCertificate& certificate)
        : m_peer(std::move(peer)), m_session(m_peer, certificate) {}

    bool start(WorkPool* helpers) override {
        if (helpers) m_session.decryptWith(*helpers);
        return m_session.handshake();
    }

    // The session cannot tell a quiet client from a gone one; reading a byte at a time keeps the bytes behind a
    // request in the session for the next one.
    std::string read(Millis, bool& closed) override {
        std::string bytes = m_session.readExactly(1, kWaitBound);
        closed = bytes.empty();
        return bytes;
    }
    // The client owes these bytes, so waiting for all of them cannot hold back the next request.
    size_t readOwed(std::string& into, size_t want, Millis, bool& closed) override {
        const size_t got = m_session.readExactlyInto(into, std::min(want, kTlsBodyRead), kWaitBound);
        closed = got == 0;
        return got;
    }
    size_t readOwedInto(char* into, size_t want, Millis, bool& closed) override {
        const size_t got = m_session.readExactlyInto(into, std::min(want, kTlsBodyRead), kWaitBound);
        closed = got == 0;
        return got;
    }
    void send(const std::string& bytes) override { m_session.write(bytes); }
    void close() override {
        m_session.sendCloseNotify();
        m_peer.close();
    }
    bool end(HttpResponse::TlsEnding ending) override {
        bool notified = true;
        if (ending != HttpResponse::TlsEnding::NoCloseNotify) m_session.sendCloseNotify();
        // Longer than a test waits for its load: a client that only ends on the TCP close fails its test.
        if (ending == HttpResponse::TlsEnding::CloseNotifyThenWait)
            notified = m_session.waitForCloseNotify(4 * kWaitBound);
        m_peer.close();
        return notified;
    }

private:
    TcpPeer m_peer;
    TlsServerSession m_session;  // Uses m_peer, declared before it.
};

// Parses "name: value" lines of a header block (without its request line).
void parseHeaderLines(const std::string& block, HttpRequest& out) {
    size_t pos = 0;
    while (pos < block.size()) {
        size_t end = block.find("\r\n", pos);
        if (end == std::string::npos) end = block.size();
        std::string line = block.substr(pos, end - pos);
        pos = end + 2;
        size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0) continue;
        out.headers.emplace_back(line.substr(0, colon), trim(line.substr(colon + 1)));
    }
}

}  // namespace

HttpChannel::~HttpChannel() = default;

size_t HttpChannel::readOwed(std::string& into, size_t, Millis bound, bool& closed) {
    const std::string bytes = read(bound, closed);
    into += bytes;
    return bytes.size();
}

size_t HttpChannel::readOwedInto(char* into, size_t want, Millis bound, bool& closed) {
    std::string bytes;
    const size_t got = std::min(want, readOwed(bytes, want, bound, closed));
    std::memcpy(into, bytes.data(), got);
    return got;
}

size_t HttpChannel::discardOwed(size_t want, Millis bound, bool& closed) {
    std::string scratch(std::min(want, kPlainBodyRead), '\0');
    return readOwedInto(scratch.data(), scratch.size(), bound, closed);
}

bool HttpChannel::start(WorkPool*) { return true; }

bool HttpChannel::end(HttpResponse::TlsEnding) {
    close();
    return true;
}

std::unique_ptr<HttpChannel> plainHttpChannel(TcpPeer&& peer) {
    return std::make_unique<PlainChannel>(std::move(peer));
}

HttpChannelFactory tlsHttpChannels(const TestCertificate& certificate) {
    return [certificate](TcpPeer&& peer) -> std::unique_ptr<HttpChannel> {
        return std::make_unique<TlsChannel>(std::move(peer), certificate);
    };
}

std::string multipartBoundary(const std::string& contentType) {
    const std::string type = "multipart/form-data;";
    if (contentType.compare(0, type.size(), type) != 0) return {};
    size_t at = contentType.find("boundary=");
    if (at == std::string::npos) return {};
    std::string b = contentType.substr(at + 9);
    if (b.size() >= 2 && b.front() == '"' && b.back() == '"') b = b.substr(1, b.size() - 2);
    return b;
}

std::string HttpRequest::header(const std::string& name) const {
    for (const auto& h : headers)
        if (equalsNoCase(h.first, name)) return h.second;
    return {};
}

size_t HttpRequest::headerCount(const std::string& name) const {
    return size_t(
        std::count_if(headers.begin(), headers.end(), [&](const auto& h) { return equalsNoCase(h.first, name); }));
}

HttpResponse HttpResponse::ok(std::string body, std::string contentType) {
    HttpResponse r;
    r.headers.emplace_back("Content-Type", std::move(contentType));
    r.body = std::move(body);
    return r;
}

HttpResponse HttpResponse::redirect(int status, std::string location) {
    HttpResponse r;
    r.status = status;
    r.headers.emplace_back("Location", std::move(location));
    return r;
}

HttpResponse HttpResponse::challenge(std::vector<std::string> challenges) {
    HttpResponse r;
    r.status = 401;
    for (auto& c : challenges) r.headers.emplace_back("WWW-Authenticate", std::move(c));
    r.body = "denied";
    return r;
}

std::string HttpResponse::serialize() const {
    if (!raw.empty()) return raw;
    std::string out =
        "HTTP/1.1 " + std::to_string(status) + " " + (reason.empty() ? reasonOf(status) : reason) + "\r\n";
    for (const auto& h : headers) out += h.first + ": " + h.second + "\r\n";
    bool framed = hasHeader(headers, "Content-Length") || hasHeader(headers, "Transfer-Encoding");
    bool noBody = status == 204 || status == 304 || (status >= 100 && status < 200);
    if (!framed && !noBody) {
        if (framing == Framing::Length) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        if (framing == Framing::Chunked) out += "Transfer-Encoding: chunked\r\n";
    }
    if ((close || framing == Framing::Close) && !hasHeader(headers, "Connection")) out += "Connection: close\r\n";
    out += "\r\n";
    if (framing != Framing::Chunked || framed) return out + body;
    size_t pos = 0;
    auto chunk = [&](size_t size) {
        char line[32];
        std::snprintf(line, sizeof(line), "%zx\r\n", size);
        out += line;
        out.append(body, pos, size);
        out += "\r\n";
        pos += size;
    };
    for (size_t size : chunks) chunk(std::min(size, body.size() - pos));
    if (pos < body.size()) chunk(body.size() - pos);
    return out + "0\r\n\r\n";
}

struct HttpTestServer::Impl {
    Impl(Handler h, HttpChannelFactory f, uint16_t port)
        : handler(std::move(h)), channels(std::move(f)), listener(16, port) {}

    void acceptLoop();
    void serve(HttpChannel& channel, int connection, double& cpuMark, WorkPool* helpers);
    // Reads one request; false when the connection ended or the server stops.
    // On a refusal `refusal` holds the answer that says why; a body too long sets `tooLong`, leaves `out` with the
    // request's head and `unread` with what of the body has not arrived yet.
    bool readRequest(HttpChannel& channel, std::string& buffer, HttpRequest& out, std::string& refusal, bool& tooLong,
                     size_t& unread, WorkPool* helpers);
    // Reads and drops what is left of a refused body, within the wait bound: the client reads the refusal rather than
    // a reset, and none of it is kept.
    void discard(HttpChannel& channel, size_t owed);
    void answer(HttpChannel& channel, const HttpResponse& response);
    bool stopping() const { return stop.load(); }

    struct Worker {
        std::thread thread;
        std::atomic<bool> done{false};
    };

    Handler handler;
    HttpChannelFactory channels;
    bool tls = false;
    TcpListener listener;
    std::atomic<bool> stop{false};
    std::atomic<int> accepted{0};
    std::atomic<int> closeNotifies{0};
    std::atomic<bool> keepBodies{true};
    std::atomic<bool> record{true};
    Handler tooLongAnswer;  // Guarded by lock.
    std::atomic<size_t> maxBody{kMaxRequestBody};
    ConnectionShares shares{kMaxConnections, 0};
    std::atomic<int64_t> requestTimeoutMs{kWaitBound.count()};
    std::atomic<size_t> bodyWindowEdge{0};
    mutable std::mutex lock;
    mutable std::condition_variable changed;
    std::vector<HttpRequest> requests;
    // Bodies of large requests when bodies are not kept, held for their capacity: the next large upload is read
    // into memory already touched rather than into fresh pages.
    std::vector<std::string> spareBodies;  // Guarded by lock.
    std::list<Worker> workers;             // Only the accept thread and the destructor touch it.
    std::shared_ptr<WorkPool> helpers;     // Guarded by lock.
    std::atomic<int64_t> connectionNanos{0};
    std::thread acceptThread;

    // Counts the connection thread's CPU time since the mark, and moves the mark.
    void countCpu(double& mark) {
        const double now = threadCpuSeconds();
        connectionNanos += int64_t((now - mark) * 1e9);
        mark = now;
    }

    void keepSpare(std::string body) {
        if (body.capacity() < kSpareBodyMinimum) return;
        std::lock_guard<std::mutex> guard(lock);
        if (spareBodies.size() < kSpareBodies) spareBodies.push_back(std::move(body));
    }
};

HttpTestServer::HttpTestServer(Handler handler) : HttpTestServer(std::move(handler), HttpChannelFactory()) {}

HttpTestServer::HttpTestServer(Handler handler, HttpChannelFactory channels)
    : HttpTestServer(std::move(handler), std::move(channels), 0) {}

HttpTestServer::HttpTestServer(Handler handler, HttpChannelFactory channels, uint16_t port)
    : m_impl(std::make_unique<Impl>(std::move(handler), std::move(channels), port)) {
    m_impl->tls = bool(m_impl->channels);
    if (!m_impl->channels) m_impl->channels = plainHttpChannel;
    m_impl->acceptThread = std::thread([impl = m_impl.get()] { impl->acceptLoop(); });
}

HttpTestServer::~HttpTestServer() {
    m_impl->stop = true;
    m_impl->acceptThread.join();
    for (auto& worker : m_impl->workers) worker.thread.join();
}

uint16_t HttpTestServer::port() const { return m_impl->listener.port(); }

std::string HttpTestServer::url(const std::string& path) const {
    return std::string(m_impl->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port()) + path;
}

std::vector<HttpRequest> HttpTestServer::requests() const {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    return m_impl->requests;
}

bool HttpTestServer::waitForRequests(size_t count, Millis bound) const {
    std::unique_lock<std::mutex> guard(m_impl->lock);
    return m_impl->changed.wait_for(guard, bound, [&] { return m_impl->requests.size() >= count; });
}

int HttpTestServer::connections() const { return m_impl->accepted.load(); }

int HttpTestServer::clientCloseNotifies() const { return m_impl->closeNotifies.load(); }

void HttpTestServer::setKeepRequestBodies(bool keep) { m_impl->keepBodies = keep; }

void HttpTestServer::setMaxRequestBody(size_t bytes) { m_impl->maxBody = bytes; }

void HttpTestServer::spareBody(std::string bytes) { m_impl->keepSpare(std::move(bytes)); }

void HttpTestServer::setMaxRequestBody(size_t bytes, Handler refusal) {
    {
        std::lock_guard<std::mutex> guard(m_impl->lock);
        m_impl->tooLongAnswer = std::move(refusal);
    }
    m_impl->maxBody = bytes;
}

void HttpTestServer::setRecording(bool record) { m_impl->record = record; }

void HttpTestServer::setMaxConnections(size_t connections, size_t perPeer) {
    m_impl->shares.setLimits(connections, perPeer);
}

void HttpTestServer::setRequestTimeout(Millis bound) { m_impl->requestTimeoutMs = bound.count(); }

void HttpTestServer::setBodyWindow(size_t edge) { m_impl->bodyWindowEdge = edge; }

void HttpTestServer::setBodyHelpers(size_t threads) {
    auto pool = threads ? std::make_shared<WorkPool>(threads) : nullptr;
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->helpers = std::move(pool);
}

HttpTestServer::CpuTime HttpTestServer::cpuTime() const {
    CpuTime time;
    time.connections = double(m_impl->connectionNanos.load()) * 1e-9;
    std::lock_guard<std::mutex> guard(m_impl->lock);
    if (m_impl->helpers) time.helpers = m_impl->helpers->cpuSeconds();
    return time;
}

void HttpTestServer::Impl::acceptLoop() {
    while (!stopping()) {
        // Finished connections are joined as we go, so a long benchmark does not pile up threads.
        for (auto it = workers.begin(); it != workers.end();) {
            if (!it->done) {
                ++it;
                continue;
            }
            it->thread.join();
            it = workers.erase(it);
        }
        TcpPeer peer = listener.accept(Millis(50));
        if (!peer.valid()) continue;
        // Past the cap or the peer's share the connection closes unread (the peer goes with this scope).
        auto slot = std::make_shared<ConnectionShares::Slot>(shares.take(peer.peerIdentity()));
        if (!*slot) continue;
        int number = accepted++;
        Worker& worker = workers.emplace_back();
        // A thread that cannot start refuses its connection (the peer closes with the lambda) and serving goes on.
        try {
            worker.thread = std::thread([this, &worker, number, slot, p = std::make_shared<TcpPeer>(std::move(peer))] {
                double cpuMark = threadCpuSeconds();
                std::shared_ptr<WorkPool> pool;
                {
                    std::lock_guard<std::mutex> guard(lock);
                    pool = helpers;
                }
                auto channel = channels(std::move(*p));
                if (channel && channel->start(pool.get())) serve(*channel, number, cpuMark, pool.get());
                channel.reset();
                *slot = {};
                countCpu(cpuMark);
                worker.done = true;
            });
        } catch (const std::system_error&) {
            workers.pop_back();
        }
    }
}

bool HttpTestServer::Impl::readRequest(HttpChannel& channel, std::string& buffer, HttpRequest& out,
                                       std::string& refusal, bool& tooLong, size_t& unread, WorkPool* helpers) {
    auto deadline = Clock::now() + Millis(requestTimeoutMs.load());
    auto more = [&]() {
        while (!stopping() && Clock::now() < deadline) {
            bool closed = false;
            std::string bytes = channel.read(Millis(50), closed);
            if (!bytes.empty()) {
                buffer += bytes;
                return true;
            }
            if (closed) return false;
        }
        return false;
    };
    size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (buffer.size() > kMaxRequestHeader) {
            refusal = "HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\n\r\n";
            return false;
        }
        if (!more()) return false;
    }
    std::string head = buffer.substr(0, end + 2);
    size_t lineEnd = head.find("\r\n");
    std::string line = head.substr(0, lineEnd);
    size_t s1 = line.find(' ');
    size_t s2 = s1 == std::string::npos ? s1 : line.find(' ', s1 + 1);
    out.method = line.substr(0, s1);
    if (s1 != std::string::npos) out.target = line.substr(s1 + 1, s2 == std::string::npos ? s2 : s2 - s1 - 1);
    if (s2 != std::string::npos) out.version = line.substr(s2 + 1);
    parseHeaderLines(head.substr(lineEnd + 2), out);
    size_t bodyLength = 0;
    std::string length = out.header("Content-Length");
    if (!length.empty()) bodyLength = std::strtoull(length.c_str(), nullptr, 10);
    if (bodyLength > maxBody.load()) {
        // Refused before it is read: a large post costs no memory.
        refusal = "HTTP/1.1 413 Content Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        tooLong = true;
        out.raw = head;
        const size_t arrived = std::min(buffer.size() - (end + 4), bodyLength);
        unread = bodyLength - arrived;
        buffer.clear();
        return false;
    }
    // The body goes straight from the channel into a string of its own: no growing buffer, no shift of the body
    // past the head afterwards.
    const size_t arrived = std::min(buffer.size() - (end + 4), bodyLength);
    std::string body;
    if (!keepBodies && bodyLength >= kSpareBodyMinimum) {
        std::lock_guard<std::mutex> guard(lock);
        auto fits = std::find_if(spareBodies.begin(), spareBodies.end(),
                                 [&](const std::string& b) { return b.capacity() >= bodyLength; });
        if (fits != spareBodies.end()) {
            body = std::move(*fits);
            spareBodies.erase(fits);
        }
    }
    // A spare keeps its length, so cutting it to this body clears nothing the reads are about to overwrite. Without
    // one the body grows as it arrives: a head that announces much and sends little costs little.
    const bool spare = body.capacity() >= bodyLength && bodyLength > 0;
    body.resize(spare ? bodyLength : std::min(bodyLength, std::max(arrived, kHeadRead)));
    std::memcpy(body.data(), buffer.data() + end + 4, arrived);
    out.raw = buffer.substr(0, end + 4);
    buffer.erase(0, end + 4 + arrived);
    const std::string boundary = multipartBoundary(out.header("Content-Type"));
    const std::string delimiter = boundary.empty() ? std::string() : "\r\n--" + boundary;
    // Each read's bytes are searched while still in the cache; a delimiter may straddle two reads. With helpers a
    // search takes a run of reads (from where the last stopped) on a helper, each finding its own; a helper's run
    // ends with the last position whose whole delimiter had arrived.
    constexpr size_t kHelperSearch = 1024 * 1024;
    size_t searched = 0;
    std::list<std::vector<size_t>> found;
    std::vector<WorkPool::Batch> searches;
    struct Waiter {
        std::vector<WorkPool::Batch>& batches;
        ~Waiter() {
            for (auto& batch : batches) batch.wait();
        }
    } waitSearches{searches};  // Before body goes out of scope, on every way out.
    auto searchRange = [&body, &delimiter](size_t from, size_t to, std::vector<size_t>& into) {
        const char* at = body.data() + from;
        const char* const last = body.data() + to;
        while (at < last) {
            const void* hit =
                ::memmem(at, size_t(last - at) + delimiter.size() - 1, delimiter.data(), delimiter.size());
            if (!hit) break;
            into.push_back(size_t(static_cast<const char*>(hit) - body.data()));
            at = static_cast<const char*>(hit) + 1;
        }
    };
    auto search = [&](size_t filled, bool last) {
        if (delimiter.empty() || filled < searched + delimiter.size()) return;
        const size_t end = filled - delimiter.size() + 1;  // Positions before it have their whole delimiter.
        if (helpers && !(last || end - searched >= kHelperSearch)) return;
        auto& into = found.emplace_back();
        if (helpers)
            searches.push_back(
                helpers->start({[searchRange, &into, from = searched, end] { searchRange(from, end, into); }}));
        else
            searchRange(searched, end, into);
        searched = end;
    };
    search(arrived, arrived == bodyLength);
    // Reads into the body up to `limit`.
    size_t filled = arrived;
    auto fillTo = [&](size_t limit) {
        while (filled < limit) {
            if (stopping() || Clock::now() >= deadline) return false;
            if (filled == body.size()) {
                // The searches read the body where it is: none may run while it moves.
                for (auto& batch : searches) batch.wait();
                body.resize(std::min(bodyLength, body.size() * 2));
            }
            bool closed = false;
            const size_t room = std::min(body.size(), limit) - filled;
            const size_t got = channel.readOwedInto(body.data() + filled, room, Millis(50), closed);
            if (got == 0 && closed) return false;
            filled += got;
            search(filled, filled == bodyLength);
        }
        return true;
    };
    const size_t edge = bodyWindowEdge.load();
    if (edge > 0 && !keepBodies && arrived <= edge && bodyLength > 2 * edge) {
        for (auto& batch : searches) batch.wait();
        if (body.size() < bodyLength) body.resize(bodyLength);
        if (!fillTo(edge)) return false;
        search(filled, true);
        const size_t tail = bodyLength - edge;
        while (filled < tail) {
            if (stopping() || Clock::now() >= deadline) return false;
            bool closed = false;
            const size_t got = channel.discardOwed(tail - filled, Millis(50), closed);
            if (got == 0 && closed) return false;
            filled += got;
        }
        searched = std::max(searched, tail);
    }
    if (!fillTo(bodyLength)) return false;
    for (auto& batch : searches) batch.wait();
    for (const auto& hits : found) out.delimiters.insert(out.delimiters.end(), hits.begin(), hits.end());
    if (keepBodies) out.raw += body;
    out.body = std::move(body);
    return true;
}

void HttpTestServer::Impl::discard(HttpChannel& channel, size_t owed) {
    const auto deadline = Clock::now() + kWaitBound;
    while (owed > 0 && !stopping() && Clock::now() < deadline) {
        bool closed = false;
        std::string bytes;
        owed -= std::min(owed, channel.readOwed(bytes, std::min<size_t>(owed, 1 << 16), Millis(50), closed));
        if (closed) return;
    }
}

void HttpTestServer::Impl::answer(HttpChannel& channel, const HttpResponse& response) {
    if (response.delay.count() > 0) {
        auto until = Clock::now() + response.delay;
        while (!stopping() && Clock::now() < until) std::this_thread::sleep_for(Millis(5));
    }
    std::string bytes = response.serialize();
    if (response.cutAfter < bytes.size()) bytes.resize(response.cutAfter);
    if (response.pause && response.pauseAfter < bytes.size()) {
        channel.send(bytes.substr(0, response.pauseAfter));
        response.pause();
        if (stopping()) return;
        bytes.erase(0, response.pauseAfter);
    }
    if (!response.byteByByte) {
        channel.send(bytes);
        if (response.cutAfter != std::string::npos && response.holdAfterCut.count() > 0) {
            auto until = Clock::now() + response.holdAfterCut;
            while (!stopping() && Clock::now() < until) std::this_thread::sleep_for(Millis(5));
        }
        return;
    }
    for (char c : bytes) {
        if (stopping()) return;
        channel.send(std::string(1, c));
        // Gives the client a chance to see each byte as a read of its own.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

void HttpTestServer::Impl::serve(HttpChannel& channel, int connection, double& cpuMark, WorkPool* helpers) {
    std::string buffer;
    auto ending = HttpResponse::TlsEnding::CloseNotify;
    for (int sequence = 0; !stopping(); ++sequence) {
        HttpRequest request;
        std::string refusal;
        bool tooLong = false;
        size_t unread = 0;
        if (!readRequest(channel, buffer, request, refusal, tooLong, unread, helpers)) {
            Handler answerTooLong;
            if (tooLong) {
                std::lock_guard<std::mutex> guard(lock);
                answerTooLong = tooLongAnswer;
            }
            if (answerTooLong) {
                request.connection = connection;
                request.sequence = sequence;
                HttpResponse response = answerTooLong(request);
                response.close = true;
                refusal = response.serialize();
            }
            if (!refusal.empty()) channel.send(refusal);
            if (tooLong) discard(channel, unread);
            break;
        }
        request.connection = connection;
        request.sequence = sequence;
        if (record) {
            std::lock_guard<std::mutex> guard(lock);
            if (keepBodies) {
                requests.push_back(request);
            } else {
                std::string body = std::move(request.body);
                requests.push_back(request);
                request.body = std::move(body);
            }
        }
        changed.notify_all();
        HttpResponse response = handler(request);
        if (!keepBodies) keepSpare(std::move(request.body));
        // Counted before the answer goes, so that a client that has it sees this request's time.
        countCpu(cpuMark);
        answer(channel, response);
        ending = response.tlsEnding;
        bool closeAfter = response.close || response.framing == HttpResponse::Framing::Close ||
                          response.cutAfter != std::string::npos || equalsNoCase(request.header("Connection"), "close");
        if (closeAfter) break;
    }
    if (channel.end(ending) && ending == HttpResponse::TlsEnding::CloseNotifyThenWait && tls) ++closeNotifies;
}

std::string ntlmChallengeBase64(uint32_t flags, const std::string& serverChallenge8, const std::string& targetInfo) {
    std::string m(48, '\0');
    std::memcpy(&m[0], "NTLMSSP", 8);
    auto put16 = [&](size_t at, uint16_t v) {
        m[at] = char(v & 0xFF);
        m[at + 1] = char(v >> 8);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) m[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    put32(8, 2);
    put32(16, 48);  // Empty target name at the end of the fixed part.
    put32(20, flags);
    m.replace(24, 8, serverChallenge8.substr(0, 8));
    if (!targetInfo.empty()) {
        put16(40, uint16_t(targetInfo.size()));
        put16(42, uint16_t(targetInfo.size()));
        put32(44, 48);
        m += targetInfo;
    }
    std::string out((m.size() + 2) / 3 * 4, '\0');
    out.resize(NCrypt::Base64StdEnc::encode(m.data(), uint32_t(m.size()), &out[0], true));
    return out;
}

std::string ntlmMessageBytes(const std::string& authorization) {
    if (authorization.rfind("NTLM ", 0) != 0) return {};
    std::string text = authorization.substr(5);
    std::string out((text.size() + 3) / 4 * 3, '\0');
    try {
        out.resize(NCrypt::Base64Dec::decode(text.data(), uint32_t(text.size()), &out[0]));
    } catch (...) {
        return {};
    }
    return out;
}

int ntlmMessageType(const std::string& authorization) {
    std::string m = ntlmMessageBytes(authorization);
    if (m.size() < 12 || std::memcmp(m.data(), "NTLMSSP", 8) != 0) return 0;
    return static_cast<unsigned char>(m[8]) | static_cast<unsigned char>(m[9]) << 8;
}

HttpTestServer::Handler ntlmHandler(std::string challengeBase64, HttpResponse final) {
    return [challengeBase64, final](const HttpRequest& request) {
        std::string authorization = request.header("Authorization");
        if (authorization.empty()) return HttpResponse::challenge({"NTLM"});
        switch (ntlmMessageType(authorization)) {
            case 1:
                return HttpResponse::challenge({"NTLM " + challengeBase64});
            case 3:
                return final;
            default: {
                HttpResponse bad;
                bad.status = 400;
                bad.close = true;
                return bad;
            }
        }
    };
}

}  // namespace cvn::testing
