#pragma once

#include "cvn_testing/Loopback.h"
#include "cvn_testing/TestPki.h"
#include "cvn_testing/WorkPool.h"

#include <memory>
#include <string>

namespace cvn::testing {

// The server side of one TLS session (TLS 1.2 or 1.3) over an accepted loopback socket, driven with blocking
// calls that are each bounded in time. The session never touches the socket except through the peer, which
// must outlive it. A failed call (refused handshake, closed or silent client) answers false or short data;
// nothing throws.
class TlsServerSession {
public:
    TlsServerSession(TcpPeer& peer, const TestCertificate& certificate);
    ~TlsServerSession();
    TlsServerSession(const TlsServerSession&) = delete;
    TlsServerSession& operator=(const TlsServerSession&) = delete;

    // Before the handshake. Once TLS 1.3 is agreed, the session reads and decrypts the client's records itself,
    // runs of them on the pool's threads, each straight to its place in the reader's buffer, rather than through
    // the TLS engine; with TLS 1.2 the engine reads as without the call. The pool outlives the session.
    void decryptWith(WorkPool& pool);
    // True once the handshake completed. False when the client aborted it (a refused certificate, for one),
    // closed the socket or stayed silent for the bound.
    bool handshake(Millis bound = kWaitBound);
    // The name the client announced (SNI); empty when it announced none.
    std::string serverName() const;

    // Plaintext until `count` bytes arrived; fewer when the client closes or the bound runs out.
    std::string readExactly(size_t count, Millis bound = kWaitBound);
    // The same, appended to `out`; the count appended.
    size_t readExactlyInto(std::string& out, size_t count, Millis bound = kWaitBound);
    // The same, straight into data (room for count bytes).
    size_t readExactlyInto(char* data, size_t count, Millis bound = kWaitBound);
    // Plaintext until it holds `marker`; everything read is returned.
    std::string readUntil(const std::string& marker, Millis bound = kWaitBound);
    // Plaintext that arrives within the bound, empty when none did; a quiet client is not taken as closed.
    std::string readSome(Millis bound);
    // True once the client closed the socket or sent its close notification.
    bool clientGone() const;
    bool write(const std::string& plaintext);
    // Sends the TLS close notification (the socket stays open).
    void sendCloseNotify();
    // True when the client's close notification arrived within the bound; plaintext before it is dropped.
    bool waitForCloseNotify(Millis bound = kWaitBound);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace cvn::testing
