/*
 * Asks the server about one number and reports the outcome to the asking client's NL cache. The
 * constructor builds the lookup packet, and onOk or onErr handles the reply. Both end in
 * onCompleted, which moves the result to the UI side, so a failed lookup also reaches the cache.
 */
#include "cvn_libucc_ui/UCC/UI/UCCNLRequest.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libucc/UCP/PKT/Commands.h"
#include "cvn_libucc_ui/UCC/UI/AClient.h"
#include "cvn_libucc_ui/UCC/UI/NLCache.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"

namespace UCC::UI {

namespace {

UCP::PKT::BasePacket* lookupPacket(const std::string& number) {
    auto* packet = new UCP::PKT::ObjectInfo(3, 6, uint32_t(number.size() + 8));
    packet->kvAddStr(71, number.data(), uint32_t(number.size()));
    return packet;
}

}  // namespace

// Callers pass the number without "+": "123" is sent and stored as "+123".
UCCNLRequest::UCCNLRequest(NetClient* netClient, uint32_t clientId, const std::string& number)
    : UCCRequest("UCCNLRequest", netClient, lookupPacket("+" + number)), m_clientId(clientId), m_number("+" + number) {
    LOGF(Log::DBG, "UCC::UI::UCCNLRequest[%p] for number [%s]", static_cast<void*>(this), m_number.c_str());
}

void UCCNLRequest::onOk(UCP::PKT::Ok* packet) {
    Info info;
    // Drops the "+" again, so the cache key is built from the number as the caller gave it.
    info.key = ANLCache::keyOf(m_number.substr(1));
    for (UCP::PKT::KVPacket::Iterator it(packet); it.isValid(); it.next()) {
        switch (it.key()) {
            case 65:
                info.uid = it.u64();
                break;
            // The request's own number under the same key; accepted here so it isn't logged as
            // unknown.
            case 71:
                break;
            case 112:
                info.value112 = it.i32();
                break;
            case 113:
                info.value113 = it.i32();
                break;
            default:
                LOGF(Log::PNC, "UC::UI skip entry 0x%08X in NLResponse", it.tag());
                break;
        }
    }
    onCompleted(info);
}

void UCCNLRequest::onErr(UCP::PKT::Error*) {
    LOGF(Log::FLT, "UCC::UI::UCCNLRequest[%p] failed", static_cast<void*>(this));
    // Just the key is filled in; the other fields go out with Info's defaults.
    Info info;
    info.key = ANLCache::keyOf(m_number.substr(1));
    onCompleted(info);
}

void UCCNLRequest::onCompleted(const Info& info) {
    // Captures copies instead of this, so the posted work doesn't depend on the request still
    // existing.
    m_netClient->io_post2ui(m_clientId, [net = m_netClient, clientId = m_clientId, info] {
        if (!net->isClientAlive(clientId)) return;
        if (ANLCache* cache = net->nlCache(clientId))
            cache->onEntryInfo(info.key, info.uid, info.value112, info.value113);
    });
}

}  // namespace UCC::UI
