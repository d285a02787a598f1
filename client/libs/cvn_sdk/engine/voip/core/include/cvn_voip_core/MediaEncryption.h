#pragma once

#include <memory>

namespace vz {

class CryptoSuite;

// The SRTP context pair of one media stream: outbound from the local suite's key, inbound from the remote one.
// Protecting and unprotecting may run at once on different threads; each direction is serialised.
class MediaEncryption {
public:
    class Session;

    // Raises VoIPException "wrong crypto key length" unless each key is exactly 30 bytes, and "Failed to init
    // srtp session" when libsrtp refuses (libsrtp must have been initialised).
    MediaEncryption(const CryptoSuite& local, const CryptoSuite& remote);
    MediaEncryption(const MediaEncryption&) = delete;
    MediaEncryption& operator=(const MediaEncryption&) = delete;
    virtual ~MediaEncryption();

    // dst needs room for length plus the SRTP trailer (tag, and 4 more bytes for RTCP). False, with a FLT line,
    // when libsrtp refuses.
    bool encrypt(const void* src, unsigned char* dst, int length, int* outLength, bool rtcp);
    // False when the packet fails; a replayed packet fails without a log line.
    bool decrypt(const void* src, unsigned char* dst, int length, int* outLength, bool rtcp);

private:
    std::unique_ptr<Session> outbound;
    std::unique_ptr<Session> inbound;
};

}  // namespace vz
