#pragma once

#include "cvn_common/Protocols/HTTP/Header.h"
#include "cvn_common/Protocols/TxtProtocol.h"
#include "cvn_common/RefObj.h"
#include "cvn_common/Utils/EString.h"

#include <cstdint>
#include <string>

namespace ASIO {
class Timer;
}  // namespace ASIO

namespace Utils {
class IBuffer;
class IMutableBuffer;
}  // namespace Utils

namespace Protocols {

class WEBSocket;

// Strict UTF-8 (no overlong forms, surrogates or code points above U+10FFFF) over a text that arrives in pieces:
// a code point may be split between two pieces.
class WSUtf8Check {
public:
    // False once the text so far cannot be UTF-8; with last, also when it ends inside a code point.
    bool feed(const uint8_t* data, uint32_t length, bool last);
    void reset() { m_tailSize = 0; }

private:
    uint8_t m_tail[4] = {0, 0, 0, 0};  // the start of a code point that the next piece finishes
    uint32_t m_tailSize = 0;
};

// The upgrade request as the server role reads it. The slices point into the received header.
class WSRequest : public HTTP::Request {
public:
    explicit WSRequest(WEBSocket* socket = nullptr) : socket(socket) {}
    void addParam(const Utils::EString& name, const Utils::EString& value) override;

    // Appends the upgrade request for path and host with a fresh key, which is stored in keyOut.
    static void buildRequest(std::string& out, const std::string& path, const std::string& host, std::string& keyOut);

    // 0 when the request may be upgraded; otherwise the HTTP status of the refusal (400, or 426 for a version
    // other than 13).
    unsigned refusalStatus() const;

    WEBSocket* socket;  // The socket that reads the request; may be null.
    Utils::EString key;
    Utils::EString origin;
    Utils::EString userAgent;
    Utils::EString upgrade;
    Utils::EString version;
};

// The upgrade answer as the client role reads it.
class WSResponse : public HTTP::Response {
public:
    void applyFirstLine(const Utils::EString& line) override;
    void addParam(const Utils::EString& name, const Utils::EString& value) override;

    void parseResponse(const char* data, unsigned length);
    // Throws unless the answer is a valid upgrade whose accept value belongs to expectedAccept (when set).
    void verify() const;

    // Sec-WebSocket-Accept for a request key.
    static std::string getAcceptKey(const Utils::EString& key);
    static void buildOKResponse(std::string& out, const WSRequest& request);
    // The answer to a request that is not a valid upgrade; the connection closes after it.
    static void buildRefusal(std::string& out, unsigned status);

    std::string expectedAccept;
    std::string location;
    bool upgradeSeen = false;
    bool connectionSeen = false;
    bool acceptSeen = false;
    bool acceptMatches = true;
};

// RFC 6455 over a byte stream, in either role. Every call runs on the stream's io thread.
class WEBSocket : public BufferedStream {
public:
    enum ReadState : uint32_t {
        ReadRequestHeader = 1,
        ReadResponseHeader = 2,
        ReadFrameHeader = 3,
        ReadExtendedLength = 4,
        ReadMaskAndPayload = 5,
        ReadPayload = 6,
        // The rest of a frame behind the peer's close, which is read past and dropped.
        ReadSkip = 7,
    };
    // WSClosed: the transport has ended.
    enum WSState : uint32_t { WSIdle = 0, WSRequestSent = 1, WSOpen = 2, WSClosing = 3, WSCloseSent = 4, WSClosed = 5 };
    // Status codes of a close frame that fails the connection.
    enum CloseCode : uint16_t { CloseProtocolError = 1002, CloseInvalidData = 1007, CloseMessageTooBig = 1009 };
    enum Opcode : uint32_t { OpContinuation = 0, OpText = 1, OpBinary = 2, OpClose = 8, OpPing = 9, OpPong = 10 };

    WEBSocket(uint32_t initialBufferSize, uint32_t maxBufferSize);
    ~WEBSocket() override;

    // Server role: the answer to send, or null to leave the request unanswered. The default refuses a request
    // that is not a valid upgrade (see refuseHandshake).
    virtual Utils::IBuffer* buildHTTPResponse(WSRequest& request);
    // Client role: throws when the answer is refused.
    virtual void verifyHTTPResponse(const char* data, unsigned length);
    virtual void onHandShakeCompleted();
    // The payload may be changed in place; it lives for the call only.
    virtual void onFrameData(uint32_t opcode, uint8_t* data, uint32_t length) = 0;
    virtual void onEmptyFrame(uint32_t opcode);
    virtual void onReceiveFrame(uint8_t* data, uint32_t length);
    virtual void onHTTPParam(const Utils::EString& name, const Utils::EString& value);

    unsigned onNewData(const uint8_t* data, unsigned size) override;
    void onConnected(ASIO::IOStream* stream) override;
    void onAllBuffersWriten(ASIO::IOStream* stream) override;
    void onError(ASIO::IOStream* stream, unsigned op, const ASIO::Error& error) override;
    void onClose(ASIO::IOStream* stream) override;

    void sendHTTPRequest(const std::string& path, const std::string& host);
    // Only while open; otherwise logged and dropped. A frame that a peer must refuse is not sent either: a control
    // frame over 125 bytes or without FIN, a close code that may not be sent, text that is not UTF-8, a reserved
    // opcode, a continuation of no message or a new message inside a fragmented one. False when the frame was not
    // sent; the reason is logged. A close frame starts the close as doCloseWS does.
    bool sendFrame(bool fin, uint32_t opcode, const void* data, uint32_t length);
    void doCloseWS(ASIO::IOStream* stream);
    // Whether a close frame may carry code (on the wire in either direction).
    static bool closeCodeAllowed(uint32_t code);

    // Writes one whole frame into buffer and sizes it to header plus payload; a masked frame gets a fresh key.
    static void createFrame(Utils::IMutableBuffer& buffer, bool fin, uint32_t opcode, bool mask, const void* data,
                            uint32_t length);
    static uint32_t frameHeaderSize(uint32_t length, bool mask);

    uint32_t readState() const { return m_readState; }
    uint32_t wsState() const { return m_wsState; }
    bool closeReceived() const { return m_closeReceived; }
    bool maskOutgoing() const { return m_maskOutgoing; }
    // The close code with which this side failed the connection; 0 while it has not.
    uint32_t failCode() const { return m_failCode; }
    // How long a failed connection waits for its close to be written, and then for the peer to end its side, before
    // it ends the transport (5 s each).
    void setFailWaitForTesting(uint32_t ms) { m_failWaitMs = ms; }

    std::string userAgent;

protected:
    unsigned doReadHTTPHeader(const uint8_t* data, unsigned size);
    unsigned doReadFrameHeader(const uint8_t* data);
    unsigned doReadExtendedLength(const uint8_t* data);
    unsigned doReadFrameData(uint8_t* data, unsigned size);
    void completeFrame(uint8_t* data, uint32_t length);
    const char* streamName() const;
    // Server role: the answer being built refuses the upgrade; the stream closes once it is written.
    void refuseHandshake() { m_handshakeRefused = true; }
    // A reserved opcode (3-7, 11-15) that this socket's peer uses by agreement: its frames are delivered, not
    // refused. Such frames stand alone: they take no part in fragmented messages.
    void acceptOpcode(uint32_t opcode) { m_extraOpcodes |= uint16_t(1u << (opcode & 0x0F)); }

private:
    // Why the frame header just read breaks the framing rules; empty when it does not.
    std::string headerViolation(uint8_t first) const;
    // Sets up reading the payload of the header just read, whose length is known now.
    void startPayload(uint64_t length, uint32_t keyBytesLeft);
    unsigned doSkip(unsigned size);
    // These fail the connection on a payload that breaks the rules.
    void checkClosePayload(const uint8_t* data, uint32_t length);
    void checkDataFrame(const uint8_t* data, uint32_t length);
    const char* outgoingViolation(bool fin, uint32_t opcode, const void* data, uint32_t length,
                                  WSUtf8Check& text) const;
    // Sends a close frame with code and processes nothing more; once the close is written, or after the bounded
    // wait, reports reason as a read error and ends the transport: our side first, then, once the peer has ended
    // its side or after the wait, the whole, what the peer still sends dropped.
    void failConnection(uint32_t code, const std::string& reason);
    // After both close frames, or the close of a failed connection: ends the transport.
    void finishClose(ASIO::IOStream* stream);
    bool opcodeKnown(uint32_t opcode) const {
        return opcode <= OpBinary || (opcode >= OpClose && opcode <= OpPong) || (m_extraOpcodes >> opcode) & 1u;
    }

protected:
    uint32_t m_readState = ReadRequestHeader;
    bool m_fin = false;
    uint32_t m_opcode = 0;
    bool m_mask = false;
    uint32_t m_lengthCode = 0;
    uint32_t m_payloadLength = 0;
    uint8_t m_maskingKey[4] = {0, 0, 0, 0};
    bool m_closeReceived = false;
    bool m_maskOutgoing = false;
    bool m_handshakeStopped = false;
    bool m_handshakeRefused = false;
    uint32_t m_wsState = WSIdle;
    // Accept value that the answer must carry for the key sent.
    std::string m_expectedAccept;

private:
    uint16_t m_extraOpcodes = 0;
    // The opcode of the fragmented message being received (0: none), its size so far and its text check.
    uint32_t m_messageOpcode = 0;
    uint64_t m_messageSize = 0;
    WSUtf8Check m_inText;
    // The same for the fragmented message being sent.
    uint32_t m_sendOpcode = 0;
    WSUtf8Check m_outText;
    // The frame just read is not delivered (refused, or behind the peer's close): its payload is read past.
    bool m_skipFrame = false;
    uint64_t m_skipLeft = 0;
    uint32_t m_failCode = 0;
    std::string m_failReason;
    uint32_t m_failWaitMs = 5000;
    bool m_failEnding = false;
    RefObj::Ptr<ASIO::Timer> m_failTimer;
};

// Replaces every query value of the URLs in text by "***"; for logging requests whose path carries keys.
std::string maskQueryValues(const std::string& text);

}  // namespace Protocols
