/*
 * Plays a chat service for tests, over plain TCP or TLS: it takes an upgrade request, then
 * exchanges packets of a 16-byte header, a fixed part and a body of tagged entries. serve runs a
 * connection from handshake to close and hands its packets to answer, which picks a built-in
 * behaviour by option and falls back to the test's handler. Replies gather in the connection's
 * Link, while packets for other connections are queued on their Connection under m_lock and
 * written by the thread that serves each. Rooms, history, read statuses and presence are shared by
 * the connections and guarded by that same lock.
 */
#include "cvn_testing/FakeChatServer.h"

#include "cvn_testing/TlsServer.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace cvn::testing {
namespace chatwire {

// One append per value: the benchmarks' peers write a few per message.
template <int N>
static void putLE(std::string& out, uint64_t v) {
    char bytes[N];
    for (int i = 0; i < N; ++i) bytes[i] = char((v >> (8 * i)) & 0xFF);
    out.append(bytes, N);
}
void putU16(std::string& out, uint16_t v) { putLE<2>(out, v); }
void putU32(std::string& out, uint32_t v) { putLE<4>(out, v); }
void putU64(std::string& out, uint64_t v) { putLE<8>(out, v); }
// Reads past the end give 0, here and in the wider readers, so a short packet yields zero fields
// rather than an error. The casts to unsigned matter: a plain char of 0xFF could sign-extend and
// fill the upper byte.
uint16_t getU16(const std::string& in, size_t at) {
    if (at + 2 > in.size()) return 0;
    return uint16_t(uint8_t(in[at]) | uint8_t(in[at + 1]) << 8);
}
uint32_t getU32(const std::string& in, size_t at) {
    if (at + 4 > in.size()) return 0;
    uint32_t v = 0;
    // Starts at the highest byte and shifts down: the bytes 10 01 00 00 in hexadecimal become
    // 0x110, or 272.
    for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(in[at + size_t(i)]);
    return v;
}
uint64_t getU64(const std::string& in, size_t at) {
    if (at + 8 > in.size()) return 0;
    return uint64_t(getU32(in, at)) | uint64_t(getU32(in, at + 4)) << 32;
}

// Packs the key into the low 24 bits and the type into the top byte; key 11 with a type numbered 2
// would be 0x0200000B. Anything in the key above 24 bits is cut off so that it cannot alter the
// type.
static uint32_t tagOf(uint32_t key, uint32_t type) { return (key & 0xFFFFFF) | type << 24; }

// A mark is a tag with no value, four bytes in all. With a key it opens a record, as 118 does for
// a call; with key 0 it closes one.
Body& Body::mark(uint32_t key) {
    putU32(m_bytes, tagOf(key, Mark));
    return *this;
}
Body& Body::u32(uint32_t key, uint32_t v) {
    putU32(m_bytes, tagOf(key, U32));
    putU32(m_bytes, v);
    return *this;
}
Body& Body::u64(uint32_t key, uint64_t v) {
    putU32(m_bytes, tagOf(key, U64));
    putU64(m_bytes, v);
    return *this;
}
Body& Body::str(uint32_t key, const std::string& v) {
    // Lengths up to 254 fit the one-byte form, longer ones take a four-byte length. "abc" costs 4
    // + 1 + 3 = 8 bytes, and a text of 300 bytes costs 4 + 4 + 300 = 308. Readers see two
    // different types, so code that copies entries has to handle both.
    if (v.size() <= 254) {
        putU32(m_bytes, tagOf(key, ShortStr));
        m_bytes.push_back(char(v.size()));
    } else {
        putU32(m_bytes, tagOf(key, LongStr));
        putU32(m_bytes, uint32_t(v.size()));
    }
    m_bytes += v;
    return *this;
}
Body& Body::cid(uint32_t key, uint64_t w0, uint64_t w1) {
    putU32(m_bytes, tagOf(key, Cid));
    putU64(m_bytes, w0);
    putU64(m_bytes, w1);
    return *this;
}
Body& Body::udInfo(uint32_t key, uint32_t kind, uint64_t value) {
    putU32(m_bytes, tagOf(key, UDInfo));
    putU32(m_bytes, kind);
    putU64(m_bytes, value);
    return *this;
}
// The bytes must be whole encoded entries: parseBody has no way to find its place again after a
// fragment.
Body& Body::raw(const std::string& bytes) {
    m_bytes += bytes;
    return *this;
}

// Splits a body into entries and, at the first one that is cut short or of an unknown type,
// returns those before it without a sign of the error. Nested records are not nested in the
// result: marks appear as entries of their own, in wire order, and callers use them to see where a
// record ends.
std::vector<Entry> parseBody(const std::string& body) {
    std::vector<Entry> out;
    size_t at = 0;
    // The bound on the count keeps a body of nothing but marks, at four bytes each, from growing
    // the list without limit.
    while (at + 4 <= body.size() && out.size() < 100000) {
        uint32_t tag = getU32(body, at);
        Entry e{tag & 0xFFFFFF, tag >> 24, {}};
        size_t start = at + 4, size = 0;
        switch (e.type) {
            case Mark:
                break;
            case ShortStr:
                if (start + 1 > body.size()) return out;
                size = uint8_t(body[start]);
                start += 1;
                break;
            case LongStr:
                if (start + 4 > body.size()) return out;
                size = getU32(body, start);
                start += 4;
                break;
            case U32:
            case S32:
                size = 4;
                break;
            case U64:
            case S64:
                size = 8;
                break;
            case Cid:
                size = 16;
                break;
            case UDInfo:
                size = 12;
                break;
            // The width of an unknown type is unknown too, so the start of the next tag cannot be
            // found and reading ends here.
            default:
                return out;
        }
        // Tested before the copy because substr would quietly shorten a value that runs past the
        // end.
        if (start + size > body.size()) return out;
        e.value = body.substr(start, size);
        out.push_back(std::move(e));
        at = start + size;
    }
    return out;
}

std::string Packet::encode() const {
    std::string out;
    encodeTo(out);
    return out;
}

// The first word counts the header as well: 48 bytes of fixed part and 10 of body give a length of
// 74. The caller has to append exactly as many bytes as it announced in rest, or the receiver cuts
// all later packets in the wrong place.
void encodeHeaderTo(std::string& out, uint32_t rest, uint32_t flags, uint32_t command, uint32_t requestId) {
    char header[16];
    const uint32_t words[4] = {16 + rest, flags, command, requestId};
    for (int w = 0; w < 4; ++w)
        for (int i = 0; i < 4; ++i) header[4 * w + i] = char((words[w] >> (8 * i)) & 0xFF);
    out.append(header, sizeof(header));
}

// Appends rather than replaces, so the replies of one read can share a buffer.
void Packet::encodeTo(std::string& out) const {
    out.reserve(out.size() + 16 + fixed.size() + body.size());
    encodeHeaderTo(out, uint32_t(fixed.size() + body.size()), flags, command, requestId);
    out += fixed;
    out += body;
}

// Returns the first entry with the key, in wire order and whatever record it belongs to. The body
// is parsed again on each call, so code that needs several keys walks the entries once instead.
std::optional<Entry> Packet::find(uint32_t key) const {
    for (auto& e : parseBody(body))
        if (e.key == key) return e;
    return std::nullopt;
}

// The fixed part starts as zeros, so a caller sets just the fields that matter. fixedSize leaves
// out the 16 bytes of the header.
Packet make(uint32_t command, size_t fixedSize, uint32_t flags, uint32_t requestId) {
    Packet p;
    p.command = command;
    p.flags = flags;
    p.requestId = requestId;
    p.fixed.assign(fixedSize, '\0');
    return p;
}

template <class Put>
static void setAt(Packet& p, size_t offset, size_t width, Put put) {
    std::string bytes;
    put(bytes);
    // Offsets in the setters count from the start of the packet, as in the reading calls, so the
    // header's 16 bytes come off: offset 56 writes at byte 40 of the fixed part. They must be 16
    // or more, since a smaller one would wrap round. A fixed part too short for the field is
    // extended with zeros first, which lets a field be set on a packet that arrived short.
    if (offset - 16 + width > p.fixed.size()) p.fixed.resize(offset - 16 + width, '\0');
    p.fixed.replace(offset - 16, width, bytes);
}
void setU16(Packet& p, size_t offset, uint16_t v) {
    setAt(p, offset, 2, [&](std::string& b) { putU16(b, v); });
}
void setU32(Packet& p, size_t offset, uint32_t v) {
    setAt(p, offset, 4, [&](std::string& b) { putU32(b, v); });
}
void setU64(Packet& p, size_t offset, uint64_t v) {
    setAt(p, offset, 8, [&](std::string& b) { putU64(b, v); });
}

}  // namespace chatwire

namespace {

using Clock = std::chrono::steady_clock;

// Fixed-part sizes of the packets the client sends, so that received packets split into fixed part and body.
size_t fixedSizeOf(uint32_t command) {
    // A command not listed here gets 0, which puts its whole payload into the body. A new built-in
    // answer that reads fixed fields needs its command's size listed here, or those fields are
    // parsed as entries.
    switch (command) {
        case 3:
            return 32;  // ping
        case 5:
            return 8;  // login
        case 6:
            return 28;  // client status
        case 9:
            return 32;  // session attributes
        case 12:
            return 48;  // private-chat launch
        case 13:
            return 48;  // room launch
        case 14:
            return 80;  // room join
        case 15:
            return 64;  // room kick
        case 16:
            return 48;  // room leave
        case 17:
            return 48;  // room update
        case 18:        // chat message
        case 19:        // notification
        case 20:        // conference invite
        case 22:        // transaction
        case 28:
            return 80;  // message user data
        case 21:
            return 32;  // conference subscription
        case 24:
            return 16;  // history request
        case 25:
            return 56;  // read status
        case 26:
            return 32;  // resolve
        case 27:
            return 24;  // user data
        case 30:
            return 48;  // chat config
        case 31:
            return 24;  // device
        case 35:
            return 16;  // lookup
        case 36:
            return 32;  // object info
        case 38:
            return 32;  // contact command
        case 39:
            return 48;  // call message
        case 40:
            return 32;  // phone call
        default:
            return 0;
    }
}

}  // namespace

// One accepted connection, plain or TLS. Writes gather until flush(), so that the answers to the packets of one
// read go out together.
struct FakeChatServer::Link {
    // A reference to the peer that serve was given, so a Link must stay within that call.
    TcpPeer& peer;
    // Null on a plain connection; the reading and writing below choose their path by it.
    std::unique_ptr<TlsServerSession> tls;
    std::string out;
    // The server's handler as this connection's thread last copied it.
    Handler handler;
    // Compared with m_handlerVersion, so that the lock is taken and the handler copied after a
    // change and not for each packet.
    uint64_t handlerVersion = 0;
    bool sawMessage = false;  // a chat message came on this connection (see messageAnswer)

    // Appends what arrives within the bound: over TLS the rest of the header or packet begun, plain whatever is
    // there as soon as it is.
    void readSome(std::string& buffer, Millis bound) {
        if (!tls) {
            peer.readSomeInto(buffer, bound);
            return;
        }
        // An empty buffer asks for the 16 bytes of a header; a header announcing 74 with 16 bytes
        // there asks for 58 more. The subtraction holds because serve leaves at most one
        // unfinished packet in the buffer, whose length it has already checked and found larger
        // than what is there.
        size_t want = buffer.size() < 16 ? 16 - buffer.size() : chatwire::getU32(buffer, 0) - buffer.size();
        // A packet above 1 MiB comes in over several turns, so the connection still sends its
        // queue between them.
        if (want > (1u << 20)) want = 1u << 20;
        buffer += tls->readExactly(want, bound);
    }
    std::string readUntil(const std::string& marker, Millis bound) {
        return tls ? tls->readUntil(marker, bound) : peer.readUntil(marker, bound);
    }
    // Touches memory and not the socket, which is why replies may be written while m_lock is held.
    // The socket is written in flush.
    void write(const std::string& bytes) { out += bytes; }
    void flush() {
        if (out.empty()) return;
        if (tls)
            tls->write(out);
        else
            peer.sendAll(out);
        out.clear();
    }
};

FakeChatServer::FakeChatServer(Options options)
    : m_options(std::move(options)),
      m_serverTime(m_options.serverTime),
      m_nextCallId(m_options.firstCallId),
      m_server([this](TcpPeer& peer) { serve(peer); }, m_options.port, m_options.maxConnections,
               m_options.connectionsPerPeer) {}

FakeChatServer::~FakeChatServer() {
    {
        // Under the lock: an upgrade held on a connection's thread sees it.
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    // Wakes the threads held at the upgrade and those in waitFor. Connections already in their
    // packet loop do not wait on this; they see m_stop when their turn comes round.
    m_changed.notify_all();
}

// A connection arriving while this is on has its upgrade request recorded but not answered.
// Turning it off wakes the ones waiting in serve, and they go on.
void FakeChatServer::setHoldUpgrades(bool hold) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_holdUpgrades = hold;
    }
    m_changed.notify_all();
}

void FakeChatServer::setHandler(Handler handler) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_handler = std::move(handler);
    // Raised under the same lock as the handler is set. answer copies both under that lock, so a
    // copy is not paired with another handler's version.
    m_handlerVersion.fetch_add(1);
}

void FakeChatServer::send(const chatwire::Packet& packet) { sendRaw(packet.encode()); }

// Goes to the newest connection alone, not to all of them. If that one has closed, or there has
// been none yet, the bytes wait and the next connection takes them over, so a test may send before
// its client has connected.
void FakeChatServer::sendRaw(const std::string& bytes) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_current && m_current->open)
        m_current->outgoing.push_back(bytes);
    else
        m_outgoing.push_back(bytes);
}

// The entries of one call without the marks around it, so that the pushed record and the records
// of a history answer share them. callHistoryAnswer adds the opening mark 118 and the closing one.
std::string FakeChatServer::callRecordBody(const CallRecord& record) {
    using namespace chatwire;
    Body body;
    body.u64(119, record.ts).str(120, record.localNumber).u32(121, record.group ? 2 : 1).u32(122, record.kind);
    // Mark 128 opens the other party's own record inside the call's, and the plain mark closes it.
    body.u64(123, record.value).mark(128).u64(65, record.peer).str(3, record.peerName).mark();
    return body.bytes();
}

// Sends an invitation, or with ended the same packet flagged as removed. Empty texts and a message
// id of 0 are left out rather than sent empty, so the client sees an absent entry.
void FakeChatServer::sendConfInvite(const ConfInviteRecord& invite) {
    using namespace chatwire;
    Packet p = make(20, 80, invite.ended ? uint32_t(Removed) : 0u);
    setU64(p, 16, invite.chatWord0);
    setU64(p, 24, invite.chatWord1);
    setU16(p, 36, invite.alert ? 1 : 0);
    setU64(p, 48, invite.initiator);
    setU64(p, 56, invite.callId);
    setU64(p, 64, invite.startValue);
    Body body;
    if (!invite.uuid.empty()) body.str(3, invite.uuid);
    if (!invite.name.empty()) body.str(14, invite.name);
    if (!invite.details.empty()) body.str(2, invite.details);
    if (!invite.text.empty()) body.str(15, invite.text);
    if (invite.messageId != 0) body.u64(44, invite.messageId);
    p.body = body.bytes();
    send(p);
}

void FakeChatServer::sendPhoneCall(uint16_t subCommand, uint64_t callId, uint64_t value1, uint64_t value2,
                                   const std::string& body, uint16_t callFlags, uint32_t channel) {
    // The channel travels in the top byte of the flags: channel 3 becomes 0x03000000. The answers
    // elsewhere copy that byte from the request.
    chatwire::Packet p = chatwire::make(40, 32, channel << 24);
    chatwire::setU16(p, 16, subCommand);
    chatwire::setU16(p, 18, callFlags);
    chatwire::setU64(p, 24, callId);
    chatwire::setU64(p, 32, value1);
    chatwire::setU64(p, 40, value2);
    p.body = body;
    send(p);
}

// The record is stored before it is pushed, so a client that asks for its history on seeing the
// push finds the call there. The lock is let go in between because send takes it again through
// sendRaw, and the mutex is not recursive.
void FakeChatServer::addCallRecord(const CallRecord& record, bool pushed) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_callRecords.push_back(record);
    }
    if (!pushed) return;
    chatwire::Packet push = chatwire::make(39, 48);
    chatwire::setU16(push, 16, 5);
    push.body = callRecordBody(record);
    send(push);
}

// Kind 1 asks for the persona's calls, kind 2 for one peer's (key type 2 a group, 1 a user). A count of 0 (flag
// bit 0) asks for every call after the time stamp; otherwise a page of up to count calls older than it (any
// call when it is 0), newest first. The reply (kind 3 or 4) echoes the key and flag, counts the records sent
// and carries the time of the last one.
chatwire::Packet FakeChatServer::callHistoryAnswer(const chatwire::Packet& request) {
    using namespace chatwire;
    const uint16_t kind = request.u16At(16);
    const bool everySince = (request.u16At(18) & 1) != 0 || request.u16At(22) == 0;
    const uint16_t keyType = request.u16At(20);
    const uint32_t count = request.u16At(22);
    const uint64_t keyId = request.u64At(24);
    const uint64_t from = request.u64At(32);
    std::vector<CallRecord> picked;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (const CallRecord& r : m_callRecords) {
            if (kind == 2 && (r.peer != keyId || r.group != (keyType == 2))) continue;
            // With calls at 10, 20 and 30, asking for all since 20 picks 30 alone, while a page
            // from 25 picks 10 and 20. Both comparisons are strict, so the time a reply ends on
            // can be the next request's start without repeating that call.
            if (everySince ? r.ts > from : (from == 0 || r.ts < from)) picked.push_back(r);
        }
    }
    std::sort(picked.begin(), picked.end(), [](const CallRecord& a, const CallRecord& b) { return a.ts > b.ts; });
    // Cut after the sort, so a page keeps the newest of the matching calls: of 10 and 20 with a
    // count of 1, it keeps 20.
    if (!everySince && picked.size() > count) picked.resize(count);
    Packet reply = make(39, 48, uint32_t(Response) | uint32_t(Last) | (request.flags & 0xFF000000u), request.requestId);
    setU16(reply, 16, kind == 2 ? 4 : 3);
    setU16(reply, 18, everySince ? 1 : 0);
    setU16(reply, 20, kind == 2 ? keyType : 0);
    setU16(reply, 22, uint16_t(picked.size()));
    setU64(reply, 24, kind == 2 ? keyId : 0);
    // An empty page hands back the time it was asked with, so the client's position does not jump
    // to 0, which would mean the newest page again.
    setU64(reply, 32, picked.empty() ? from : picked.back().ts);
    std::string body;
    for (const CallRecord& r : picked) body += Body().mark(118).bytes() + callRecordBody(r) + Body().mark().bytes();
    reply.body = body;
    return reply;
}

// Marks the newest connection and returns at once. Its own thread sees the mark at its next check
// and closes the connection, up to one read later.
void FakeChatServer::drop() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_current) m_current->drop = true;
}

std::vector<std::string> FakeChatServer::upgrades() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_upgrades;
}

std::vector<FakeChatServer::Delivery> FakeChatServer::relayed() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_relayed;
}

std::optional<chatwire::Packet> FakeChatServer::firstMessage() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_firstMessage;
}

std::vector<chatwire::Packet> FakeChatServer::received() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_received;
}

// Counts the packets of the command from 1 over everything recorded so far, so one that came
// before the call counts too. It returns nothing once the bound has passed. Packets are recorded
// only with the recordPackets option, so without it this waits for the full bound.
std::optional<chatwire::Packet> FakeChatServer::waitFor(uint32_t command, size_t nth, Millis bound) const {
    std::unique_lock<std::mutex> guard(m_lock);
    std::optional<chatwire::Packet> found;
    m_changed.wait_for(guard, bound, [&] {
        size_t seen = 0;
        for (auto& p : m_received)
            if (p.command == command && ++seen == nth) {
                found = p;
                return true;
            }
        return false;
    });
    return found;
}

// Carries one connection through its life: handshake, upgrade request, hold, upgrade answer, then
// turns of sending what is queued, reading and answering until it ends. It is entered in
// m_connections only after the upgrade has been answered, so packets relayed by others cannot get
// in front of that answer.
void FakeChatServer::serve(TcpPeer& peer) {
    if (m_refuse) return;
    Link link{peer, nullptr, {}, {}, 0, false};
    // A connection that never gets through its handshake gives its place back.
    const bool bounded = m_options.handshakeTimeout.count() > 0;
    const auto handshakeEnd = Clock::now() + m_options.handshakeTimeout;
    const auto left = [&] {
        // TLS and the upgrade request share one allowance. With a timeout of 5000 ms and a
        // handshake that took 3000, the request has 2000 left; past the end the result is 0, not a
        // negative wait.
        return bounded ? std::max(Millis(0), std::chrono::duration_cast<Millis>(handshakeEnd - Clock::now()))
                       : kWaitBound;
    };
    if (m_options.certificate) {
        link.tls = std::make_unique<TlsServerSession>(peer, *m_options.certificate);
        if (!link.tls->handshake(left())) return;
    }
    std::string upgrade = link.readUntil("\r\n\r\n", left());
    if (upgrade.find("\r\n\r\n") == std::string::npos) return;
    {
        std::unique_lock<std::mutex> guard(m_lock);
        if (m_options.recordPackets) m_upgrades.push_back(upgrade);
        m_changed.notify_all();
        m_changed.wait_for(guard, m_options.sessionLength, [&] { return !m_holdUpgrades || m_stop; });
        // Also reached when the hold outlasted the session's length: the connection ends without
        // an answer.
        if (m_stop || m_holdUpgrades) return;
    }
    // Small answers go out at once rather than after the acknowledgement of the one before.
    peer.setNoDelay();
    // Each piece is written by itself, so a test can have the client receive the upgrade answer in
    // fragments.
    for (auto& piece : m_options.upgradePieces) {
        link.write(piece);
        link.flush();
    }
    auto connection = std::make_shared<Connection>();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // What was sent while no connection was current goes out on this one.
        connection->outgoing.swap(m_outgoing);
        m_connections.push_back(connection);
        // The newest connection becomes the one that send and drop act on; older ones stay open
        // and still get relayed packets.
        m_current = connection;
        m_open = true;
    }
    const auto dropped = [&] { return connection->drop.load(); };

    // One read of at most 20 ms per turn, of what is there, for the session's length at most.
    std::string pending;
    // One packet's record, refilled for each: its strings keep their room.
    chatwire::Packet p;
    const auto end = Clock::now() + m_options.sessionLength;
    while (!m_stop && !dropped() && Clock::now() < end) {
        std::deque<std::string> out;
        {
            // The queue is swapped out under the lock and written after it, so a peer that reads
            // slowly holds up its own thread and not the other connections.
            std::lock_guard<std::mutex> guard(m_lock);
            out.swap(connection->outgoing);
        }
        for (auto& bytes : out) link.write(bytes);
        link.flush();

        // Done on each turn, since a guest that sends nothing more would otherwise not get its
        // held loads answered.
        if (connection->guest) expireHeldLoads(link, *connection);
        const size_t before = pending.size();
        link.readSome(pending, Millis(20));
        // No new bytes means that either the wait ran out or the peer is gone. Only the second
        // ends the loop; the first goes round again to send what was queued meanwhile.
        if (pending.size() == before) {
            if (peer.peerClosed()) break;
            continue;
        }
        // Packets are cut from an offset and the rest moved down once per read.
        size_t at = 0;
        // Handles as many whole packets as have arrived. With 100 bytes read and lengths of 74 and
        // 40, the first is answered and 26 bytes stay for the next read.
        while (!dropped() && pending.size() - at >= 16) {
            uint32_t length = chatwire::getU32(pending, at);
            // A length under 16 could not even cover the header and would let the loop stand still
            // at 0; above 8 MiB the stream is taken to be out of step.
            if (length < 16 || length > (8u << 20)) {
                // Not a packet of ours: give up the connection.
                std::lock_guard<std::mutex> guard(m_lock);
                connection->drop = true;
                break;
            }
            if (pending.size() - at < length) break;
            p.flags = chatwire::getU32(pending, at + 4);
            p.command = chatwire::getU32(pending, at + 8);
            p.requestId = chatwire::getU32(pending, at + 12);
            // A packet shorter than its command's fixed part goes wholly into the fixed part, with
            // an empty body. Reading a field it lacks is then a read past the end.
            size_t fixed = std::min<size_t>(fixedSizeOf(p.command), length - 16);
            p.fixed.assign(pending, at + 16, fixed);
            p.body.assign(pending, at + 16 + fixed, length - 16 - fixed);
            at += length;
            // Only this thread writes its connection's user (at the login): no lock to read it.
            p.signedInAs = connection->uid;
            // Recorded before it is answered, so a test woken by waitFor cannot take it that the
            // answer has already been sent or its effects made.
            if (m_options.recordPackets) {
                {
                    std::lock_guard<std::mutex> guard(m_lock);
                    m_received.push_back(p);
                }
                m_changed.notify_all();
            }
            answer(link, *connection, p);
        }
        // Drops the packets handled and keeps the unfinished rest at the front, where readSome
        // expects a header to begin.
        pending.erase(0, at);
        link.flush();
    }
    link.flush();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Closed comes first: from here sendRaw keeps its bytes for the next connection, and the
        // departure notices below skip this one.
        connection->open = false;
        unseatGuestLocked(*connection);
        std::erase(m_connections, connection);
        // An older connection that ends after a newer one has come must not make the server look
        // unconnected.
        if (m_current == connection) m_open = false;
        // Runs once the connection is off the list, so what remains there decides whether the user
        // is still present somewhere.
        if (m_options.relayPresence) userGoneLocked(connection->uid);
    }
    peer.close();
}

// The first rule that matches takes the packet, so the order is part of the behaviour: the goodbye
// and the login come before the checks on guests and on signing in, the options follow, and the
// test's handler sees what none of them claimed. A new rule placed above the sign-in check would
// serve connections that have not signed in.
void FakeChatServer::answer(Link& link, Connection& connection, const chatwire::Packet& packet) {
    if (packet.command == 8) {  // bye
        std::lock_guard<std::mutex> guard(m_lock);
        connection.drop = true;
        return;
    }
    if (packet.command == 5) {
        login(link, connection, packet);
        return;
    }
    if (m_options.answerPings && packet.command == 3) {
        // Bit 0 of the field at 24 asks for an answer. The echo carries 2 there, with bit 0 clear,
        // so two sides that both echo do not go on for ever.
        if ((packet.u32At(24) & 1) == 0) return;  // an answer, or a ping that asks for none
        chatwire::Packet echo = packet;
        chatwire::setU32(echo, 24, 2);
        link.write(echo.encode());
        return;
    }
    // A guest's packet that is allowed falls through to the rules below; a true result means it
    // has been answered, held or dropped already.
    if (connection.guest && guestRequest(link, connection, packet)) return;
    // Where logins are checked, a connection that has not signed in gets nothing but the login.
    if (m_options.authenticate && connection.uid == 0 && !connection.guest && packet.command != 3) return;
    if (m_options.messageAnswer && packet.command == 18) {
        // The lock is taken for a connection's first message and not after, and the answer is
        // built straight in the output buffer. That keeps the shared state out of the way when a
        // benchmark sends many messages.
        if (!link.sawMessage) {
            link.sawMessage = true;
            std::lock_guard<std::mutex> guard(m_lock);
            if (!m_firstMessage) m_firstMessage = packet;
        }
        using namespace chatwire;
        encodeHeaderTo(link.out, uint32_t(m_options.messageAnswer->size()), uint32_t(Response) | uint32_t(Last), 1,
                       packet.requestId);
        link.out += *m_options.messageAnswer;
        return;
    }
    // The first byte of command 24's fixed part says what is asked: 1 a page of history, 2 the
    // recent chats, 3 a catch-up, 4 the flush time and 6 a search. Each is tested against its own
    // option, so a kind whose option is off goes on to the handler.
    if (const uint64_t flush = m_flushTime.load();
        flush != 0 && packet.command == 24 && !packet.fixed.empty() && uint8_t(packet.fixed[0]) == 4) {
        chatwire::Packet ok =
            chatwire::make(1, 0, uint32_t(chatwire::Response) | uint32_t(chatwire::Last), packet.requestId);
        ok.body = chatwire::Body().u64(11, flush).bytes();
        link.write(ok.encode());
        return;
    }
    if (m_options.firstCallId != 0 && packet.command == 20) {
        const bool ended = packet.flags & chatwire::Removed;
        uint64_t callId = packet.u64At(56);
        // A new call gets the next number and an answer carrying it. An end names its call in the
        // field at 56 and gets no answer of its own.
        if (!ended) {
            callId = m_nextCallId.fetch_add(1);
            chatwire::Packet ok =
                chatwire::make(1, 0, uint32_t(chatwire::Response) | uint32_t(chatwire::Last), packet.requestId);
            ok.body = chatwire::Body().u64(4, callId).bytes();
            link.write(ok.encode());
        }
        if (m_options.callDetails) {
            // The answer goes out first: the caller knows the call's number before its announcement.
            link.flush();
            announceCall(packet, callId, ended);
        }
        return;
    }
    if (m_options.firstCallId != 0 && packet.command == 21) return;
    if (m_options.privateChatLoads && packet.command == 12) {
        using namespace chatwire;
        const uint64_t me = packet.signedInAs;
        const uint64_t peer = packet.u64At(16);
        Packet state = make(12, 48, (packet.flags & 0xFF000000u) | Response | Last, packet.requestId);
        setU64(state, 16, peer);
        // The two members go in ascending order whoever asks, so both sides see the same chat:
        // users 9 and 4 are written as 4 and 9.
        setU64(state, 32, std::min(me, peer));
        setU64(state, 40, std::max(me, peer));
        setU32(state, 48, 1);
        setU64(state, 56, packet.u64At(56));
        {
            std::lock_guard<std::mutex> guard(m_lock);
            state.body = Body().str(50, memberRecordsLocked(me, peer, {me, peer})).bytes();
        }
        link.write(state.encode());
        return;
    }
    if (m_options.resolve && packet.command == 26) {
        link.write(resolveAnswer(packet).encode());
        return;
    }
    if (m_options.callHistory && packet.command == 39) {
        link.write(callHistoryAnswer(packet).encode());
        return;
    }
    if (m_options.relay && (packet.command == 18 || packet.command == 19)) {
        relay(link, connection, packet);
        return;
    }
    if (m_options.relay && packet.command == 22) {
        // A transaction is answered as a message is, and its members get the message as it is now (the record
        // before the delimiter) as a message: a new one (no stamp yet) gets a new stamp, a change of a message keeps
        // that message's.
        using namespace chatwire;
        Packet current = packet;
        // Relayed as command 18 so that relay stamps, keeps and answers it the way it does an
        // ordinary message.
        current.command = 18;
        current.flags &= ~0x40000u;  // the final-transaction flag is the request's alone
        current.body.clear();
        for (const Entry& entry : packet.entries()) {
            // Entries after the first plain mark belong to the transaction itself and are not part
            // of the message the members see.
            if (entry.key == 0 && entry.type == Mark) break;
            putU32(current.body, entry.type << 24 | entry.key);
            // A parsed entry's value has lost its length prefix, so the two string forms get it
            // back here. The other types have a width fixed by the type and are copied as they
            // are.
            if (entry.type == ShortStr) current.body += char(uint8_t(entry.value.size()));
            if (entry.type == LongStr) putU32(current.body, uint32_t(entry.value.size()));
            current.body += entry.value;
        }
        relay(link, connection, current);
        return;
    }
    if (m_options.relayReadStatus && packet.command == 25) {
        relayReadStatus(connection, packet);
        return;
    }
    if (m_options.relayPresence && packet.command == 6) {
        relayPresence(connection, packet);
        return;
    }
    if (m_options.recentChats && packet.command == 24 && !packet.fixed.empty() && uint8_t(packet.fixed[0]) == 2) {
        link.write(recentChatsAnswer(packet).encode());
        return;
    }
    if (m_options.keptMessages != 0 && packet.command == 24 && !packet.fixed.empty() &&
        (uint8_t(packet.fixed[0]) == 1 || uint8_t(packet.fixed[0]) == 3)) {
        historyAnswer(link, connection, packet);
        return;
    }
    if (m_options.keptMessages != 0 && packet.command == 24 && !packet.fixed.empty() && uint8_t(packet.fixed[0]) == 6) {
        searchAnswer(link, connection, packet);
        return;
    }
    if (m_options.rooms && packet.command == 13) {
        // An id of two zero words asks for a new room; any other id asks for one that exists.
        if (packet.u64At(16) != 0 || packet.u64At(24) != 0)
            loadRoom(link, packet);
        else
            startRoom(link, packet);
        return;
    }
    if (m_options.rooms && packet.command >= 14 && packet.command <= 17) {
        // Bounded past any test's limit, as a session is.
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(10);
        // Waits on the connection's own thread, so while changes are held this connection sends
        // and reads nothing else. Other connections carry on, as no lock is held here.
        while (m_holdRoomChanges && !m_stop && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        changeRoom(link, connection, packet);
        return;
    }
    // The handler set last, copied again only after a change.
    if (const uint64_t version = m_handlerVersion.load(); version != link.handlerVersion) {
        std::lock_guard<std::mutex> guard(m_lock);
        link.handler = m_handler;
        link.handlerVersion = m_handlerVersion.load();
    }
    if (!link.handler) return;
    for (auto& reply : link.handler(packet)) reply.encodeTo(link.out);
}

// Settles who the connection is, then answers with the user's details, the roster and the optional
// ready notice. Identity comes from one of three places: the authenticate function if there is
// one, else the directory if it has entries, else the single user in the options. A connection
// that looks like a guest's is answered first and goes through none of them.
void FakeChatServer::login(Link& link, Connection& connection, const chatwire::Packet& packet) {
    using namespace chatwire;
    uint64_t uid = m_options.uid;
    std::string displayName = m_options.displayName;
    bool known = m_options.loginOk;
    auto text = [&](uint32_t key) {
        // A missing entry and an empty one both read as empty text, so the guest test below treats
        // them alike.
        const auto entry = packet.find(key);
        return entry ? entry->value : std::string();
    };
    if (m_options.guests && (packet.u32At(20) & 1) == 0 && text(6).empty() && text(7).empty()) {
        // A meeting guest has no user: it is somebody only once its session identity seats it in a chat.
        {
            std::lock_guard<std::mutex> guard(m_lock);
            connection.guest = true;
        }
        Packet ok = make(1, 0, Response | Last, packet.requestId);
        ok.body = Body().u64(4, 0).str(3, "").u32(5, 7).mark().u64(11, serverTimeNow()).u32(18, 2).bytes();
        link.write(ok.encode());
        return;
    }
    if (known && m_options.authenticate) {
        const auto user = m_options.authenticate(text(6), text(7), text(131));
        known = user.has_value();
        if (user) {
            uid = user->uid;
            displayName = user->displayName;
        }
    } else if (known && !m_options.directory.empty()) {
        auto name = packet.find(6);
        // With this option a name missing from the directory still signs in, as the default user
        // set at the top; without it the login is refused.
        known = m_options.unknownLoginsAsDefault;
        for (const auto& user : m_options.directory) {
            if (!name || name->value != user.login) continue;
            uid = user.uid;
            displayName = user.displayName;
            known = true;
            break;
        }
    }
    if (!known) {
        Packet error = make(2, 0, Response | Last, packet.requestId);
        error.body = Body().u32(1, m_options.loginErrorCode).str(2, m_options.loginErrorText).bytes();
        link.write(error.encode());
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        connection.uid = uid;
    }
    Body body;
    body.u64(4, uid).str(3, displayName).u32(5, 7).mark();
    body.u64(11, serverTimeNow()).u32(18, 2);
    if (m_options.sessionTimeout) body.u32(29, *m_options.sessionTimeout);
    if (m_options.storage) {
        // Mark 84 opens the storage record and the plain mark closes it. The token is made for
        // this user if there is a function for it, otherwise the shared one is used.
        body.mark(84)
            .str(85, m_options.storageUrl)
            .str(86, m_options.storageContainer)
            .str(87, m_options.storageTokenOf ? m_options.storageTokenOf(uid) : m_options.storageToken);
        if (m_options.storageTtl) body.u32(88, *m_options.storageTtl);
        body.mark();
    }
    if (m_options.loginTwoSteps) {
        // The first step has no Last flag, which tells the client that more will come for the same
        // request. The final answer repeats the same body with Last set.
        Packet first = make(1, 0, Response, packet.requestId);
        first.body = body.bytes();
        link.write(first.encode());
        if (m_options.loginRefusedAfterFirstStep) {
            Packet error = make(2, 0, Response | Last, packet.requestId);
            error.body = Body().u32(1, m_options.loginErrorCode).str(2, m_options.loginErrorText).bytes();
            link.write(error.encode());
            return;
        }
    }
    // The roster goes out before the final answer, so a client that takes that answer as the end
    // of its login already has its contacts.
    for (const std::string& items : m_options.rosterOf ? m_options.rosterOf(uid) : m_options.roster) {
        Packet roster = make(10, 0);
        roster.body = items;
        link.write(roster.encode());
    }
    Packet ok = make(1, 0, Response | Last, packet.requestId);
    ok.body = body.bytes();
    link.write(ok.encode());
    if (m_options.sessionReady) {
        Packet ready = make(36, 32);
        setU16(ready, 16, 2);
        setU16(ready, 18, 5);
        link.write(ready.encode());
    }
    // A connection made while its user is in a meeting learns of the meeting's chat as the others did.
    std::lock_guard<std::mutex> guard(m_lock);
    // The top four bits of an id's first word give the kind of chat: 0 is a private chat, and 3 a
    // meeting's. Ordinary rooms are not announced here; only a meeting's chat is.
    for (const auto& [id, room] : m_rooms)
        if ((id.first >> 60) == 3 && room.members.count(uid)) link.write(chatInfo(id.first, id.second, 1).encode());
}

// Passes a message or a notification on to the chat's other connections. The sender's identity is
// rewritten from what the server knows of the connection. A message, unlike a notification, is
// also stamped, answered, noted in the recent chats and kept in the history, all under one hold of
// the lock, so two senders' messages get their stamps and their places in each queue in the same
// order.
void FakeChatServer::relay(Link& link, Connection& connection, const chatwire::Packet& packet) {
    using namespace chatwire;
    const uint64_t w0 = packet.u64At(16);
    const uint64_t w1 = packet.u64At(24);
    const uint64_t to = packet.u64At(40);
    Packet copy = packet;
    // The top byte is the sender's own channel, and the reply flags and request id belong to its
    // exchange. Receivers get the packet as a fresh one.
    copy.flags = packet.flags & ~0xFF000000u & ~uint32_t(Response | Last);
    copy.requestId = 0;
    std::lock_guard<std::mutex> guard(m_lock);
    const bool fromGuest = connection.guestId != 0;
    const uint64_t sender = fromGuest ? connection.guestId : connection.uid;
    // Written from the connection, so the sender named in the packet itself has no effect.
    setU64(copy, 48, sender);
    if (fromGuest) {
        // A guest's message names the guest as the service knows it, whatever identity the client wrote.
        copy.flags |= FromGuest;
        copy.body.clear();
        for (const Entry& entry : packet.entries()) {
            // The name and id the client put in are left out here, and the server's own are
            // appended after the loop. The rest is copied entry by entry with its original type.
            if (entry.key == 31 || entry.key == 32) continue;
            putU32(copy.body, entry.type << 24 | entry.key);
            if (entry.type == ShortStr) copy.body += char(uint8_t(entry.value.size()));
            if (entry.type == LongStr) putU32(copy.body, uint32_t(entry.value.size()));
            copy.body += entry.value;
        }
        std::string name;
        if (const auto room = m_rooms.find({w0, w1}); room != m_rooms.end())
            if (const auto guest = room->second.guests.find(sender); guest != room->second.guests.end())
                name = guest->second;
        copy.body += Body().str(31, std::to_string(sender)).str(32, name).bytes();
    } else if (const auto user = std::find_if(m_options.directory.begin(), m_options.directory.end(),
                                              [&](const Options::User& u) { return u.uid == sender; });
               user != m_options.directory.end()) {
        // A member's message carries the member's name as the service knows it: a meeting's guest, who has no
        // contacts, names the sender by it.
        copy.body.clear();
        for (const Entry& entry : packet.entries()) {
            // The same for a member: the name entry sent by the client is dropped so that the body
            // ends up with one name, the directory's.
            if (entry.key == 32) continue;
            putU32(copy.body, entry.type << 24 | entry.key);
            if (entry.type == ShortStr) copy.body += char(uint8_t(entry.value.size()));
            if (entry.type == LongStr) putU32(copy.body, uint32_t(entry.value.size()));
            copy.body += entry.value;
        }
        copy.body += Body().str(32, user->displayName).bytes();
    }
    const std::vector<uint64_t> members = membersOf(w0, w1);
    if (packet.command == 18) {
        // A new message gets its stamp, which is also its first change; an edit or a delete keeps the stamp of the
        // message it names and changes it anew.
        const uint64_t stamp = nextStamp();
        const uint64_t target = packet.u64At(56);
        // The field at 56 names the message and the one at 64 its latest change. A new message
        // stamped 500 has 500 in both; an edit made at 620 carries 500 and 620.
        setU64(copy, 56, target != 0 ? target : stamp);
        setU64(copy, 64, stamp);
        Packet ok = make(1, 0, Response | Last, packet.requestId);
        ok.body = Body().u64(11, target != 0 ? target : stamp).bytes();
        link.write(ok.encode());
        // A private chat is kept by its two members in order, whichever way its sender wrote them.
        const std::pair<uint64_t, uint64_t> id =
            (w0 >> 60) == 0 ? std::pair{std::min(w0, w1), std::max(w0, w1)} : std::pair{w0, w1};
        // Private chats pass this test through the two words of their id, rooms through their
        // member list.
        const bool member = sender != 0 && std::find(members.begin(), members.end(), sender) != members.end();
        // Only a member's message puts the chat in its members' recent chats.
        if (member)
            for (const uint64_t each : members) m_chatsOf[each][id] = stamp;
        // The history has a seated guest's messages too. An edit or a delete replaces the message it names, if that
        // is still kept; the history names the chat in the service's order.
        const bool seated = fromGuest && connection.guestChat == std::make_pair(w0, w1);
        if (m_options.keptMessages != 0 && (member || seated)) {
            auto& kept = m_history[id];
            // An edit of a message that has already been trimmed away is not stored, since it
            // would come back as if it were still kept. An edit of one still there overwrites it
            // under its old stamp, so its place in the history does not move.
            if (target == 0 || kept.count(target)) {
                Packet& entry = kept[target != 0 ? target : stamp];
                entry = copy;
                setU64(entry, 16, id.first);
                setU64(entry, 24, id.second);
            }
            while (kept.size() > m_options.keptMessages) kept.erase(kept.begin());
        }
    }
    // The sender's own connection hears nothing back.
    const std::string bytes = copy.encode();
    // Walks the connections rather than the users, so somebody signed in twice gets the packet on
    // each, including the sender's own second connection.
    for (auto& c : m_connections) {
        if (c.get() == &connection || !c->open) continue;
        // A seated guest hears what goes to its whole chat.
        if (c->guestId != 0) {
            // A notification meant for one user is not for the chat's guests; everything else in
            // their own chat is.
            if ((packet.command == 19 && to != 0) || c->guestChat != std::make_pair(w0, w1)) continue;
            c->outgoing.push_back(bytes);
            if (m_options.recordPackets) m_relayed.push_back({c->guestId, copy});
            continue;
        }
        if (c->uid == 0) continue;
        // A notification with a receiver goes to that user alone. With 0 there, and for every
        // message, the chat's members decide.
        const bool wanted = packet.command == 19 && to != 0
                                ? c->uid == to
                                : std::find(members.begin(), members.end(), c->uid) != members.end();
        if (!wanted) continue;
        c->outgoing.push_back(bytes);
        if (m_options.recordPackets) m_relayed.push_back({c->uid, copy});
    }
}

// Needs m_lock held, as it changes the last stamp without taking it. The order of the history
// rests on these values growing.
uint64_t FakeChatServer::nextStamp() {
    // Seconds in the high word; stamps never repeat, even within a second.
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // In second 100 the first stamp is 100 << 32 and the next one that plus 1. If the system clock
    // is set back, the count goes on from the last stamp, so order is kept.
    m_lastStamp = std::max(m_lastStamp + 1, uint64_t(seconds) << 32);
    // Every change of what is kept takes a stamp.
    ++m_keptVersion;
    return m_lastStamp;
}

// Copies the lasting state under one lock, so rooms, chats, messages and stamps fit together.
// Guests and their seats, connections and presence are left out, since they mean nothing once the
// connections are gone.
FakeChatServer::Kept FakeChatServer::kept() const {
    Kept out;
    std::lock_guard<std::mutex> guard(m_lock);
    for (const auto& [id, room] : m_rooms)
        out.rooms.push_back({id.first, id.second, room.title, room.uuid,
                             std::vector<uint64_t>(room.members.begin(), room.members.end()), room.version});
    for (const auto& [uid, chats] : m_chatsOf)
        for (const auto& [id, stamp] : chats) out.chatsOf.push_back({uid, id.first, id.second, stamp});
    for (const auto& [id, messages] : m_history)
        for (const auto& [stamp, packet] : messages)
            out.messages.push_back({id.first, id.second, stamp, packet.encode()});
    for (const auto& [id, readers] : m_readStatus)
        for (const auto& [uid, status] : readers)
            out.readStatuses.push_back({id.first, id.second, uid, status.first, status.second});
    out.lastStamp = m_lastStamp;
    out.roomsStarted = m_roomsStarted;
    return out;
}

// Adds what was kept to the server's state rather than replacing it, and is the counterpart of
// kept. The two counters matter as much as the data: without them new stamps or room ids could
// fall on ones already used.
void FakeChatServer::restore(const Kept& kept) {
    using namespace chatwire;
    std::lock_guard<std::mutex> guard(m_lock);
    for (const Kept::KeptRoom& r : kept.rooms) {
        Room& room = m_rooms[{r.word0, r.word1}];
        room.title = r.title;
        room.uuid = r.uuid;
        room.members = std::set<uint64_t>(r.members.begin(), r.members.end());
        room.version = r.version;
    }
    for (const Kept::ChatOf& c : kept.chatsOf) m_chatsOf[c.uid][{c.word0, c.word1}] = c.stamp;
    for (const Kept::Message& m : kept.messages) {
        // A chat message as the members received it: the header, its fixed part, then the entries.
        const std::string& bytes = m.packet;
        // A record whose own length does not match its size, or that is not a chat message, is
        // skipped without stopping the rest. The checks also make the cuts below hold.
        if (bytes.size() < 16 || getU32(bytes, 0) != bytes.size() || getU32(bytes, 8) != 18) continue;
        const size_t fixed = fixedSizeOf(18);
        if (bytes.size() < 16 + fixed) continue;
        Packet p;
        p.flags = getU32(bytes, 4);
        p.command = 18;
        p.requestId = getU32(bytes, 12);
        p.fixed = bytes.substr(16, fixed);
        p.body = bytes.substr(16 + fixed);
        auto& messages = m_history[{m.word0, m.word1}];
        messages[m.stamp] = std::move(p);
        while (m_options.keptMessages != 0 && messages.size() > m_options.keptMessages)
            messages.erase(messages.begin());
    }
    for (const Kept::ReadStatus& r : kept.readStatuses) m_readStatus[{r.word0, r.word1}][r.uid] = {r.value, r.ts};
    // The larger value wins, so restoring into a server that has already handed out stamps does
    // not turn its count back.
    m_lastStamp = std::max(m_lastStamp, kept.lastStamp);
    m_roomsStarted = std::max(m_roomsStarted, kept.roomsStarted);
}

// Builds the list a client reads to learn how far each member has read: 24 bytes per user holding
// the id, the value and its time, so two members take 48. A member with no status stored gets
// zeros instead of being left out. The caller holds m_lock.
std::string FakeChatServer::memberRecordsLocked(uint64_t word0, uint64_t word1,
                                                const std::vector<uint64_t>& members) const {
    using namespace chatwire;
    // Statuses of a private chat are stored under the smaller user first, so (9, 4) and (4, 9)
    // find the same entry. A room's words keep their order.
    const std::pair<uint64_t, uint64_t> id =
        (word0 >> 60) == 0 ? std::pair{std::min(word0, word1), std::max(word0, word1)} : std::pair{word0, word1};
    const auto statuses = m_readStatus.find(id);
    std::string records;
    for (const uint64_t uid : members) {
        std::pair<uint64_t, uint64_t> status{0, 0};
        if (statuses != m_readStatus.end())
            if (const auto found = statuses->second.find(uid); found != statuses->second.end()) status = found->second;
        putU64(records, uid);
        putU64(records, status.first);
        putU64(records, status.second);
    }
    return records;
}

// Takes no lock, so the caller has to hold m_lock: for a room it reads m_rooms. An unknown room
// has no members, which makes the checks built on this refuse it.
std::vector<uint64_t> FakeChatServer::membersOf(uint64_t word0, uint64_t word1) const {
    // A private chat's id is its two members.
    if ((word0 >> 60) == 0) {
        std::vector<uint64_t> out;
        // A zero word is no user and is left out, so connections that have not signed in, whose
        // user is 0, cannot match.
        for (const uint64_t uid : {word0, word1})
            if (uid != 0) out.push_back(uid);
        return out;
    }
    const auto room = m_rooms.find({word0, word1});
    if (room == m_rooms.end()) return {};
    return {room->second.members.begin(), room->second.members.end()};
}

// Creates the room or, for an id already known, replaces its title and members. The connections
// are told nothing; a client learns of it by loading or resolving the room.
void FakeChatServer::addRoom(uint64_t word0, uint64_t word1, const std::string& title,
                             const std::vector<uint64_t>& members) {
    std::lock_guard<std::mutex> guard(m_lock);
    Room& room = m_rooms[{word0, word1}];
    room.title = title;
    room.members = {members.begin(), members.end()};
    room.version = nextStamp();
}

// The short notice that a chat has become someone's (value 1) or is so no longer (value 2).
chatwire::Packet FakeChatServer::chatInfo(uint64_t word0, uint64_t word1, uint16_t value) {
    using namespace chatwire;
    Packet info = make(33, 32);
    setU64(info, 16, word0);
    setU64(info, 24, word1);
    setU16(info, 32, value);
    return info;
}

void FakeChatServer::setMeetingChatMember(uint64_t word0, uint64_t word1, uint64_t uid, bool present) {
    using namespace chatwire;
    std::lock_guard<std::mutex> guard(m_lock);
    Room& room = m_rooms[{word0, word1}];
    // Adding someone already there, or removing someone who is not, ends here, so a repeated call
    // neither raises the version nor notifies twice.
    if (present ? !room.members.insert(uid).second : room.members.erase(uid) == 0) return;
    room.version = nextStamp();
    const std::string bytes = chatInfo(word0, word1, present ? 1 : 2).encode();
    for (auto& c : m_connections)
        if (c->open && c->uid == uid) c->outgoing.push_back(bytes);
}

std::vector<uint64_t> FakeChatServer::roomMembers(uint64_t word0, uint64_t word1) const {
    std::lock_guard<std::mutex> guard(m_lock);
    if ((word0 >> 60) == 0) return {};
    return membersOf(word0, word1);
}

// A seat ties the identity a guest's client will present to the guest's id and name. Seat and
// connection may come in either order: here a connection that has already said who it is gets
// seated at once, and otherwise the seat waits for command 9 in guestRequest.
void FakeChatServer::setMeetingChatGuest(uint64_t word0, uint64_t word1, uint64_t guestId, const std::string& identity,
                                         const std::string& name, bool present) {
    std::lock_guard<std::mutex> guard(m_lock);
    Room& room = m_rooms[{word0, word1}];
    if (present) {
        room.seats[identity] = {guestId, name};
        for (auto& c : m_connections)
            if (c->open && c->guest && c->guestId == 0 && c->guestIdentity == identity) {
                seatGuestLocked(*c, word0, word1, guestId, name);
                // Seats one connection and stops, as the seat stands for one guest.
                break;
            }
        return;
    }
    // The seat goes first, so the same identity cannot take it again, and then every connection
    // seated through it is unseated.
    room.seats.erase(identity);
    for (auto& c : m_connections)
        if (c->guestId == guestId && c->guestChat == std::make_pair(word0, word1)) unseatGuestLocked(*c);
}

// Tells whether a text that began with the owner can have come to the reader through kept
// messages, passed on from chat to chat. If 1 wrote it in a chat with 2, and 2 wrote it again in a
// chat with 3, then 3 is reached but 4 is not. Messages trimmed from the history no longer count.
bool FakeChatServer::sentTo(uint64_t owner, uint64_t reader, const std::string& text) const {
    // An empty text would be found in every message, so it is refused together with a missing
    // owner or reader.
    if (owner == 0 || reader == 0 || text.empty()) return false;
    std::lock_guard<std::mutex> guard(m_lock);
    // The chats whose kept messages name the text, each with its senders of those messages.
    std::vector<std::pair<std::vector<uint64_t>, std::set<uint64_t>>> naming;
    for (const auto& [id, kept] : m_history) {
        std::set<uint64_t> senders;
        // A guest's message does not count as passing the text on.
        for (const auto& [stamp, message] : kept)
            if ((message.flags & chatwire::FromGuest) == 0 && message.body.find(text) != std::string::npos)
                senders.insert(message.u64At(48));
        if (!senders.empty()) naming.emplace_back(membersOf(id.first, id.second), std::move(senders));
    }
    std::set<uint64_t> reached{owner};
    // Repeats until a round adds nobody, because the chats come in the order of their ids and not
    // of time: a later chat may open up an earlier one. The set can only grow and the members are
    // finite, so it ends.
    for (bool grew = true; grew && !reached.count(reader);) {
        grew = false;
        for (const auto& [members, senders] : naming) {
            // A chat counts once somebody already reached wrote the text there. Being a member of
            // it is not enough.
            if (std::none_of(senders.begin(), senders.end(), [&](uint64_t s) { return reached.count(s) != 0; }))
                continue;
            for (const uint64_t member : members) grew |= reached.insert(member).second;
        }
    }
    return reached.count(reader) != 0;
}

std::map<uint64_t, std::string> FakeChatServer::roomGuests(uint64_t word0, uint64_t word1) const {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto room = m_rooms.find({word0, word1});
    return room == m_rooms.end() ? std::map<uint64_t, std::string>() : room->second.guests;
}

namespace {

// A guest's arrival in a chat or its leaving (command 23), as the service tells the chat's connections.
chatwire::Packet guestPacket(uint64_t word0, uint64_t word1, uint64_t guestId, const std::string& name, bool left) {
    using namespace chatwire;
    Packet p = make(23, 48, left ? uint32_t(Removed) : 0);
    setU64(p, 16, word0);
    setU64(p, 24, word1);
    setU64(p, 40, guestId);
    p.body = Body().str(3, name).str(26, std::to_string(guestId)).bytes();
    return p;
}

// A chat's guests as its launch and a resolve answer list them: the count, each guest's record to its delimiter,
// then the list's delimiter.
chatwire::Body& putGuests(chatwire::Body& body, const std::map<uint64_t, std::string>& guests) {
    // The count comes first so that the reader knows how many records follow. An empty list is
    // still a count of 0 and the closing mark.
    body.u32(30, uint32_t(guests.size()));
    for (const auto& [id, name] : guests) body.u64(4, id).str(3, name).str(26, std::to_string(id)).mark();
    return body.mark();
}

}  // namespace

// Gives a connection its place as a guest of the chat and tells those concerned. It must run under
// m_lock, and on a connection that has no seat yet: a former chat would hear nothing of the
// change.
void FakeChatServer::seatGuestLocked(Connection& connection, uint64_t word0, uint64_t word1, uint64_t guestId,
                                     const std::string& name) {
    Room& room = m_rooms[{word0, word1}];
    // A guest already seated through another connection (signing in again before the old one has gone) joins once.
    bool elsewhere = false;
    for (const auto& c : m_connections)
        elsewhere |=
            c.get() != &connection && c->open && c->guestId == guestId && c->guestChat == std::make_pair(word0, word1);
    room.guests[guestId] = name;
    room.version = nextStamp();
    connection.guestId = guestId;
    connection.guestChat = {word0, word1};
    // The guest learns of its chat first, then everyone in it, the guest too, of the guest.
    connection.outgoing.push_back(chatInfo(word0, word1, 1).encode());
    const std::string joined = guestPacket(word0, word1, guestId, name, false).encode();
    // The others have already seen this guest arrive through its other connection, so only the new
    // connection is told.
    if (elsewhere)
        connection.outgoing.push_back(joined);
    else
        tellRoomLocked(word0, word1, joined, nullptr);
}

void FakeChatServer::unseatGuestLocked(Connection& connection) {
    // Makes the call harmless for a connection with no seat, so serve can make it for each
    // connection that ends.
    if (connection.guestId == 0) return;
    const auto [word0, word1] = connection.guestChat;
    const uint64_t guestId = connection.guestId;
    const auto room = m_rooms.find(connection.guestChat);
    // The chat hears the guest leave unless another of its connections is seated as the same guest.
    bool elsewhere = false;
    for (const auto& c : m_connections)
        elsewhere |= c.get() != &connection && c->open && c->guestId == guestId && c->guestChat == connection.guestChat;
    if (room != m_rooms.end() && !elsewhere) {
        // The name is read, and the leaving told, while the guest is still listed; after the erase
        // there would be no name to send.
        const std::string name = room->second.guests[guestId];
        tellRoomLocked(word0, word1, guestPacket(word0, word1, guestId, name, true).encode(), nullptr);
        room->second.guests.erase(guestId);
        room->second.version = nextStamp();
    }
    connection.outgoing.push_back(chatInfo(word0, word1, 2).encode());
    // Cleared last, because everything above works from the connection's seat. From here on the
    // connection gets nothing more from the chat, but may be seated again.
    connection.guestId = 0;
    connection.guestChat = {0, 0};
}

// Queues the bytes for the chat's open connections: seated guests by their seat, signed-in users
// by membership. A null except leaves nobody out. The caller holds m_lock.
void FakeChatServer::tellRoomLocked(uint64_t word0, uint64_t word1, const std::string& bytes,
                                    const Connection* except) {
    const std::vector<uint64_t> members = membersOf(word0, word1);
    for (auto& c : m_connections) {
        if (c.get() == except || !c->open) continue;
        const bool wanted = c->guestId != 0
                                ? c->guestChat == std::make_pair(word0, word1)
                                : c->uid != 0 && std::find(members.begin(), members.end(), c->uid) != members.end();
        if (wanted) c->outgoing.push_back(bytes);
    }
}

// Decides what a guest's connection may do. False lets the packet go on through answer's other
// rules; true means it is finished with. It takes m_lock itself and has let it go by the time
// those rules take it again.
bool FakeChatServer::guestRequest(Link& link, Connection& connection, const chatwire::Packet& packet) {
    using namespace chatwire;
    const uint32_t answerFlags = (packet.flags & 0xFF000000u) | Response | Last;
    std::lock_guard<std::mutex> guard(m_lock);
    // Compares the id a packet names with the guest's own seat. A guest with no seat fails it
    // whatever the id, even one of two zero words.
    const bool ownChat =
        connection.guestId != 0 && connection.guestChat == std::make_pair(packet.u64At(16), packet.u64At(24));
    const auto refuse = [&](const std::string& text) {
        Packet error = make(2, 0, answerFlags, packet.requestId);
        error.body = Body().u32(1, 3).str(2, text).bytes();
        link.write(error.encode());
    };
    switch (packet.command) {
        case 3:   // ping
        case 24:  // history, recent chats and the flush time, as a member's
        case 26:  // resolve
            return false;
        case 9: {  // the guest's session identity
            const auto identity = packet.find(37);
            // A connection states its identity once it can be seated; when it already has a seat,
            // a further statement is ignored.
            if (!identity || connection.guestId != 0) return true;
            connection.guestIdentity = identity->value;
            for (auto& [id, room] : m_rooms) {
                const auto seat = room.seats.find(identity->value);
                if (seat == room.seats.end()) continue;
                // Takes the first chat holding a seat for this identity. The connection can sit in
                // just one chat, so the search ends there.
                seatGuestLocked(connection, id.first, id.second, seat->second.first, seat->second.second);
                break;
            }
            // Loads that waited for the identity: the guest's own chat is news to it first.
            for (const std::string& bytes : connection.outgoing) link.write(bytes);
            connection.outgoing.clear();
            for (const Packet& held : connection.heldLoads) answerGuestLoadLocked(link, connection, held);
            connection.heldLoads.clear();
            return true;
        }
        case 13:
            // A guest signing in again loads its chat before it says who it is: its seat is still its own.
            if (!ownChat && connection.guestIdentity.empty() && connection.heldLoads.size() < 16) {
                // The wait runs from the first load held, so loads that follow do not prolong it.
                // At 16 held loads the next one is answered straight away instead of being kept.
                if (connection.heldLoads.empty())
                    connection.heldUntil = std::chrono::steady_clock::now() + m_options.guestIdentityWait;
                connection.heldLoads.push_back(packet);
                return true;
            }
            answerGuestLoadLocked(link, connection, packet);
            return true;
        case 18:
        case 19:
        case 22:
            if (ownChat) return false;
            // A packet with no request id expects no answer, so it is dropped without a word.
            if (packet.requestId != 0) refuse("not a guest of the chat");
            return true;
        default:
            // A request gets its answer, a refusal; anything else a guest sends is dropped.
            if (packet.requestId != 0) refuse("not for a guest");
            return true;
    }
}

void FakeChatServer::answerGuestLoadLocked(Link& link, Connection& connection, const chatwire::Packet& packet) {
    using namespace chatwire;
    const uint32_t answerFlags = (packet.flags & 0xFF000000u) | Response | Last;
    // Checked when the load is answered rather than when it came: a load held before the guest was
    // seated passes once the seat is there.
    if (connection.guestId == 0 || connection.guestChat != std::make_pair(packet.u64At(16), packet.u64At(24))) {
        Packet error = make(2, 0, answerFlags, packet.requestId);
        error.body = Body().u32(1, 3).str(2, "not a guest of the room").bytes();
        link.write(error.encode());
        return;
    }
    link.write(
        roomLaunch(connection.guestChat.first, connection.guestChat.second, packet.flags & 0xFF000000u).encode());
    link.write(make(1, 0, answerFlags, packet.requestId).encode());
}

void FakeChatServer::expireHeldLoads(Link& link, Connection& connection) {
    std::lock_guard<std::mutex> guard(m_lock);
    // By the time the deadline passes the connection still has no identity, since stating one
    // empties the list, and therefore no seat. The held loads are then answered with the refusal.
    if (connection.heldLoads.empty() || std::chrono::steady_clock::now() < connection.heldUntil) return;
    for (const chatwire::Packet& held : connection.heldLoads) answerGuestLoadLocked(link, connection, held);
    connection.heldLoads.clear();
}

// Stamps a read status, keeps it and sends it to all the members' connections, the sender's own
// among them, so a user's other devices see what was read.
void FakeChatServer::relayReadStatus(Connection& connection, const chatwire::Packet& packet) {
    using namespace chatwire;
    Packet copy = packet;
    copy.flags = packet.flags & ~0xFF000000u & ~uint32_t(Response | Last);
    copy.requestId = 0;
    std::lock_guard<std::mutex> guard(m_lock);
    setU64(copy, 40, connection.uid);
    const uint64_t when = nextStamp();
    setU64(copy, 64, when);
    const uint64_t w0 = packet.u64At(16), w1 = packet.u64At(24);
    const std::vector<uint64_t> members = membersOf(w0, w1);
    // A member's newer status is kept: a client that starts again learns what it had read already.
    if (connection.uid != 0 && std::find(members.begin(), members.end(), connection.uid) != members.end()) {
        const std::pair<uint64_t, uint64_t> id =
            (w0 >> 60) == 0 ? std::pair{std::min(w0, w1), std::max(w0, w1)} : std::pair{w0, w1};
        auto& status = m_readStatus[id][connection.uid];
        // The kept value only moves forward: with 10 stored, a late 7 is still passed on but not
        // kept. The first status needs a value above 0 to be stored.
        if (packet.u64At(56) > status.first) status = {packet.u64At(56), when};
    }
    const std::string bytes = copy.encode();
    for (auto& c : m_connections)
        if (c->open && c->uid != 0 && std::find(members.begin(), members.end(), c->uid) != members.end())
            c->outgoing.push_back(bytes);
}

void FakeChatServer::userGoneLocked(uint64_t uid) {
    using namespace chatwire;
    if (uid == 0) return;
    // Another open connection of the same user keeps the user present, so nothing is told until
    // the last one has gone.
    for (const auto& c : m_connections)
        if (c->open && c->uid == uid) return;
    // Erasing does two things: it forgets the status, and it shows whether there was one. A user
    // who told no status has nobody waiting to hear of its end.
    if (m_presence.erase(uid) == 0) return;
    // The user's status was told from location 0 (the client leaves it to the service): that location goes off.
    Packet off = make(7, 16);
    setU64(off, 16, uid);
    setU32(off, 28, 0);
    const std::string bytes = off.encode();
    for (auto& c : m_connections)
        if (c->open && c->uid != 0) c->outgoing.push_back(bytes);
}

// Stores the user's latest status, tells it to the other users, and gives the sender the statuses
// it holds of them. A client thus learns who is present by announcing itself.
void FakeChatServer::relayPresence(Connection& connection, const chatwire::Packet& packet) {
    using namespace chatwire;
    std::lock_guard<std::mutex> guard(m_lock);
    if (connection.uid == 0) return;
    Packet copy = packet;
    copy.flags = 0;
    copy.requestId = 0;
    setU64(copy, 16, connection.uid);
    const std::string bytes = copy.encode();
    // Kept in its encoded form, so it can be queued later exactly as it was first sent.
    m_presence[connection.uid] = bytes;
    for (auto& c : m_connections)
        if (c->open && c->uid != 0 && c->uid != connection.uid) c->outgoing.push_back(bytes);
    for (const auto& [uid, status] : m_presence)
        if (uid != connection.uid) connection.outgoing.push_back(status);
}

void FakeChatServer::loadRoom(Link& link, const chatwire::Packet& packet) {
    using namespace chatwire;
    const uint32_t answerFlags = (packet.flags & 0xFF000000u) | Response | Last;
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_rooms.find({packet.u64At(16), packet.u64At(24)});
    // An unknown room and one the user is not in get the same refusal.
    if (found == m_rooms.end() || !found->second.members.count(packet.signedInAs)) {
        Packet error = make(2, 0, answerFlags, packet.requestId);
        error.body = Body().u32(1, 3).str(2, "not a member of the room").bytes();
        link.write(error.encode());
        return;
    }
    // The room's state goes before the closing answer, as the client treats the request as done at
    // the answer flagged Last.
    link.write(roomLaunch(found->first.first, found->first.second, packet.flags & 0xFF000000u).encode());
    link.write(make(1, 0, answerFlags, packet.requestId).encode());
}

chatwire::Packet FakeChatServer::roomLaunch(uint64_t word0, uint64_t word1, uint32_t channelFlags) const {
    using namespace chatwire;
    // at() throws for an unknown id, so callers must have found the room, or just made it, under
    // the lock they still hold.
    const Room& room = m_rooms.at({word0, word1});
    Packet state = make(13, 48, channelFlags);
    setU64(state, 16, word0);
    setU64(state, 24, word1);
    setU32(state, 32, 1);
    // The version lets a client tell an older state from a newer one; each change of the room
    // takes a fresh stamp for it.
    setU64(state, 40, room.version);
    const std::string members = memberRecordsLocked(word0, word1, membersOf(word0, word1));
    Body body;
    body.str(3, room.title);
    // A launch ends the list with a second delimiter.
    if (!room.guests.empty()) putGuests(body, room.guests).mark();
    if (!room.uuid.empty()) body.str(40, room.uuid);
    state.body = body.str(50, members).bytes();
    return state;
}

void FakeChatServer::startRoom(Link& link, const chatwire::Packet& packet) {
    using namespace chatwire;
    const uint32_t answerFlags = (packet.flags & 0xFF000000u) | Response | Last;
    Room room;
    // The creator is a member even if the list in the request leaves them out, and the set takes
    // care of one named twice.
    room.members.insert(packet.signedInAs);
    for (const Entry& e : packet.entries()) {
        if (e.key == 3) room.title = e.value;
        if (e.key == 40) room.uuid = e.value;
        // Records of 24 bytes, the user first.
        if (e.key == 75)
            for (size_t at = 0; at + 24 <= e.value.size(); at += 24) room.members.insert(getU64(e.value, at));
    }
    std::lock_guard<std::mutex> guard(m_lock);
    if (packet.signedInAs == 0) {
        Packet error = make(2, 0, answerFlags, packet.requestId);
        error.body = Body().u32(1, 3).str(2, "not signed in").bytes();
        link.write(error.encode());
        return;
    }
    const uint64_t n = ++m_roomsStarted;
    // The running number makes both words of the id unique. The count of rooms started is among
    // what kept saves, so numbers do not come round again after a restore.
    const std::pair<uint64_t, uint64_t> id{kRoomBase | n, n};
    room.version = nextStamp();
    m_rooms[id] = room;
    Packet ok = make(1, 0, answerFlags, packet.requestId);
    ok.body = Body().cid(22, id.first, id.second).bytes();
    link.write(ok.encode());
    // The launch is queued for every member's connection, the creator's included. The creator
    // still sees the answer first, since that is already in the link's buffer while the queue is
    // written on the next turn.
    const std::string bytes = roomLaunch(id.first, id.second, 0).encode();
    for (auto& c : m_connections)
        if (c->open && m_rooms[id].members.count(c->uid)) c->outgoing.push_back(bytes);
}

// Lists a user's recent chats, newest first, from two sources: the fixed list in the options and
// the chats noted as messages were relayed. The request gives an anchor time, a count and a type.
chatwire::Packet FakeChatServer::recentChatsAnswer(const chatwire::Packet& request) const {
    using namespace chatwire;
    uint64_t anchor = 0;
    uint32_t count = 0;
    uint32_t type = 0;
    for (const Entry& e : request.entries()) {
        if (e.key == 19 && e.value.size() >= 8) anchor = e.asU64();
        if (e.key == 21 && e.value.size() >= 4) count = e.asU32();
        if (e.key == 60 && e.value.size() >= 4) type = e.asU32();
    }
    std::vector<Options::RecentChat> chats = *m_options.recentChats;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const uint64_t me = request.signedInAs;
        const auto kept = m_chatsOf.find(me);
        if (me != 0 && kept != m_chatsOf.end()) {
            const bool conferenceChats = type == 4;
            for (const auto& [id, time] : kept->second) {
                const bool isPrivate = (id.first >> 60) == 0;
                // Type 4 asks for the meetings' chats and any other type for the rest, so a kept
                // chat appears under one of the two. The filter covers the kept chats; the fixed
                // list is taken whole.
                if (((id.first >> 60) == 3) != conferenceChats) continue;
                // A room they left is no longer theirs.
                if (!isPrivate) {
                    const std::vector<uint64_t> members = membersOf(id.first, id.second);
                    if (std::find(members.begin(), members.end(), me) == members.end()) continue;
                }
                // A chat of the fixed list too is listed once, at its later time.
                const auto same = std::find_if(chats.begin(), chats.end(), [&id = id](const auto& chat) {
                    return chat.word0 == id.first && chat.word1 == id.second;
                });
                if (same != chats.end())
                    same->time = std::max(same->time, time);
                else
                    chats.push_back({id.first, id.second, time});
            }
        }
    }
    std::vector<Options::RecentChat> picked;
    // With times 30, 20 and 10, an anchor of 20 leaves 10. An anchor of 0 starts from the newest.
    for (const auto& chat : chats)
        if (anchor == 0 || chat.time < anchor) picked.push_back(chat);
    std::stable_sort(picked.begin(), picked.end(), [](const auto& a, const auto& b) { return a.time > b.time; });
    if (picked.size() > count) picked.resize(count);
    Body body;
    for (const auto& chat : picked) body.u64(11, chat.time).cid(22, chat.word0, chat.word1).mark();
    // The plain mark ends the list, then come the number of chats and the time of the last one,
    // which serves as the next anchor. An empty page returns the anchor it was given.
    body.mark().u32(1, uint32_t(picked.size())).u64(11, picked.empty() ? anchor : picked.back().time);
    Packet ok = make(1, 0, (request.flags & 0xFF000000u) | Response | Last, request.requestId);
    ok.body = body.bytes();
    return ok;
}

// The one rule for reading a chat, used by both history and search. A guest reads the chat it is
// seated in, a user those it is a member of, and a connection that is neither reads nothing. The
// caller holds m_lock.
bool FakeChatServer::mayReadLocked(const Connection& connection, uint64_t word0, uint64_t word1) const {
    if (connection.guestId != 0) return connection.guestChat == std::make_pair(word0, word1);
    if (connection.uid == 0) return false;
    const std::vector<uint64_t> members = membersOf(word0, word1);
    return std::find(members.begin(), members.end(), connection.uid) != members.end();
}

// Sends kept messages one by one, then an answer with their number and the last one's stamp. Kind
// 1 is a page of one chat, going back from the anchor or forward if entry 41 holds 1. Kind 3
// catches up with everything after the anchor, in the chat named or in all those the connection
// may read.
void FakeChatServer::historyAnswer(Link& link, const Connection& connection, const chatwire::Packet& request) {
    using namespace chatwire;
    const bool catchUp = uint8_t(request.fixed[0]) == 3;
    const uint32_t channel = request.flags & 0xFF000000u;
    std::optional<std::pair<uint64_t, uint64_t>> chat;
    uint64_t anchor = 0;
    uint32_t count = 0;
    bool later = catchUp;
    for (const Entry& e : request.entries()) {
        if (e.key == 22 && e.value.size() >= 16) chat = std::pair{getU64(e.value, 0), getU64(e.value, 8)};
        if (e.key == 19 && e.value.size() >= 8) anchor = e.asU64();
        if (e.key == 21 && e.value.size() >= 4) count = e.asU32();
        if (e.key == 41 && e.value.size() >= 4) later = e.asU32() == 1;
    }
    // The history is filed under the smaller user first, so an id written the other way round has
    // to be turned before it is compared.
    if (chat && (chat->first >> 60) == 0)
        chat = std::pair{std::min(chat->first, chat->second), std::max(chat->first, chat->second)};
    std::lock_guard<std::mutex> guard(m_lock);
    // A page must name its chat, while a catch-up may leave it out; a chat that is named has to be
    // readable in either case.
    if ((chat || !catchUp) && !(chat && mayReadLocked(connection, chat->first, chat->second))) {
        Packet error = make(2, 0, channel | Response | Last, request.requestId);
        error.body = Body().u32(1, 3).str(2, "not a member of the chat").bytes();
        link.write(error.encode());
        return;
    }
    // The messages picked, in the order they go.
    std::vector<const Packet*> picked;
    for (const auto& [id, kept] : m_history) {
        if (chat ? id != *chat : !mayReadLocked(connection, id.first, id.second)) continue;
        if (later) {
            // Strictly after the anchor. With stamps 5, 7 and 9 and an anchor of 5, this picks 7
            // and 9.
            for (auto it = kept.upper_bound(anchor); it != kept.end(); ++it) picked.push_back(&it->second);
        } else {
            // Starts at the first stamp not below the anchor and steps back before taking one, so
            // the anchor's own message is left out: from 9 in 5, 7, 9 a count of 1 picks 7. These
            // go newest first, and an anchor of 0 begins past the end, with the latest.
            auto it = anchor == 0 ? kept.end() : kept.lower_bound(anchor);
            while (it != kept.begin() && picked.size() < count) picked.push_back(&(--it)->second);
        }
    }
    // A catch-up may have gathered several chats one after another, so it is put into one order by
    // stamp. It is not cut to the count, as the client would miss what was left out; a forward
    // page is.
    if (catchUp)
        std::stable_sort(picked.begin(), picked.end(),
                         [](const Packet* a, const Packet* b) { return a->u64At(56) < b->u64At(56); });
    else if (later && picked.size() > count)
        picked.resize(count);
    // The pointers lead into m_history, so the lock stays held until the last message has been
    // encoded. Each is copied first, because the flags and request id set here belong to this
    // reply and not to the kept message.
    for (const Packet* kept : picked) {
        Packet message = *kept;
        message.flags = kept->flags | channel | Response | History;
        message.requestId = request.requestId;
        link.write(message.encode());
    }
    Packet ok = make(1, 0, channel | Response | Last, request.requestId);
    ok.body =
        Body().u32(1, uint32_t(picked.size())).u64(11, picked.empty() ? anchor : picked.back()->u64At(56)).bytes();
    link.write(ok.encode());
}

namespace {

std::string loweredText(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Whether a kept message is one the search asks for: its text holds the words ("message"), it links to an address
// that holds them ("url"), or it carries a file whose name holds them and ends in the extension ("file").
bool matchesSearch(const chatwire::Packet& message, const std::string& words, const std::string& kind,
                   const std::string& extension) {
    // Compares in lower case throughout: the words arrive lowered from searchAnswer, while the
    // text, the attachments' description and the extension are lowered here.
    std::string text, meta;
    for (const chatwire::Entry& e : message.entries()) {
        if (e.key == 15) text = loweredText(e.value);
        if (e.key == 16) meta = loweredText(e.value);
    }
    if (kind == "file") {
        // The attachments' description: {"files":[{"name":...},...]}.
        for (size_t at = meta.find("\"name\""); at != std::string::npos; at = meta.find("\"name\"", at + 1)) {
            // From the word "name" it goes to the colon, then to the quotes around the value:
            // "name":"Plan.PDF" yields plan.pdf. With the extension pdf the name must end in .pdf,
            // dot included, so a file called mypdf does not pass.
            const size_t open = meta.find('"', meta.find(':', at) + 1);
            const size_t close = open == std::string::npos ? open : meta.find('"', open + 1);
            if (close == std::string::npos) break;
            const std::string name = meta.substr(open + 1, close - open - 1);
            const std::string ext = extension.empty() ? std::string() : "." + loweredText(extension);
            const bool extOk = ext.empty() || (name.size() >= ext.size() &&
                                               name.compare(name.size() - ext.size(), ext.size(), ext) == 0);
            if (extOk && name.find(words) != std::string::npos) return true;
        }
        return false;
    }
    if (text.find(words) == std::string::npos) return false;
    if (kind == "url") return text.find("http://") != std::string::npos || text.find("https://") != std::string::npos;
    // Empty words are found in any text, so this keeps messages without a text, such as those with
    // just a file, out of an empty search.
    return !text.empty();
}

}  // namespace

// Answers in the form historyAnswer uses, so the client reads both alike, but the messages run
// newest first and are limited to those that match. An id of two zero words, or none, searches
// every chat the connection may read.
void FakeChatServer::searchAnswer(Link& link, const Connection& connection, const chatwire::Packet& request) {
    using namespace chatwire;
    const uint32_t channel = request.flags & 0xFF000000u;
    std::pair<uint64_t, uint64_t> chat{0, 0};
    std::string words, extension, kind;
    uint64_t anchor = 0;
    uint32_t count = 0;
    for (const Entry& e : request.entries()) {
        if (e.key == 22 && e.value.size() >= 16) chat = std::pair{getU64(e.value, 0), getU64(e.value, 8)};
        if (e.key == 15) words = loweredText(e.value);
        if (e.key == 59) extension = e.value;
        if (e.key == 16) kind = e.value;
        if (e.key == 19 && e.value.size() >= 8) anchor = e.asU64();
        if (e.key == 21 && e.value.size() >= 4) count = e.asU32();
    }
    const bool everyChat = chat.first == 0 && chat.second == 0;
    if (!everyChat && (chat.first >> 60) == 0)
        chat = std::pair{std::min(chat.first, chat.second), std::max(chat.first, chat.second)};
    std::lock_guard<std::mutex> guard(m_lock);
    if (!everyChat && !mayReadLocked(connection, chat.first, chat.second)) {
        Packet error = make(2, 0, channel | Response | Last, request.requestId);
        error.body = Body().u32(1, 3).str(2, "not a member of the chat").bytes();
        link.write(error.encode());
        return;
    }
    // Newest first, before the anchor, across the chats searched.
    std::vector<const Packet*> picked;
    for (const auto& [id, kept] : m_history) {
        // In a search of all chats the right to read is tested chat by chat, and those that fail
        // are passed over without a refusal. A named chat was checked before the loop.
        if (everyChat ? !mayReadLocked(connection, id.first, id.second) : id != chat) continue;
        for (auto it = anchor == 0 ? kept.end() : kept.lower_bound(anchor); it != kept.begin();) {
            --it;
            if (matchesSearch(it->second, words, kind, extension)) picked.push_back(&it->second);
        }
    }
    std::stable_sort(picked.begin(), picked.end(),
                     [](const Packet* a, const Packet* b) { return a->u64At(56) > b->u64At(56); });
    // Cut after the sort across the chats: cutting within one chat could drop a message newer than
    // those kept from another.
    if (picked.size() > count) picked.resize(count);
    for (const Packet* kept : picked) {
        Packet message = *kept;
        message.flags = kept->flags | channel | Response | History;
        message.requestId = request.requestId;
        link.write(message.encode());
    }
    Packet ok = make(1, 0, channel | Response | Last, request.requestId);
    ok.body =
        Body().u32(1, uint32_t(picked.size())).u64(11, picked.empty() ? anchor : picked.back()->u64At(56)).bytes();
    link.write(ok.encode());
}

// Carries out a join (14), a kick (15), a leave (16) or an update (17) and tells it to the people
// concerned. The sender's packet itself becomes the notice, with the actor and the new version
// written into the fields its command has for them.
void FakeChatServer::changeRoom(Link& link, Connection& connection, const chatwire::Packet& packet) {
    using namespace chatwire;
    const uint32_t answerFlags = (packet.flags & 0xFF000000u) | Response | Last;
    std::lock_guard<std::mutex> guard(m_lock);
    const uint64_t actor = connection.uid;
    const auto found = m_rooms.find({packet.u64At(16), packet.u64At(24)});
    // Only a member changes a room: a room's id is no invitation into it or its history.
    if (found == m_rooms.end() || actor == 0 || !found->second.members.count(actor)) {
        Packet error = make(2, 0, answerFlags, packet.requestId);
        error.body = Body().u32(1, 3).str(2, "not a member of the room").bytes();
        link.write(error.encode());
        return;
    }
    Room& room = found->second;
    // Taken before the change and joined with the members after it, so that someone kicked out or
    // leaving still hears of it, and so does someone just added.
    std::set<uint64_t> told = room.members;
    room.version = nextStamp();
    Packet push = packet;
    push.flags = packet.flags & ~0xFF000000u & ~uint32_t(Response | Last);
    push.requestId = 0;
    switch (packet.command) {
        case 14:
            // A join may name, at offset 88, a user who gives up a place to the new one. It is 0
            // in an ordinary join.
            if (const uint64_t replaced = packet.u64At(88)) room.members.erase(replaced);
            room.members.insert(packet.u64At(40));
            setU64(push, 56, actor);
            setU64(push, 72, room.version);
            break;
        case 15:
            room.members.erase(packet.u64At(40));
            setU64(push, 56, actor);
            setU64(push, 72, room.version);
            break;
        case 16:
            room.members.erase(actor);
            // A leave names nobody in the request, so the one who left is filled in from the
            // connection.
            setU64(push, 40, actor);
            setU64(push, 56, room.version);
            break;
        default:
            if (auto title = packet.find(14)) room.title = title->value;
            setU64(push, 48, room.version);
            break;
    }
    told.insert(room.members.begin(), room.members.end());
    // Goes into the link's buffer, ahead of the notice queued below, so the actor gets the answer
    // first and then the notice like everyone else.
    link.write(make(1, 0, answerFlags, packet.requestId).encode());
    const std::string bytes = push.encode();
    for (auto& c : m_connections)
        if (c->open && told.count(c->uid)) c->outgoing.push_back(bytes);
}

// Looks up chats (entry 22) and users (entry 65) in the order asked, and closes each record with a
// plain mark. Something unknown still gets its record, holding nothing but the id, so the answers
// match the questions one for one.
chatwire::Packet FakeChatServer::resolveAnswer(const chatwire::Packet& request) const {
    using namespace chatwire;
    Body body;
    for (const Entry& e : request.entries()) {
        if (e.key == 22 && e.type == Cid && e.value.size() >= 16) {
            const uint64_t w0 = getU64(e.value, 0);
            const uint64_t w1 = getU64(e.value, 8);
            body.cid(22, w0, w1);
            // A private chat's members are the two words of its id; each record is {user, value, ts}.
            if ((w0 >> 60) == 0) {
                std::lock_guard<std::mutex> guard(m_lock);
                body.str(50, memberRecordsLocked(w0, w1, membersOf(w0, w1)));
            }
            if ((w0 >> 60) != 0 && m_options.rooms) {
                std::lock_guard<std::mutex> guard(m_lock);
                if (const auto room = m_rooms.find({w0, w1}); room != m_rooms.end()) {
                    const std::string members = memberRecordsLocked(w0, w1, membersOf(w0, w1));
                    body.u64(13, room->second.version).str(14, room->second.title);
                    if (!room->second.uuid.empty()) body.str(40, room->second.uuid);
                    body.str(50, members);
                    // A resolved chat's guests replace those its members knew, so a seated guest must be among them.
                    if (!room->second.guests.empty()) putGuests(body, room->second.guests);
                }
            }
            body.mark();
        } else if (e.key == 65 && e.value.size() >= 8) {
            const uint64_t uid = e.asU64();
            body.u64(65, uid);
            for (const auto& user : m_options.directory)
                if (user.uid == uid) body.str(3, user.displayName);
            body.mark();
        }
    }
    Packet ok = make(1, 0, (request.flags & 0xFF000000u) | Response | Last, request.requestId);
    ok.body = body.bytes();
    return ok;
}

// Tells a chat's members that a call has begun or ended. The details of a beginning are kept in
// m_calls under the call's number, because the request that ends the call need not repeat them and
// the notice should name the same call, initiator and start.
void FakeChatServer::announceCall(const chatwire::Packet& request, uint64_t callId, bool ended) {
    using namespace chatwire;
    const uint64_t w0 = request.u64At(16);
    const uint64_t w1 = request.u64At(24);
    // A private chat names its members; a room's are known only for rooms the test added.
    const bool room = (w0 >> 60) != 0;
    if (room && !m_options.roomCalls) return;
    // Asked outside the lock: the test's function may read the server.
    const std::string details = ended ? std::string() : m_options.callDetails(request.signedInAs);
    std::lock_guard<std::mutex> guard(m_lock);
    AnnouncedCall call;
    if (ended) {
        const auto known = m_calls.find(callId);
        // An end of a call never announced is not the service's to tell.
        if (known == m_calls.end()) return;
        call = known->second;
        // Forgotten at its end, so a second request to end the same call announces nothing.
        m_calls.erase(known);
    } else {
        call.initiator = request.signedInAs;
        call.details = details;
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        // Seconds in the high word, as in the message stamps, with a low word of 1. The end sends
        // this same value again from the kept record.
        call.startValue = uint64_t(seconds) << 32 | 1;
        for (const Entry& e : request.entries()) {
            if (e.key == 3) call.uuid = e.value;
            if (e.key == 14) call.name = e.value;
            if (e.key == 15) call.text = e.value;
        }
        m_calls[callId] = call;
    }
    Packet p = make(20, 80, ended ? uint32_t(Removed) : 0u);
    setU64(p, 16, w0);
    setU64(p, 24, w1);
    setU64(p, 48, call.initiator);
    setU64(p, 56, callId);
    setU64(p, 64, call.startValue);
    Body body;
    if (!call.uuid.empty()) body.str(3, call.uuid);
    if (!call.name.empty()) body.str(14, call.name);
    if (!call.details.empty()) body.str(2, call.details);
    if (!call.text.empty()) body.str(15, call.text);
    p.body = body.bytes();
    const std::string bytes = p.encode();
    const std::vector<uint64_t> members = membersOf(w0, w1);
    // The caller's own connections are included, since the caller is a member too. Guests have
    // user 0 and are passed over here.
    for (auto& c : m_connections)
        if (c->open && c->uid != 0 && std::find(members.begin(), members.end(), c->uid) != members.end())
            c->outgoing.push_back(bytes);
}

}  // namespace cvn::testing
