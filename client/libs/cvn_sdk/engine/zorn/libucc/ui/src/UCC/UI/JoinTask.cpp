/*
 * Turns room join and kick notices into changes of a chat's member list and into system messages.
 * requestObjects touches the chat's record and adds or removes the member, isReady holds the task
 * back while a needed user record is unresolved, and ui_exec4Chat hands the message built in the
 * constructor to deliverMembership on the main thread. The user fields differ by kind: a join has
 * the actor in user1 and the member in user2, a leave has the member in user1 and the actor in
 * user2.
 */
#include "cvn_libucc_ui/UCC/UI/JoinTask.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AClient.h"
#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"
#include "cvn_libucc_ui/UCC/UI/BaseChatsList.h"
#include "cvn_libucc_ui/UCC/UI/LeaveTask.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/Resolver.h"
#include "cvn_platform_mainloop/MainLoop.h"

namespace UCC::UI {

namespace {

// Option 0x1: membership events wait for their member's user record.
bool waitsForMember(Resolver* resolver) {
    NetClient* net = resolver->netClient();
    // Without a net client there are no options to read, and the event does not wait.
    return net && (net->options() & 1);
}

bool memberReady(Resolver* resolver, uint64_t member) {
    if (!waitsForMember(resolver)) return true;
    // A missing record counts as not ready, just like an unresolved one.
    ANetUserInfo* user = resolver->requestUser(member);
    return user && user->isResolved();
}

// Both kinds end as a system message of the chat; an on-demand chat gets none.
void deliverMembership(NetClient* netClient, AChat* chat, MessageInfo& message, bool fromHistory, bool fromSync,
                       const char* kind) {
    CVN_DCHECK_MAIN_THREAD();
    if (chat->info()->info.globalFlags & 1) {
        LOGF(Log::DBG, "UCC::UI don't generate %s message for on demand chat %s", kind,
             AChatInfo::logId(chat->info()->id()).c_str());
        return;
    }
    // The constructors know just the chat's id, so the chat pointer is filled in here, before the
    // message is passed on.
    message.chat = chat;
    if (BaseChatsList* list = netClient->uiClient()->chatsList4(chat->info()->id()))
        list->touchChat(chat, message.time);
    chat->messages().onMessage(message, fromHistory, fromSync);
}

}  // namespace

JoinTask::JoinTask(const UCC::RoomJoinInfo& info)
    : AChatTask("Join", info.chat), m_fromHistory(info.loaded), m_fromSync(info.sync) {
    m_message.type = MessageInfo::Join;
    // Only bit 0 of the value counts: 3 makes the join silent, 2 leaves the flags at 0.
    m_message.flags = (info.value & 1) ? uint32_t(MessageInfo::Silent) : 0u;
    m_message.time = info.version;
    m_message.user1 = info.actor;
    m_message.user2 = info.member;
    m_message.user3 = info.replacedMember;
}

void JoinTask::requestObjects(Resolver* resolver) {
    AChatTask::requestObjects(resolver);
    if (!m_chatInfo) return;
    // This comes before the history check below, so a loaded page touches the chat too.
    m_chatInfo->touch(m_message.time, false, nullptr);
    if (waitsForMember(resolver)) resolver->requestUser(m_message.user2);
    // A plain history page does not change who is a member.
    if (m_fromHistory && !m_fromSync) return;
    // A user3 of 0 means that nobody is replaced. Otherwise the old member goes first, and the
    // result also enters the condition below, so a removal is followed up even when addMember
    // reports no change.
    const bool removed = m_message.user3 != 0 && m_chatInfo->delMember(m_message.user3, m_message.time);
    if (m_chatInfo->addMember(m_message.user2, m_message.time, removed) || removed) {
        // When the new member is the resolver's owner the chat is invalidated; for another member
        // a UI sync is enough.
        if (m_message.user2 == resolver->owner())
            resolver->invalidateChat(m_chatInfo.get());
        else
            m_chatInfo->syncUI(resolver);
    }
}

bool JoinTask::isReady(Resolver* resolver) {
    return AChatTask::isReady(resolver) && memberReady(resolver, m_message.user2);
}

void JoinTask::ui_exec4Chat(NetClient* netClient, AChat* chat) {
    deliverMembership(netClient, chat, m_message, m_fromHistory, m_fromSync, "JOIN");
}

LeaveTask::LeaveTask(const UCC::RoomKickInfo& info)
    : AChatTask("Leave", info.chat), m_fromHistory(info.loaded), m_fromSync(info.sync) {
    m_message.type = MessageInfo::Leave;
    m_message.time = info.version;
    m_message.user1 = info.member;
    m_message.user2 = info.actor;
}

// The user's own leave does not make the chat resolve anew.
void LeaveTask::requestObjects(Resolver* resolver) {
    AChatTask::requestObjects(resolver);
    if (!m_chatInfo) return;
    m_chatInfo->touch(m_message.time, false, nullptr);
    if (waitsForMember(resolver)) resolver->requestUser(m_message.user1);
    // As for a join, loaded without sync stops here, while loaded with sync still removes the
    // member.
    if (m_fromHistory && !m_fromSync) return;
    if (m_chatInfo->delMember(m_message.user1, m_message.time)) m_chatInfo->syncUI(resolver);
}

bool LeaveTask::isReady(Resolver* resolver) {
    return AChatTask::isReady(resolver) && memberReady(resolver, m_message.user1);
}

void LeaveTask::ui_exec4Chat(NetClient* netClient, AChat* chat) {
    deliverMembership(netClient, chat, m_message, m_fromHistory, m_fromSync, "LEAVE");
}

}  // namespace UCC::UI
