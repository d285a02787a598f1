/*
 * Keeps a chat's guests in step with join and leave notices. Both tasks do their work in
 * requestObjects, once the base class's part has left a chat record in m_chatInfo. A join fills
 * the guest's record through the resolver and may publish it; a leave takes the record out of the
 * chat and posts a call that removes a published guest from the chat model on the main thread.
 * This is why both ui_exec4Chat bodies are empty.
 */
#include "cvn_libucc_ui/UCC/UI/GuestJoinTask.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AClient.h"
#include "cvn_libucc_ui/UCC/UI/AGuestInfo.h"
#include "cvn_libucc_ui/UCC/UI/GuestLeaveTask.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/Resolver.h"
#include "cvn_platform_mainloop/MainLoop.h"

namespace UCC::UI {

namespace guest_task_detail {

UCC::GuestInfo guestOf(const UCC::GuestJoinLeaveInfo& info) {
    UCC::GuestInfo guest;
    guest.guestId = info.guestId;
    guest.identifier = info.guest.identifier;
    guest.name = info.guest.name;
    guest.number1 = info.guest.number1;
    guest.number2 = info.guest.number2;
    return guest;
}

// The posted call holds the guest's reference; it goes with the call, run or dropped.
void l_ui_removeGuest(const RefObj::Ptr<NetClient>& netClient, AGuestInfo* guest) {
    CVN_DCHECK_MAIN_THREAD();
    // The call runs later than it was posted, and the UI client may be gone by then.
    if (!netClient->hasUIClient()) return;
    if (AChat* chat = netClient->uiClient()->findByUserChatID(guest->chat()))
        chat->removeGuest(guest);
    else
        LOGF(Log::PNC, "Chat %s not found", AChatInfo::logId(guest->chat()).c_str());
}

}  // namespace guest_task_detail

GuestJoinTask::GuestJoinTask(const UCC::GuestJoinLeaveInfo& info)
    : AChatTask("GuestJoin", info.chat), m_guest(guest_task_detail::guestOf(info)) {}

void GuestJoinTask::requestObjects(Resolver* resolver) {
    AChatTask::requestObjects(resolver);
    if (!m_chatInfo) return;
    AGuestInfo* guest = resolver->requestGuest(m_chatId, m_guest.guestId);
    // A false syncInfo ends the join before doUnlock, so nothing is published for it.
    if (!guest || !guest->syncInfo(m_guest)) return;
    // A guest of a chat still locked is published with its chat.
    if ((m_chatInfo->flags() & AObjectInfo::Unlocked) && guest->doUnlock()) guest->syncUI(resolver);
}

void GuestJoinTask::ui_exec4Chat(NetClient*, AChat*) {}

GuestLeaveTask::GuestLeaveTask(const UCC::GuestJoinLeaveInfo& info)
    : AChatTask("GuestLeave", info.chat), m_guestId(info.guestId) {}

void GuestLeaveTask::requestObjects(Resolver* resolver) {
    AChatTask::requestObjects(resolver);
    if (!m_chatInfo) return;
    // A leave for a guest the chat does not hold ends here, with nothing posted to the UI.
    RefObj::Ptr<AGuestInfo> guest = m_chatInfo->takeGuest(m_guestId);
    if (!guest) return;
    // The chat model knows only a published guest.
    if (!(guest->flags() & AObjectInfo::Published)) return;
    NetClient* net = resolver->netClient();
    if (!net) return;
    // The net client is captured with a reference of its own, since the call does not run within
    // this method.
    net->io_post2ui(0, [netClient = RefObj::Ptr<NetClient>(net, true), guest] {
        guest_task_detail::l_ui_removeGuest(netClient, guest.get());
    });
}

void GuestLeaveTask::ui_exec4Chat(NetClient*, AChat*) {}

}  // namespace UCC::UI
