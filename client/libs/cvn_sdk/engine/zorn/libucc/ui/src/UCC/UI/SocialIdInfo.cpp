/*
 * Fills one social id record from a run of packet entries, moving the caller's iterator along as
 * it reads.
 */
#include "cvn_libucc_ui/UCC/UI/SocialIdInfo.h"

#include "cvn_common/Log/Logger.h"

namespace UCC::UI {

void SocialIdInfo::load(UCP::PKT::KVPacket::Iterator& it, bool skipEnd) {
    // An opening mark with a non-zero key is stepped over; one with key 0 is left for the loop to
    // judge.
    if (it.isValid() && it.type() == UCP::PKT::KV_MARK && it.key() != 0) it.next();
    while (it.isValid()) {
        const uint32_t tag = it.tag();
        if (tag == 0) break;
        switch (it.key()) {
            case 108:
                it.getStr(protocol);
                break;
            case 109:
                it.getStr(label);
                break;
            case 1:
                it.getStr(value);
                break;
            case 102:
                type = it.u32();
                break;
            default:
                LOGF(Log::PNC, "UCC::UI skip entry 0x%08X in social id info", tag);
                break;
        }
        it.nextReq();
    }
    // With skipEnd the closing entry is consumed too; otherwise the iterator stays on it for the
    // caller.
    if (skipEnd && it.isValid()) it.next();
}

}  // namespace UCC::UI
