#include "cvn_testing/FakeWsServer.h"

#include "cvn_testing/TlsServer.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <strings.h>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <string_view>

namespace cvn::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Actions kept for a chosen connection while it is gone.
constexpr size_t kMaxWaitingActions = 1024;
// A frame that announces more than the options allow.
constexpr size_t kFrameTooBig = size_t(-1);

std::atomic<int64_t> g_connectionLifetimeSeconds{60};

// A header value by case-insensitive name; empty when absent.
std::string headerValue(const std::string& head, const std::string& name) {
    size_t pos = 0;
    while ((pos = head.find("\r\n", pos)) != std::string::npos) {
        pos += 2;
        if (head.size() - pos > name.size() && strncasecmp(head.c_str() + pos, name.c_str(), name.size()) == 0 &&
            head[pos + name.size()] == ':') {
            size_t start = pos + name.size() + 1;
            size_t end = head.find("\r\n", start);
            std::string value = head.substr(start, end - start);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            while (!value.empty() && value.back() == ' ') value.pop_back();
            return value;
        }
    }
    return {};
}

// XORs the masking key over the payload eight bytes at a time.
void unmask(char* data, size_t size, const uint8_t key[4]) {
    const uint8_t pattern[8] = {key[0], key[1], key[2], key[3], key[0], key[1], key[2], key[3]};
    uint64_t wide;
    std::memcpy(&wide, pattern, 8);
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, data + i, 8);
        word ^= wide;
        std::memcpy(data + i, &word, 8);
    }
    for (; i < size; ++i) data[i] = char(data[i] ^ key[i % 4]);
}

// The header of an unmasked final frame.
void appendFrameHeader(std::string& out, uint8_t opcode, uint64_t length) {
    out += char(0x80 | opcode);
    if (length > 0xFFFF) {
        out += char(127);
        for (int shift = 56; shift >= 0; shift -= 8) out += char((length >> shift) & 0xFF);
    } else if (length >= 126) {
        out += char(126);
        out += char((length >> 8) & 0xFF);
        out += char(length & 0xFF);
    } else {
        out += char(length);
    }
}

// A complete frame at `offset` of the buffer: its size, 0 while incomplete, kFrameTooBig for one never accepted. The
// payload is unmasked where it lies and seen through `payload`; it is copied into the frame only when `copy` asks.
// With `echo`, a text or binary frame that nobody else reads is answered there at once, unmasked on its way in (one
// pass over the payload instead of two); its payload is then not seen.
size_t decodeFrame(std::string& buffer, size_t offset, uint64_t maxPayload, WsFrame& frame, std::string_view& payload,
                   bool copy, std::string* echo = nullptr) {
    const std::string_view bytes = std::string_view(buffer).substr(offset);
    if (bytes.size() < 2) return 0;
    auto b = [&](size_t i) { return uint8_t(bytes[i]); };
    frame.fin = (b(0) & 0x80) != 0;
    frame.opcode = b(0) & 0x0F;
    frame.masked = (b(1) & 0x80) != 0;
    uint64_t length = b(1) & 0x7F;
    size_t pos = 2;
    if (length == 126) {
        if (bytes.size() < 4) return 0;
        length = (uint64_t(b(2)) << 8) | b(3);
        pos = 4;
    } else if (length == 127) {
        if (bytes.size() < 10) return 0;
        length = 0;
        for (size_t i = 2; i < 10; ++i) length = (length << 8) | b(i);
        pos = 10;
    }
    uint8_t key[4] = {0, 0, 0, 0};
    if (frame.masked) {
        if (bytes.size() < pos + 4) return 0;
        for (int i = 0; i < 4; ++i) key[i] = b(pos + size_t(i));
        pos += 4;
    }
    if (length > maxPayload) return kFrameTooBig;
    if (bytes.size() < pos + length) return 0;
    char* data = buffer.data() + offset + pos;
    if (echo && !copy && (frame.opcode == 1 || frame.opcode == 2)) {
        appendFrameHeader(*echo, frame.opcode, length);
        const size_t at = echo->size();
        echo->append(data, size_t(length));
        if (frame.masked) unmask(echo->data() + at, size_t(length), key);
        payload = {};
        frame.payload.clear();
        return pos + size_t(length);
    }
    if (frame.masked) unmask(data, size_t(length), key);
    payload = std::string_view(data, size_t(length));
    if (copy)
        frame.payload.assign(payload);
    else
        frame.payload.clear();
    return pos + size_t(length);
}

// An unmasked final frame of that opcode and payload, appended without a copy of its own.
void appendFrame(std::string& out, uint8_t opcode, std::string_view payload) {
    appendFrameHeader(out, opcode, payload.size());
    out += payload;
}

}  // namespace

// The byte channel of one connection: the socket itself or TLS over it.
// At once (plain only), a read takes what is there as soon as it is, and writes go out on a thread of their own: a
// client writing a long burst never waits on our writes, nor we on its reads.
class FakeWsServer::Channel {
public:
    Channel(TcpPeer& peer, const std::optional<TestCertificate>& certificate, bool atOnce) : m_peer(peer) {
        if (certificate) {
            m_tls = std::make_unique<TlsServerSession>(peer, *certificate);
        } else if (atOnce) {
            m_peer.setNoDelay();
            m_output = std::make_unique<TcpOutput>(peer);
        }
    }
    bool start(Millis bound) { return !m_tls || m_tls->handshake(bound); }
    // Appends what arrives within the bound of the last byte (at once: what is there once the first byte is);
    // closed() tells a quiet client from a gone one.
    void readInto(std::string& buffer, Millis bound) {
        if (m_tls) {
            buffer += m_tls->readSome(bound);
        } else if (m_output) {
            if (m_peer.readSomeInto(buffer, bound) == 0 && m_peer.peerClosed()) m_closed = true;
        } else {
            std::string bytes = m_peer.readAvailable(bound);
            if (bytes.empty() && m_peer.peerClosed()) m_closed = true;
            buffer += bytes;
        }
    }
    bool closed() const { return m_tls ? m_tls->clientGone() : m_closed; }
    void write(const std::string& bytes) {
        if (m_tls) {
            m_tls->write(bytes);
        } else if (m_output) {
            std::string copy = bytes;
            m_output->write(copy);
        } else {
            m_peer.sendAll(bytes);
        }
    }
    // Leaves `bytes` empty.
    void take(std::string& bytes) {
        if (m_output)
            m_output->write(bytes);
        else
            write(bytes);
        bytes.clear();
    }

private:
    TcpPeer& m_peer;
    std::unique_ptr<TlsServerSession> m_tls;
    std::unique_ptr<TcpOutput> m_output;
    bool m_closed = false;
};

FakeWsServer::FakeWsServer() : FakeWsServer(Options{}) {}

FakeWsServer::FakeWsServer(Options options) : m_options(std::move(options)) {
    m_server = listenOnPortOrAny([this](TcpPeer& peer) { serve(peer); }, m_options.port, m_options.maxConnections,
                                 m_options.connectionsPerPeer);
}

FakeWsServer::~FakeWsServer() {
    m_stop = true;
    m_server.reset();
}

uint16_t FakeWsServer::port() const { return m_server->port(); }

std::vector<std::string> FakeWsServer::requests() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_requests;
}

std::string FakeWsServer::request(int connection) const {
    std::lock_guard<std::mutex> guard(m_lock);
    if (const auto open = m_open.find(connection); open != m_open.end() && !open->second.empty()) return open->second;
    return connection >= 1 && size_t(connection) <= m_requests.size() ? m_requests[size_t(connection) - 1]
                                                                      : std::string();
}

std::vector<WsFrame> FakeWsServer::frames() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_frames;
}

size_t FakeWsServer::frameCount() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_frameCount;
}

void FakeWsServer::sendFrame(uint8_t opcode, const std::string& payload, bool fin, bool mask) {
    sendRaw(encodeFrame(fin, opcode, payload, mask));
}

void FakeWsServer::sendClose(int code) {
    std::string payload;
    if (code >= 0) payload = {char((code >> 8) & 0xFF), char(code & 0xFF)};
    sendFrame(8, payload);
}

void FakeWsServer::sendRaw(const std::string& bytes) {
    std::lock_guard<std::mutex> guard(m_lock);
    // What waits for a chosen connection that is gone waits for it to come back, within a bound.
    if (m_chosen != 0 && !m_open.count(m_chosen) && m_actions.size() >= kMaxWaitingActions) return;
    m_actions.push_back({Action::Bytes, bytes});
}

void FakeWsServer::dropTcp() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_actions.push_back({Action::Drop, {}});
}

void FakeWsServer::setFrameHook(std::function<void(const WsFrame&)> hook) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_hook = std::move(hook);
}

size_t FakeWsServer::openConnections() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_open.size();
}

bool FakeWsServer::isOpen(int connection) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_open.count(connection) != 0;
}

void FakeWsServer::choose(int connection, bool fresh) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (fresh) m_actions.clear();
    m_chosen = connection;
}

void FakeWsServer::refuse(int connection) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_open.count(connection)) m_refused.insert(connection);
}

bool FakeWsServer::refused(int connection) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_refused.count(connection) != 0;
}

bool FakeWsServer::takeAction(int connection, Action& out) {
    std::lock_guard<std::mutex> guard(m_lock);
    const int target = m_chosen != 0 ? m_chosen : m_connections.load();
    if (connection != target || m_actions.empty()) return false;
    out = std::move(m_actions.front());
    m_actions.pop_front();
    return true;
}

std::string FakeWsServer::encodeFrame(bool fin, uint8_t opcode, const std::string& payload, bool mask,
                                      std::optional<uint64_t> lengthOverride) {
    std::string out;
    out += char((fin ? 0x80 : 0) | (opcode & 0x0F));
    uint8_t maskBit = mask ? 0x80 : 0;
    uint64_t length = payload.size();
    if (lengthOverride || length > 0xFFFF) {
        uint64_t value = lengthOverride.value_or(length);
        out += char(maskBit | 127);
        for (int shift = 56; shift >= 0; shift -= 8) out += char((value >> shift) & 0xFF);
    } else if (length >= 126) {
        out += char(maskBit | 126);
        out += char((length >> 8) & 0xFF);
        out += char(length & 0xFF);
    } else {
        out += char(maskBit | length);
    }
    if (!mask) return out + payload;
    uint8_t key[4];
    RAND_bytes(key, 4);
    out.append(reinterpret_cast<const char*>(key), 4);
    for (size_t i = 0; i < payload.size(); ++i) out += char(payload[i] ^ key[i % 4]);
    return out;
}

void FakeWsServer::setConnectionLifetime(std::chrono::seconds lifetime) {
    g_connectionLifetimeSeconds.store(lifetime.count());
}

std::string FakeWsServer::acceptFor(const std::string& key) {
    std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    unsigned char encoded[64];
    int n = EVP_EncodeBlock(encoded, digest, SHA_DIGEST_LENGTH);
    return std::string(reinterpret_cast<const char*>(encoded), size_t(n));
}

void FakeWsServer::setAnswer(Answer answer, int redirectStatus, std::string location) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_answer = answer;
    m_redirectStatus = redirectStatus;
    m_location = std::move(location);
}

std::string FakeWsServer::answerFor(const std::string& request) const {
    Answer answer = m_options.answer;
    int redirectStatus = m_options.redirectStatus;
    std::string location = m_options.location;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_answer) {
            answer = *m_answer;
            redirectStatus = m_redirectStatus;
            location = m_location;
        }
    }
    const std::string accept = acceptFor(headerValue(request, "Sec-WebSocket-Key"));
    const std::string upgrade = "Upgrade: websocket\r\n";
    const std::string connection = "Connection: Upgrade\r\n";
    const std::string acceptLine = "Sec-WebSocket-Accept: " + accept + "\r\n";
    const std::string head = "HTTP/1.1 101 Switching Protocols\r\n";
    switch (answer) {
        case Answer::Accept:
            return head + upgrade + connection + acceptLine + "\r\n";
        case Answer::WrongAccept:
            return head + upgrade + connection + "Sec-WebSocket-Accept: " + acceptFor("not-the-key") + "\r\n\r\n";
        case Answer::NoAccept:
            return head + upgrade + connection + "\r\n";
        case Answer::Redirect:
            return "HTTP/1.1 " + std::to_string(redirectStatus) + " Moved\r\nLocation: " + location +
                   "\r\nContent-Length: 0\r\n\r\n";
        case Answer::Ok200:
            return "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
        case Answer::NotFound:
            return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
        case Answer::NoUpgrade:
            return head + connection + acceptLine + "\r\n";
        case Answer::OddUpgrade:
            return head + "Upgrade: h2c\r\n" + connection + acceptLine + "\r\n";
        case Answer::NoConnection:
            return head + upgrade + acceptLine + "\r\n";
        case Answer::OddConnection:
            return head + upgrade + "Connection: keep-alive, close\r\n" + acceptLine + "\r\n";
        case Answer::ListedConnection:
            return head + upgrade + "Connection: keep-alive, Upgrade\r\n" + acceptLine + "\r\n";
        case Answer::Deflate:
            return head + upgrade + connection + acceptLine + "Sec-WebSocket-Extensions: permessage-deflate\r\n\r\n";
        case Answer::Subprotocol:
            return head + upgrade + connection + acceptLine + "Sec-WebSocket-Protocol: chat\r\n\r\n";
        case Answer::Silent:
            return {};
    }
    return {};
}

void FakeWsServer::serve(TcpPeer& peer) {
    const int connection = ++m_connections;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_open[connection];
    }
    // However the connection ends, it is no longer open.
    struct Closed {
        FakeWsServer& server;
        int connection;
        ~Closed() {
            std::lock_guard<std::mutex> guard(server.m_lock);
            server.m_open.erase(connection);
            server.m_refused.erase(connection);
        }
    } closed{*this, connection};
    const auto came = Clock::now();
    const auto deadline = came + std::chrono::seconds(g_connectionLifetimeSeconds.load());
    const bool bounded = m_options.handshakeTimeout.count() > 0;
    // A connection that never gets through its handshake gives its place back.
    const auto handshakeEnd = bounded ? std::min(deadline, came + m_options.handshakeTimeout) : deadline;
    Channel channel(peer, m_options.tls, m_options.answerAtOnce);
    if (!channel.start(bounded ? m_options.handshakeTimeout : kWaitBound)) return;
    std::string buffer;
    while (buffer.find("\r\n\r\n") == std::string::npos) {
        if (m_stop || channel.closed() || Clock::now() > handshakeEnd || buffer.size() > 65536) return;
        channel.readInto(buffer, Millis(5));
    }
    size_t headEnd = buffer.find("\r\n\r\n") + 4;
    std::string request = buffer.substr(0, headEnd);
    buffer.erase(0, headEnd);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_options.recordFrames) m_requests.push_back(request);
        m_open[connection] = request;
    }
    std::string answer = answerFor(request);
    if (answer.empty()) {
        while (!m_stop && !channel.closed() && Clock::now() < deadline) {
            std::string ignored;
            channel.readInto(ignored, Millis(5));
        }
        return;
    }
    bool upgraded = answer.compare(9, 3, "101") == 0;
    channel.write(upgraded ? answer + m_options.afterAnswer : answer);
    bool closeSent = false;
    // The automatic answers to the frames of one read go out together, in order.
    std::string answers;
    while (!m_stop && Clock::now() < deadline && !refused(connection)) {
        Action action;
        while (takeAction(connection, action)) {
            if (action.kind == Action::Drop) return;
            channel.write(action.bytes);
            if (action.bytes.size() >= 1 && (uint8_t(action.bytes[0]) & 0x0F) == 8) closeSent = true;
        }
        channel.readInto(buffer, Millis(2));
        WsFrame frame;
        size_t offset = 0;
        answers.clear();
        // Frames are taken from an offset and the buffer compacted once: large bursts stay linear. The hook is read
        // once per read.
        std::function<void(const WsFrame&)> hook;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            hook = m_hook;
        }
        const bool copy = m_options.recordFrames || hook;
        std::string* echo = m_options.echo && !copy ? &answers : nullptr;
        while (upgraded) {
            std::string_view payload;
            const size_t used = decodeFrame(buffer, offset, m_options.maxFramePayload, frame, payload, copy, echo);
            if (used == 0) break;
            if (used == kFrameTooBig) {
                // The message-too-big close; the connection ends, the other connections go on.
                if (!answers.empty()) channel.write(answers);
                channel.write(encodeFrame(true, 8, std::string{char(1009 >> 8), char(1009 & 0xFF)}, false));
                return;
            }
            offset += used;
            frame.connection = connection;
            if (m_options.recordFrames) {
                std::lock_guard<std::mutex> guard(m_lock);
                m_frames.push_back(frame);
            }
            ++m_frameCount;  // After the record: a count read first promises its frames.
            if (!frame.masked) m_allMasked = false;
            if (hook) {
                hook(frame);
                // The hook may have refused the connection: what else came on it goes unseen.
                if (refused(connection)) return;
            }
            if (frame.opcode == 9 && m_options.answerPings) appendFrame(answers, 10, payload);
            if (frame.opcode == 8) {
                m_closeSeen = true;
                if (closeSent) {  // Both close frames crossed: the server ends the TCP connection.
                    if (!answers.empty()) channel.write(answers);
                    return;
                }
                if (m_options.answerClose) {
                    appendFrame(answers, 8, payload.substr(0, 2));
                    closeSent = true;
                }
            }
            // Without a hook or a record, decodeFrame has answered a text or binary frame already.
            if (!echo && m_options.echo && (frame.opcode == 1 || frame.opcode == 2))
                appendFrame(answers, frame.opcode, payload);
        }
        if (!answers.empty()) channel.take(answers);
        buffer.erase(0, offset);
        if (channel.closed()) {
            ++m_clientClosed;
            return;
        }
    }
}

}  // namespace cvn::testing
