/*
 * Reads one phone number record from a key-value packet and picks the form of the number to show.
 * load fills the fields by key from an iterator shared with its caller, and displayNumber later
 * chooses among them by comparing the record's country with the viewer's.
 */
#include "cvn_libucc_ui/UCC/UI/PhoneNumberInfo.h"

#include "cvn_common/Log/Logger.h"

namespace UCC::UI {

Utils::EString PhoneNumberInfo::s_defaultCountry("US");

void PhoneNumberInfo::load(UCP::PKT::KVPacket::Iterator& it, bool stepPastEnd) {
    // An opening mark with a non-zero key is stepped over, and a zero tag ends the record. With
    // stepPastEnd the end entry is consumed too, so a caller reading a list stands at what
    // follows.
    if (it.isValid() && it.type() == UCP::PKT::KV_MARK && it.key() != 0) it.next();
    while (it.isValid()) {
        const uint32_t tag = it.tag();
        if (tag == 0) break;
        switch (it.key()) {
            case 97:
                it.getStr(country);
                break;
            case 91:
                it.getStr(number);
                break;
            case 92:
                it.getStr(e164);
                break;
            case 98:
                it.getStr(global);
                break;
            case 99:
                it.getStr(local);
                break;
            case 101:
                it.getStr(name);
                break;
            case 94:
                numberFlags = it.u32();
                break;
            case 102:
                type = it.u32();
                break;
            default:
                LOGF(Log::PNC, "UCC::UI skip entry 0x%08X in phone number info", tag);
                break;
        }
        it.nextReq();
    }
    if (stepPastEnd && it.isValid()) it.next();
}

// An empty country never counts as home. With only number and e164 set, number is returned; the
// reference points into this object.
const std::string& PhoneNumberInfo::displayNumber(const Utils::EString& viewerCountry) const {
    const bool home = !country.empty() && Utils::EString(country.data(), uint32_t(country.size())) == viewerCountry;
    const std::string& first = home ? local : global;
    const std::string& second = home ? global : local;
    if (!first.empty()) return first;
    if (!second.empty()) return second;
    return number.empty() ? e164 : number;
}

int PhoneNumberInfo::DecodeType(const Utils::EString& text) {
    if (text == Utils::EString("mobile")) return 1;
    if (text == Utils::EString("home")) return 2;
    if (text == Utils::EString("work")) return 3;
    return 0;
}

}  // namespace UCC::UI
