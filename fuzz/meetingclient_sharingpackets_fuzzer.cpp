// Hands arbitrary control packets to a watching screen-sharing controller with a director set, as the sharing
// engine does: the first byte picks the sender (a stream property, the presenter, the director or another node),
// the rest are the packet's bytes. One packet causes at most one delegate callback.
#include "cvn_meetingclient_testing/SharingPacketReader.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size == 0 || size > 65536) return 0;
    static cvn::testing::SharingPacketReader reader;
    static const unsigned senders[] = {0, 5, 7, 9};
    if (reader.read(bytes + 1, size - 1, senders[bytes[0] % 4]) > 1) std::abort();
    return 0;
}
