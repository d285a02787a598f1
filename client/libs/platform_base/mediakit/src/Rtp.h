#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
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

// An SDES packet of one chunk: the source's CNAME (RFC 3550 6.5.1), which every compound packet carries after its
// report so that a receiver can tie the call's voice and video sources together; answers its size (at most 268).
size_t WriteSdesCname(uint8_t* out, uint32_t ssrc, const std::string& cname);
// A new CNAME for one call: 96 random bits in base64 (RFC 7022 4.2), so it names no user or host.
std::string MakeCname();

// When the next report of one source is due, by RFC 3550 6.3. A call's session has two members and the bandwidth of
// a voice or video stream, so the computed interval always falls below the 5 s minimum (2.5 s before the first
// report) and the minimum is the interval; each is drawn from 0.5 to 1.5 times it and divided by e - 3/2.
class ReportSchedule {
public:
    ReportSchedule();
    // True when a report is due at nowUs; the next one is then scheduled. The first call starts the schedule.
    bool Due(int64_t nowUs);
    void Restart() { m_nextUs = -1; }

private:
    int64_t interval(int64_t minimumUs);

    int64_t m_nextUs = -1;
    std::minstd_rand m_random;
};

// Walks a compound RTCP packet: every sender report's info and every report block, with the sender's SSRC.
// Answers false (having reported nothing) when any part is malformed.
struct RtcpVisitor {
    std::function<void(uint32_t sender, const SenderInfo&)> onSenderInfo;
    std::function<void(uint32_t sender, const ReportBlock&)> onReportBlock;
};
bool ParseRtcp(const uint8_t* data, size_t size, const RtcpVisitor& visitor);

// Middle 32 bits of an NTP time stamp, in 1/65536 s.
inline uint32_t CompactNtp(uint32_t seconds, uint32_t fraction) { return (seconds << 16) | (fraction >> 16); }
// Microseconds since 1970 as an NTP time stamp (seconds since 1900 and 2^-32 s).
void NtpFromMicros(int64_t us, uint32_t& seconds, uint32_t& fraction);
// The RTP time stamp at nowUs of a source whose last frame had lastTimestamp at lastUs, on the source's clock rate.
uint32_t RtpTimestampAt(uint32_t lastTimestamp, int64_t lastUs, int64_t nowUs, int clockRateHz);

// The last few sender reports of one source: the compact NTP time each carried and when it left on the call's clock.
// A report block's round trip is measured against the one it echoes, so that neither the time spent before a report
// left nor a step of the wall clock its NTP time came from goes into the answer.
class SentReports {
public:
    void Sent(uint32_t compactNtp, int64_t sentUs);
    // The round trip a block tells at arrivalUs, from its last-SR time and delay (RFC 3550 6.4.1); nullopt for a
    // block that echoes none of our recent reports, or whose delay would put the answer before the question.
    std::optional<int64_t> RoundTripMs(const ReportBlock& block, int64_t arrivalUs) const;

private:
    struct Report {
        uint32_t compactNtp = 0;
        int64_t sentUs = -1;
    };
    // A receiver echoes the latest report it got; a few more cover reports lost or crossing on the way.
    std::array<Report, 8> m_reports{};
    size_t m_next = 0;
};

}  // namespace mediakit::rtp
