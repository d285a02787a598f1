// Splits arbitrary text into plain pieces and links: pieces are consecutive, non-empty and cover the text.
#include "cvn_libucc/UCC/URLParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const char* text = reinterpret_cast<const char*>(data);
    UCC::URLParser parser(text, uint32_t(size));
    const char* expected = text;
    size_t pieces = 0;
    while (!parser.atEnd()) {
        check(++pieces <= size);
        const UCC::URLParser::Piece piece = parser.next();
        check(piece.data == expected && piece.length > 0 && piece.length <= size_t(text + size - expected));
        check(!piece.isURL || piece.length >= 3);
        expected += piece.length;
    }
    check(expected == text + size);
    return 0;
}
