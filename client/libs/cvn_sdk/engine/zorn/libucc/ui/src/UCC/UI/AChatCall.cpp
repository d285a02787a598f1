// The chat's favourite mark, and its conference call: invitations, starting and stopping, this user's state, transfers
// and moves.
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/StrUtils.h"
#include "cvn_libucc/UCC/Chat.h"
#include "cvn_libucc/UCC/Conversions.h"
#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/AChatsList.h"
#include "cvn_libucc_ui/UCC/UI/AClient.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/AUser.h"
#include "cvn_libucc_ui/UCC/UI/AUsersList.h"
#include "cvn_libucc_ui/UCC/UI/BaseChatsList.h"
#include "cvn_libucc_ui/UCC/UI/ChatAction.h"
#include "cvn_libucc_ui/UCC/UI/FavoritesMgr.h"
#include "cvn_libucc_ui/UCC/UI/NCPlugin.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/StartCallAction.h"
#include "cvn_libucc_ui/UCC/UI/SyncCallAction.h"
#include "cvn_libucc_ui/UCC/UI/TransferCallAction.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <utility>
#include <vector>

namespace UCC::UI {

namespace {

using ULL = unsigned long long;

// Gives the log form of a chat id: P for a private chat or G otherwise, then both id words in hex.
// A private id with the words 17 and 42 reads P:11:2A.
std::string shortCid(const UCP::ChatID& cid) {
    std::string text;
    Utils::strcatf(text, "%c:%llX:%llX", cid.isPrivate() ? 'P' : 'G', static_cast<ULL>(cid.w[0]),
                   static_cast<ULL>(cid.w[1]));
    return text;
}

// Null means that the persona has no net client or that the client has no plugin, so callers test
// the result before raising a plugin event. The persona itself must not be null.
NCPlugin* pluginOf(APersona* persona) {
    NetClient* netClient = persona->netClient();
    return netClient ? netClient->plugin() : nullptr;
}

}  // namespace

void AChat::setFavorites(bool favorite, bool notify) {
    CVN_DCHECK_MAIN_THREAD();
    uint32_t& flags = m_info->info.appFlags;
    // The lowest bit of appFlags is the mark. Asking for the value it already has ends here, so a
    // repeated call posts no sort, stores nothing and raises no event.
    if (bool(flags & 1) == favorite) return;
    if (favorite)
        flags |= 1;
    else
        flags &= ~1u;
    // The list is re-sorted on a later turn, never while its caller may be walking it.
    if (AClient* client = m_netClient->uiClient())
        if (BaseChatsList* list = m_persona->chatsList())
            client->uiPostUICall([list = RefObj::Ptr<BaseChatsList>(list, true)] { list->doSortChats(false); });
    m_netClient->favorites().ui_setChat(m_info->info.userChatId.cid, favorite);
    // notify governs just the event: the sort, the favourites store and the roster user are
    // brought up to date either way.
    if (notify) onFavoritesChanged();
    syncUserFavorite();
}

// Mirrors the chat's mark onto the peer's user object. It reads the flag from m_info, so
// setFavorites calls it after the bit has changed.
void AChat::syncUserFavorite() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_info->info.type != 1) return;
    const uint64_t peer = privatePeerUID();
    AUsersList* users = m_persona->usersList();
    // The lookup is limited to the roster. A missing users list is treated like a missing user: a
    // warning is logged and the chat keeps its own mark.
    AUser* user = users ? users->findByUID(peer, AUsersList::RosterOnly) : nullptr;
    if (!user) {
        LOGF(Log::WRN, "UCC::UI::AChat[%p] user %llu not found for favorites PChat", static_cast<void*>(this),
             static_cast<ULL>(peer));
        return;
    }
    user->setFavorites(m_info->info.appFlags & 1, true);
}

// Needs m_callInfo to be set, since its invitation is read at once for the log. The chat's own
// event comes before the plugin's.
void AChat::notifyCallStarted(AChat* baseChat) {
    LOGF(Log::EVT, "UCC::UI::AChat[%p] call %llu started", static_cast<void*>(this),
         static_cast<ULL>(m_callInfo->invite()->callId));
    onCallStarted(m_callInfo.get(), baseChat);
    if (NCPlugin* plugin = pluginOf(m_persona)) plugin->uccOnCallStarted(this, m_callInfo.get());
}

void AChat::finishCall() {
    // The call is moved out first, so handlers of the finish events already see a chat without a
    // call, and a call they assign is not wiped afterwards. The local reference keeps the old call
    // alive until the plugin has heard of it.
    RefObj::Ptr<ACallInfo> call = std::move(m_callInfo);
    onCallFinished(call.get());
    if (NCPlugin* plugin = pluginOf(m_persona)) plugin->uccOnCallFinished(this, call.get());
}

// Puts a given call in place of whatever the chat holds, without raising start or finish events.
// Null clears the call and leaves the chat unopened.
void AChat::assignCallInfo(ACallInfo* call) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_callInfo)
        LOGF(Log::EVT, "UCC::UI::AChat[%p] replace call %p to %p", static_cast<void*>(this),
             static_cast<void*>(m_callInfo.get()), static_cast<void*>(call));
    else
        LOGF(Log::EVT, "UCC::UI::AChat[%p] assign call %p", static_cast<void*>(this), static_cast<void*>(call));
    m_callInfo = RefObj::Ptr<ACallInfo>(call, true);
    if (call) tryOpenChat(true);
}

// Matches an invitation against the held call. If it belongs to that call, it ends, updates or
// starts it; if it is for another call, an ended one is ignored and a live one takes over. With no
// call held, a live invitation creates one and an ended one is just logged.
void AChat::onConfInvite(UCC::ConfInvite* invite) {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::DBG, "UCC::UI::AChat[%p] process conf invite %llu : %llu, base chat:%s", static_cast<void*>(this),
         static_cast<ULL>(invite->callId), static_cast<ULL>(invite->startValue), shortCid(invite->baseChat).c_str());
    AChat* baseChat = nullptr;
    // The base chat is optional. An unknown id, or one the list does not hold, leaves baseChat
    // null and the invitation is processed all the same.
    if (!invite->baseChat.isUnknown()) {
        BaseChatsList* list = m_persona->chatsList();
        baseChat = list ? list->findByChatID(invite->baseChat) : nullptr;
        if (!baseChat)
            LOGF(Log::DBG, "UCC::UI base chat %s not found for conf invite", shortCid(invite->baseChat).c_str());
    }
    if (m_callInfo) {
        // Both values are read before sync is handed the invitation, so the branches below judge
        // the call by its state before this invitation, whatever sync changes.
        const bool wasStarted = m_callInfo->isStarted();
        const uint64_t currentId = m_callInfo->invite()->callId;
        if (m_callInfo->sync(invite)) {
            if (invite->ended) {
                if (wasStarted) {
                    LOGF(Log::EVT, "UCC::UI::AChat[%p] call %llu finished", static_cast<void*>(this),
                         static_cast<ULL>(invite->callId));
                    finishCall();
                } else {
                    // Listeners were not told of a start, so the call is dropped without a finish
                    // event.
                    m_callInfo.reset();
                }
                return;
            }
            if (wasStarted) {
                LOGF(Log::EVT, "UCC::UI::AChat[%p] call %llu updated", static_cast<void*>(this),
                     static_cast<ULL>(invite->callId));
                onCallUpdated(m_callInfo.get());
                if (NCPlugin* plugin = pluginOf(m_persona)) plugin->uccOnCallUpdated(this, m_callInfo.get());
            } else {
                notifyCallStarted(baseChat);
            }
            // The event may have replaced the call.
            if (m_callInfo) m_callInfo->fixUpMUD(this);
            return;
        }
        // A cancel for another call must not end the one held here: with call 7 held, an ended
        // invitation for call 9 leaves call 7 as it is.
        if (invite->ended) {
            LOGF(Log::WRN, "UCC::UI::AChat ignore call cancel (%llu vs %llu)", static_cast<ULL>(currentId),
                 static_cast<ULL>(invite->callId));
            return;
        }
        LOGF(Log::WRN, "UCC::UI::AChat replace call %llu to %llu", static_cast<ULL>(currentId),
             static_cast<ULL>(invite->callId));
        m_callInfo.reset();
    }
    if (invite->ended) {
        LOGF(Log::WRN, "UCC::UI::AChat receive unknown cancel call %llu", static_cast<ULL>(invite->callId));
        return;
    }
    RefObj::Ptr<UCC::ConfInvite> held(invite, true);
    m_callInfo = RefObj::Ptr<ACallInfo>(createCallInfo(held));
    // The service announced the call, so it stands there: answering it must never start it again.
    if (m_callInfo && invite->callId != 0) m_callInfo->setPlaced(true);
    // Zero stands for no message. The two halves serve the log lines, where the id 4294967298 is
    // written as 1.2; the search uses the full number.
    if (const uint64_t messageId = invite->messageId) {
        const uint32_t hi = uint32_t(messageId >> 32);
        const uint32_t lo = uint32_t(messageId);
        if (AMessage* message = m_messages.history().findMessage(messageId)) {
            if (!message->userData.empty()) {
                LOGF(Log::DBG, "UCC::UI Chat message %u.%u found for call", hi, lo);
                m_callInfo->syncMUDJSON(this, message->userData);
            } else {
                LOGF(Log::DBG, "UCC::UI Chat message %u.%u found for call but user data is empty", hi, lo);
            }
        } else {
            LOGF(Log::WRN, "UCC::UI Chat message %u.%u NOT found for call", hi, lo);
        }
    }
    if (baseChat) {
        // When the base chat holds a call, this user's state in it is carried over to the new
        // call, so the start event below reports a call that already has that state.
        if (ACallInfo* baseCall = baseChat->callInfo()) {
            LOGF(Log::DBG, "UCC::UI sync user call state with base chat %s", shortCid(invite->baseChat).c_str());
            m_callInfo->setUserCallState(baseCall->userCallState());
            m_callInfo->fixUpMUD(this);
        } else {
            LOGF(Log::DBG, "UCC::UI base chat %s not have a call", shortCid(invite->baseChat).c_str());
        }
    }
    // Raised last, after the message data and the base chat's state have been applied, so
    // listeners see the call already filled in.
    if (m_callInfo) notifyCallStarted(baseChat);
}

// Queues the start of a call, either the given one or, for null, a new one with a fresh UUID as
// its name. One start action may be pending at a time, and a second request gets null. m_callInfo
// is not set here.
ACallInfo* AChat::startCall(ACallInfo* call) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_startCallAction) {
        LOGF(Log::PNC, "UCC::UI::AChat[%p] already have start call action %p", static_cast<void*>(this),
             static_cast<void*>(m_startCallAction));
        return nullptr;
    }
    // Holds a newly made call until the function returns. The raw pointer handed back carries no
    // reference for the caller.
    RefObj::Ptr<ACallInfo> made;
    if (!call) {
        RefObj::Ptr<UCC::ConfInvite> invite(new UCC::ConfInvite());
        m_netClient->ui_getUUID(invite->name);
        invite->chat = m_info->info.userChatId;
        LOGF(Log::DBG, "UCC::UI::AChat generate call UUID [%s]", invite->name.c_str());
        made = RefObj::Ptr<ACallInfo>(createCallInfo(invite));
        call = made.get();
    }
    // The member is set before the action is queued, so code reached from putAction already finds
    // a start under way.
    m_startCallAction = new StartCallAction(this, call);
    putAction(m_startCallAction);
    return call;
}

// Asks the service to end the call when it can be reached, and ends it locally when it can't.
void AChat::stopCall(UCC::ConfEndReason reason) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_callInfo) {
        LOGF(Log::PNC, "UCC::UI::AChat[%p]::stopCall call not found", static_cast<void*>(this));
        return;
    }
    // With the persona not ready, no ended invitation can be waited for, so the call is finished
    // at once and listeners get their event.
    if (!m_persona->isReady()) {
        LOGF(Log::FLT, "UCC::UI::AChat[%p] simulate stop call for not connected client", static_cast<void*>(this));
        finishCall();
        return;
    }
    // An existing handle is used, otherwise one is attached now. If that fails, the chat is asked
    // to open, nothing is sent and the call stays as it was.
    if (!m_handle && !tryAttachUCCChat()) {
        LOGF(Log::PNC, "UCC::UI::AChat[%p] chat not opened", static_cast<void*>(this));
        tryOpenChat(true);
        return;
    }
    // The call stays until the service's ended invitation arrives.
    m_handle->stopCall(m_callInfo->invite()->callId, UCC::cer2str(int(reason)));
}

// Publishes this user's state in the call. The notification is tried first in either case; then a
// ready persona goes through a SyncCallAction, while one that is not ready has the state written
// straight into the call.
void AChat::setCallState(int state) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_callInfo) {
        LOGF(Log::PNC, "UCC::UI::AChat cant setCallState - call not found");
        return;
    }
    LOGF(Log::DBG, "UCC::UI::AChat[%p] set call state to %i (prev: %i)", static_cast<void*>(this), state,
         int(m_callInfo->userCallState()));
    std::string text;
    Utils::strcatf(text, "{\"type\":\"call_state\", \"call_id\":%llu, \"state\":\"%s\"}",
                   static_cast<ULL>(m_callInfo->invite()->callId), UCC::ucs2str(state));
    // The call is held here: an event raised while sending must not take it from under us.
    RefObj::Ptr<ACallInfo> call = m_callInfo;
    trySendNotification(text);
    if (m_persona->isReady()) {
        // A pending action takes the newer state instead of a second one being queued, so a quick
        // change from joined to leaving is carried by the same action.
        if (m_syncCallAction) {
            m_syncCallAction->setUserCallState(state);
        } else {
            auto* action = new SyncCallAction(this, call.get());
            // The action is recorded and given its state before it is queued, so it can't run
            // without one.
            m_syncCallAction = action;
            action->setUserCallState(state);
            putAction(action);
        }
        call->fixUpMUD(this);
        return;
    }
    call->setUserCallState(uint32_t(state));
    // Any state but joined ends the call locally here. The comparison guards against a call put in
    // place while the notification was sent: that one must not be finished by mistake.
    if (state != int(UCC::JOINED) && m_callInfo == call) finishCall();
}

// The id is kept even while there is no handle. An empty string clears it, as onTransferCall does
// when the call leaves this device.
void AChat::setCallSID(const std::string& sid) {
    CVN_DCHECK_MAIN_THREAD();
    if (sid == m_myCallId) return;
    m_myCallId = sid;
    if (m_handle) m_handle->setMyCallID(m_myCallId);
}

void AChat::tranferCallToThisDevice() {
    CVN_DCHECK_MAIN_THREAD();
    setCallState(int(UCC::JOINED));
    // Tested after setCallState, which just logs when there is no call and may raise events that
    // remove it. The joined state is thus dealt with before the transfer is queued.
    if (m_callInfo) putAction(new TransferCallAction(this, m_callInfo.get()));
}

// Handles news that the call has moved to a device. It acts when the id is that of the held call
// and the target is another device; then this one leaves the call and forgets its own call id.
void AChat::onTransferCall(uint64_t callId, const std::string& target) {
    const std::string logId = AChatInfo::logId(m_info->id());
    if (!m_callInfo || m_callInfo->invite()->callId != callId) {
        LOGF(Log::WRN, "UCC::UI::AChat[%p] %s ignore transfer call for call %llu have %llu", static_cast<void*>(this),
             logId.c_str(), static_cast<ULL>(callId), static_cast<ULL>(m_callInfo ? m_callInfo->invite()->callId : 0));
        return;
    }
    if (target == m_netClient->deviceUUID()) {
        LOGF(Log::DBG, "UCC::UI::AChat[%p] %s ignore transfer call %llu for this device", static_cast<void*>(this),
             logId.c_str(), static_cast<ULL>(callId));
        return;
    }
    LOGF(Log::INF, "UCC::UI::AChat[%p] %s accept transfer call %llu to device [%s]", static_cast<void*>(this),
         logId.c_str(), static_cast<ULL>(callId), target.c_str());
    // With the persona not ready, setCallState finishes the call and empties m_callInfo, yet the
    // update events below still need the object.
    RefObj::Ptr<ACallInfo> call = m_callInfo;
    setCallState(int(UCC::LEAVE));
    setCallSID(std::string());
    onCallUpdated(call.get());
    if (NCPlugin* plugin = pluginOf(m_persona)) plugin->uccOnCallUpdated(this, call.get());
}

void AChat::onCallStateNotification(uint64_t sender, bool mine, uint64_t callId, const std::string& state) {
    if (!m_callInfo || m_callInfo->invite()->callId != callId) return;
    const int value = UCC::str2ucs(state);
    // The reference lets the call survive whatever onUserCallState sets off, since the last line
    // still uses it.
    RefObj::Ptr<ACallInfo> call = m_callInfo;
    onUserCallState(sender, value);
    if (mine) call->syncMUDValue(this, uint32_t(value));
}

// Hands the call, its pending actions and this user's call id to another chat, as upgradeToGroup
// does with a new room. No start or finish event is raised here, because the call itself goes on.
void AChat::doMoveCall(AChat* target) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_callInfo) {
        target->m_callInfo = std::move(m_callInfo);
        target->m_startCallAction = std::exchange(m_startCallAction, nullptr);
        target->m_syncCallAction = std::exchange(m_syncCallAction, nullptr);
    }
    // The actions are first gathered, then passed on, so the queue is not walked while targets are
    // being changed. The next pointer is read before unlinking, which may alter the links.
    std::vector<ChatAction*> moved;
    for (ChatAction* a = m_firstAction; a;) {
        ChatAction* next = a->next;
        if (a->callRelated) {
            unlinkAction(a);
            moved.push_back(a);
        }
        a = next;
    }
    // An action moved without the call (a start under way) names this chat no more either.
    for (ChatAction* a : moved) {
        // If the call was moved above, both members are already null and these tests fail. They
        // matter when an action is queued but m_callInfo is still empty, as between startCall and
        // the invitation.
        if (a == m_startCallAction) target->m_startCallAction = std::exchange(m_startCallAction, nullptr);
        if (a == m_syncCallAction) target->m_syncCallAction = std::exchange(m_syncCallAction, nullptr);
        a->resetChat(target);
        LOGF(Log::DBG, "Call related chat action %p moved to new group chat %p", static_cast<void*>(a),
             static_cast<void*>(target));
        // The queue's reference passes to the target.
        target->putAction(a);
    }
    if (!m_myCallId.empty()) {
        std::swap(m_myCallId, target->m_myCallId);
        // After the swap m_myCallId holds what the target had, so the handle of this chat no
        // longer carries the moved id.
        if (m_handle) m_handle->setMyCallID(m_myCallId);
    }
}

AChat* AChat::upgradeToGroup(const std::set<uint64_t>& users, const std::string& title) {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::DBG, "UCC::UI::AChat[%p] upgrade to group ...", static_cast<void*>(this));
    // Only a private chat has a peer to bring along; a room already is a group.
    const uint64_t peer = privatePeerUID();
    if (peer == 0) {
        LOGF(Log::WRN, "UCC::UI::AChat[%p] ignore upgrade to group of a chat that is not private",
             static_cast<void*>(this));
        return nullptr;
    }
    std::set<uint64_t> members = users;
    // The set absorbs duplicates: users 5 and 9 with peer 7 give 5, 7 and 9, and a peer already
    // listed changes nothing.
    members.insert(peer);
    // Group chats are started through AChatsList, so a missing list or one of another type yields
    // null. The call moves just when a room was made; otherwise it stays here.
    auto* list = dynamic_cast<AChatsList*>(m_persona->chatsList());
    AChat* room = list ? list->startGroupChat(members, title, this) : nullptr;
    if (room) doMoveCall(room);
    return room;
}

// A joined call outlives the connection, unplaced so that the next invitation is matched by its name.
void AChat::onCallDisconnected() {
    if (!m_callInfo) return;
    if (m_callInfo->userCallState() == UCC::JOINED) {
        m_callInfo->setPlaced(false);
        return;
    }
    // A call this user had not joined is finished locally, with its events, as the connection that
    // would report its end is gone.
    finishCall();
}

}  // namespace UCC::UI
