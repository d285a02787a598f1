/*
 * Parses an RTCP compound strictly and collects its packet types, reports and CNAMEs for tests to
 * inspect. ReadRtcp walks the packets by their length fields and leaves SDES bodies to readSdes.
 * The first broken rule sets error and ends the reading, and what was gathered until then stays in
 * the result, so callers must look at error first.
 */
#include "RtcpReader.h"

namespace mediakit::testing {

namespace {

uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// One SDES packet's chunks; false with the reason when they do not fill its length.
bool readSdes(const uint8_t* p, size_t length, size_t count, RtcpReading& out) {
    // Counts from the packet's start, past its 4-byte header. It never exceeds length, which keeps
    // the subtractions below from wrapping.
    size_t at = 4;
    for (size_t chunk = 0; chunk < count; ++chunk) {
        if (length - at < 4) {
            out.error = "SDES chunk past the packet";
            return false;
        }
        const uint32_t ssrc = be32(p + at);
        at += 4;
        for (;;) {
            if (at >= length) {
                out.error = "SDES items without their end";
                return false;
            }
            const uint8_t type = p[at];
            if (type == 0) break;
            // The first test makes sure the length byte exists before the second one reads it.
            if (length - at < 2 || length - at - 2 < p[at + 1]) {
                out.error = "SDES item past the packet";
                return false;
            }
            const uint8_t itemLength = p[at + 1];
            // Type 1 is CNAME; other items are stepped over by their length.
            if (type == 1) {
                if (out.cnames.count(ssrc)) {
                    out.error = "two CNAMEs for one source";
                    return false;
                }
                out.cnames[ssrc] = std::string(reinterpret_cast<const char*>(p + at + 2), itemLength);
            }
            at += 2 + itemLength;
        }
        // The null item ends the list; more nulls pad to the next 32-bit boundary.
        ++at;
        // The offset works for alignment because the packet length is a multiple of four. In a
        // first chunk with a 4-character CNAME, the null sits at 14 and one pad byte at 15 leads
        // to 16.
        while (at % 4 != 0) {
            if (at >= length || p[at] != 0) {
                out.error = "SDES chunk badly padded";
                return false;
            }
            ++at;
        }
    }
    if (at != length) {
        out.error = "SDES length beyond its chunks";
        return false;
    }
    return true;
}

}  // namespace

RtcpReading ReadRtcp(const uint8_t* data, size_t size) {
    RtcpReading out;
    size_t offset = 0;
    while (offset < size) {
        const uint8_t* p = data + offset;
        if (size - offset < 4) {
            out.error = "packet header past the end";
            return out;
        }
        if (p[0] >> 6 != 2) {
            out.error = "version not 2";
            return out;
        }
        // The field holds 32-bit words minus one: 6 means 28 bytes. The result is at least 4, so
        // each pass advances and the loop ends.
        const size_t length = (size_t(p[2]) << 8 | p[3]) * 4 + 4;
        if (length > size - offset) {
            out.error = "length past the end";
            return out;
        }
        const bool padding = (p[0] & 0x20) != 0;
        // The low five bits count report blocks in a report and chunks in an SDES packet.
        const size_t count = p[0] & 0x1f;
        const uint8_t type = p[1];
        // Only the last packet of a compound may be padded; the first is a report.
        if (padding && offset + length != size) {
            out.error = "padding before the last packet";
            return out;
        }
        if (offset == 0 && type != 200 && type != 201) {
            out.error = "compound does not begin with a report";
            return out;
        }
        // Recorded before the body is checked, so a packet with a bad body is listed too. Types
        // other than 200 to 202 are only listed, their bodies unread.
        out.types.push_back(type);
        if (type == 200 || type == 201) {
            // A sender report has 20 bytes of sender information after the 8 bytes of header and
            // SSRC; a receiver report has none. With one 24-byte block a sender report needs 52
            // bytes. Bytes beyond the blocks are accepted.
            const size_t fixed = type == 200 ? 28 : 8;
            if (length < fixed + 24 * count) {
                out.error = "report shorter than its blocks";
                return out;
            }
            RtcpReading::Report report;
            report.type = type;
            report.sender = be32(p + 4);
            if (type == 200) {
                report.ntpSeconds = be32(p + 8);
                report.ntpFraction = be32(p + 12);
                report.rtpTimestamp = be32(p + 16);
                report.packetCount = be32(p + 20);
                report.octetCount = be32(p + 24);
            }
            for (size_t i = 0; i < count; ++i) {
                const uint8_t* b = p + fixed + 24 * i;
                // Keeps the source's SSRC, the last sender report time at 16 and the delay since
                // it at 20, the values for round-trip time. Loss, sequence and jitter in between
                // are skipped.
                report.blocks.push_back({be32(b), be32(b + 16), be32(b + 20)});
            }
            out.reports.push_back(std::move(report));
        } else if (type == 202 && !readSdes(p, length, count, out)) {
            return out;
        }
        offset += length;
    }
    // Reached with no types only when size is 0, and data has not been read then.
    if (out.types.empty()) out.error = "empty";
    return out;
}

}  // namespace mediakit::testing
