#pragma once

#include <cstddef>
#include <cstdint>

namespace cvn::testing {

// A meeting client without a call whose screen-sharing controller watches presenter 5 with director 7, or is
// presenter 5 whose user granted control to director 7, and takes control packets as the sharing engine hands them
// over, with recording delegates. For the packet fuzz target.
class SharingPacketReader {
public:
    SharingPacketReader();
    ~SharingPacketReader();
    SharingPacketReader(const SharingPacketReader&) = delete;
    SharingPacketReader& operator=(const SharingPacketReader&) = delete;

    // As a stream property or as data from the sender (0: the presenter's stream). Returns the number of delegate
    // callbacks the bytes caused.
    size_t read(const uint8_t* bytes, size_t size, unsigned sender, bool property, bool presenting);
};

}  // namespace cvn::testing
