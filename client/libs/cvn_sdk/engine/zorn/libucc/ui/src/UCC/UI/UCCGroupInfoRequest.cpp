#include "cvn_libucc_ui/UCC/UI/UCCGroupInfoRequest.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_libucc/UCP/PKT/Commands.h"
#include "cvn_libucc_ui/UCC/UI/AClient.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/AUsersList.h"
#include "cvn_libucc_ui/UCC/UI/ContactInfo.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"

namespace UCC::UI {

namespace {

constexpr uint16_t kGroupObject = 5;
constexpr uint16_t kGet = 1;

UCP::PKT::BasePacket* groupInfoPacket(const BasePersona* persona, uint64_t groupId) {
    auto* packet = new UCP::PKT::ObjectInfo(kGroupObject, kGet, 0);
    packet->setObjectId(groupId);
    packet->setChannel(persona->channelId());
    return packet;
}

// UI thread: the users list of that persona while the UI client lives.
AUsersList* groupInfoUsers(NetClient* netClient, uint32_t clientId, uint64_t uid) {
    if (!netClient->isClientAlive(clientId)) return nullptr;
    AClient* client = netClient->uiClient();
    APersona* persona = client ? client->findPersona(uid) : nullptr;
    return persona ? persona->usersList() : nullptr;
}

}  // namespace

UCCGroupInfoRequest::UCCGroupInfoRequest(BasePersona* persona, uint64_t groupId)
    : UCCRequest("UCCGroupInfo", persona->netClient(), groupInfoPacket(persona, groupId)),
      m_groupId(groupId),
      m_clientId(persona->clientId()) {}

void UCCGroupInfoRequest::onOk(UCP::PKT::Ok* packet) {
    LOGF(Log::DBG, "UCC::UI::UCCGroupInfoRequest[%p] receive info for group %llu", static_cast<void*>(this),
         static_cast<unsigned long long>(m_groupId));
    if (!m_netClient->isClientAlive(m_clientId)) return;
    uint64_t version = 0;
    RefObj::Ptr<ContactInfo> contact(new ContactInfo);
    try {
        UCP::PKT::KVPacket::Iterator it(packet);
        readAnswer(it, version, *contact);
    } catch (const Exception& e) {
        // Counts as a failed request: the next readiness asks again.
        LOGF(Log::FLT, "UCC::UI bad group info %llu: %s", static_cast<unsigned long long>(m_groupId), e.what());
        postFailed(packet->channel());
        return;
    }
    const uint64_t uid = m_netClient->io_channel2uid(packet->channel());
    m_netClient->io_post2ui(m_clientId,
                            [net = m_netClient, clientId = m_clientId, uid, groupId = m_groupId, version, contact] {
                                if (AUsersList* users = groupInfoUsers(net.get(), clientId, uid))
                                    users->syncGroupInfo(groupId, version, *contact);
                            });
}

void UCCGroupInfoRequest::readAnswer(UCP::PKT::KVPacket::Iterator& it, uint64_t& version, ContactInfo& contact) {
    while (it.isValid()) {
        if (it.key() == 83) {
            version = it.u64();
        } else if (it.key() == 93) {
            if (it.type() != UCP::PKT::KV_MARK)
                Exception::raisef("KV Entry 0x%08X type mismatch, need a nested record", it.tag());
            contact.load(it, false);
        } else {
            LOGF(Log::PNC, "UCC::UI skip entry 0x%08X in group info", it.tag());
        }
        it.nextReq();
    }
}

void UCCGroupInfoRequest::onErr(UCP::PKT::Error* packet) {
    if (!m_netClient->isClientAlive(m_clientId)) return;
    uint32_t code = 0;
    Utils::EString text;
    packet->parse(code, text);
    LOGF(Log::FLT, "UCC::UI get group info %llu failed: 0x%08X, %.*s", static_cast<unsigned long long>(m_groupId), code,
         int(text.size()), text.data());
    postFailed(packet->channel());
}

void UCCGroupInfoRequest::postFailed(uint32_t channel) {
    const uint64_t uid = m_netClient->io_channel2uid(channel);
    m_netClient->io_post2ui(m_clientId, [net = m_netClient, clientId = m_clientId, uid, groupId = m_groupId] {
        if (AUsersList* users = groupInfoUsers(net.get(), clientId, uid)) users->onGroupInfoFailed(groupId);
    });
}

}  // namespace UCC::UI
