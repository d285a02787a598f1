#include "cvn_libucc_ui/UCC/UI/UCCCallRecentRequest.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_libucc/UCP/PKT/Commands.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/RecentCallsTask.h"
#include "cvn_libucc_ui/UCC/UI/Resolver.h"

namespace UCC::UI {

namespace callrecent {

constexpr uint16_t kRecentRequest = 1;
constexpr uint16_t kGroupRequest = 2;
constexpr uint16_t kRecentReply = 3;
constexpr uint16_t kGroupReply = 4;
constexpr uint16_t kEverySince = 0x1;
constexpr uint16_t kUserKey = 1;
constexpr uint16_t kGroupKey = 2;

UCP::PKT::BasePacket* recentPacket(uint16_t kind, uint32_t channel, uint16_t keyType, uint64_t keyId,
                                   uint64_t timestamp, uint32_t count) {
    auto* packet = new UCP::PKT::CallMessage(kind, 0);
    packet->setChannel(channel);
    packet->putU16(18, count == 0 ? kEverySince : 0);
    packet->putU16(20, keyType);
    packet->putU16(22, static_cast<uint16_t>(count));
    packet->putU64(24, keyId);
    packet->putU64(32, timestamp);
    return packet;
}

}  // namespace callrecent

using namespace callrecent;

UCCCallRecentRequest::UCCCallRecentRequest(NetClient* netClient, uint32_t channel, uint64_t timestamp, uint32_t count)
    : UCCRequest("CallRecent", netClient, recentPacket(kRecentRequest, channel, 0, 0, timestamp, count)) {}

UCCCallRecentRequest::UCCCallRecentRequest(NetClient* netClient, uint32_t channel, const CHRecentKey& key,
                                           uint64_t timestamp, uint32_t count)
    : UCCRequest("CallHistory", netClient,
                 recentPacket(kGroupRequest, channel, key.isGroup ? kGroupKey : kUserKey, key.id, timestamp, count)) {}

void UCCCallRecentRequest::onOther(UCP::PKT::BasePacket* packet) {
    if (packet->command() != UCP::PKT::CallMessage::kCommand) {
        LOGF(Log::PNC, "UCC::UI unexpected packet %u in recent response", packet->command());
        return;
    }
    auto* message = static_cast<UCP::PKT::CallMessage*>(packet);
    const uint16_t kind = message->messageType();
    if (kind != kRecentReply && kind != kGroupReply) {
        LOGF(Log::PNC, "UCC::UI unexpected call message %u in recent response", kind);
        return;
    }
    RefObj::Ptr<RecentCallsTask> task(new RecentCallsTask);
    try {
        task->load(message, m_netClient.get());
    } catch (const Exception& e) {
        // The records read so far are kept, so the paging still ends.
        LOGF(Log::PNC, "UCC::UI bad recent calls response: %s", e.what());
    }
    if (Resolver* resolver = m_netClient->io_resolver4chn(packet->channel())) resolver->putTask(task.detach());
}

void UCCCallRecentRequest::onErr(UCP::PKT::Error*) { LOGF(Log::PNC, "UCC::UI unexpected recent calls error"); }

}  // namespace UCC::UI
