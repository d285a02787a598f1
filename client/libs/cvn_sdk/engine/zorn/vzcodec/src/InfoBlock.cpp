/*
 * Parses a run of tagged records into picture and block dimensions and accepts them only within
 * fixed limits, leaving the output untouched on failure.
 */
#include "cvn_vzcodec/InfoBlock.h"

#include <cstdint>

namespace vz {

bool readInfoBlock(const void* data, size_t size, InfoBlock& out) {
    if (data == nullptr) return false;
    const auto* p = static_cast<const uint8_t*>(data);
    InfoBlock v;
    bool seen[6] = {};
    size_t pos = 0;
    // pos never passes size, so the unsigned subtraction cannot wrap.
    while (size - pos >= 4) {
        // Tags outside 1..5 are skipped, the tag byte read as signed.
        const auto tag = static_cast<int8_t>(p[pos]);
        const size_t extra = p[pos + 1];
        const int value = p[pos + 2] | (p[pos + 3] << 8);
        // The first record of a tag wins; later duplicates are ignored.
        if (tag >= 1 && tag <= 5 && !seen[tag]) {
            seen[tag] = true;
            switch (tag) {
                case 1:
                    v.width = value;
                    break;
                case 2:
                    v.height = value;
                    break;
                case 3:
                    v.blockSize = value;
                    break;
                case 4:
                    v.quality = value == 0xFFFF ? -1 : value;
                    break;
                default:
                    v.bits = value;
                    break;
            }
        }
        // Lengths go in units of two bytes: extra 0 gives 4, extra 3 gives 10. A record cut short
        // ends the loop, but its value above has already counted.
        const size_t advance = 2 + 2 * (extra + 1);
        if (advance > size - pos) break;
        pos += advance;
    }
    if (v.width < 1 || v.height < 1 || v.blockSize < 1) return false;
    if (v.width > kMaxScreenSide || v.height > kMaxScreenSide || v.blockSize > kMaxBlockSize) return false;
    if (v.blockCount() > kMaxBlockCount) return false;
    out = v;
    return true;
}

}  // namespace vz
