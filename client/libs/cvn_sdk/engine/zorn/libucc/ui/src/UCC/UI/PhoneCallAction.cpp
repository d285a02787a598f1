#include "cvn_libucc_ui/UCC/UI/PhoneCallAction.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc/UCC/ClientImpl.h"
#include "cvn_libucc/UCP/PKT/Commands.h"
#include "cvn_libucc_ui/UCC/UI/AcceptPhoneCallAction.h"
#include "cvn_libucc_ui/UCC/UI/HungupPhoneCallAction.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/PhoneCall.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

namespace UCC::UI {

namespace phone_call_action_detail {

constexpr uint16_t kAccept = 3;
constexpr uint16_t kHangUp = 5;
constexpr uint16_t kTransfer = 0x1;
constexpr uint32_t kAcceptRoom = 36;

}  // namespace phone_call_action_detail

using namespace phone_call_action_detail;

PhoneCallAction::PhoneCallAction(const char* name) : m_name(name) {
    LOGF(Log::MA1, "UCC::UI::%s[%p]::PhoneCallAction()", m_name, static_cast<void*>(this));
}

PhoneCallAction::~PhoneCallAction() {
    LOGF(Log::MA1, "UCC::UI::%s[%p]::~PhoneCallAction()", m_name, static_cast<void*>(this));
}

void PhoneCallAction::ui_run(PhoneCall* call, NetClient* netClient) {
    m_callId = call->info->callId;
    m_personaId = call->info->personaId;
    LOGF(Log::EVT, "UCC::UI run action %s[%p] on call #%u %016llX", m_name, static_cast<void*>(this), call->objectId,
         static_cast<unsigned long long>(m_callId));
    boost::asio::post(netClient->io(), [action = RefObj::Ptr<PhoneCallAction>(this, true),
                                        net = RefObj::Ptr<NetClient>(netClient, true)] {
        if (net->isClientAlive(0) && net->isConnected() && net->client()) action->io_run(net.get());
    });
}

AcceptPhoneCallAction::AcceptPhoneCallAction(bool transfer, uint64_t target)
    : PhoneCallAction("AcceptPhoneCall"), m_target(target), m_transfer(transfer) {}

void AcceptPhoneCallAction::io_run(NetClient* netClient) {
    UCC::Client* client = netClient->client();
    auto* packet = new UCP::PKT::PhoneCall(m_callId, kAccept, uint32_t(m_accessCode.size()) + kAcceptRoom);
    if (m_target != 0) packet->putU64(32, m_target);
    if (m_transfer) packet->putU16(18, kTransfer);
    if (m_chatId.cid.w[0] != 0 || m_chatId.cid.w[1] != 0) {
        packet->kvAddU64(83, m_chatId.uid);
        packet->kvAddCID(22, m_chatId.cid);
    }
    if (!m_accessCode.empty()) packet->kvAddStr(131, m_accessCode.data(), uint32_t(m_accessCode.size()));
    packet->setChannel(client->uid2ChannelId(m_personaId));
    client->impl()->transport().send(packet);
}

void HungupPhoneCallAction::SendNow(NetClient* netClient, uint64_t callId) {
    boost::asio::post(netClient->io(), [net = RefObj::Ptr<NetClient>(netClient, true), callId] {
        UCC::Client* client = net->client();
        if (!net->isClientAlive(0) || !client) return;
        client->impl()->transport().send(new UCP::PKT::PhoneCall(callId, kHangUp, 0));
    });
}

}  // namespace UCC::UI
