#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace mediakit::rtp {

constexpr size_t kMaxPacket = 1500;

struct RtpHeader {
    bool marker = false;
    uint8_t payloadType = 0;
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
    size_t headerSize = 0;   // fixed header, contributing sources and extension
    size_t payloadSize = 0;  // without padding
};

// RTCP and RTP share a port; the second byte tells them apart.
bool IsRtcp(const uint8_t* data, size_t size);
bool ParseRtp(const uint8_t* data, size_t size, RtpHeader& header);
// Writes the 12-byte fixed header; answers its size.
size_t WriteRtpHeader(uint8_t* out, bool marker, uint8_t payloadType, uint16_t sequence, uint32_t timestamp,
                      uint32_t ssrc);

struct ReportBlock {
    uint32_t ssrc = 0;  // the source reported on
    uint8_t fractionLost = 0;
    int32_t cumulativeLost = 0;
    uint32_t extendedHighestSequence = 0;
    uint32_t jitter = 0;
    uint32_t lastSr = 0;
    uint32_t delaySinceLastSr = 0;
};

struct SenderInfo {
    uint32_t ntpSeconds = 0;
    uint32_t ntpFraction = 0;
    uint32_t rtpTimestamp = 0;
    uint32_t packetCount = 0;
    uint32_t octetCount = 0;
};

// Sender report (with sender info) or receiver report; answers the size written into out (kMaxPacket bytes).
size_t WriteReport(uint8_t* out, uint32_t senderSsrc, const SenderInfo* info, const ReportBlock* block);

// Walks a compound RTCP packet: every sender report's info and every report block, with the sender's SSRC.
// Answers false (having reported nothing) when any part is malformed.
struct RtcpVisitor {
    std::function<void(uint32_t sender, const SenderInfo&)> onSenderInfo;
    std::function<void(uint32_t sender, const ReportBlock&)> onReportBlock;
};
bool ParseRtcp(const uint8_t* data, size_t size, const RtcpVisitor& visitor);

// Middle 32 bits of an NTP time stamp, in 1/65536 s.
inline uint32_t CompactNtp(uint32_t seconds, uint32_t fraction) { return (seconds << 16) | (fraction >> 16); }
void NtpFromMicros(int64_t us, uint32_t& seconds, uint32_t& fraction);

}  // namespace mediakit::rtp
