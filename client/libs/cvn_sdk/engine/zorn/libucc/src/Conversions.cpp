/*
 * Converts between the client's own types and their text or packet forms: user chat ids as hex,
 * call states and end reasons as words, phone numbers as uids, and contact data as packet fields.
 * The conversions keep no state, and bad input gives a fallback value, not an exception.
 */
#include "cvn_libucc/UCC/Conversions.h"

#include "Wire.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_libucc/UCP/PKT/Commands.h"

#include <cstring>

namespace UCC {
namespace {

constexpr uint64_t kPstnMarker = 0x0100000000000000;
constexpr uint64_t kPstnNumberMask = 0x00FFFFFFFFFFFFFF;
constexpr size_t kUcidBytes = 24;

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The position is the code minus one, as code 0 means unknown. A new word also needs the bounds in
// the functions below raised.
const char* const kCallStateWords[] = {"DECLINED", "JOINED", "LEAVE", "MISSING"};
const char* const kEndReasonWords[] = {"REJECTED", "UNANSWERED"};

}  // namespace

// Writes 24 bytes as 48 upper-case digits, the two chat id words first and the uid last.
// str2ucid() relies on this order and length, though it takes lower-case digits as well.
std::string ucid2str(const UserChatID& id) {
    uint8_t bytes[kUcidBytes];
    UCP::wire::putU64(bytes, id.cid.w[0]);
    UCP::wire::putU64(bytes + 8, id.cid.w[1]);
    UCP::wire::putU64(bytes + 16, id.uid);
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(2 * kUcidBytes);
    for (uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 0xF];
    }
    return text;
}

UserChatID str2ucid(const std::string& text) {
    uint8_t bytes[kUcidBytes] = {};
    bool valid = text.size() == 2 * kUcidBytes;
    for (size_t i = 0; valid && i < kUcidBytes; ++i) {
        const int high = hexValue(text[2 * i]);
        const int low = hexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) valid = false;
        bytes[i] = uint8_t(high << 4 | low);
    }
    if (!valid) {
        LOGF(Log::PNC, "UCC:: invalid user chat ID string [%s]", text.c_str());
        return {};
    }
    return {{UCP::wire::getU64(bytes), UCP::wire::getU64(bytes + 8)}, UCP::wire::getU64(bytes + 16)};
}

const char* ucs2str(int state) { return state >= 1 && state <= 4 ? kCallStateWords[state - 1] : "UNKNOWN"; }

const char* cer2str(int reason) { return reason >= 1 && reason <= 2 ? kEndReasonWords[reason - 1] : "UNKNOWN"; }

int str2ucs(const std::string& text) {
    for (int i = 0; i < 4; ++i)
        if (text == kCallStateWords[i]) return i + 1;
    return 0;
}

int str2cer(const std::string& text) {
    for (int i = 0; i < 2; ++i)
        if (text == kEndReasonWords[i]) return i + 1;
    return 0;
}

// Spaces, brackets, plus and minus are skipped: "+49 30" gives 4930, or 0x0100000000001342 with
// the marker. Other characters are logged and skipped too. Leading zeros are lost, and a number
// without a usable value gives the marker alone.
uint64_t phoneNumber2PstnUID(const Utils::EString& number) {
    uint64_t value = 0;
    for (uint32_t i = 0; i < number.size(); ++i) {
        const char c = number[i];
        if (c >= '0' && c <= '9') {
            value = value * 10 + uint64_t(c - '0');
            // A longer number would spill into the marker byte: it names no telephone user.
            if (value > kPstnNumberMask) {
                value = 0;
                break;
            }
        } else if (c != ' ' && c != '(' && c != ')' && c != '+' && c != '-') {
            LOGF(Log::PNC, "Bad char '%c' in phone number [%.*s]", c, int(number.size()), number.data());
        }
    }
    if (value != 0) return value | kPstnMarker;
    LOGF(Log::PNC, "Convert phone number [%.*s] to zero UID", int(number.size()), number.data());
    return kPstnMarker;
}

// Appends to out without clearing it. The marker is masked off, so the uid above gives "+4930" and
// a bare marker gives just "+".
void pstnUID2PhoneNumber(uint64_t uid, std::string& out) {
    out += '+';
    const uint64_t number = uid & kPstnNumberMask;
    if (number != 0) out += std::to_string(number);
}

// Stops at an entry with key 0 without stepping past it, so the caller's iterator is left there
// and can go on from it. Fields without an entry keep their old values.
void loadContactInfo(RosterContactInfo& info, UCP::PKT::KVPacket::Iterator& it) {
    for (; it.isValid(); it.next()) {
        switch (it.key()) {
            case 0:
                return;
            case 3:
                it.getStr(info.displayName);
                break;
            case 4:
                info.uid = it.u64();
                break;
            case 5:
                info.attribute = it.u32();
                break;
            case 8:
                it.getStr(info.firstName);
                break;
            case 9:
                it.getStr(info.lastName);
                break;
            case 10:
                it.getStr(info.email);
                break;
            case 67:
                it.getStr(info.profile);
                break;
            case 117:
                info.profileStamp = it.u64();
                break;
            default:
                LOGF(Log::PNC, "UCC:: skip entry 0x%08x in contact info", it.tag());
        }
    }
}

// The loop zeroes the eight-byte fields at 16 and 24; the numbers follow at 32, 36 and 40. The
// keys 3 and 2 are those ClientStatus::parse() looks for.
void saveContactStatus(UCP::PKT::ClientStatus* packet, const ContactStatus& status) {
    for (uint32_t offset = 16; offset < 32; offset += 8) packet->putU64(offset, 0);
    packet->putU32(32, status.priority);
    packet->putU32(36, status.code);
    packet->putU32(40, status.extra);
    packet->kvAddStr(3, Utils::EString(status.show));
    packet->kvAddStr(2, Utils::EString(status.text));
}

void loadContactStatus(ContactStatus& status, const UCP::PKT::ClientStatus* packet) {
    status.priority = packet->priority();
    status.code = packet->statusCode();
    status.extra = packet->extraValue();
    // Fresh strings are filled and then assigned, so a show or text missing from the packet
    // replaces the old one instead of leaving it in place.
    Utils::EString show, text;
    packet->parse(show, text);
    status.show = show.toString();
    status.text = text.toString();
}

}  // namespace UCC
