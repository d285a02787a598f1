/*
 * Runs both ends of a WebSocket connection over a buffered stream: the HTTP upgrade, then frame
 * reading, checking, unmasking and sending. onNewData is a state machine in which each step sets
 * m_readState and m_waitSize, the number of bytes the next step relies on. Received frames pass
 * the header, size and payload checks before onReceiveFrame hands them to the owner. Sending goes
 * through sendFrame, which works only in the WSOpen state. A close moves through WSClosing to
 * WSCloseSent as output drains, and a protocol failure takes the same path with a timer as its
 * limit.
 */
#include "cvn_libws2sip/Protocols/WEBSocket.h"

#include "cvn_common/ASIO/Error.h"
#include "cvn_common/ASIO/IOStream.h"
#include "cvn_common/ASIO/Timer.h"
#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/NCrypt/Base64.h"
#include "cvn_common/NCrypt/SHA1Hash.h"
#include "cvn_common/Utils/Buffer.h"
#include "cvn_common/Utils/StrUtils.h"

#include <openssl/rand.h>
#include <boost/locale/utf.hpp>
#include <boost/shared_ptr.hpp>

#include <strings.h>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>
#include <string_view>

namespace Protocols {

namespace {

// Fixed GUID from RFC 6455 that is appended to the client's key before hashing; both ends must use
// exactly this text or the accept values differ.
const char kAcceptGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// The length test comes first, since strncasecmp alone would accept a longer name that merely
// begins with expected.
bool nameIs(const Utils::EString& name, const char* expected) {
    size_t length = std::strlen(expected);
    return name.size() == length && strncasecmp(name.data(), expected, length) == 0;
}

bool valueIs(const Utils::EString& value, const char* expected) { return nameIs(value, expected); }

// Whether a comma-separated header value lists token, in any case (RFC 7230 lists, as proxies extend them).
bool listHas(const Utils::EString& value, const char* token) {
    // For "keep-alive, Upgrade" the items are "keep-alive" and, once its blank is trimmed,
    // "Upgrade", which matches the token "upgrade". Items are compared whole, so "upgraded" would
    // not match.
    std::string_view rest = value.view();
    const size_t length = std::strlen(token);
    while (!rest.empty()) {
        size_t comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
        if (item.size() == length && strncasecmp(item.data(), token, length) == 0) return true;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return false;
}

void randomBytes(void* out, int count) {
    if (RAND_bytes(static_cast<unsigned char*>(out), count) != 1)
        Exception::raise("WEBSocket - the random generator failed");
}

// Masking keys are drawn from the generator in blocks, one call for 64 frames: a call per frame cost more than
// masking a small frame. Per thread, as frames are built on every io thread; a key is still never reused.
void nextMaskKey(uint8_t key[4]) {
    thread_local uint8_t pool[256];
    // Starting at the pool size makes a thread's first call fill the pool. Keys take 4 of the 256
    // bytes, so the equality test below is hit exactly after 64 keys.
    thread_local size_t taken = sizeof(pool);
    if (taken == sizeof(pool)) {
        randomBytes(pool, int(sizeof(pool)));
        // Set after the draw succeeded: if randomBytes throws, the pool still counts as used up
        // and the next call draws again.
        taken = 0;
    }
    std::memcpy(key, pool + taken, 4);
    taken += 4;
}

uint32_t readBE32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// XORs the key over length bytes of in into out (which may be in), eight bytes at a time: masking a frame is one
// pass over its payload, copy included.
void maskInto(uint8_t* out, const uint8_t* in, uint32_t length, const uint8_t key[4]) {
    // The key twice in a row, so one 64-bit XOR covers two key periods. Going through memcpy keeps
    // the byte order of the machine out of the result and allows unaligned payloads.
    const uint8_t pattern[8] = {key[0], key[1], key[2], key[3], key[0], key[1], key[2], key[3]};
    uint64_t wide;
    std::memcpy(&wide, pattern, 8);
    uint32_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t w;
        std::memcpy(&w, in + i, 8);
        w ^= wide;
        std::memcpy(out + i, &w, 8);
    }
    // The loop above stops at a multiple of 8, which keeps i % 4 in step with the key. With 11
    // bytes, one word covers 0 to 7, and bytes 8, 9 and 10 use key[0], key[1] and key[2].
    for (; i < length; ++i) out[i] = in[i] ^ key[i % 4];
}

void unmask(uint8_t* data, uint32_t length, const uint8_t key[4]) { maskInto(data, data, length, key); }

// Opcodes 8 to 15 have this bit set; RFC 6455 sets them aside for control frames such as close,
// ping and pong.
bool isControl(uint32_t opcode) { return (opcode & 0x08) != 0; }

// A header value that names something, as opposed to an empty one.
bool hasTokens(const Utils::EString& value) { return value.view().find_first_not_of(" \t") != std::string_view::npos; }

}  // namespace

// ---- WSUtf8Check

bool WSUtf8Check::feed(const uint8_t* data, uint32_t length, bool last) {
    using Utf = boost::locale::utf::utf_traits<char>;
    // Checks a text that arrives in pieces. An unfinished code point at the end of a piece is kept
    // in m_tail and completed by the next call, so pieces must be fed in order and reset() must
    // come before a new text.
    const char* p = reinterpret_cast<const char*>(data);
    const char* const end = p + length;
    if (m_tailSize) {
        // Finish the code point that the last piece began; its bytes are all taken by this one decode.
        char joined[8];
        std::memcpy(joined, m_tail, m_tailSize);
        // A UTF-8 code point has at most 4 bytes, so no more than 4 are joined. With E2 82 in the
        // tail and AC 41 arriving, the joined bytes are E2 82 AC 41.
        const uint32_t more = std::min<uint32_t>(4 - m_tailSize, length);
        if (more) std::memcpy(joined + m_tailSize, p, more);
        const char* q = joined;
        const boost::locale::utf::code_point c = Utf::decode(q, static_cast<const char*>(joined + m_tailSize + more));
        if (c == boost::locale::utf::illegal) return false;
        // Still unfinished means this piece was too short to reach 4 bytes and is now wholly in
        // the tail. An empty final piece also ends here, and the text is rejected because it stops
        // inside a code point.
        if (c == boost::locale::utf::incomplete) {
            if (more) std::memcpy(m_tail + m_tailSize, p, more);
            m_tailSize += more;
            return !last;
        }
        // Skips just the bytes of this piece that the decode used. In the example above it took 3
        // bytes, 2 of them from the tail, so p moves by 1 and stands on 41.
        p += (q - joined) - m_tailSize;
        m_tailSize = 0;
    }
    while (p < end) {
        // Text is mostly ASCII: 32 bytes at a time, then eight, while no byte has its top bit.
        while (end - p >= 32) {
            uint64_t words[4];
            std::memcpy(words, p, 32);
            if ((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ull) break;
            p += 32;
        }
        while (end - p >= 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ull) break;
            p += 8;
        }
        // Must precede the read of *p, because the ASCII loops can end exactly at the end of the
        // piece.
        if (p == end) break;
        if (static_cast<unsigned char>(*p) < 0x80) {
            ++p;
            continue;
        }
        // decode moves p, so the start is kept for copying the whole unfinished sequence into the
        // tail.
        const char* start = p;
        const boost::locale::utf::code_point c = Utf::decode(p, end);
        if (c == boost::locale::utf::illegal) return false;
        if (c == boost::locale::utf::incomplete) {
            m_tailSize = uint32_t(end - start);
            std::memcpy(m_tail, start, m_tailSize);
            break;
        }
    }
    // An open tail is an error at the end of the text; between pieces it is normal.
    return !(last && m_tailSize);
}

// Prepares HTTP text for the log by replacing query values with "***". "GET /ws?a=12&b=3 HTTP/1.1"
// becomes "GET /ws?a=***&b=*** HTTP/1.1"; parameter names stay readable.
std::string maskQueryValues(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    bool inQuery = false;
    bool inValue = false;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            // Whitespace ends the query, so the rest of the request line and the following header
            // lines are copied until another '?' appears.
            inQuery = inValue = false;
            out += c;
            continue;
        }
        if (!inQuery) {
            if (c == '?') inQuery = true;
            out += c;
            continue;
        }
        if (inValue) {
            if (c == '&' || c == '#') {
                inValue = false;
                out += c;
            }
            // The value's characters are dropped here, further '=' signs included; "***" was
            // already written when the value began.
            continue;
        }
        out += c;
        if (c == '=') {
            out += "***";
            inValue = true;
        }
    }
    return out;
}

// ---- WSRequest

void WSRequest::addParam(const Utils::EString& name, const Utils::EString& value) {
    // Origin, user agent and key are kept here without telling the socket. Upgrade and version are
    // kept and also passed on, and other headers go just to the socket, if there is one.
    if (nameIs(name, "origin")) {
        origin = value;
    } else if (nameIs(name, "user-agent")) {
        userAgent = value;
    } else if (nameIs(name, "sec-websocket-key")) {
        key = value;
        LOGF(Log::DBG, "WebSocket KEY: '%.*s'", int(value.size()), value.data());
    } else if (nameIs(name, "upgrade")) {
        upgrade = value;
        if (socket) socket->onHTTPParam(name, value);
    } else if (nameIs(name, "sec-websocket-version")) {
        version = value;
        if (socket) socket->onHTTPParam(name, value);
    } else if (socket) {
        socket->onHTTPParam(name, value);
    }
}

// Returns 0 for an acceptable upgrade, otherwise the HTTP status to answer with. The version is
// tested last, so 426 goes to a request that is a WebSocket upgrade in the other respects and
// merely asks for another version.
unsigned WSRequest::refusalStatus() const {
    if (getRequestType() != HTTP::GET || key.empty() || !listHas(upgrade, "websocket")) return 400;
    if (version.view() != "13") return 426;
    return 0;
}

// Appends the request to out and returns the random key through keyOut, from which the caller
// derives the accept value it expects. The 16 raw bytes become 24 Base64 characters, which fit the
// 32-byte array.
void WSRequest::buildRequest(std::string& out, const std::string& path, const std::string& host, std::string& keyOut) {
    uint8_t raw[16];
    randomBytes(raw, sizeof(raw));
    char key[32];
    uint32_t n = NCrypt::Base64StdEnc::encode(raw, sizeof(raw), key, true);
    keyOut.assign(key, n);
    out += "GET ";
    out += path;
    out += " HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nHost: ";
    out += host;
    out += "\r\nPragma: no-cache\r\nCache-Control: no-cache\r\nSec-WebSocket-Key: ";
    out += keyOut;
    // Keep the blank line as the last two bytes: sendHTTPRequest cuts them off to insert its
    // User-Agent header.
    out += "\r\nSec-WebSocket-Version: 13\r\n\r\n";
}

// ---- WSResponse

void WSResponse::applyFirstLine(const Utils::EString& line) {
    // Redirect statuses pass here so that the headers, Location among them, can still be read;
    // verify() rejects them afterwards. A status outside this list throws at once.
    HTTP::Response::applyFirstLine(line);
    switch (m_statusCode) {
        case 101:
        case 301:
        case 302:
        case 303:
        case 307:
        case 308:
            return;
        default:
            Exception::raisef("WSResponse::verify() - Bad HTTP Response status %u [%.*s]", m_statusCode,
                              int(m_reasonText.size()), m_reasonText.data());
    }
}

void WSResponse::addParam(const Utils::EString& name, const Utils::EString& value) {
    if (nameIs(name, "UPGRADE")) {
        // Upgrade has to be exactly this one value, whereas Connection below is treated as a list,
        // since "keep-alive, Upgrade" is legitimate there.
        if (!valueIs(value, "websocket"))
            Exception::raisef("Bad UPGRADE method [%.*s] in WS Response", int(value.size()), value.data());
        upgradeSeen = true;
    } else if (nameIs(name, "Location")) {
        location = value.toString();
    } else if (nameIs(name, "CONNECTION")) {
        if (!listHas(value, "upgrade"))
            Exception::raisef("Bad CONNECTION method [%.*s] in WS Response", int(value.size()), value.data());
        connectionSeen = true;
    } else if (nameIs(name, "SEC-WEBSOCKET-ACCEPT")) {
        acceptSeen = true;
        // The comparison is case-sensitive because Base64 is. With no expected value set, whatever
        // the server sends counts as a match.
        acceptMatches = expectedAccept.empty() || value.view() == expectedAccept;
    } else if (nameIs(name, "SEC-WEBSOCKET-EXTENSIONS") && hasTokens(value)) {
        // The request offers no extension, so none may be in use (an RSV bit would mean what we cannot read).
        Exception::raisef("Bad SEC-WEBSOCKET-EXTENSIONS [%.*s] in WS Response, none was offered", int(value.size()),
                          value.data());
    } else if (nameIs(name, "SEC-WEBSOCKET-PROTOCOL") && hasTokens(value)) {
        Exception::raisef("Bad SEC-WEBSOCKET-PROTOCOL [%.*s] in WS Response, none was offered", int(value.size()),
                          value.data());
    }
}

void WSResponse::parseResponse(const char* data, unsigned length) {
    // Clearing the flags lets one object parse several responses. acceptMatches starts as true so
    // that a missing header is reported as "not found" by verify() and not as a mismatch.
    upgradeSeen = connectionSeen = acceptSeen = false;
    acceptMatches = true;
    loadData(data, length);
}

// Call after parseResponse. Redirects are tested first, as they normally lack the upgrade headers
// and would otherwise be reported as a missing Upgrade.
void WSResponse::verify() const {
    switch (m_statusCode) {
        case 301:
        case 302:
        case 303:
        case 307:
        case 308:
            Exception::raisef("WSResponse::verify() - Bad HTTP Response status (redirect) %u [%.*s]", m_statusCode,
                              int(m_reasonText.size()), m_reasonText.data());
        default:
            break;
    }
    if (!upgradeSeen) Exception::raise("WSResponse::verify() - Bad HTTP Response, [Upgrade] not found");
    if (!connectionSeen) Exception::raise("WSResponse::verify() - Bad HTTP Response, [Connection] not found");
    if (!acceptSeen) Exception::raise("WSResponse::verify() - Bad HTTP Response, [Sec-WebSocket-Accept] not found");
    if (!acceptMatches) Exception::raise("WSResponse::verify() - Bad HTTP Response, [Sec-WebSocket-Accept] mismatch");
}

// Used at both ends: the server puts the result in its answer, the client computes it in advance
// to compare. It is Base64 of SHA-1 over key and GUID, so 20 digest bytes give 28 characters,
// within the 32-byte array.
std::string WSResponse::getAcceptKey(const Utils::EString& key) {
    NCrypt::SHA1Hash hash;
    hash.update(key.data(), int32_t(key.size()));
    // The minus 1 leaves out the terminating zero, which must not enter the hash.
    hash.update(kAcceptGuid, int32_t(sizeof(kAcceptGuid) - 1));
    uint8_t digest[NCrypt::SHA1Hash::digestLength];
    hash.final(digest);
    char text[32];
    uint32_t n = NCrypt::Base64StdEnc::encode(digest, sizeof(digest), text, true);
    return std::string(text, n);
}

void WSResponse::buildOKResponse(std::string& out, const WSRequest& request) {
    out += "HTTP/1.1 101 Switching Protocols\r\n";
    if (!request.origin.isNull()) {
        out +=
            "Access-Control-Allow-Credentials: true\r\n"
            "Access-Control-Allow-Headers: content-type\r\n"
            "Access-Control-Allow-Headers: authorization\r\n"
            "Access-Control-Allow-Headers: x-websocket-extensions\r\n"
            "Access-Control-Allow-Headers: x-websocket-version\r\n"
            "Access-Control-Allow-Headers: x-websocket-protocol\r\n"
            "Access-Control-Allow-Origin: ";
        out.append(request.origin.data(), request.origin.size());
        out += "\r\n";
    }
    out += "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ";
    out += getAcceptKey(request.key);
    out += "\r\n\r\n";
}

// The 426 answer names the version this end speaks, so that the client can retry with it.
// Content-Length: 0 tells the client that no body follows before the connection closes.
void WSResponse::buildRefusal(std::string& out, unsigned status) {
    if (status == 426)
        out += "HTTP/1.1 426 Upgrade Required\r\nSec-WebSocket-Version: 13\r\n";
    else
        out += "HTTP/1.1 400 Bad Request\r\n";
    out += "Connection: close\r\nContent-Length: 0\r\n\r\n";
}

// ---- WEBSocket

WEBSocket::WEBSocket(uint32_t initialBufferSize, uint32_t maxBufferSize)
    : BufferedStream(initialBufferSize, maxBufferSize) {
    LOGF(Log::MA2, "Protocols::WEBSocket[%p]::WEBSocket()", static_cast<void*>(this));
}

WEBSocket::~WEBSocket() {
    // The timer's callback captures this, so it must not be left running.
    if (m_failTimer) m_failTimer->stop();
    LOGF(Log::MA2, "Protocols::WEBSocket[%p]::~WEBSocket()", static_cast<void*>(this));
}

const char* WEBSocket::streamName() const { return m_stream ? m_stream->streamName() : "WEBSocket"; }

// Returns a buffer that the caller must either hand to a stream or destroy. For a refused request
// it is still a complete answer, and doReadHTTPHeader then stops reading.
Utils::IBuffer* WEBSocket::buildHTTPResponse(WSRequest& request) {
    auto* answer = new Utils::StrBuffer();
    if (unsigned status = request.refusalStatus()) {
        LOGF(Log::FLT, "%s[%p] WS upgrade request refused with %u", streamName(), static_cast<void*>(m_stream), status);
        WSResponse::buildRefusal(answer->str(), status);
        refuseHandshake();
        return answer;
    }
    WSResponse::buildOKResponse(answer->str(), request);
    return answer;
}

// Throws when the response does not complete the upgrade. The expected accept value is the one
// sendHTTPRequest stored for the key it sent.
void WEBSocket::verifyHTTPResponse(const char* data, unsigned length) {
    WSResponse response;
    response.expectedAccept = m_expectedAccept;
    response.parseResponse(data, length);
    response.verify();
}

// This hook and the two below do nothing by default, so a subclass overrides just those it needs.
void WEBSocket::onHandShakeCompleted() {}

void WEBSocket::onEmptyFrame(uint32_t) {}

void WEBSocket::onHTTPParam(const Utils::EString&, const Utils::EString&) {}

void WEBSocket::onConnected(ASIO::IOStream* stream) {
    LOGF(Log::DG2, "Protocols::WEBSocket[%p]::onConnected(%p)", static_cast<void*>(this), static_cast<void*>(stream));
    BufferedStream::onConnected(stream);
    // Turns off Nagle's algorithm, which could hold back small frames while earlier data is
    // unacknowledged.
    stream->setNoDelay(true);
}

void WEBSocket::sendHTTPRequest(const std::string& path, const std::string& host) {
    auto* request = new Utils::StrBuffer();
    std::string key;
    WSRequest::buildRequest(request->str(), path, host, key);
    // Has to be stored before the request goes out, as the response is checked against it.
    m_expectedAccept = WSResponse::getAcceptKey(key);
    if (!userAgent.empty()) {
        std::string& text = request->str();
        // The request ends in two line breaks. Dropping the last one leaves the header section
        // open for one more header, and the text added below closes it again.
        text.resize(text.size() - 2);
        text += "User-Agent: ";
        text += userAgent;
        text += "\r\n\r\n";
    }
    if (Log::enabled(Log::DBG))
        LOGF(Log::DBG, "%s[%p] send WS HTTP request:\n%s", streamName(), static_cast<void*>(m_stream),
             maskQueryValues(request->str()).c_str());
    if (!m_stream) {
        LOGF(Log::PNC, "Protocols::WEBSocket[%p]::sendHTTPRequest() - no stream", static_cast<void*>(this));
        // No stream takes the buffer over on this path, so it is released here; the states stay
        // unchanged.
        request->destroyBuffer();
        return;
    }
    m_stream->sendBuffer(request);
    m_readState = ReadResponseHeader;
    m_wsState = WSRequestSent;
    // Marks this end as the client: createFrame masks what it sends, and headerViolation expects
    // unmasked frames from the peer.
    m_maskOutgoing = true;
}

unsigned WEBSocket::onNewData(const uint8_t* constData, unsigned size) {
    // The bytes are the buffered stream's own read buffer: payloads are unmasked where they lie.
    uint8_t* data = const_cast<uint8_t*>(constData);
    unsigned consumed = 0;
    // Returns the number of bytes used up. The header and length steps read without checking size:
    // they depend on the step before having set m_waitSize to what they need.
    switch (m_readState) {
        case ReadRequestHeader:
        case ReadResponseHeader:
            return doReadHTTPHeader(data, size);
        case ReadFrameHeader:
            consumed = doReadFrameHeader(data);
            break;
        case ReadExtendedLength:
            consumed = doReadExtendedLength(data);
            break;
        case ReadMaskAndPayload:
            // startPayload asked for key and payload together, so at least 4 bytes are present,
            // and the rest of the frame follows them.
            std::memcpy(m_maskingKey, data, 4);
            consumed = 4 + doReadFrameData(data + 4, size - 4);
            break;
        case ReadPayload:
            consumed = doReadFrameData(data, size);
            break;
        case ReadSkip:
            consumed = doSkip(size);
            break;
        default:
            LOGF(Log::PNC, "%s[%p] WEBSocket::onNewData() unknown read state %i", streamName(),
                 static_cast<void*>(m_stream), int(m_readState));
            return 0;
    }
    if (m_failCode) {
        // Nothing more from a peer that broke the rules is processed, its close included (RFC 6455 7.1.7): once
        // our close is out the stream drops what still comes.
        m_waitSize = kStopReading;
        // Our close was already written before the failure, so no further write will complete and
        // trigger finishClose from onAllBuffersWriten. In the WSClosing state that callback does
        // it.
        if (m_wsState == WSCloseSent) finishClose(m_stream);
    }
    return consumed;
}

unsigned WEBSocket::doReadHTTPHeader(const uint8_t* data, unsigned size) {
    unsigned headerSize = HTTP::Header::getHeaderSize(data, size);
    // The header is not complete yet; with 0 bytes used, it is parsed from its start again when
    // more has arrived.
    if (headerSize == 0) return 0;
    const char* text = reinterpret_cast<const char*>(data);
    if (Log::enabled(Log::IO1))
        LOGF(Log::IO1, "%s[%p] parse WS HTTP Header from [%u of %u]:\n%s", streamName(), static_cast<void*>(m_stream),
             headerSize, size, maskQueryValues(std::string(text, headerSize)).c_str());
    if (m_readState == ReadRequestHeader) {
        WSRequest request(this);
        request.loadData(text, headerSize);
        Utils::IBuffer* answer = buildHTTPResponse(request);
        // Without an answer the header is used up, but the connection does not open and the read
        // state stays.
        if (!answer) return headerSize;
        if (Log::enabled(Log::IO1))
            LOGF(Log::IO1, "%s[%p] send WS HTTP Response:\n%s", streamName(), static_cast<void*>(m_stream),
                 maskQueryValues(std::string(reinterpret_cast<const char*>(answer->bufferData()), answer->bufferSize()))
                     .c_str());
        if (m_stream)
            m_stream->sendBuffer(answer);
        else
            answer->destroyBuffer();
        if (m_handshakeRefused) {
            // Nothing after a refused request is read; onAllBuffersWriten closes the stream.
            m_waitSize = kStopReading;
            return headerSize;
        }
        userAgent = request.userAgent.toString();
    } else {
        verifyHTTPResponse(text, headerSize);
        // Set when the handshake was called off while the response was being handled: reading ends
        // and the socket never reaches WSOpen here.
        if (m_handshakeStopped) {
            m_waitSize = kStopReading;
            return 0;
        }
    }
    // Has to come before the callback, because sendFrame refuses any other state and an owner may
    // want to send its first frame from onHandShakeCompleted.
    m_wsState = WSOpen;
    onHandShakeCompleted();
    // Two bytes are the smallest frame header. Just the HTTP header is reported as used, so frame
    // bytes that came along with it are read next.
    m_waitSize = 2;
    m_readState = ReadFrameHeader;
    return headerSize;
}

unsigned WEBSocket::doReadFrameHeader(const uint8_t* data) {
    // For the bytes 0x81 0x85: FIN is set, the opcode is 1 (text), the mask bit is set and the
    // length is 5. startPayload then waits for 4 key bytes plus 5 payload bytes, 9 in all.
    m_fin = (data[0] & 0x80) != 0;
    m_opcode = data[0] & 0x0F;
    m_mask = (data[1] & 0x80) != 0;
    m_lengthCode = data[1] & 0x7F;
    if (m_closeReceived) {
        // Whatever the peer sends behind its close is dropped unjudged (RFC 6455 1.4), until the transport ends.
        m_skipFrame = true;
    } else {
        const std::string violation = headerViolation(data[0]);
        // A violating frame still runs through the length steps, so that its bytes are skipped by
        // its own length.
        m_skipFrame = !violation.empty();
        if (m_skipFrame) failConnection(CloseProtocolError, violation);
    }
    if (m_lengthCode >= 126) {
        // Code 126 announces a 2-byte length and 127 an 8-byte one. A mask key follows directly
        // and is read in the same step, so a masked frame with code 127 waits for 12 bytes.
        m_waitSize = (m_lengthCode == 126 ? 2 : 8) + (m_mask ? 4 : 0);
        m_readState = ReadExtendedLength;
        return 2;
    }
    startPayload(m_lengthCode, m_mask ? 4 : 0);
    return 2;
}

// Returns an empty string for a permitted header. It depends on the fields doReadFrameHeader has
// just set and on m_messageOpcode, which is nonzero while a fragmented message is open.
std::string WEBSocket::headerViolation(uint8_t first) const {
    if (first & 0x70) return "reserved bits set, but no extension is in use";
    if (!opcodeKnown(m_opcode)) return "reserved opcode " + std::to_string(m_opcode);
    // Clients mask every frame, servers none (RFC 6455 5.1).
    if (m_mask == m_maskOutgoing) return m_mask ? "masked frame from the server" : "unmasked frame from the client";
    if (isControl(m_opcode)) {
        if (!m_fin) return "fragmented control frame";
        if (m_lengthCode > 125) return "control frame longer than 125 bytes";
        // Control frames may come between the fragments of a message, so they leave before the
        // message order is tested.
        return {};
    }
    // Bit n of m_extraOpcodes stands for opcode n. Such frames stand outside the fragmentation
    // rules.
    if ((m_extraOpcodes >> m_opcode) & 1u) return {};
    if (m_opcode == OpContinuation) {
        if (!m_messageOpcode) return "continuation frame without a message";
    } else if (m_messageOpcode) {
        return "new message inside a fragmented message";
    }
    return {};
}

// Called once the length is known. keyBytesLeft is 4 if the mask key is still to be read, and 0 if
// it was read with the length or there is none.
void WEBSocket::startPayload(uint64_t length, uint32_t keyBytesLeft) {
    if (!m_skipFrame && !isControl(m_opcode)) {
        // A continuation counts with the fragments before it: under a limit of 1000, fragments of
        // 600 and 500 bytes fail at 1100 although each would fit. Lengths of 4 GiB and above were
        // already marked for skipping, so this sum cannot overflow.
        const uint64_t total = (m_opcode == OpContinuation ? m_messageSize : 0) + length;
        if (total > m_maxCapacity) {
            std::string reason;
            Utils::strcatf(reason, "%s of %llu bytes is over the buffer of %u bytes",
                           total == length ? "frame" : "message", static_cast<unsigned long long>(total),
                           m_maxCapacity);
            failConnection(CloseMessageTooBig, reason);
            m_skipFrame = true;
        } else {
            m_messageSize = total;
        }
    }
    if (m_skipFrame) {
        m_skipLeft = length + keyBytesLeft;
        m_readState = m_skipLeft ? ReadSkip : ReadFrameHeader;
        // One byte is enough to go on skipping, so a large refused frame is dropped as it arrives
        // and never has to fit the buffer.
        m_waitSize = m_skipLeft ? 1 : 2;
        return;
    }
    // The value fits 32 bits: data frames passed the limit above and control frames have at most
    // 125 bytes.
    m_payloadLength = uint32_t(length);
    m_waitSize = m_payloadLength + keyBytesLeft;
    if (m_waitSize == 0) {
        // Nothing more to wait for: deliver now rather than on the next read.
        completeFrame(nullptr, 0);
        return;
    }
    m_readState = keyBytesLeft ? ReadMaskAndPayload : ReadPayload;
}

unsigned WEBSocket::doReadExtendedLength(const uint8_t* data) {
    uint64_t length;
    unsigned consumed;
    if (m_lengthCode == 127) {
        // The 8-byte length is read as two big-endian halves; a nonzero high half means 4 GiB or
        // more.
        const uint32_t high = readBE32(data);
        length = (uint64_t(high) << 32) | readBE32(data + 4);
        consumed = 8;
        if (high & 0x80000000u) {
            // Not a length at all (its top bit must be 0): nothing after it can be framed again.
            if (!m_skipFrame) failConnection(CloseProtocolError, "64-bit payload length with its top bit set");
            m_skipFrame = true;
            // Stays 4 below the maximum so that adding key bytes in startPayload cannot wrap
            // around to a small number.
            length = UINT64_MAX - 4;
        } else if (high != 0 && !m_skipFrame) {
            failConnection(CloseMessageTooBig, "WSProtocol::doReadFrameHeader2 - frame large then 4G not supported");
            // Unlike the case above this is a usable length, so the frame is skipped by its true
            // size.
            m_skipFrame = true;
        }
    } else if (m_lengthCode == 126) {
        // Big-endian: the bytes 0x01 0x00 give 256.
        length = (uint32_t(data[0]) << 8) | data[1];
        consumed = 2;
    } else {
        Exception::raisef("WSProtocol::doReadFrameHeader2 - payload length must be 126 or 127, but we have: %u",
                          m_lengthCode);
    }
    if (m_mask) {
        std::memcpy(m_maskingKey, data + consumed, 4);
        consumed += 4;
    }
    // The key, if any, was taken just above, so none is left for startPayload to count.
    startPayload(length, 0);
    return consumed;
}

unsigned WEBSocket::doSkip(unsigned size) {
    // size may reach into the next frame. With 3 bytes left to skip and 10 available, 3 are taken
    // and the other 7 are read as a new header.
    const uint64_t taken = std::min<uint64_t>(size, m_skipLeft);
    m_skipLeft -= taken;
    if (m_skipLeft == 0) {
        m_waitSize = 2;
        m_readState = ReadFrameHeader;
    }
    return unsigned(taken);
}

unsigned WEBSocket::doReadFrameData(uint8_t* data, unsigned size) {
    if (size < m_payloadLength)
        Exception::raisef("%s[%p] WSProtocol::doReadFrameData() got %u bytes but need %u", streamName(),
                          static_cast<void*>(m_stream), size, m_payloadLength);
    uint32_t length = m_payloadLength;
    // Unmasking changes the read buffer itself, so it must happen exactly once per payload.
    if (m_mask) unmask(data, length, m_maskingKey);
    // An empty payload is passed on as a null pointer; the checks and callbacks behind this go by
    // the length.
    completeFrame(length ? data : nullptr, length);
    return length;
}

void WEBSocket::completeFrame(uint8_t* data, uint32_t length) {
    // Reset before the checks and callbacks, so these run with the reader already waiting for the
    // next header.
    m_waitSize = 2;
    m_readState = ReadFrameHeader;
    if (m_opcode == OpClose)
        checkClosePayload(data, length);
    else if (!isControl(m_opcode) && !((m_extraOpcodes >> m_opcode) & 1u))
        checkDataFrame(data, length);
    // A frame that failed the connection never reaches the owner.
    if (m_failCode) return;
    onReceiveFrame(data, length);
}

void WEBSocket::checkClosePayload(const uint8_t* data, uint32_t length) {
    // A close may carry nothing, or a 2-byte big-endian code with an optional UTF-8 reason: 0x03
    // 0xE8 is code 1000. A single byte cannot hold a code and is a protocol error.
    if (length == 0) return;
    if (length == 1) return failConnection(CloseProtocolError, "close frame with a payload of 1 byte");
    const uint32_t code = (uint32_t(data[0]) << 8) | data[1];
    if (!closeCodeAllowed(code))
        return failConnection(CloseProtocolError, "invalid close code " + std::to_string(code));
    WSUtf8Check reason;
    if (!reason.feed(data + 2, length - 2, true)) failConnection(CloseInvalidData, "close reason is not UTF-8");
}

void WEBSocket::checkDataFrame(const uint8_t* data, uint32_t length) {
    // The first frame fixes the type of the message, and continuations inherit it. The text check
    // is restarted here and not per fragment, since a code point may be split between two frames.
    if (m_opcode != OpContinuation) {
        m_messageOpcode = m_opcode;
        m_inText.reset();
    }
    if (m_messageOpcode == OpText && !m_inText.feed(data, length, m_fin))
        return failConnection(CloseInvalidData, "text is not UTF-8");
    // Zero means that no message is open, which lets headerViolation accept a new first frame and
    // refuse a continuation.
    if (m_fin) m_messageOpcode = 0;
}

// Applies to codes received and codes to be sent. 1005, 1006 and 1015 fall through to false
// because RFC 6455 reserves them for local reporting and forbids them in a close frame.
bool WEBSocket::closeCodeAllowed(uint32_t code) {
    if (code >= 3000 && code <= 4999) return true;
    switch (code) {
        case 1000:
        case 1001:
        case 1002:
        case 1003:
        case 1007:
        case 1008:
        case 1009:
        case 1010:
        case 1011:
        // Registered after RFC 6455 (service restart, try again later, bad gateway).
        case 1012:
        case 1013:
        case 1014:
            return true;
        default:
            return false;
    }
}

void WEBSocket::failConnection(uint32_t code, const std::string& reason) {
    // The first failure decides the code and reason; later ones are ignored.
    if (m_failCode) return;
    m_failCode = code;
    m_failReason = reason;
    LOGF(Log::FLT, "%s[%p] WEBSocket fail the connection with %u: %s", streamName(), static_cast<void*>(m_stream), code,
         reason.c_str());
    if (m_wsState == WSOpen) {
        // The close code goes out in network byte order: 1002 is sent as 0x03 0xEA. sendFrame
        // moves the state to WSClosing, and the stream is ended after the write has completed.
        const uint8_t payload[2] = {uint8_t(code >> 8), uint8_t(code)};
        sendFrame(true, OpClose, payload, 2);
    }
    if (!m_stream) return;
    // A peer that never reads our close does not hold the connection.
    if (!m_failTimer) m_failTimer = RefObj::Ptr<ASIO::Timer>(new ASIO::Timer(m_stream->ioService()));
    // The destructor and onClose stop the timer: it never runs for a socket that is gone.
    m_failTimer->oneShot(m_failWaitMs, [this] {
        if (!m_stream || m_wsState == WSClosed) return;
        LOGF(Log::WRN, "%s[%p] WEBSocket close not written within %u ms", streamName(), static_cast<void*>(m_stream),
             m_failWaitMs);
        finishClose(m_stream);
    });
}

// Ends the transport after the closing handshake or a failure. It can be reached from the reader,
// from the write callback and from the timer, hence the guard that lets the failure part run once.
void WEBSocket::finishClose(ASIO::IOStream* stream) {
    if (!stream) return;
    if (!m_failCode) {
        stream->close();
        return;
    }
    if (m_failTimer) m_failTimer->stop();
    if (m_failEnding) return;
    m_failEnding = true;
    // The error handler may drop the last other reference to the stream; this one keeps it alive
    // for closeAfterPeer below.
    const boost::shared_ptr<ASIO::IOStream> keep = stream->shared_from_this();
    // Owners learn why, as they did of any refused input.
    try {
        // Reported as a read error. onError lets it through even after the peer's close because
        // m_failCode is set. An exception from the handler is just logged, so the stream is still
        // closed.
        onError(stream, ASIO::IOStream::OpRead, ASIO::Error(m_failReason, -1));
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "Exception in %s[%p] error handler: %s", streamName(), static_cast<void*>(stream), e.what());
    }
    // Closed with the peer's bytes unread, the socket would be reset, and the reset can destroy our close before
    // the peer reads it (RFC 6455 7.1.1).
    keep->closeAfterPeer(m_failWaitMs);
}

void WEBSocket::onReceiveFrame(uint8_t* data, uint32_t length) {
    // The owner hears of the frame first; the pong or the closing answer follows from here, so a
    // subclass does not need to send it.
    if (length)
        onFrameData(m_opcode, data, length);
    else
        onEmptyFrame(m_opcode);
    if (m_opcode == OpPing) {
        // The pong carries the ping's data back (RFC 6455 5.5.3): peers match pongs to their pings by it. A ping
        // is never longer than a pong may be: a longer one has failed the connection.
        if (m_wsState == WSOpen) sendFrame(true, OpPong, data, length);
    } else if (m_opcode == OpClose) {
        m_closeReceived = true;
        // Both closes have now been exchanged, so the stream can end. Otherwise doCloseWS answers
        // with a close if none was sent; if ours is still being written, it does nothing and
        // onAllBuffersWriten ends the stream.
        if (m_wsState == WSCloseSent) {
            if (m_stream) m_stream->close();
        } else {
            doCloseWS(nullptr);
        }
    }
}

uint32_t WEBSocket::frameHeaderSize(uint32_t length, bool mask) {
    // Payloads of 125, 126 and 65536 bytes need 2, 4 and 10 header bytes; a mask key adds 4.
    uint32_t size = length < 126 ? 2 : (length <= 0xFFFF ? 4 : 10);
    return size + (mask ? 4 : 0);
}

void WEBSocket::createFrame(Utils::IMutableBuffer& buffer, bool fin, uint32_t opcode, bool mask, const void* data,
                            uint32_t length) {
    uint32_t headerSize = frameHeaderSize(length, mask);
    // frameHeaderSize has to agree with the layout written below, as the buffer is sized once and
    // then filled by position.
    buffer.resizeMutableBuffer(headerSize + length);
    uint8_t* out = buffer.mutableBufferData();
    out[0] = uint8_t((fin ? 0x80 : 0) | (opcode & 0x0F));
    uint8_t maskBit = mask ? 0x80 : 0;
    uint32_t pos;
    if (length < 126) {
        out[1] = uint8_t(maskBit | length);
        pos = 2;
    } else if (length <= 0xFFFF) {
        out[1] = uint8_t(maskBit | 126);
        out[2] = uint8_t(length >> 8);
        out[3] = uint8_t(length);
        pos = 4;
    } else {
        out[1] = uint8_t(maskBit | 127);
        // The length has 32 bits, so the upper half of the 8-byte field is zero.
        std::memset(out + 2, 0, 4);
        out[6] = uint8_t(length >> 24);
        out[7] = uint8_t(length >> 16);
        out[8] = uint8_t(length >> 8);
        out[9] = uint8_t(length);
        pos = 10;
    }
    if (!mask) {
        if (length) std::memcpy(out + pos, data, length);
        return;
    }
    uint8_t key[4];
    nextMaskKey(key);
    // The receiver needs the key in front of the payload. Masking is done while copying, which
    // leaves the caller's data unchanged.
    std::memcpy(out + pos, key, 4);
    pos += 4;
    if (length) maskInto(out + pos, static_cast<const uint8_t*>(data), length, key);
}

const char* WEBSocket::outgoingViolation(bool fin, uint32_t opcode, const void* data, uint32_t length,
                                         WSUtf8Check& text) const {
    // Returns null if the frame may be sent, else the reason for refusal. The range is tested
    // first, since the opcode later serves as a shift count and has 4 bits on the wire.
    if (opcode > 15 || !opcodeKnown(opcode)) return "reserved opcode";
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (isControl(opcode)) {
        if (!fin) return "control frame without FIN";
        if (length > 125) return "control frame longer than 125 bytes";
        if (opcode != OpClose || length == 0) return nullptr;
        if (length == 1) return "close payload of 1 byte";
        if (!closeCodeAllowed((uint32_t(bytes[0]) << 8) | bytes[1])) return "close code that may not be sent";
        WSUtf8Check reason;
        if (!reason.feed(bytes + 2, length - 2, true)) return "close reason that is not UTF-8";
        return nullptr;
    }
    if ((m_extraOpcodes >> opcode) & 1u) return nullptr;
    // m_sendOpcode mirrors m_messageOpcode for the outgoing side: a continuation needs an open
    // message, and a new message needs the previous one finished.
    if (opcode == OpContinuation) {
        if (!m_sendOpcode) return "continuation frame without a message";
    } else if (m_sendOpcode) {
        return "new message inside a fragmented message";
    } else {
        text.reset();
    }
    // A continuation does not name its type, so it is checked as text when the open message is
    // text.
    const bool isText = opcode == OpText || (opcode == OpContinuation && m_sendOpcode == OpText);
    if (isText && !text.feed(bytes, length, fin)) return "text that is not UTF-8";
    return nullptr;
}

// Returns false, with nothing sent, when the connection is not open, the stream is missing or the
// frame breaks a rule.
bool WEBSocket::sendFrame(bool fin, uint32_t opcode, const void* data, uint32_t length) {
    if (m_wsState != WSOpen) {
        LOGF(Log::PNC, "WSProtocol::sendFrame(%i, %u, %p, %u) - try send frame but current connection state is %i",
             int(fin), opcode, data, length, int(m_wsState));
        return false;
    }
    if (!m_stream) {
        LOGF(Log::PNC, "WSProtocol::sendFrame(%i, %u, %p, %u) - try send frame but current stream is NULL", int(fin),
             opcode, data, length);
        return false;
    }
    // The check works on a copy that is stored below once the frame is accepted, so a refused
    // frame does not disturb the message in progress.
    WSUtf8Check text = m_outText;
    if (const char* refusal = outgoingViolation(fin, opcode, data, length, text)) {
        LOGF(Log::PNC, "WSProtocol::sendFrame(%i, %u, %p, %u) - refused: %s", int(fin), opcode, data, length, refusal);
        return false;
    }
    if (!isControl(opcode) && !((m_extraOpcodes >> opcode) & 1u)) {
        // An unfragmented message sets the opcode here and clears it again below; with fin false
        // it stays set until the final continuation.
        if (opcode != OpContinuation) m_sendOpcode = opcode;
        m_outText = text;
        if (fin) {
            m_sendOpcode = 0;
            m_outText.reset();
        }
    }
    // Header and payload are sized together for the stream's buffer, which sendBuffer then takes
    // to send.
    Utils::IMutableBuffer* buffer = m_stream->newPrivateOutBuffer(frameHeaderSize(length, m_maskOutgoing) + length, 0);
    createFrame(*buffer, fin, opcode, m_maskOutgoing, data, length);
    m_stream->sendBuffer(buffer);
    // Nothing may follow a close frame.
    if (opcode == OpClose) m_wsState = WSClosing;
    return true;
}

// Before the upgrade is done no close frame can be sent, so the transport is closed directly. When
// open, just the close frame is sent and the stream ends later. In the remaining states a close is
// under way or finished, so repeated calls do nothing.
void WEBSocket::doCloseWS(ASIO::IOStream* stream) {
    switch (m_wsState) {
        case WSIdle:
        case WSRequestSent:
            if (ASIO::IOStream* target = stream ? stream : m_stream) target->close();
            return;
        case WSOpen:
            sendFrame(true, OpClose, nullptr, 0);
            return;
        default:
            return;
    }
}

void WEBSocket::onAllBuffersWriten(ASIO::IOStream* stream) {
    BufferedStream::onAllBuffersWriten(stream);
    // The refusal has now been written completely; closing any earlier could cut it off.
    if (m_handshakeRefused) {
        if (stream) stream->close();
        return;
    }
    // Just a pending close frame matters here; output that drains in another state changes
    // nothing.
    if (m_wsState != WSClosing) return;
    m_wsState = WSCloseSent;
    // If neither applies, the stream stays open for the peer's close, which onReceiveFrame then
    // answers by closing it.
    if (m_closeReceived || m_failCode) finishClose(stream);
}

void WEBSocket::onError(ASIO::IOStream* stream, unsigned op, const ASIO::Error& error) {
    // After a clean close the peer's end of the stream is no error; after a failure it is.
    if (m_closeReceived && op == ASIO::IOStream::OpRead && !m_failCode) return;
    IProtocol::onError(stream, op, error);
}

void WEBSocket::onClose(ASIO::IOStream* stream) {
    if (m_failTimer) m_failTimer->stop();
    // The end of some other stream leaves the state alone. The comparison with m_stream is made
    // before the base class handles the close.
    if (!m_stream || stream == m_stream) m_wsState = WSClosed;
    BufferedStream::onClose(stream);
}

}  // namespace Protocols
