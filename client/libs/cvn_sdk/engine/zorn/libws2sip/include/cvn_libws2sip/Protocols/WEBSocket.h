#pragma once

#include "cvn_common/Protocols/HTTP/Header.h"
#include "cvn_common/Protocols/TxtProtocol.h"
#include "cvn_common/Utils/EString.h"

#include <cstdint>
#include <string>

namespace Utils {
class IBuffer;
class IMutableBuffer;
}  // namespace Utils

namespace Protocols {

class WEBSocket;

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
    };
    enum WSState : uint32_t { WSIdle = 0, WSRequestSent = 1, WSOpen = 2, WSClosing = 3, WSCloseSent = 4 };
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

    void sendHTTPRequest(const std::string& path, const std::string& host);
    // Only while open; otherwise logged and dropped.
    void sendFrame(bool fin, uint32_t opcode, const void* data, uint32_t length);
    void doCloseWS(ASIO::IOStream* stream);

    // Writes one whole frame into buffer and sizes it to header plus payload; a masked frame gets a fresh key.
    static void createFrame(Utils::IMutableBuffer& buffer, bool fin, uint32_t opcode, bool mask, const void* data,
                            uint32_t length);
    static uint32_t frameHeaderSize(uint32_t length, bool mask);

    uint32_t readState() const { return m_readState; }
    uint32_t wsState() const { return m_wsState; }
    bool closeReceived() const { return m_closeReceived; }
    bool maskOutgoing() const { return m_maskOutgoing; }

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
};

// Replaces every query value of the URLs in text by "***"; for logging requests whose path carries keys.
std::string maskQueryValues(const std::string& text);

}  // namespace Protocols
