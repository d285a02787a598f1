// Hands arbitrary control packets to a screen-sharing controller with a director set, as the sharing engine does.
// The first byte picks the controller (watching presenter 5, or presenter 5 itself with control granted to
// director 7) and the source (a stream property, the presenter's stream, the presenter, the director or another
// node); the rest are the packet's bytes. One packet causes at most one delegate callback.
#include "cvn_meetingclient_testing/SharingPacketReader.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size == 0 || size > 65536) return 0;
    static cvn::testing::SharingPacketReader reader;
    struct Source {
        unsigned sender;
        bool property;
    };
    static const Source sources[] = {{0, true}, {0, false}, {5, false}, {7, false}, {9, false}};
    const Source& source = sources[(bytes[0] & 0x7F) % 5];
    const bool presenting = (bytes[0] & 0x80) != 0;
    if (reader.read(bytes + 1, size - 1, source.sender, source.property, presenting) > 1) std::abort();
    return 0;
}
