/*
 * Requests a persona's contacts from a given version on and turns an Ok answer into a
 * ContactInfoTask, queued on the resolver of the answer's channel. A server error or an answer
 * that can't be parsed goes to postSyncFailed instead, which informs the contacts list on the UI
 * side.
 */
#include "cvn_libucc_ui/UCC/UI/UCCSyncContactsRequest.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_libucc/UCP/PKT/Commands.h"
#include "cvn_libucc_ui/UCC/UI/AContactsList.h"
#include "cvn_libucc_ui/UCC/UI/BasePersona.h"
#include "cvn_libucc_ui/UCC/UI/ContactInfoTask.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/Resolver.h"

namespace UCC::UI {

namespace {

constexpr uint16_t kSynchronise = 1;

UCP::PKT::BasePacket* syncContactsPacket(const BasePersona* persona, uint64_t version) {
    auto* packet = new UCP::PKT::ContactCmd(kSynchronise, version, 0);
    packet->setChannel(persona->channelId());
    return packet;
}

}  // namespace

// Copies the ids out of the persona, so the reply handlers work without touching it.
UCCSyncContactsRequest::UCCSyncContactsRequest(BasePersona* persona, uint64_t version, bool flag)
    : UCCRequest("SyncContacts", persona->netClient(), syncContactsPacket(persona, version)),
      m_uid(persona->uid()),
      m_clientId(persona->clientId()),
      m_flag(flag) {}

void UCCSyncContactsRequest::onOk(UCP::PKT::Ok* packet) {
    // The task learns whether this packet is the last of the answer.
    RefObj::Ptr<ContactInfoTask> task(new ContactInfoTask(packet->hasFlag(UCP::PF_LAST_RESPONSE), m_clientId, m_flag));
    try {
        task->loadPacket(packet);
    } catch (const Exception& e) {
        // Nothing of a broken answer is applied; the list asks again after its retry delay.
        LOGF(Log::FLT, "UCC::UI bad contacts answer: %s", e.what());
        postSyncFailed();
        return;
    }
    Resolver* resolver = m_netClient->io_resolver4chn(packet->channel());
    if (!resolver) return;
    // detach() hands the task's reference over to the resolver; before this point an early return
    // releases it.
    resolver->putTask(task.detach());
}

void UCCSyncContactsRequest::onErr(UCP::PKT::Error* packet) {
    uint32_t code = 0;
    Utils::EString text;
    packet->parse(code, text);
    LOGF(Log::FLT, "UCC::UI failed sync contacts, server error code %u: %.*s", code, int(text.size()), text.data());
    postSyncFailed();
}

void UCCSyncContactsRequest::postSyncFailed() {
    // Failures are reported for client id 0 alone, which is why the posted call can use a literal
    // 0.
    if (m_clientId != 0 || !m_netClient->hasUIClient()) return;
    m_netClient->io_post2ui(0, [net = m_netClient, uid = m_uid] {
        // Checked again, since the UI client may have gone while the call was queued.
        if (!net->hasUIClient()) return;
        if (AContactsList* contacts = net->contacts(0, uid)) contacts->onSyncFailed();
    });
}

}  // namespace UCC::UI
