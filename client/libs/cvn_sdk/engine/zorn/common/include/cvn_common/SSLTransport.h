#pragma once

#include "cvn_common/ASIO/IOStream.h"

#include <cstdint>
#include <string>
#include <vector>

// A client TLS transport: towards the protocol above a stream of plaintext, towards the stream below (a TCP
// connection or a proxy tunnel) the protocol that carries the ciphertext. The protocol above hears onConnected
// only once the handshake completed and the server's certificate was accepted. Io thread of its io context only.
class SSLTransport : public ASIO::IOTransport {
public:
    static constexpr uint32_t kInitialRawBufferSize = 4096;
    static constexpr uint32_t kMaxRawBufferSize = 65536;
    // Code of the error the protocol above hears when, after the handshake, the connection below ended without
    // the peer's close notification: what arrived may have been cut short.
    static constexpr int32_t kTruncatedCode = -9806;
    static bool isTruncation(const ASIO::Error& error);

    ~SSLTransport() override;

    // Any thread: makes this transport the protocol of an already connected stream (the stream's old protocol is
    // the caller's) and starts the handshake there on the io thread.
    void startSSLOn(ASIO::IOStream* stream);

    // The engine's part: takes ciphertext, returns how many of the bytes it consumed.
    virtual unsigned onNewData(void* data, unsigned size) = 0;
    // True when the server's certificate is to be accepted.
    virtual bool verifyCerificate();
    virtual void shutDownSSL();
    virtual void onRequestBufferUpdated();
    bool onDataReceived(ASIO::IOStream* lower, void*& data, size_t& size) override;
    // SHA-1 of the certificates as 40 upper-case hex digits; empty when there is none.
    virtual std::string myCerificateFingerprint();
    virtual std::string peerCerificateFingerprint();

    void requestData(void* dst, unsigned size) override;
    void returnData(const void* data, unsigned size) override;
    void close() override;
    void onConnected(ASIO::IOStream* lower) override;
    bool iosOnDataReceived(void*& data, size_t& size) override;
    // The end of the stream below reaches the protocol above once: as the end of the stream when the peer's
    // close notification came first, as a truncation when it did not.
    void onError(ASIO::IOStream* lower, unsigned op, const ASIO::Error& error) override;

    const std::string& expectedPeerName() const { return m_expectedPeerName; }
    bool handshakeDone() const { return m_handshakeDone; }

protected:
    SSLTransport(boost::asio::io_context& io, const char* name, Protocols::IProtocol* above,
                 const char* expectedPeerName);

    void onHandShakeCompleted(const char* name);
    void sslOnConnected();
    void iosReturnDataReaded(void* dst, unsigned size);
    // The free part of the upper protocol's outstanding request.
    char* requestFree() const { return m_request + m_requestFilled; }
    unsigned requestFreeSize() const { return m_requestSize - m_requestFilled; }
    // Plaintext written straight into the outstanding request: completes it as the read mode says. False when
    // no request follows.
    bool deliverPlaintext(unsigned size);
    // Buffers the protocol above sent before the handshake completed; sent in order once it has.
    void queueUntilConnected(Utils::IBuffer* buffer);
    void sendQueuedBuffers();
    bool isClosedOrLowerGone() const;
    // The engine read the peer's close notification: the protocol above hears the end of the stream, then the
    // transport closes (sending ours).
    void onPeerCloseNotify();

    // Why the last certificate verification refused (the trust evaluation's reason); empty when unknown.
    std::string m_verificationFailure;
    bool m_peerCloseNotify = false;

    Utils::Buffer& rawBuffer() { return m_streamBuffer; }

    uint32_t m_maxRawBufferSize = kMaxRawBufferSize;
    std::string m_expectedPeerName;
    ASIO::ReadBuffer m_readBuffer;
    bool m_handshakeDone = false;

private:
    void iosEndOfStream();
    bool m_endReported = false;
    // Mirror of the plaintext read buffer's request, so decrypted bytes go straight into it.
    char* m_request = nullptr;
    unsigned m_requestSize = 0;
    unsigned m_requestFilled = 0;
    bool m_delivered = false;
    std::vector<Utils::IBuffer*> m_waitingForHandshake;
};

// A TLS transport whose engine pulls the received ciphertext through a read callback from an input window
// over the raw buffer.
class SSLBIOTransport : public SSLTransport {
public:
    ~SSLBIOTransport() override;

    virtual void doHandshake() = 0;
    virtual bool isHavePendingData() = 0;
    // Decrypted bytes into dst; 0 at the peer's close notification or when more input is needed.
    virtual unsigned decryptAndRead(void* dst, unsigned size) = 0;
    virtual void encryptAndSend(const char* data, unsigned size) = 0;

    unsigned onNewData(void* data, unsigned size) override;
    void onRequestBufferUpdated() override;
    void onConnected(ASIO::IOStream* lower) override;
    void sendBuffer(Utils::IBuffer* buffer) override;
    void sendRaw(const void* data, unsigned size, unsigned flags) override;

protected:
    using SSLTransport::SSLTransport;

    void decryptData();
    void iosDecryptData();
    // For the engine's read callback: copies up to size bytes from the window; returns the count.
    unsigned takeInput(void* dst, unsigned size);
    // For the engine's write callback.
    void writeToLowerStream(const void* data, unsigned size);

    const uint8_t* m_window = nullptr;
    unsigned m_windowLeft = 0;
    // Bytes at the front of the raw buffer that the engine consumed outside a receive (before the window).
    unsigned m_consumedAhead = 0;
};
