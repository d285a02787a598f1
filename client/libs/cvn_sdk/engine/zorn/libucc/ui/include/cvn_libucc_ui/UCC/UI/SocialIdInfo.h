#pragma once

#include "cvn_libucc/UCP/PKT/KVPacket.h"

#include <cstdint>
#include <string>

namespace UCC::UI {

// One social identity of a contact. A plain value.
class SocialIdInfo {
public:
    // Fills the fields from one group of a contact record; with skipEnd the iterator ends past the group's
    // closing entry, else on it. Raises on a malformed entry or a value of the wrong type.
    void load(UCP::PKT::KVPacket::Iterator& it, bool skipEnd);

    std::string protocol;
    std::string label;
    std::string value;
    uint32_t type = 0;  // as PhoneNumberInfo::DecodeType
};

}  // namespace UCC::UI
