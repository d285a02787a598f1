// Feeds arbitrary RTP payloads to the VP8 descriptor reader: it reads only inside the payload, refuses with one of
// its two texts, and reports sizes of 14 bits for key frames only.
#include "cvn_vie/Payload.h"
#include "cvn_voip_core/VoIPException.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size > 1 << 12) return 0;
    // A copy of exactly that size, so that a read past the payload is caught.
    std::unique_ptr<uint8_t[]> payload(new uint8_t[size == 0 ? 1 : size]);
    if (size > 0) std::memcpy(payload.get(), bytes, size);
    try {
        const vz::ViE::Payload parsed(payload.get(), size);
        check(size >= 7);
        check(parsed.isStartOfPartition() == ((bytes[0] & 0x10) != 0));
        check(parsed.width() < 16384 && parsed.height() < 16384);
        if (!parsed.isKeyFrame()) check(parsed.width() == 0 && parsed.height() == 0);
        if (parsed.isKeyFrame()) check(size >= 12);
    } catch (const vz::VoIPException& e) {
        check(std::strcmp(e.what(), "Malformed VP8 packet") == 0 ||
              (size == 0 && std::strcmp(e.what(), "Malformed payload size: empty") == 0));
    } catch (...) {
        std::abort();
    }
    return 0;
}
