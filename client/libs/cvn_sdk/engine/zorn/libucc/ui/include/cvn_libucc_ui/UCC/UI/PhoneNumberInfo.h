#pragma once

#include "cvn_common/Utils/EString.h"
#include "cvn_libucc/UCP/PKT/KVPacket.h"

#include <cstdint>
#include <string>

namespace UCC::UI {

// One telephone number of a contact or a profile, in the forms the service writes it.
class PhoneNumberInfo {
public:
    // Fills the fields from one group of a contact record; with stepPastEnd the iterator ends past the group's
    // closing entry, else on it. Raises on a malformed entry.
    void load(UCP::PKT::KVPacket::Iterator& it, bool stepPastEnd);
    // The form to show a viewer in that country; may be empty.
    const std::string& displayNumber(const Utils::EString& viewerCountry) const;
    // "mobile" 1, "home" 2, "work" 3, anything else 0.
    static int DecodeType(const Utils::EString& text);

    std::string country;
    std::string number;
    std::string e164;
    std::string global;
    std::string local;
    std::string name;
    uint32_t numberFlags = 0;
    uint32_t type = 0;

    // The country the model shows numbers for.
    static Utils::EString s_defaultCountry;
};

}  // namespace UCC::UI
