/*
 * Reads a call history item from a stream of tagged entries into CHItemInfo, with loadPeer
 * handling the nested peer entry. Both share one iterator, so each has to leave it exactly where
 * the other goes on. A tag of 0 ends a level, and unknown keys are logged and skipped.
 */
#include "cvn_libucc_ui/UCC/UI/CHInfo.h"

#include "cvn_common/Log/Logger.h"

namespace UCC::UI {

namespace chinfo {

// The peer entry, from past its opening entry to past its end entry.
void loadPeer(UCP::PKT::KVPacket::Iterator& it, CHItemInfo& info) {
    // Running out of entries ends the loop as well, so a missing end entry leaves the fields read
    // so far in place.
    while (it.isValid()) {
        const uint32_t tag = it.tag();
        if (tag == 0) {
            it.next();
            return;
        }
        switch (it.key()) {
            case 3:
                it.getStr(info.peerName);
                break;
            case 65:
                info.peerUid = it.u64();
                break;
            case 91:
                it.getStr(info.peerNumber);
                break;
            case 97:
                it.getStr(info.peerCountry);
                break;
            case 98:
                it.getStr(info.peerGlobal);
                break;
            case 99:
                it.getStr(info.peerLocal);
                break;
            default:
                LOGF(Log::PNC, "UCC::UI skip entry 0x%08X in CallPeerInfo", tag);
                break;
        }
        it.nextReq();
    }
}

}  // namespace chinfo

using namespace chinfo;

void CHItemInfo::load(UCP::PKT::KVPacket::Iterator& it, bool nested) {
    // The iterator may still stand on the item's own opening mark; it is stepped over so the loop
    // starts with the first field.
    if (it.isValid() && it.type() == UCP::PKT::KV_MARK && it.key() != 0) it.next();
    while (it.isValid()) {
        const uint32_t tag = it.tag();
        if (tag == 0) {
            // A nested item consumes its end entry so the caller continues behind it; at the top
            // level the iterator stays on it.
            if (nested) it.next();
            break;
        }
        switch (it.key()) {
            case 119:
                ts = it.u64();
                break;
            case 123:
                key123 = it.u64();
                break;
            case 120:
                it.getStr(localNumber);
                break;
            case 121:
                // Only the value 2 means a group; other values give false.
                key.isGroup = it.u32() == 2;
                break;
            case 122:
                key122 = it.u32();
                break;
            case 124:
                key124 = it.u32();
                break;
            case 125:
                key125 = it.u32();
                break;
            case 127:
                key127 = it.u32();
                break;
            case 142:
                key142 = it.i64();
                break;
            case 128:
                if (it.type() == UCP::PKT::KV_MARK) {
                    it.next();
                    loadPeer(it, *this);
                    // loadPeer has already moved past the peer's end entry, so nextReq must not
                    // run again or it would skip the field that follows.
                    continue;
                }
                LOGF(Log::PNC, "UCC::UI unexpected key 0x%08X in history item info", tag);
                break;
            // Accepted at this level without being stored or logged; the peer's uid comes from key
            // 65 inside the peer entry.
            case 65:
                break;
            default:
                LOGF(Log::PNC, "UCC::UI unexpected key 0x%08X in history item info", tag);
                break;
        }
        it.nextReq();
    }
    // Set after the loop, since the peer entry may come anywhere among the fields. Without one,
    // the id is whatever peerUid held before.
    key.id = peerUid;
}

}  // namespace UCC::UI
