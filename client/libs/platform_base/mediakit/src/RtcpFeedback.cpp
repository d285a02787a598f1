#include "cvn_platform_mediakit/RtcpFeedback.h"

#include <algorithm>

namespace mediakit {

namespace {

constexpr uint8_t kRtpfb = 205;
constexpr uint8_t kPsfb = 206;

uint16_t read16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t read32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void write16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
void write32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

size_t writeHeader(uint8_t* out, uint8_t fmt, uint8_t type, size_t size, uint32_t sender, uint32_t media) {
    out[0] = uint8_t(0x80 | fmt);
    out[1] = type;
    write16(out + 2, uint16_t(size / 4 - 1));
    write32(out + 4, sender);
    write32(out + 8, media);
    return 12;
}

// One feedback packet of the compound; false when it is malformed.
bool parseOne(const uint8_t* p, size_t length, RtcpFeedback& out) {
    const uint8_t fmt = p[0] & 0x1f;
    const uint8_t type = p[1];
    if (type != kRtpfb && type != kPsfb) return true;
    if (length < 12) return false;
    const uint32_t sender = read32(p + 4);
    const uint32_t media = read32(p + 8);
    const uint8_t* fci = p + 12;
    const size_t fciSize = length - 12;
    if (type == kRtpfb) {
        if (fmt != 1) return true;
        if (fciSize == 0 || fciSize % 4 != 0) return false;
        RtcpFeedback::Nack nack{sender, media, {}};
        for (size_t i = 0; i < fciSize; i += 4) {
            const uint16_t pid = read16(fci + i);
            const uint16_t blp = read16(fci + i + 2);
            nack.sequences.push_back(pid);
            for (int bit = 0; bit < 16; ++bit)
                if (blp & (1 << bit)) nack.sequences.push_back(uint16_t(pid + bit + 1));
        }
        out.nacks.push_back(std::move(nack));
        return true;
    }
    switch (fmt) {
        case 1:
            out.plis.push_back({sender, media});
            return true;
        case 4:
            if (fciSize == 0 || fciSize % 8 != 0) return false;
            for (size_t i = 0; i < fciSize; i += 8) out.firs.push_back({sender, read32(fci + i), fci[i + 4]});
            return true;
        case 15: {
            // Application-layer feedback: only REMB is known here.
            if (fciSize < 8 || fci[0] != 'R' || fci[1] != 'E' || fci[2] != 'M' || fci[3] != 'B') return true;
            const size_t count = fci[4];
            if (fciSize < 8 + 4 * count) return false;
            const uint32_t exponent = fci[5] >> 2;
            const uint64_t mantissa = uint64_t(fci[5] & 0x03) << 16 | uint64_t(read16(fci + 6));
            // A mantissa shifted past 64 bits is no bitrate anyone sends.
            if (mantissa != 0 && exponent > 46) return false;
            RtcpFeedback::Remb remb{sender, mantissa << exponent, {}};
            for (size_t i = 0; i < count; ++i) remb.ssrcs.push_back(read32(fci + 8 + 4 * i));
            out.rembs.push_back(std::move(remb));
            return true;
        }
        default:
            return true;
    }
}

}  // namespace

std::optional<RtcpFeedback> ParseRtcpFeedback(const uint8_t* data, size_t size) {
    if (data == nullptr || size < 4) return std::nullopt;
    RtcpFeedback out;
    size_t offset = 0;
    while (offset < size) {
        if (size - offset < 4) return std::nullopt;
        const uint8_t* p = data + offset;
        if ((p[0] >> 6) != 2) return std::nullopt;
        const size_t length = (size_t(read16(p + 2)) + 1) * 4;
        if (length > size - offset) return std::nullopt;
        if (!parseOne(p, length, out)) return std::nullopt;
        offset += length;
    }
    return out;
}

size_t WriteRtcpNack(uint8_t* out, uint32_t sender, uint32_t media, const std::vector<uint16_t>& sequences) {
    if (sequences.empty()) return 0;
    std::vector<uint16_t> sorted = sequences;
    // Ordered by distance from the first, so that a run across the wrap stays one run.
    const uint16_t base = sequences.front();
    std::sort(sorted.begin(), sorted.end(),
              [base](uint16_t a, uint16_t b) { return uint16_t(a - base) < uint16_t(b - base); });
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    size_t size = 12;
    for (size_t i = 0; i < sorted.size();) {
        if (size + 4 > kMaxRtcpFeedback) return 0;
        const uint16_t pid = sorted[i++];
        uint16_t blp = 0;
        while (i < sorted.size() && uint16_t(sorted[i] - pid) >= 1 && uint16_t(sorted[i] - pid) <= 16)
            blp = uint16_t(blp | 1 << (uint16_t(sorted[i++] - pid) - 1));
        write16(out + size, pid);
        write16(out + size + 2, blp);
        size += 4;
    }
    writeHeader(out, 1, kRtpfb, size, sender, media);
    return size;
}

size_t WriteRtcpPli(uint8_t* out, uint32_t sender, uint32_t media) {
    return writeHeader(out, 1, kPsfb, 12, sender, media);
}

size_t WriteRtcpFir(uint8_t* out, uint32_t sender, uint32_t media, uint8_t sequence) {
    writeHeader(out, 4, kPsfb, 20, sender, 0);
    write32(out + 12, media);
    out[16] = sequence;
    out[17] = out[18] = out[19] = 0;
    return 20;
}

size_t WriteRtcpRemb(uint8_t* out, uint32_t sender, uint64_t bitrateBps, const std::vector<uint32_t>& ssrcs) {
    if (ssrcs.size() > 255) return 0;
    const size_t size = 20 + 4 * ssrcs.size();
    if (size > kMaxRtcpFeedback) return 0;
    uint32_t exponent = 0;
    while ((bitrateBps >> exponent) > 0x3FFFF) ++exponent;
    const uint32_t mantissa = uint32_t(bitrateBps >> exponent);
    writeHeader(out, 15, kPsfb, size, sender, 0);
    out[12] = 'R';
    out[13] = 'E';
    out[14] = 'M';
    out[15] = 'B';
    out[16] = uint8_t(ssrcs.size());
    out[17] = uint8_t(exponent << 2 | mantissa >> 16);
    write16(out + 18, uint16_t(mantissa));
    for (size_t i = 0; i < ssrcs.size(); ++i) write32(out + 20 + 4 * i, ssrcs[i]);
    return size;
}

}  // namespace mediakit
