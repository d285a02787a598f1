// Reads arbitrary bytes as an RTP header and writes it back.
#include "cvn_voip_core/RTPPacket.h"
#include "cvn_voip_core/VoIPException.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size > 1 << 16) return 0;
    // A copy of exactly the input's size, so reads beyond it show under the address sanitizer.
    const std::vector<uint8_t> input(bytes, bytes + size);
    try {
        const vz::RTPPacket packet(input.data(), static_cast<uint32_t>(input.size()));
        const uint32_t header = 12 + 4 * static_cast<uint32_t>(packet.CSRCs().size());
        check(header <= input.size());
        check(packet.payloadType() < 128 && packet.sequence() < 65536);
        if (packet.payloadSize() > 0) {
            check(packet.payloadData() == input.data() + header);
            check(header + packet.payloadSize() == input.size());
        } else {
            check(packet.payloadData() == nullptr);
        }

        std::vector<uint8_t> out(header);
        check(packet.serialize(out.data(), static_cast<uint32_t>(out.size())) == header);
        check(out[0] == (0x80 | (input[0] & 0x0F)) && out[1] == (input[1] & 0x7F));
        check(std::memcmp(out.data() + 2, input.data() + 2, header - 2) == 0);
    } catch (const vz::VoIPException&) {
        // Refused headers are the documented result.
    } catch (...) {
        std::abort();
    }
    return 0;
}
