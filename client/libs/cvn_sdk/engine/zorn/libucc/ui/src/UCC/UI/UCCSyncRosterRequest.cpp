/*
 * Requests the roster of a resolver's channel. The items arrive as separate RosterItems packets,
 * which onOther passes to the protocol handler, and the final Ok then tells the resolver that the
 * roster is complete.
 */
#include "cvn_libucc_ui/UCC/UI/UCCSyncRosterRequest.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libucc/UCC/Protocol.h"
#include "cvn_libucc/UCP/PKT/Commands.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/Resolver.h"

namespace UCC::UI {

namespace {

constexpr uint16_t kRosterObject = 6;
constexpr uint16_t kRosterGet = 1;

UCP::PKT::BasePacket* syncRosterPacket(const Resolver* resolver) {
    auto* packet = new UCP::PKT::ObjectInfo(kRosterObject, kRosterGet, 0);
    packet->setChannel(resolver->channel());
    return packet;
}

}  // namespace

// Holds the resolver by reference-counted pointer, because onOk calls it when the answer ends.
UCCSyncRosterRequest::UCCSyncRosterRequest(Resolver* resolver)
    : UCCRequest("SyncRosterRequest", resolver->netClient(), syncRosterPacket(resolver)), m_resolver(resolver, true) {}

UCCSyncRosterRequest::~UCCSyncRosterRequest() = default;

void UCCSyncRosterRequest::onOther(UCP::PKT::BasePacket* packet) {
    if (packet->command() != UCP::PKT::RosterItems::kCommand) {
        LOGF(Log::PNC, "UCC::UI unsuported packet %u in sync roster response", packet->command());
        return;
    }
    UCC::Protocol::s_onRosterItems(m_client, packet, true);
}

void UCCSyncRosterRequest::onOk(UCP::PKT::Ok* packet) {
    // An Ok without the last-response flag doesn't end the exchange; reporting completion here
    // could come before the remaining items.
    if (!packet->hasFlag(UCP::PF_LAST_RESPONSE)) {
        LOGF(Log::PNC, "UCC::UI skip not final Ok in roster response");
        return;
    }
    m_resolver->onRosterReceived();
}

void UCCSyncRosterRequest::onError(UCC::ProgressStatus&) { LOGF(Log::PNC, "UCC::UI sync roster fail"); }

}  // namespace UCC::UI
