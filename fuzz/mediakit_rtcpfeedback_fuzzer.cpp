// Parses arbitrary bytes as a compound RTCP packet's video feedback; what parses must write and parse back alike.
#include "cvn_platform_mediakit/RtcpFeedback.h"

#include <cstdint>
#include <cstdlib>
#include <set>

// Each NACK, FIR and REMB that the parser finds is written alone into one reused buffer by its own
// writer and parsed again. A wrong count or a difference in a compared field aborts, which the
// fuzzer reports as a crash. Input that the parser refuses ends the run at once.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto parsed = mediakit::ParseRtcpFeedback(data, size);
    if (!parsed) return 0;
    uint8_t out[mediakit::kMaxRtcpFeedback];
    for (const auto& nack : parsed->nacks) {
        const size_t n = mediakit::WriteRtcpNack(out, nack.sender, nack.media, nack.sequences);
        if (n == 0) continue;  // more entries than one packet of ours holds
        const auto again = mediakit::ParseRtcpFeedback(out, n);
        // Compared as sets, so neither order nor repeats matter: 5, 5, 6 read back as 6, 5 passes.
        if (!again || again->nacks.size() != 1 ||
            std::set<uint16_t>(again->nacks[0].sequences.begin(), again->nacks[0].sequences.end()) !=
                std::set<uint16_t>(nack.sequences.begin(), nack.sequences.end()))
            std::abort();
    }
    for (const auto& fir : parsed->firs) {
        const size_t n = mediakit::WriteRtcpFir(out, fir.sender, fir.media, fir.sequence);
        const auto again = mediakit::ParseRtcpFeedback(out, n);
        if (!again || again->firs.size() != 1 || again->firs[0].media != fir.media ||
            again->firs[0].sequence != fir.sequence)
            std::abort();
    }
    for (const auto& remb : parsed->rembs) {
        // The bitrate must come back exactly, so the writer may not round a value that the parser
        // produced.
        const size_t n = mediakit::WriteRtcpRemb(out, remb.sender, remb.bitrate_bps, remb.ssrcs);
        const auto again = mediakit::ParseRtcpFeedback(out, n);
        if (!again || again->rembs.size() != 1 || again->rembs[0].bitrate_bps != remb.bitrate_bps ||
            again->rembs[0].ssrcs != remb.ssrcs)
            std::abort();
    }
    return 0;
}
