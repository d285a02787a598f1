#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace mediakit {

// The video feedback of one compound RTCP packet: generic NACKs (RFC 4585), picture loss indications, full intra
// requests (RFC 5104) and receiver estimated maximum bitrates. Other packets of the compound are skipped.
struct RtcpFeedback {
    struct Nack {
        uint32_t sender = 0;
        uint32_t media = 0;
        std::vector<uint16_t> sequences;  // in the order sent, repeats kept
    };
    struct Pli {
        uint32_t sender = 0;
        uint32_t media = 0;
    };
    struct Fir {
        uint32_t sender = 0;
        uint32_t media = 0;  // the SSRC asked for a key frame
        uint8_t sequence = 0;
    };
    struct Remb {
        uint32_t sender = 0;
        uint64_t bitrate_bps = 0;
        std::vector<uint32_t> ssrcs;
    };
    std::vector<Nack> nacks;
    std::vector<Pli> plis;
    std::vector<Fir> firs;
    std::vector<Remb> rembs;
};

// Nullopt when the compound is malformed anywhere: nothing of it is then to be acted on.
std::optional<RtcpFeedback> ParseRtcpFeedback(const uint8_t* data, size_t size);

// Writers answer the bytes written into out, which must hold kMaxRtcpFeedback bytes; 0 when the items do not fit.
constexpr size_t kMaxRtcpFeedback = 1200;
// Sequence numbers are packed sixteen to an entry where they lie close.
size_t WriteRtcpNack(uint8_t* out, uint32_t sender, uint32_t media, const std::vector<uint16_t>& sequences);
size_t WriteRtcpPli(uint8_t* out, uint32_t sender, uint32_t media);
size_t WriteRtcpFir(uint8_t* out, uint32_t sender, uint32_t media, uint8_t sequence);
// The bitrate is carried as an 18-bit mantissa and a 6-bit exponent, so large values are rounded down.
size_t WriteRtcpRemb(uint8_t* out, uint32_t sender, uint64_t bitrateBps, const std::vector<uint32_t>& ssrcs);

}  // namespace mediakit
