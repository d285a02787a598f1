#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The platform's client TLS engine: a TLS session that never touches a socket. The caller moves ciphertext
// through two callbacks, and evaluates the server's certificate itself after the handshake against the system
// trust store. Every object is used by one thread at a time.
namespace cvn::tls {

// Results of the session calls.
enum Status : int {
    Success = 0,
    BadParameter = -50,
    ProtocolError = -9800,
    WouldBlock = -9803,      // needs more input; call again when more arrived
    ClosedGraceful = -9805,  // the peer sent its close notification
    ClosedAbort = -9806,     // the connection ended without one
    InternalError = -9810,
    ServerAuthCompleted = -9841,
};

// Outcome of a trust evaluation. Proceed and Unspecified mean trusted.
enum TrustResult : int {
    Invalid = 0,
    Proceed = 1,
    Confirm = 2,
    Deny = 3,
    Unspecified = 4,
    RecoverableTrustFailure = 5,  // untrusted, expired, wrong name: a user may still accept it
    FatalTrustFailure = 6,        // broken signature, revoked, malformed
    OtherError = 7,
};

// One certificate of a peer's chain.
class Certificate {
public:
    virtual ~Certificate() = default;
    virtual std::vector<uint8_t> copyData() const = 0;
    // The subject's common name in UTF-8; false when it has none.
    virtual bool copyCommonName(std::string* name) const = 0;
};

// The peer's chain together with the policy it is evaluated for (TLS server, with the session's peer name).
class Trust {
public:
    virtual ~Trust() = default;
    // Success unless the evaluation could not run at all; the verdict is in *result.
    virtual int evaluate(TrustResult* result) = 0;
    // The system's reason for the last verdict, for logs.
    virtual std::string lastEvaluationText() const = 0;
    // Leaf first.
    virtual size_t certificateCount() const = 0;
    // Null beyond the count; owned by the trust.
    virtual const Certificate* certificateAtIndex(size_t index) const = 0;
};

class Session {
public:
    // The engine asks for up to *length bytes; the callback stores how many it gave and answers Success, or
    // WouldBlock when it gave fewer than asked.
    using ReadFunc = int (*)(void* connection, void* data, size_t* length);
    // The engine hands over *length bytes to send; the callback stores how many it took.
    using WriteFunc = int (*)(void* connection, const void* data, size_t* length);

    // A client session; null when the engine can't make one.
    static std::unique_ptr<Session> newClient();
    virtual ~Session() = default;

    virtual int setConnection(void* connection) = 0;
    virtual int setIOFuncs(ReadFunc read, WriteFunc write) = 0;
    // The name the server must prove; also announced to the server (SNI) unless it is an IP address.
    virtual int setPeerDomainName(const char* name, size_t length) = 0;
    // With verification on, the handshake fails on an untrusted certificate; off, the caller evaluates it.
    virtual int setEnableCertVerify(bool enable) = 0;

    virtual int handshake() = 0;
    // Decrypted bytes into data; *processed holds the count even when the status is WouldBlock.
    virtual int read(void* data, size_t length, size_t* processed) = 0;
    virtual int write(const void* data, size_t length, size_t* processed) = 0;
    // Decrypted bytes the engine holds that read returns without more input.
    virtual int getBufferedReadSize(size_t* size) = 0;
    // Sends the close notification.
    virtual int close() = 0;
    // The negotiated protocol version ("TLSv1.3"); empty before the handshake.
    virtual std::string protocolVersion() const = 0;

    virtual int copyPeerTrust(std::unique_ptr<Trust>* trust) = 0;
};

// Test-only: trusts this DER certificate as an anchor, besides the system's, for the rest of the process.
// False when the bytes are not a certificate.
bool addTrustAnchorForTesting(const uint8_t* der, size_t length);

}  // namespace cvn::tls
