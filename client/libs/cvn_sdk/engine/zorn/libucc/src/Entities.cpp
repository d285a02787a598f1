/*
 * Moves chat messages, invitations, guests, logins and phone call records between plain structs
 * and the key/value body of a packet. Loaders walk the body with KVPacket::Iterator and pick the
 * field by key; savers append entries and mostly leave out empty fields. A key has a meaning only
 * within its record: 3 is callUuid in an invitation but the name in guest info. A key absent from
 * the body leaves its field as it was, so loaders expect a fresh struct. An unknown key is logged
 * and skipped, while a known key with the wrong value type raises.
 */
#include "cvn_libucc/UCP/Entities.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libucc/UCP/PKT/Commands.h"

namespace UCP {
namespace {

// Leaving the entry out saves its 5 bytes of tag and length, but a reader then cannot tell an
// empty field from one that was never set.
void addIfNotEmpty(PKT::KVPacket* packet, uint32_t key, const Utils::EString& text) {
    if (!text.empty()) packet->kvAddStr(key, text);
}

void addIfNotEmpty(PKT::KVPacket* packet, uint32_t key, const Utils::EConstData& data) {
    if (!data.empty()) packet->kvAddStr(key, data.data, data.size);
}

// Entry overhead of the long form, for every field that may be written.
constexpr uint32_t kEstimateOverhead = 120;

}  // namespace

// Reads the entry under the iterator without moving it; the caller's loop does the stepping. False
// means that the key is unknown and nothing was read.
bool readChatMsgKey(PKT::KVPacket::Iterator& it, EChatMessage& m) {
    switch (it.key()) {
        case 15:
            it.getStr(m.text);
            return true;
        case 16:
            it.getStr(m.metaJSON);
            return true;
        case 17:
            it.getStr(m.userData);
            return true;
        case 31:
            it.getStr(m.fromGuestId);
            return true;
        case 32:
            it.getStr(m.fromName);
            return true;
        case 33:
            it.getStr(m.toGuestId);
            return true;
        case 34:
            it.getStr(m.toName);
            return true;
        case 57:
            it.getStr(m.altText);
            return true;
        case 64:
            it.getStr(m.appMeta);
            return true;
        case 69:
            it.getStr(m.deliveryStatusCode);
            return true;
        case 70:
            it.getStr(m.deliveryStatusInfo);
            return true;
        // Reactions and mentions are kept as a pointer and size into the packet body (see
        // getData), so they may be used only while the packet's bytes exist.
        case 58:
            it.getData(m.reactions);
            return true;
        case 105:
            it.getData(m.mentions);
            return true;
        case 68:
            m.roomMask = it.u32();
            return true;
        // A known key without a field here: true keeps it out of the caller's log of ignored
        // entries.
        case 35:
            LOGF(Log::DBG, "UCP:: skip KN_TO_CALLID in chat message");
            return true;
        default:
            return false;
    }
}

// Addresses, times and guest flags come from the fixed part of the packet, the rest from the body.
void EChatMessage::load(const PKT::AMessage* packet) {
    timeStamp = packet->timeStamp();
    modTimeStamp = packet->modTimeStamp();
    fromGuest = packet->hasFlag(PF_FROM_GUEST);
    from = packet->from();
    toGuest = packet->hasFlag(PF_TO_GUEST);
    to = packet->to();
    loadKVPart(packet);
}

// Entries may come in any order, and when a key repeats, the last one wins.
void EChatMessage::loadKVPart(const PKT::KVPacket* packet) {
    for (PKT::KVPacket::Iterator it(packet); it.isValid(); it.next()) {
        if (!readChatMsgKey(it, *this)) LOGF(Log::PNC, "Ignore KV Entry 0x%08X in chat message info", it.tag());
    }
}

// The four 8-byte fields fill offsets 40 to 71 without gaps: to, from, timeStamp, modTimeStamp.
// The guest flags are only added, so a packet that already carries one keeps it even when the
// field here is false.
void EChatMessage::save(PKT::AMessage* packet) const {
    packet->putU64(56, timeStamp);
    packet->putU64(64, modTimeStamp);
    if (fromGuest) packet->addFlags(PF_FROM_GUEST);
    packet->putU64(48, from);
    if (toGuest) packet->addFlags(PF_TO_GUEST);
    packet->putU64(40, to);
    saveKVPart(packet);
}

// Keys must match those in readChatMsgKey; the order of the entries does not matter to it. A zero
// roomMask is expressed by leaving its entry out.
void EChatMessage::saveKVPart(PKT::KVPacket* packet) const {
    addIfNotEmpty(packet, 15, text);
    addIfNotEmpty(packet, 57, altText);
    addIfNotEmpty(packet, 16, metaJSON);
    addIfNotEmpty(packet, 31, fromGuestId);
    addIfNotEmpty(packet, 32, fromName);
    addIfNotEmpty(packet, 33, toGuestId);
    addIfNotEmpty(packet, 34, toName);
    addIfNotEmpty(packet, 17, userData);
    addIfNotEmpty(packet, 64, appMeta);
    addIfNotEmpty(packet, 69, deliveryStatusCode);
    addIfNotEmpty(packet, 70, deliveryStatusInfo);
    addIfNotEmpty(packet, 58, reactions);
    addIfNotEmpty(packet, 105, mentions);
    if (roomMask != 0) packet->kvAddU32(68, roomMask);
}

// The first size is widened, so the whole sum runs in 64 bits and cannot wrap before it is capped.
// The overhead covers 13 strings at 8 bytes of tag and length each plus 8 bytes for roomMask, 112
// in all. A 5-byte text alone gives 125, though its short entry takes just 10.
uint32_t EChatMessage::bodyEstimate() const {
    uint64_t sum = uint64_t(text.size()) + altText.size() + metaJSON.size() + userData.size() + appMeta.size() +
                   fromGuestId.size() + fromName.size() + toGuestId.size() + toName.size() + reactions.size +
                   mentions.size + deliveryStatusCode.size() + deliveryStatusInfo.size() + kEstimateOverhead;
    // Only a hint for the first allocation; the writers still check every size.
    return sum > kMaxPacketSize ? kMaxPacketSize : uint32_t(sum);
}

// Writes the current message in full, then the body entries of the changed one, without its times
// and addresses. Only a text or metaJSON in the changed message brings in this second part; once
// it is there, its other non-empty fields go along.
void EChatTransaction::save(PKT::AMessage* packet) const {
    current.save(packet);
    if (changed.text.empty() && changed.metaJSON.empty()) return;
    // Both parts use the same keys, so the zero tag between them is what tells a reader where the
    // second one starts.
    packet->kvAddDelimiter();
    changed.saveKVPart(packet);
}

void EConfInvite::load(const PKT::KVPacket* packet) {
    for (PKT::KVPacket::Iterator it(packet); it.isValid(); it.next()) {
        switch (it.key()) {
            case 3:
                it.getStr(callUuid);
                break;
            case 14:
                it.getStr(name);
                break;
            case 2:
                it.getStr(details);
                break;
            case 15:
                it.getStr(text);
                break;
            case 38:
                it.cid(baseChat);
                break;
            case 44:
                messageId = it.u64();
                break;
            // Known but not used: it is passed over without a log line, and save does not write
            // it.
            case 39:
                break;
            default:
                LOGF(Log::PNC, "Ignore KV Entry 0x%08X in ConfInvite", it.tag());
        }
    }
}

// An unknown baseChat and a zero messageId are left out, so load keeps whatever values those
// fields had.
void EConfInvite::save(PKT::KVPacket* packet) const {
    addIfNotEmpty(packet, 3, callUuid);
    addIfNotEmpty(packet, 14, name);
    addIfNotEmpty(packet, 2, details);
    addIfNotEmpty(packet, 15, text);
    if (!baseChat.isUnknown()) packet->kvAddCID(38, baseChat);
    if (messageId != 0) packet->kvAddU64(44, messageId);
}

// One struct serves several packets, which carry the same data under different keys. Keys 31 and
// 32 are the sender's id and name in a chat message, 33 and 34 the recipient's. If a body holds
// more than one key for a field, the last one read stays.
void GuestInfo::loadInfo(const PKT::KVPacket* packet) {
    for (PKT::KVPacket::Iterator it(packet); it.isValid(); it.next()) {
        switch (it.key()) {
            case 3:
            case 32:
            case 34:
                it.getStr(name);
                break;
            case 26:
            case 31:
            case 33:
                it.getStr(identifier);
                break;
            case 65:
                number1 = it.u64();
                break;
            case 66:
                number2 = it.u64();
                break;
            default:
                LOGF(Log::PNC, "Ignore KV Entry 0x%08X in guest info", it.tag());
        }
    }
}

// Appends to a body that may already hold entries, as it does when ELoginInfo::save calls it last.
void EDeviceInfo::save(PKT::KVPacket* packet) const {
    addIfNotEmpty(packet, 52, text1);
    addIfNotEmpty(packet, 53, text2);
    addIfNotEmpty(packet, 54, text3);
    addIfNotEmpty(packet, 55, text4);
}

void ELoginInfo::save(PKT::Login* packet) const {
    // Reads the word back first, so that setting the lowest bit leaves the other 31 as they are.
    if (registeredUser) packet->putU32(20, packet->u32At(20) | 1);
    packet->kvAddU32(77, loginOptions);
    // Login and password are written even when empty, unlike the optional texts below, so a reader
    // finds both entries in the packet.
    packet->kvAddStr(6, login);
    packet->kvAddStr(7, password);
    addIfNotEmpty(packet, 131, accessToken);
    addIfNotEmpty(packet, 96, clientText);
    deviceInfo.save(packet);
}

// The digits in the field names are the keys they are read from. Number fields must arrive as U64
// entries; a U32 entry under the same key raises instead of being widened.
void EPhoneCallInfo::load(const PKT::KVPacket* packet) {
    for (PKT::KVPacket::Iterator it(packet); it.isValid(); it.next()) {
        switch (it.key()) {
            case 132:
                u132 = it.u64();
                break;
            case 48:
                packed48 = it.u64();
                break;
            case 139:
                u139 = it.u64();
                break;
            case 120:
                it.getStr(text120);
                break;
            case 133:
                u133 = it.u64();
                break;
            case 134:
                it.getStr(text134);
                break;
            case 135:
                it.getStr(text135);
                break;
            case 136:
                it.getStr(text136);
                break;
            case 137:
                it.getStr(text137);
                break;
            case 131:
                it.getStr(text131);
                break;
            case 140:
                it.getStr(text140);
                break;
            case 138:
                it.getStr(text138);
                break;
            default:
                LOGF(Log::PNC, "UCC::UI unsuported key %08X in phone call info", it.tag());
        }
    }
}

// Takes a subset of the keys of EPhoneCallInfo, with the same value types. Keys known only there,
// such as 133, are logged and skipped here.
void EPhoneCallMoveInfo::load(const PKT::KVPacket* packet) {
    for (PKT::KVPacket::Iterator it(packet); it.isValid(); it.next()) {
        switch (it.key()) {
            case 132:
                u132 = it.u64();
                break;
            case 136:
                it.getStr(text136);
                break;
            case 137:
                it.getStr(text137);
                break;
            case 131:
                it.getStr(text131);
                break;
            case 140:
                it.getStr(text140);
                break;
            default:
                LOGF(Log::PNC, "UCC::UI unsuported key %08X in phone call info", it.tag());
        }
    }
}

// Key 3 is the member's name here, as in guest info, and 65 has to be a U64 entry.
void ECallMmberInfo::load(const PKT::KVPacket* packet) {
    for (PKT::KVPacket::Iterator it(packet); it.isValid(); it.next()) {
        switch (it.key()) {
            case 65:
                memberId = it.u64();
                break;
            case 71:
                it.getStr(text);
                break;
            case 3:
                it.getStr(name);
                break;
            default:
                LOGF(Log::PNC, "UCC::UI unsuported key %08X in member call info", it.tag());
        }
    }
}

}  // namespace UCP
