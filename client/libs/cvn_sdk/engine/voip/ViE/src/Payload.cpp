/*
 * Steps over the VP8 payload descriptor and its optional fields in an RTP payload, then recognises
 * a key frame by the start code 9D 01 2A and reads the picture size behind it. Data that ends too
 * early throws, so no half-read Payload comes into being.
 */
#include "cvn_vie/Payload.h"

#include "cvn_voip_core/VoIPException.h"

namespace vz::ViE {

namespace {

[[noreturn]] void malformed() { throw VoIPException("Malformed VP8 packet"); }

}  // namespace

Payload::Payload(const uint8_t* data, size_t length) {
    if (length == 0) throw VoIPException("Malformed payload size: empty");
    m_startOfPartition = (data[0] & 0x10) != 0;
    size_t d = 1;
    if (data[0] & 0x80) {
        if (length <= 1) malformed();
        const uint8_t extension = data[1];
        d = 2;
        if (extension & 0x80) {
            if (length <= 2) malformed();
            d = 3;
            // A set high bit means a picture ID of two bytes instead of one.
            if (data[2] & 0x80) {
                d = 4;
                if (length <= 3) malformed();
            }
        }
        if (extension & 0x40) {
            if (d >= length) malformed();
            ++d;
        }
        if (extension & 0x30) {
            if (d >= length) malformed();
            ++d;
        }
    }
    if (length < d + 6) malformed();
    m_keyFrame = data[d + 3] == 0x9D && data[d + 4] == 0x01 && data[d + 5] == 0x2A;
    if (!m_keyFrame) return;
    if (length < d + 11) malformed();
    // 14 bits each; the two scaling bits are not part of the size.
    m_width = uint32_t(data[d + 7] & 0x3F) * 256 + data[d + 6];
    // The low byte comes first: D0 02 gives 2 * 256 + 208 = 720.
    m_height = uint32_t(data[d + 9] & 0x3F) * 256 + data[d + 8];
}

}  // namespace vz::ViE
