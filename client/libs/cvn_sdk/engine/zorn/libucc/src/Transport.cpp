#include "cvn_libucc/UCC/Transport.h"

#include "MessageArena.h"
#include "cvn_common/ASIO/BaseHTTPLoader.h"
#include "cvn_common/ASIO/Connection.h"
#include "cvn_common/ASIO/HTTPProxyTransport.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Protocols/HTTP/URL.h"
#include "cvn_common/SSLEngine.h"
#include "cvn_common/SSLTransport.h"
#include "cvn_common/Utils/Buffer.h"
#include "cvn_libucc/UCC/ClientImpl.h"
#include "cvn_libucc/UCC/ClientListener.h"
#include "cvn_libucc/UCC/Protocol.h"
#include "cvn_libucc/UCC/Requests.h"
#include "cvn_libucc/UCP/Entities.h"
#include "cvn_libucc/UCP/PKT/Commands.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <strings.h>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <utility>

namespace UCC {

std::atomic<bool> Transport::s_allowPlainLogin{false};

namespace {

bool isTlsScheme(const Utils::EString& scheme) {
    return (scheme.size() == 5 && strncasecmp(scheme.data(), "HTTPS", 5) == 0) ||
           (scheme.size() == 3 && strncasecmp(scheme.data(), "WSS", 3) == 0);
}

// The bye closes the stream once it is written.
class ClosingBye : public UCP::PKT::BasePacket {
public:
    ClosingBye() : BasePacket(UCP::PKT::Bye::kCommand, 0, 0) { m_sendFlags |= ASIO::IOStream::CloseAfterSend; }
};

Utils::EString transportView(const std::string& s) { return Utils::EString(s.data(), uint32_t(s.size())); }

}  // namespace

Transport::Transport(ClientImpl* client) : m_client(client) {}

Transport::~Transport() {
    resetConnection();
    for (Utils::IBuffer* buffer : m_framed) buffer->destroyBuffer();
}

bool Transport::streamConnected() const {
    if (!m_stream) return false;
    const uint32_t state = m_stream->hlIOStream()->streamState();
    return state == ASIO::IOStream::Connected || state == ASIO::IOStream::Flushing;
}

void Transport::connect(const ConnectionInfo& info) {
    LOGF(Log::DBG, "UCC::Transport connect ...");
    resetConnection();
    auto* protocol = new Protocol(m_client, false);
    auto* connection = new ASIO::ClientConnection(m_client->io(), protocol, "ClientConnection");
    boost::shared_ptr<ASIO::IOStream> stream(connection);
    connection->setIOTimeOut(20, 4);
    // The requests of a burst already leave in writes of many each; without this a request written while an
    // earlier packet is still unacknowledged would wait for the service's delayed acknowledgement.
    connection->setNoDelay(true);
    m_settings = info;
    m_client->setState(Connecting);
    try {
        Protocols::HTTP::URL url(info.url);
        protocol->hostValue.clear();
        url.generateHostValue(protocol->hostValue);
        protocol->requestTarget =
            url.getPath().size() ? std::string(url.getPath().data(), url.getPath().size()) : std::string("/");
        const std::string host(url.getHost().data(), url.getHost().size());
        const bool tls = isTlsScheme(url.getScheme());
        if (!tls && !s_allowPlainLogin) {
            // The login carries the password: never over a plain connection.
            LOGF(Log::PNC, "UCC::Transport refuse plain connection to [%s]", host.c_str());
            m_stream = stream;
            m_protocol = protocol;
            raiseError(ErrorLevelConnection, 0x10000, "Login requires a TLS connection");
            stream->postClose(true);
            return;
        }
        if (tls) {
            // The certificate names the host; a port in the host value would never match it.
            SSLTransport* wrapper =
                SSLEngine::instance()->createClientTransport(m_client->io(), connection->protocol(), host.c_str());
            connection->setProtocol(wrapper);
        }
        ASIO::BaseHTTPLoader::ProxyInfo proxy = ASIO::BaseHTTPLoader::DefaultProxy();
        if (!proxy.host.empty() && proxy.port != 0) {
            LOGF(Log::DBG, "UCC:: use HTTP proxy [%s]:[%u] for connection", proxy.host.c_str(), proxy.port);
            auto* tunnel = new ASIO::HTTPProxyTransport(m_client->io(), connection->protocol());
            tunnel->targetHost = host;
            tunnel->targetPort = url.connectPort();
            connection->setProtocol(tunnel);
            m_stream = stream;
            m_protocol = protocol;
            connection->connect(proxy.host, int(proxy.port), 0);
        } else {
            m_stream = stream;
            m_protocol = protocol;
            connection->connect(host, int(url.connectPort()), 0);
        }
    } catch (const std::exception& e) {
        LOGF(Log::PNC, "UCC::Transport fail start connection: %s", e.what());
        m_stream = stream;
        m_protocol = protocol;
        stream->postClose(true);
    }
}

void Transport::close() {
    LOGF(Log::DBG, "UCC::Transport close ...");
    if (!m_stream) return;
    flushFrames();
    if (streamConnected()) {
        m_stream->hlIOStream()->sendBuffer(new ClosingBye());
        return;
    }
    LOGF(Log::DBG, "UCC::Transport not connected, close the socket now");
    m_stream->postClose(true);
}

void Transport::send(Utils::IBuffer* packet) {
    if (frame(*packet)) {
        packet->destroyBuffer();
        return;
    }
    if (!m_stream) {
        LOGF(Log::PNC, "Drop send out data, transport not connected");
        packet->destroyBuffer();
        return;
    }
    flushFrames();
    m_stream->hlIOStream()->sendBuffer(packet);
}

void Transport::sendCopy(UCP::PKT::BasePacket* packet) {
    if (frame(*packet)) return;
    packet->addRef();
    send(packet);
}

void Transport::sendLast(UCP::PKT::BasePacket* packet) {
    if (!frameInPlace(*packet)) sendCopy(packet);
    packet->releaseRef();
}

namespace {
// About what a drain of the client's queue writes at once.
constexpr uint32_t kFramesBytes = 96 * 1024;
// A buffer opened behind message bytes written in place starts smaller: what comes there is mostly a few packets.
constexpr uint32_t kFramesBytesBetween = 4096;
// A larger packet is written from its own bytes: copying it would cost more than the buffer it saves.
constexpr uint32_t kLargestFramed = 16 * 1024;
// A burst's buffer kept for the next one is at most this large: a rare huge burst does not stay in memory.
constexpr uint32_t kLargestKeptFrames = 1024 * 1024;

// The buffer a burst is framed into. Once written it goes back to its thread's spares, not to the heap: a burst's
// buffer is hundreds of kilobytes, whose pages a fresh allocation faults in again for every burst. Two are kept, as
// one burst is framed while the one before is still being written.
class FramesBuffer final : public Utils::Buffer {
public:
    FramesBuffer() : Utils::Buffer(0, nullptr, ASIO::IOStream::WholeSend) {}
    void destroyBuffer() override;
    // A spare of this thread, emptied, or a new one of `bytes`.
    static FramesBuffer* take(uint32_t bytes);
};

struct SpareFrames {
    std::unique_ptr<FramesBuffer> kept[2];
};
thread_local SpareFrames t_spareFrames;

FramesBuffer* FramesBuffer::take(uint32_t bytes) {
    for (auto& kept : t_spareFrames.kept)
        if (kept) return kept.release();
    auto* frames = new FramesBuffer();
    frames->doPreAlloc(bytes);
    return frames;
}

void FramesBuffer::destroyBuffer() {
    if (capacity() <= kLargestKeptFrames) {
        for (auto& kept : t_spareFrames.kept) {
            if (kept) continue;
            resizeMutableBuffer(0);
            kept.reset(this);
            return;
        }
    }
    delete this;
}

}  // namespace

// Message bytes that lie back to back in a chunk of the message arena, written from there: one hold on the chunk
// keeps them until the stream is done with them.
class Transport::ChunkSpan final : public Utils::IBuffer {
public:
    ChunkSpan(UCP::MessageChunk* chunk, const uint8_t* at, uint32_t size)
        : Utils::IBuffer(ASIO::IOStream::WholeSend), m_chunk(UCP::MessageArena::hold(chunk)), m_at(at), m_size(size) {}
    const uint8_t* bufferData() const override { return m_at; }
    uint32_t bufferSize() const override { return m_size; }
    void destroyBuffer() override { delete this; }
    // True when it took the bytes, which follow its own in the same chunk.
    bool extend(const UCP::MessageChunk* chunk, const uint8_t* at, uint32_t size) {
        if (chunk != m_chunk || at != m_at + m_size) return false;
        m_size += size;
        return true;
    }

private:
    ~ChunkSpan() override { UCP::MessageArena::drop(m_chunk); }
    UCP::MessageChunk* m_chunk;
    const uint8_t* m_at;
    uint32_t m_size;
};

bool Transport::mayFrame(const Utils::IBuffer& packet) const {
    return m_frameHolds != 0 && packet.bufferSize() <= kLargestFramed && packet.sendFlags() == 0 &&
           packet.tailSize() == 0 && m_stream && m_stream->hlIOStream()->streamState() == ASIO::IOStream::Connected;
}

bool Transport::frame(const Utils::IBuffer& packet) {
    if (!mayFrame(packet)) return false;
    const uint32_t size = packet.bufferSize();
    if (!m_frames) {
        m_frames = FramesBuffer::take(m_framed.empty() ? kFramesBytes : kFramesBytesBetween);
        m_framed.push_back(m_frames);
        m_span = nullptr;
    }
    if (m_frames->capacity() - m_frames->bufferSize() < size) {
        // Doubling: a long drain grows the buffer a few times, not once per packet.
        m_frames->doPreAlloc(std::max(2 * m_frames->capacity(), m_frames->bufferSize() + size));
    }
    m_frames->append(packet.bufferData(), size);
    return true;
}

bool Transport::frameInPlace(const UCP::PKT::BasePacket& packet) {
    UCP::MessageChunk* chunk = packet.bytesChunk();
    if (!chunk || packet.refCount() != 1 || !mayFrame(packet)) return false;
    const uint8_t* at = packet.bufferData();
    const uint32_t size = packet.bufferSize();
    if (m_span && m_span->extend(chunk, at, size)) return true;
    m_span = new ChunkSpan(chunk, at, size);
    m_framed.push_back(m_span);
    m_frames = nullptr;
    return true;
}

void Transport::flushFrames() {
    if (m_framed.empty()) return;
    m_frames = nullptr;
    m_span = nullptr;
    std::vector<Utils::IBuffer*> framed;
    framed.swap(m_framed);
    for (Utils::IBuffer* buffer : framed) {
        if (m_stream)
            m_stream->hlIOStream()->sendBuffer(buffer);
        else
            buffer->destroyBuffer();
    }
    // The table's room is kept for the next burst.
    framed.clear();
    if (m_framed.empty()) m_framed.swap(framed);
}

Transport::WriteHold::WriteHold(Transport& transport) : m_transport(transport), m_stream(transport.m_stream) {
    if (!m_stream) return;
    m_top = m_stream->hlIOStream();
    m_top->holdWrites();
    ++m_transport.m_frameHolds;
}

// A stream closed or replaced meanwhile takes the release as well: it writes nothing more.
Transport::WriteHold::~WriteHold() {
    if (!m_top) return;
    if (--m_transport.m_frameHolds == 0) m_transport.flushFrames();
    m_top->releaseWrites();
}

void Transport::ping() {
    auto* packet = new UCP::PKT::Ping();
    packet->setAnswerFlags(1);
    send(packet);
}

std::vector<Transport::PendingEntry>::iterator Transport::findPending(uint32_t id) {
    const auto from = m_pending.begin() + std::ptrdiff_t(m_pendingFront);
    // Answers mostly come in order: the front one is live and the oldest.
    if (from != m_pending.end() && from->first == id && from->second) return from;
    const auto it = std::lower_bound(from, m_pending.end(), id,
                                     [](const PendingEntry& e, uint32_t wanted) { return e.first < wanted; });
    return it != m_pending.end() && it->first == id && it->second ? it : m_pending.end();
}

void Transport::releasePending(std::vector<PendingEntry>::iterator it) {
    it->second = nullptr;
    --m_pendingLive;
    while (m_pendingFront < m_pending.size() && !m_pending[m_pendingFront].second) ++m_pendingFront;
    if (m_pendingFront == m_pending.size()) {
        ++m_pendingMoves;
        m_pending.clear();
        m_pendingFront = 0;
        return;
    }
    // Holes, at the front or behind a request that stays filed for long, go once they outnumber the live entries:
    // the table stays within about twice its live size.
    if (m_pending.size() > 64 && m_pending.size() > 2 * m_pendingLive) {
        ++m_pendingMoves;
        m_pending.erase(
            std::remove_if(m_pending.begin(), m_pending.end(), [](const PendingEntry& e) { return !e.second; }),
            m_pending.end());
        m_pendingFront = 0;
    }
}

template <class Drop>
void Transport::dropAllPending(Drop drop) {
    std::vector<PendingEntry> pending;
    ++m_pendingMoves;
    pending.swap(m_pending);
    const size_t front = m_pendingFront;
    m_pendingFront = 0;
    m_pendingLive = 0;
    for (size_t i = front; i < pending.size(); ++i)
        if (pending[i].second) drop(pending[i].first, pending[i].second);
}

void Transport::addRequest(BaseRequest* request) {
    const uint32_t id = request->requestId();
    if (m_pending.size() == m_pendingFront || m_pending.back().first < id) {
        m_pending.emplace_back(id, request);
        ++m_pendingLive;
    } else {
        // An id at or below the newest: in its place, taking over a live entry of the same id.
        const auto from = m_pending.begin() + std::ptrdiff_t(m_pendingFront);
        auto it = std::lower_bound(from, m_pending.end(), id,
                                   [](const PendingEntry& e, uint32_t wanted) { return e.first < wanted; });
        if (it != m_pending.end() && it->first == id) {
            if (!it->second) ++m_pendingLive;
            it->second = request;
        } else {
            ++m_pendingMoves;
            m_pending.insert(it, PendingEntry(id, request));
            ++m_pendingLive;
        }
    }
    m_client->listener()->onRequestStarted(id);
}

void Transport::onResponse(UCP::PKT::BasePacket* packet) {
    const uint32_t id = packet->requestId();
    auto it = findPending(id);
    if (it == m_pending.end()) {
        LOGF(Log::PNC, "UCC:: Request %u not found", id);
        return;
    }
    answer(it, [packet](BaseRequest* request) { return request->onResponse(packet); });
}

bool Transport::onResponseBytes(const uint8_t* bytes, uint32_t length) {
    if (length > UCP::PKT::Ok::InPlace::kLargest || length < UCP::PacketHeader::kSize) return false;
    const UCP::PacketHeader header = UCP::PacketHeader::read(bytes);
    if (!(header.flags & UCP::PF_RESPONSE) || header.command != UCP::PKT::Ok::kCommand) return false;
    auto it = findPending(header.requestId);
    if (it == m_pending.end() || !it->second->answersInPlace()) return false;
    answer(it, [&](BaseRequest* request) {
        request->onOkBytes(bytes, length);
        return (header.flags & UCP::PF_LAST_RESPONSE) != 0;
    });
    return true;
}

template <class Handle>
void Transport::answer(std::vector<PendingEntry>::iterator it, Handle handle) {
    const uint32_t id = it->first;
    BaseRequest* request = it->second;
    const size_t at = size_t(it - m_pending.begin());
    const uint64_t moves = m_pendingMoves;
    if (!handle(request)) return;
    // The handler may have closed the connection and emptied the table, or filed more, meanwhile: the entry is
    // where it was unless entries moved.
    if (m_pendingMoves == moves && at < m_pending.size() && m_pending[at].second == request) {
        it = m_pending.begin() + std::ptrdiff_t(at);
    } else {
        it = findPending(id);
        if (it == m_pending.end() || it->second != request) return;
    }
    releasePending(it);
    request->destroyRequest();
    m_client->listener()->onRequestFinished(id);
}

void Transport::raiseError(ErrorLevel level, int code, const std::string& text) {
    const ConnectionState state = m_client->state();
    if (state == Disconnected) {
        LOGF(Log::WRN, "UCC:: Ignore error 0x%X '%s; for disconnected client", unsigned(code), text.c_str());
        return;
    }
    if (uint32_t(level) == 4) LOGF(Log::PNC, "%s", text.c_str());
    RefObj::Ptr<Error> error(new Error(level));
    error->code = uint32_t(code);
    error->details = text;
    switch (state) {
        case Connecting:
            error->category = Error::CantConnect;
            error->title = "Can't connect to chat server.";
            break;
        case TransportSetup:
            error->category = Error::CantConnect;
            error->title = "Can't configure transport connection.";
            break;
        case LoggingIn:
            error->category = Error::Authentication;
            error->title = "Authentication failed.";
            break;
        default:
            error->category = Error::ConnectionLost;
            error->title = "Connection with chat server lost.";
            break;
    }
    m_client->listener()->uccError(error.get());
}

void Transport::onConnected() {
    m_client->setState(LoggingIn);
    UCP::ELoginInfo info;
    info.registeredUser = m_settings.registeredUser;
    info.loginOptions = m_settings.loginOptions;
    info.login = transportView(m_settings.login);
    info.password = transportView(m_settings.password);
    info.accessToken = transportView(m_settings.accessToken);
    info.deviceInfo.text1 = transportView(m_settings.deviceInfo.text1);
    info.deviceInfo.text2 = transportView(m_settings.deviceInfo.deviceId);
    info.deviceInfo.text3 = transportView(m_settings.deviceInfo.text3);
    info.deviceInfo.text4 = transportView(m_settings.deviceInfo.text4);
    std::string clientText = m_client->clientText();
    if (clientText.empty()) {
        char text[32];
        std::snprintf(text, sizeof(text), "MAC_%u.%u.%u", 0u, 99u, 0u);
        clientText = text;
    }
    info.clientText = transportView(clientText);
    m_deviceUpdate = false;
    const uint32_t estimate = uint32_t(m_settings.login.size() + m_settings.password.size() +
                                       m_settings.accessToken.size() + clientText.size() + 128);
    auto* packet = new UCP::PKT::Login(estimate);
    info.save(packet);
    m_client->addUserDataRequest(packet);
    auto* request = new LoginRequest(m_client, packet);
    packet->addRef();
    send(packet);
    addRequest(request);
}

void Transport::onAuthSuccess(RosterContactInfo* contact) {
    m_client->setMyInfo(contact);
    m_client->setState(Established);
    m_client->sendStatus();
    if (m_deviceUpdate) sendUpdateDevice();
}

void Transport::setCurrentSessionTimeout(unsigned seconds) {
    if (!m_stream) {
        LOGF(Log::PNC, "UCC:: Can't set transport IO Timeout to %u sec", seconds);
        return;
    }
    m_stream->setIOTimeOut(seconds, 4);
}

void Transport::sendUpdateDevice() {
    const DeviceInfo& d = m_settings.deviceInfo;
    auto* packet = new UCP::PKT::UserDevice(
        1, uint32_t(d.text1.size() + d.deviceId.size() + d.text3.size() + d.text4.size() + 40));
    UCP::EDeviceInfo info;
    info.text1 = transportView(d.text1);
    info.text2 = transportView(d.deviceId);
    info.text3 = transportView(d.text3);
    info.text4 = transportView(d.text4);
    info.save(packet);
    send(packet);
}

void Transport::onClosed() {
    // Keeps the client alive until this event is over.
    m_client->post([] {});
    m_client->onTransportDisconnected();
    dropAllPending([this](uint32_t id, BaseRequest* request) {
        request->abort();
        request->destroyRequest();
        m_client->listener()->onRequestFinished(id);
    });
    resetConnection();
}

void Transport::resetConnection() {
    // The frames go to the stream they were gathered for, as the packets themselves would have.
    flushFrames();
    if (m_stream) {
        boost::shared_ptr<ASIO::IOStream> stream;
        stream.swap(m_stream);
        if (m_protocol) m_protocol->detach();
        m_protocol = nullptr;
        // The stream owns the protocol and destroys it itself once closed.
        stream->close();
    }
    dropAllPending([this](uint32_t id, BaseRequest* request) {
        request->destroyRequest();
        m_client->listener()->onRequestFinished(id);
    });
}

}  // namespace UCC
