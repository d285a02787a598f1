#include "cvn_libws2sip/Protocols/WEBSocket.h"

#include "cvn_common/ASIO/Error.h"
#include "cvn_common/ASIO/IOStream.h"
#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/NCrypt/Base64.h"
#include "cvn_common/NCrypt/SHA1Hash.h"
#include "cvn_common/Utils/Buffer.h"

#include <openssl/rand.h>

#include <strings.h>
#include <cctype>
#include <cstring>
#include <string_view>

namespace Protocols {

namespace {

const char kAcceptGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

bool nameIs(const Utils::EString& name, const char* expected) {
    size_t length = std::strlen(expected);
    return name.size() == length && strncasecmp(name.data(), expected, length) == 0;
}

bool valueIs(const Utils::EString& value, const char* expected) { return nameIs(value, expected); }

// Whether a comma-separated header value lists token, in any case (RFC 7230 lists, as proxies extend them).
bool listHas(const Utils::EString& value, const char* token) {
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
    thread_local size_t taken = sizeof(pool);
    if (taken == sizeof(pool)) {
        randomBytes(pool, int(sizeof(pool)));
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
    for (; i < length; ++i) out[i] = in[i] ^ key[i % 4];
}

void unmask(uint8_t* data, uint32_t length, const uint8_t key[4]) { maskInto(data, data, length, key); }

}  // namespace

std::string maskQueryValues(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    bool inQuery = false;
    bool inValue = false;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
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

unsigned WSRequest::refusalStatus() const {
    if (getRequestType() != HTTP::GET || key.empty() || !listHas(upgrade, "websocket")) return 400;
    if (version.view() != "13") return 426;
    return 0;
}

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
    out += "\r\nSec-WebSocket-Version: 13\r\n\r\n";
}

// ---- WSResponse

void WSResponse::applyFirstLine(const Utils::EString& line) {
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
        acceptMatches = expectedAccept.empty() || value.view() == expectedAccept;
    }
}

void WSResponse::parseResponse(const char* data, unsigned length) {
    upgradeSeen = connectionSeen = acceptSeen = false;
    acceptMatches = true;
    loadData(data, length);
}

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

std::string WSResponse::getAcceptKey(const Utils::EString& key) {
    NCrypt::SHA1Hash hash;
    hash.update(key.data(), int32_t(key.size()));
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

WEBSocket::~WEBSocket() { LOGF(Log::MA2, "Protocols::WEBSocket[%p]::~WEBSocket()", static_cast<void*>(this)); }

const char* WEBSocket::streamName() const { return m_stream ? m_stream->streamName() : "WEBSocket"; }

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

void WEBSocket::verifyHTTPResponse(const char* data, unsigned length) {
    WSResponse response;
    response.expectedAccept = m_expectedAccept;
    response.parseResponse(data, length);
    response.verify();
}

void WEBSocket::onHandShakeCompleted() {}

void WEBSocket::onEmptyFrame(uint32_t) {}

void WEBSocket::onHTTPParam(const Utils::EString&, const Utils::EString&) {}

void WEBSocket::onConnected(ASIO::IOStream* stream) {
    LOGF(Log::DG2, "Protocols::WEBSocket[%p]::onConnected(%p)", static_cast<void*>(this), static_cast<void*>(stream));
    BufferedStream::onConnected(stream);
    stream->setNoDelay(true);
}

void WEBSocket::sendHTTPRequest(const std::string& path, const std::string& host) {
    auto* request = new Utils::StrBuffer();
    std::string key;
    WSRequest::buildRequest(request->str(), path, host, key);
    m_expectedAccept = WSResponse::getAcceptKey(key);
    if (!userAgent.empty()) {
        std::string& text = request->str();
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
        request->destroyBuffer();
        return;
    }
    m_stream->sendBuffer(request);
    m_readState = ReadResponseHeader;
    m_wsState = WSRequestSent;
    m_maskOutgoing = true;
}

unsigned WEBSocket::onNewData(const uint8_t* constData, unsigned size) {
    // The bytes are the buffered stream's own read buffer: payloads are unmasked where they lie.
    uint8_t* data = const_cast<uint8_t*>(constData);
    switch (m_readState) {
        case ReadRequestHeader:
        case ReadResponseHeader:
            return doReadHTTPHeader(data, size);
        case ReadFrameHeader:
            return doReadFrameHeader(data);
        case ReadExtendedLength:
            return doReadExtendedLength(data);
        case ReadMaskAndPayload:
            std::memcpy(m_maskingKey, data, 4);
            return 4 + doReadFrameData(data + 4, size - 4);
        case ReadPayload:
            return doReadFrameData(data, size);
        default:
            LOGF(Log::PNC, "%s[%p] WEBSocket::onNewData() unknown read state %i", streamName(),
                 static_cast<void*>(m_stream), int(m_readState));
            return 0;
    }
}

unsigned WEBSocket::doReadHTTPHeader(const uint8_t* data, unsigned size) {
    unsigned headerSize = HTTP::Header::getHeaderSize(data, size);
    if (headerSize == 0) return 0;
    const char* text = reinterpret_cast<const char*>(data);
    if (Log::enabled(Log::IO1))
        LOGF(Log::IO1, "%s[%p] parse WS HTTP Header from [%u of %u]:\n%s", streamName(), static_cast<void*>(m_stream),
             headerSize, size, maskQueryValues(std::string(text, headerSize)).c_str());
    if (m_readState == ReadRequestHeader) {
        WSRequest request(this);
        request.loadData(text, headerSize);
        Utils::IBuffer* answer = buildHTTPResponse(request);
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
        if (m_handshakeStopped) {
            m_waitSize = kStopReading;
            return 0;
        }
    }
    m_wsState = WSOpen;
    onHandShakeCompleted();
    m_waitSize = 2;
    m_readState = ReadFrameHeader;
    return headerSize;
}

unsigned WEBSocket::doReadFrameHeader(const uint8_t* data) {
    m_fin = (data[0] & 0x80) != 0;
    m_opcode = data[0] & 0x0F;
    m_mask = (data[1] & 0x80) != 0;
    m_lengthCode = data[1] & 0x7F;
    uint32_t keySize = m_mask ? 4 : 0;
    if (m_lengthCode >= 126) {
        m_waitSize = (m_lengthCode == 126 ? 2 : 8) + keySize;
        m_readState = ReadExtendedLength;
        return 2;
    }
    m_payloadLength = m_lengthCode;
    m_waitSize = m_payloadLength + keySize;
    if (m_waitSize == 0) {
        completeFrame(nullptr, 0);
        return 2;
    }
    m_readState = m_mask ? ReadMaskAndPayload : ReadPayload;
    return 2;
}

unsigned WEBSocket::doReadExtendedLength(const uint8_t* data) {
    unsigned consumed;
    if (m_lengthCode == 127) {
        if (readBE32(data) != 0) Exception::raise("WSProtocol::doReadFrameHeader2 - frame large then 4G not supported");
        m_payloadLength = readBE32(data + 4);
        consumed = 8;
    } else if (m_lengthCode == 126) {
        m_payloadLength = (uint32_t(data[0]) << 8) | data[1];
        consumed = 2;
    } else {
        Exception::raisef("WSProtocol::doReadFrameHeader2 - payload length must be 126 or 127, but we have: %u",
                          m_lengthCode);
    }
    if (m_mask) {
        std::memcpy(m_maskingKey, data + consumed, 4);
        consumed += 4;
    }
    if (m_payloadLength == 0) {
        // Nothing more to wait for: deliver now rather than on the next read.
        completeFrame(nullptr, 0);
        return consumed;
    }
    m_waitSize = m_payloadLength;
    m_readState = ReadPayload;
    return consumed;
}

unsigned WEBSocket::doReadFrameData(uint8_t* data, unsigned size) {
    if (size < m_payloadLength)
        Exception::raisef("%s[%p] WSProtocol::doReadFrameData() got %u bytes but need %u", streamName(),
                          static_cast<void*>(m_stream), size, m_payloadLength);
    uint32_t length = m_payloadLength;
    if (m_mask) unmask(data, length, m_maskingKey);
    completeFrame(length ? data : nullptr, length);
    return length;
}

void WEBSocket::completeFrame(uint8_t* data, uint32_t length) {
    m_waitSize = 2;
    m_readState = ReadFrameHeader;
    onReceiveFrame(data, length);
}

void WEBSocket::onReceiveFrame(uint8_t* data, uint32_t length) {
    if (length)
        onFrameData(m_opcode, data, length);
    else
        onEmptyFrame(m_opcode);
    if (m_opcode == OpPing) {
        // The pong carries the ping's data back (RFC 6455 5.5.3): peers match pongs to their pings by it.
        if (m_wsState == WSOpen) sendFrame(true, OpPong, data, length);
    } else if (m_opcode == OpClose) {
        m_closeReceived = true;
        if (m_wsState == WSCloseSent) {
            if (m_stream) m_stream->close();
        } else {
            doCloseWS(nullptr);
        }
    }
}

uint32_t WEBSocket::frameHeaderSize(uint32_t length, bool mask) {
    uint32_t size = length < 126 ? 2 : (length <= 0xFFFF ? 4 : 10);
    return size + (mask ? 4 : 0);
}

void WEBSocket::createFrame(Utils::IMutableBuffer& buffer, bool fin, uint32_t opcode, bool mask, const void* data,
                            uint32_t length) {
    uint32_t headerSize = frameHeaderSize(length, mask);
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
    std::memcpy(out + pos, key, 4);
    pos += 4;
    if (length) maskInto(out + pos, static_cast<const uint8_t*>(data), length, key);
}

void WEBSocket::sendFrame(bool fin, uint32_t opcode, const void* data, uint32_t length) {
    if (m_wsState != WSOpen) {
        LOGF(Log::PNC, "WSProtocol::sendFrame(%i, %u, %p, %u) - try send frame but current connection state is %i",
             int(fin), opcode, data, length, int(m_wsState));
        return;
    }
    if (!m_stream) {
        LOGF(Log::PNC, "WSProtocol::sendFrame(%i, %u, %p, %u) - try send frame but current stream is NULL", int(fin),
             opcode, data, length);
        return;
    }
    Utils::IMutableBuffer* buffer = m_stream->newPrivateOutBuffer(frameHeaderSize(length, m_maskOutgoing) + length, 0);
    createFrame(*buffer, fin, opcode, m_maskOutgoing, data, length);
    m_stream->sendBuffer(buffer);
}

void WEBSocket::doCloseWS(ASIO::IOStream* stream) {
    switch (m_wsState) {
        case WSIdle:
        case WSRequestSent:
            if (ASIO::IOStream* target = stream ? stream : m_stream) target->close();
            return;
        case WSOpen:
            sendFrame(true, OpClose, nullptr, 0);
            m_wsState = WSClosing;
            return;
        default:
            return;
    }
}

void WEBSocket::onAllBuffersWriten(ASIO::IOStream* stream) {
    BufferedStream::onAllBuffersWriten(stream);
    if (m_handshakeRefused) {
        if (stream) stream->close();
        return;
    }
    if (m_wsState != WSClosing) return;
    m_wsState = WSCloseSent;
    if (m_closeReceived && stream) stream->close();
}

void WEBSocket::onError(ASIO::IOStream* stream, unsigned op, const ASIO::Error& error) {
    if (m_closeReceived && op == ASIO::IOStream::OpRead) return;
    IProtocol::onError(stream, op, error);
}

}  // namespace Protocols
