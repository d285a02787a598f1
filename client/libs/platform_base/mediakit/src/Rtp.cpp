/*
 * Reads and writes RTP headers and RTCP packets directly in byte buffers, in network byte order,
 * and keeps the timing state that reports need. The writers take no buffer size, so the caller
 * must provide enough room, while the parsers check lengths before they read. NtpFromMicros and
 * RtpTimestampAt compute time values of the kind SenderInfo carries, and WriteReport puts them on
 * the wire. SentReports remembers when each report left, so a block that ParseRtcp later hands out
 * can be turned into a round trip.
 */
#include "Rtp.h"

#include <algorithm>
#include <array>

namespace mediakit::rtp {

namespace {

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
// The bytes are widened before shifting, since a first byte of 0x80 or more shifted by 24 as an
// int would run into the sign bit.
uint32_t get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}
void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
void put32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Reads 24 bytes without checking; ParseRtcp has already proved that the whole block lies inside
// its packet.
ReportBlock readBlock(const uint8_t* p) {
    ReportBlock b;
    b.ssrc = get32(p);
    b.fractionLost = p[4];
    // 24-bit two's complement.
    int32_t lost = static_cast<int32_t>(p[5] << 16 | p[6] << 8 | p[7]);
    // Extends the sign from bit 23: 0xFFFFFF is 16777215, and less 16777216 gives -1.
    if (lost & 0x800000) lost -= 0x1000000;
    b.cumulativeLost = lost;
    b.extendedHighestSequence = get32(p + 8);
    b.jitter = get32(p + 12);
    b.lastSr = get32(p + 16);
    b.delaySinceLastSr = get32(p + 20);
    return b;
}

void writeBlock(uint8_t* p, const ReportBlock& b) {
    put32(p, b.ssrc);
    p[4] = b.fractionLost;
    // Clamped to the 24-bit signed range, because masking alone would turn a loss of 8388608 into
    // -8388608 for the reader.
    const int32_t lost = std::max(-0x800000, std::min(0x7fffff, b.cumulativeLost));
    const uint32_t l = static_cast<uint32_t>(lost) & 0xffffff;
    p[5] = static_cast<uint8_t>(l >> 16);
    p[6] = static_cast<uint8_t>(l >> 8);
    p[7] = static_cast<uint8_t>(l);
    put32(p + 8, b.extendedHighestSequence);
    put32(p + 12, b.jitter);
    put32(p + 16, b.lastSr);
    put32(p + 20, b.delaySinceLastSr);
}

}  // namespace

bool IsRtcp(const uint8_t* data, size_t size) {
    if (size < 2) return false;
    const uint8_t pt = data[1];
    // An RTP packet with the marker set and a payload type of 64 to 95 has the same second byte,
    // so such payload types can't be used on a shared port.
    return pt >= 192 && pt <= 223;
}

bool ParseRtp(const uint8_t* data, size_t size, RtpHeader& h) {
    if (size < 12 || (data[0] >> 6) != 2) return false;
    const size_t csrcs = data[0] & 0x0f;
    size_t header = 12 + 4 * csrcs;
    if (size < header) return false;
    if (data[0] & 0x10) {
        if (size < header + 4) return false;
        // The extension's length counts 32-bit words after its own 4-byte header: a value of 1 on
        // a packet without contributing sources gives 12 + 4 + 4 = 20.
        header += 4 + 4 * static_cast<size_t>(get16(data + header + 2));
        if (size < header) return false;
    }
    size_t padding = 0;
    if (data[0] & 0x20) {
        padding = data[size - 1];
        // The last byte counts itself among the padding, so zero is invalid. Padding that fills
        // everything after the header is accepted and leaves an empty payload.
        if (padding == 0 || padding > size - header) return false;
    }
    // The header is filled in only after every check has passed, so a false answer leaves the
    // caller's struct untouched.
    h.marker = (data[1] & 0x80) != 0;
    h.payloadType = data[1] & 0x7f;
    h.sequence = get16(data + 2);
    h.timestamp = get32(data + 4);
    h.ssrc = get32(data + 8);
    h.headerSize = header;
    h.payloadSize = size - header - padding;
    return true;
}

size_t WriteRtpHeader(uint8_t* out, bool marker, uint8_t payloadType, uint16_t sequence, uint32_t timestamp,
                      uint32_t ssrc) {
    // Version 2 with no padding, extension or contributing sources, which is what keeps the header
    // at 12 bytes.
    out[0] = 0x80;
    out[1] = static_cast<uint8_t>((marker ? 0x80 : 0) | (payloadType & 0x7f));
    put16(out + 2, sequence);
    put32(out + 4, timestamp);
    put32(out + 8, ssrc);
    return 12;
}

// A non-null info makes a sender report (200), null a receiver report (201); a null block gives a
// report count of 0.
size_t WriteReport(uint8_t* out, uint32_t senderSsrc, const SenderInfo* info, const ReportBlock* block) {
    const size_t size = 8 + (info ? 20 : 0) + (block ? 24 : 0);
    out[0] = static_cast<uint8_t>(0x80 | (block ? 1 : 0));
    out[1] = info ? 200 : 201;
    // RTCP lengths are in 32-bit words minus one: info and a block make 8 + 20 + 24 = 52 bytes,
    // written as 12.
    put16(out + 2, static_cast<uint16_t>(size / 4 - 1));
    put32(out + 4, senderSsrc);
    uint8_t* p = out + 8;
    if (info) {
        put32(p, info->ntpSeconds);
        put32(p + 4, info->ntpFraction);
        put32(p + 8, info->rtpTimestamp);
        put32(p + 12, info->packetCount);
        put32(p + 16, info->octetCount);
        p += 20;
    }
    if (block) writeBlock(p, *block);
    return size;
}

bool ParseRtcp(const uint8_t* data, size_t size, const RtcpVisitor& visitor) {
    // Checked whole first, so a bad tail reports nothing of the good head.
    for (int pass = 0; pass < 2; ++pass) {
        size_t offset = 0;
        // Also refuses an empty buffer, which would otherwise skip the loop and count as valid.
        if (size < 4) return false;
        while (offset < size) {
            if (size - offset < 4) return false;
            const uint8_t* p = data + offset;
            if ((p[0] >> 6) != 2) return false;
            // The added one makes the length at least 4, so the offset moves forward on every turn
            // and the loop ends.
            const size_t length = (static_cast<size_t>(get16(p + 2)) + 1) * 4;
            if (length > size - offset) return false;
            const size_t count = p[0] & 0x1f;
            const uint8_t type = p[1];
            // Other packet types are checked for version and length only, then stepped over.
            if (type == 200 || type == 201) {
                const size_t fixed = type == 200 ? 28 : 8;
                // Longer than needed is allowed, and the extra bytes are ignored. A sender report
                // with two blocks needs 28 + 48 = 76 bytes.
                if (length < fixed + 24 * count) return false;
                if (pass == 1) {
                    const uint32_t sender = get32(p + 4);
                    if (type == 200 && visitor.onSenderInfo) {
                        SenderInfo info{get32(p + 8), get32(p + 12), get32(p + 16), get32(p + 20), get32(p + 24)};
                        visitor.onSenderInfo(sender, info);
                    }
                    // The callback is tested as well as the index because calling an empty
                    // std::function throws.
                    for (size_t i = 0; i < count && visitor.onReportBlock; ++i)
                        visitor.onReportBlock(sender, readBlock(p + fixed + 24 * i));
                }
            }
            offset += length;
        }
    }
    return true;
}

size_t WriteSdesCname(uint8_t* out, uint32_t ssrc, const std::string& cname) {
    // The item's length is a single byte, so a longer name is cut to 255.
    const size_t length = std::min<size_t>(cname.size(), 255);
    // The chunk's item list ends with a null octet, padded with more to the next 32-bit boundary.
    const size_t chunk = (4 + 2 + length + 1 + 3) / 4 * 4;
    const size_t size = 4 + chunk;
    out[0] = 0x81;
    out[1] = 202;
    put16(out + 2, static_cast<uint16_t>(size / 4 - 1));
    put32(out + 4, ssrc);
    out[8] = 1;  // CNAME
    out[9] = static_cast<uint8_t>(length);
    std::copy_n(cname.begin(), length, out + 10);
    std::fill(out + 10 + length, out + size, uint8_t{0});
    return size;
}

std::string MakeCname() {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::random_device device;
    // Twelve bytes split evenly into groups of three, so the 16 characters need no base64 padding.
    std::array<uint8_t, 12> bits{};
    for (uint8_t& b : bits) b = static_cast<uint8_t>(device());
    std::string out;
    for (size_t i = 0; i < bits.size(); i += 3) {
        const uint32_t group = uint32_t{bits[i]} << 16 | uint32_t{bits[i + 1]} << 8 | bits[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(group >> shift) & 0x3f];
    }
    return out;
}

ReportSchedule::ReportSchedule() : m_random(std::random_device{}()) {}

// For the 5 s minimum the result lies between about 2.05 s and 6.16 s, for 2.5 s between about
// 1.03 s and 3.08 s.
int64_t ReportSchedule::interval(int64_t minimumUs) {
    std::uniform_real_distribution<double> spread(0.5, 1.5);
    constexpr double kCompensation = 2.71828182845904523536 - 1.5;
    return static_cast<int64_t>(static_cast<double>(minimumUs) * spread(m_random) / kCompensation);
}

bool ReportSchedule::Due(int64_t nowUs) {
    constexpr int64_t kMinimumUs = 5000000;
    // A negative time means not started, as after construction or Restart; this call only sets the
    // first deadline, at half the usual minimum.
    if (m_nextUs < 0) {
        m_nextUs = nowUs + interval(kMinimumUs / 2);
        return false;
    }
    if (nowUs < m_nextUs) return false;
    // Counted from now and not from the missed deadline, so a late caller gets one report instead
    // of a burst to catch up.
    m_nextUs = nowUs + interval(kMinimumUs);
    return true;
}

void NtpFromMicros(int64_t us, uint32_t& seconds, uint32_t& fraction) {
    constexpr int64_t kEpochOffset = 2208988800LL;  // 1900 to 1970
    const int64_t s = us / 1000000;
    const int64_t rest = us % 1000000;
    seconds = static_cast<uint32_t>(s + kEpochOffset);
    // The rest is below 2^20, so the shift fits in 64 bits. Half a second, 500000, becomes
    // 0x80000000.
    fraction = static_cast<uint32_t>((rest << 32) / 1000000);
}

uint32_t RtpTimestampAt(uint32_t lastTimestamp, int64_t lastUs, int64_t nowUs, int clockRateHz) {
    // RTP time wraps; only the difference is carried forward.
    return lastTimestamp + static_cast<uint32_t>((nowUs - lastUs) * clockRateHz / 1000000);
}

void SentReports::Sent(uint32_t compactNtp, int64_t sentUs) {
    // Once the ring is full, the slot at m_next holds the oldest report, which is overwritten.
    m_reports[m_next] = Report{compactNtp, sentUs};
    m_next = (m_next + 1) % m_reports.size();
}

std::optional<int64_t> SentReports::RoundTripMs(const ReportBlock& block, int64_t arrivalUs) const {
    // Zero is what a receiver sends when it has had no sender report yet, so there is nothing to
    // measure against.
    if (block.lastSr == 0) return std::nullopt;
    // The newest first: two reports within one 1/65536 s share a compact time.
    for (size_t i = 0; i < m_reports.size(); ++i) {
        // Adding the size first keeps the unsigned index from going below zero: with m_next at 0,
        // the newest entry is slot 7.
        const Report& r = m_reports[(m_next + m_reports.size() - 1 - i) % m_reports.size()];
        // A negative send time marks a slot that was never filled.
        if (r.sentUs < 0 || r.compactNtp != block.lastSr) continue;
        const int64_t delayUs = static_cast<int64_t>(block.delaySinceLastSr) * 1000000 / 65536;
        const int64_t rttUs = arrivalUs - r.sentUs - delayUs;
        if (rttUs < 0) return std::nullopt;
        // Rounds to the nearest millisecond: 1499 us gives 1 and 1500 us gives 2.
        return (rttUs + 500) / 1000;
    }
    return std::nullopt;
}

}  // namespace mediakit::rtp
