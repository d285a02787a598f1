#include "cvn_common/NCrypt/Hash.h"

#include <algorithm>
#include <cstdint>

namespace NCrypt {

template <class H>
void Hash<H>::appendHex(const Utils::EString& data, std::string& out) {
    static const char digits[] = "0123456789abcdef";
    H hash;
    // A slice may be longer than one update call takes.
    const char* p = data.data();
    for (uint32_t left = data.size(); left > 0;) {
        const uint32_t piece = std::min<uint32_t>(left, INT32_MAX);
        hash.update(p, int32_t(piece));
        p += piece;
        left -= piece;
    }
    uint8_t digest[H::digestLength];
    hash.final(digest);
    out.reserve(out.size() + 2 * sizeof digest);
    for (uint8_t b : digest) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
    }
}

template class Hash<MD5Hash>;
template class Hash<SHA256Hash>;

}  // namespace NCrypt
