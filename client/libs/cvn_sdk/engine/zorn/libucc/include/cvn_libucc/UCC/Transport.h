#pragma once

#include "cvn_libucc/UCC/ConnectionInfo.h"
#include "cvn_libucc/UCC/Records.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ASIO {
class IOStream;
}
namespace Utils {
class Buffer;
class IBuffer;
}  // namespace Utils
namespace UCP::PKT {
class BasePacket;
}

namespace UCC {

class BaseRequest;
class ClientImpl;
class Protocol;

// The wire side of the client: one connection at a time, its pending requests, the login and keep-alive.
// Io thread only, except the counters of request ids and cookies.
class Transport {
public:
    explicit Transport(ClientImpl* client);
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;
    ~Transport();

    void connect(const ConnectionInfo& info);
    void close();
    // Takes over the caller's reference.
    void send(Utils::IBuffer* packet);
    // Sends the packet's bytes as they are now; the caller keeps its reference.
    void sendCopy(UCP::PKT::BasePacket* packet);
    // Takes over the caller's reference: when it is the packet's last and its bytes lie in a message chunk, they
    // are written from there, else as sendCopy.
    void sendLast(UCP::PKT::BasePacket* packet);
    void ping();
    void addRequest(BaseRequest* request);
    void onResponse(UCP::PKT::BasePacket* packet);
    // A whole answer of `length` bytes, valid for the call: true when it was short and its request takes answers
    // in place, and so was handled as onResponse would; false leaves it to be made a packet.
    bool onResponseBytes(const uint8_t* bytes, uint32_t length);
    void raiseError(ErrorLevel level, int code, const std::string& text);
    void onConnected();
    void onClosed();
    void onAuthSuccess(RosterContactInfo* contact);
    void setCurrentSessionTimeout(unsigned seconds);
    void sendUpdateDevice();
    void resetConnection();

    // While one lives, what is sent only queues on the current stream, and goes out in one write when the last
    // goes (see ASIO::IOStream::holdWrites): a burst of requests costs one write, not one each. Plain packets sent
    // meanwhile are copied one behind the other into one buffer, which the stream takes when the last hold goes:
    // the stream then queues, writes and releases one buffer for the burst, not one per packet. Messages whose bytes
    // lie back to back in the message arena go as spans of it, not copied.
    class WriteHold {
    public:
        explicit WriteHold(Transport& transport);
        ~WriteHold();
        WriteHold(const WriteHold&) = delete;
        WriteHold& operator=(const WriteHold&) = delete;

    private:
        Transport& m_transport;
        boost::shared_ptr<ASIO::IOStream> m_stream;  // The stream held, kept for the release.
        ASIO::IOStream* m_top = nullptr;
    };

    // Any thread. The request ids count in the low half of one word and the client's cookies in its high half, so
    // that a message takes both in one locked step; after 2^32 requests a cookie is skipped, none repeats.
    uint32_t nextRequestId() { return uint32_t(m_idCounters.fetch_add(1)) + 1; }
    uint32_t nextCookie() { return uint32_t(m_idCounters.fetch_add(kCookieStep) >> 32) + 1; }
    struct CookieAndRequestId {
        uint32_t cookie;
        uint32_t requestId;
    };
    CookieAndRequestId nextCookieAndRequestId() {
        const uint64_t before = m_idCounters.fetch_add(kCookieStep + 1);
        return {uint32_t(before >> 32) + 1, uint32_t(before) + 1};
    }
    size_t pendingCount() const { return m_pendingLive; }
    bool streamConnected() const;
    // The TCP connection under the stream's layers; null before the first connect.
    ASIO::IOStream* connection() const { return m_stream.get(); }

    static std::atomic<bool> s_allowPlainLogin;

private:
    ClientImpl* m_client;                        // Owns this transport.
    boost::shared_ptr<ASIO::IOStream> m_stream;  // The TCP connection; sends go to its top stream.
    Protocol* m_protocol = nullptr;              // Owned by the stream.
    static constexpr uint64_t kCookieStep = uint64_t(1) << 32;
    std::atomic<uint64_t> m_idCounters{0};
    // The filed requests by id, in id order: a flat table, as ids grow and answers mostly come in order. A request
    // answered leaves a hole; the holes before the first live entry are dropped as they come to the front.
    using PendingEntry = std::pair<uint32_t, BaseRequest*>;
    std::vector<PendingEntry>::iterator findPending(uint32_t id);
    // Hands an answer to the filed request at `it` through handle(request), which is true for the last answer;
    // the request is then dropped.
    template <class Handle>
    void answer(std::vector<PendingEntry>::iterator it, Handle handle);
    void releasePending(std::vector<PendingEntry>::iterator it);
    // Empties the table, handing each request in id order to `drop`.
    template <class Drop>
    void dropAllPending(Drop drop);
    std::vector<PendingEntry> m_pending;
    size_t m_pendingFront = 0;  // The holes before it are dropped.
    size_t m_pendingLive = 0;
    uint64_t m_pendingMoves = 0;  // Counts the changes that move entries to other places (or drop them).
    ConnectionInfo m_settings;
    bool m_deviceUpdate = false;
    // False when the packet must go as a buffer of its own (no hold, no connected stream, send flags or a tail).
    bool mayFrame(const Utils::IBuffer& packet) const;
    // Copies a plain packet behind the frames gathered under the holds; false when it must go on its own.
    bool frame(const Utils::IBuffer& packet);
    // Gathers the last reference's bytes where they lie in their message chunk; false when they must be copied.
    bool frameInPlace(const UCP::PKT::BasePacket& packet);
    // Hands the gathered frames to the current stream, in order, ahead of whatever is sent next.
    void flushFrames();
    unsigned m_frameHolds = 0;
    std::vector<Utils::IBuffer*> m_framed;  // Gathered in order; owned until the stream takes them.
    Utils::Buffer* m_frames = nullptr;      // The last of them when it is a copy buffer that takes more.
    class ChunkSpan;
    ChunkSpan* m_span = nullptr;  // The last of them when it is a span of a message chunk.
};

}  // namespace UCC
