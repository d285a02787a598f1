/*
 * Tracks phone calls and phone meetings for the UI, turning service events into changes on the
 * main thread and then into added, updated, removed, shown or hidden hooks. Calls without a
 * service id wait in m_pending and move to m_calls once one arrives. A meeting is shown only while
 * no call in m_calls is bridged to it, so changes to calls are followed by
 * fixupMeetingsConnectFlag where they can affect that. A disconnect marks meetings as unconfirmed,
 * and onClientReady closes whatever of that persona is still unconfirmed.
 */
#include "cvn_libucc_ui/UCC/UI/APhoneCallManager.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libucc_ui/UCC/UI/AClient.h"
#include "cvn_libucc_ui/UCC/UI/HungupPhoneCallAction.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/PCMember.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <algorithm>

namespace UCC::UI {

namespace phone_call_manager_detail {

using PcmULL = unsigned long long;

void logNotFound(uint64_t callId, const char* what, int level = Log::WRN) {
    LOGF(level, "UCC::UI PhoneCall %016llX not found for %s", PcmULL(callId), what);
}

}  // namespace phone_call_manager_detail

using namespace phone_call_manager_detail;

APhoneCallManager::APhoneCallManager(NetClient* netClient) : m_netClient(netClient, true) {}

APhoneCallManager::~APhoneCallManager() {
    // Calls can outlive the map through references held elsewhere, so their pointer back to the
    // manager is cleared.
    for (const auto& [id, call] : m_calls) call->manager = nullptr;
}

void APhoneCallManager::ioPostUICall(const boost::function<void()>& call) {
    // Without a UI client the call is dropped, not queued.
    if (AClient* client = m_netClient->uiClient()) client->ioPostUICall(call);
}

// The pointer is borrowed from the map: a caller that erases the entry and goes on using the call
// must take its own reference first. Unknown ids give null.
PhoneCall* APhoneCallManager::findCall(uint64_t callId) const {
    const auto it = m_calls.find(callId);
    return it == m_calls.end() ? nullptr : it->second.get();
}

void APhoneCallManager::onClientDisconnected() {
    CVN_DCHECK_MAIN_THREAD();
    for (const auto& [id, call] : m_calls) call->onClientDisconnected();
    for (const auto& [id, meeting] : m_meetings) meeting->meetingFlags |= PhoneMeeting::Unconfirmed;
    m_readyPersonas.clear();
    std::vector<RefObj::Ptr<PhoneCall>> pending;
    // The list is emptied before the hooks run, so a hook that looks at m_pending no longer finds
    // these calls and cannot disturb the loop. They never got a service id, so a later onCallStart
    // for one of them hangs it up.
    pending.swap(m_pending);
    for (const auto& call : pending) {
        call->manager = nullptr;
        onPhoneCallRemoved(call.get());
    }
    fixupMeetingsConnectFlag();
}

void APhoneCallManager::onClientReady(uint64_t personaId) {
    CVN_DCHECK_MAIN_THREAD();
    m_readyPersonas.insert(personaId);
    // Ids are collected first because onCallClosed erases from m_calls, which would break the loop
    // over it. With call 5 unconfirmed and call 7 confirmed, 7 gets onClientReady at once and 5 is
    // closed after the loop.
    std::vector<uint64_t> unconfirmed;
    for (const auto& [id, call] : m_calls) {
        if (call->info->personaId != personaId) continue;
        if (call->state & PhoneCall::Unconfirmed)
            unconfirmed.push_back(id);
        else
            call->onClientReady();
    }
    for (uint64_t id : unconfirmed) {
        LOGF(Log::WRN, "UCC::UI close unconfirmed phone call %016llX", PcmULL(id));
        onCallClosed(id, true);
    }
    // This runs after the calls are closed. If an unconfirmed meeting lost its only call above,
    // fixupMeetingsConnectFlag has already cleared Connected and shown it, so onMeetingEnd hides
    // it again and the hooks stay paired.
    std::vector<uint64_t> meetings;
    for (const auto& [id, meeting] : m_meetings)
        if (meeting->personaId == personaId && (meeting->meetingFlags & PhoneMeeting::Unconfirmed))
            meetings.push_back(id);
    for (uint64_t id : meetings) {
        LOGF(Log::WRN, "UCC::UI close unconfirmed phone meeting %016llX", PcmULL(id));
        onMeetingEnd(id);
    }
}

void APhoneCallManager::addCall(PhoneCall* call) {
    call->manager = this;
    // The key is read from the call's info, so a pending call must go through onStarted with its
    // new id before it is added.
    m_calls[call->info->callId] = RefObj::Ptr<PhoneCall>(call, true);
}

void APhoneCallManager::onPhoneCallInfo(PhoneCallInfo* info, uint32_t value) {
    CVN_DCHECK_MAIN_THREAD();
    if (PhoneCall* call = findCall(info->callId)) {
        // Hearing about the call again confirms it, which spares it from the sweep in
        // onClientReady. If it was connected and not dismissed, it is also accepted again.
        if (call->state & PhoneCall::Unconfirmed) {
            call->state &= ~uint32_t(PhoneCall::Unconfirmed);
            if ((call->flags & PhoneCall::Connected) && !(call->state & PhoneCall::Dismissed)) call->accept(false);
        }
        if (call->syncInfo(info, value)) {
            LOGF(Log::DBG, "PhoneCallInfo[%p] #%u %016llX info changed", static_cast<void*>(call), call->objectId,
                 PcmULL(info->callId));
            onPhoneCallUpdated(call, true);
            // The new info can carry another bridge id, which changes which meetings count as
            // connected.
            fixupMeetingsConnectFlag();
        } else {
            LOGF(Log::DBG, "PhoneCallInfo[%p] #%u %016llX unchanged", static_cast<void*>(call), call->objectId,
                 PcmULL(info->callId));
        }
        return;
    }
    // The access code and the key stay out of the log.
    LOGF(Log::INF, "New call info %016llX #%llu [%s] %s [%s] #%llu [%s] intent: %u, bridge %016llX",
         PcmULL(info->callId), PcmULL(info->personaId), info->localNumber.c_str(), info->direction == 1 ? "<=" : "=>",
         info->remoteAddress.c_str(), PcmULL(info->remoteUid), info->remoteName.c_str(), info->intent,
         PcmULL(info->bridgeId));
    RefObj::Ptr<PhoneCall> call(new PhoneCall(m_netClient.get(), info, value, 0));
    LOGF(Log::INF, "UCC::UI::PhoneCall[%p] #%u created for call %016llX", static_cast<void*>(call.get()),
         call->objectId, PcmULL(info->callId));
    // The call is in the map before onPhoneCallAdded runs, so the hook can already find it by id.
    // The local reference keeps it alive even if the hook closes it.
    addCall(call.get());
    call->onClientReady();
    onPhoneCallAdded(call.get());
    fixupMeetingsConnectFlag();
}

void APhoneCallManager::onCallPrice(uint64_t callId, uint32_t price) {
    CVN_DCHECK_MAIN_THREAD();
    PhoneCall* call = findCall(callId);
    // A price for an unknown call is logged at debug level, unlike the default warning.
    if (!call) return logNotFound(callId, "price", Log::DBG);
    LOGF(Log::DBG, "UCC::UI::PhoneCall[%p] #%u %016llX receive price %u", static_cast<void*>(call), call->objectId,
         PcmULL(callId), price);
    if (call->price == price) {
        LOGF(Log::DBG, "UCC::UI call price unchanged");
        return;
    }
    call->price = price;
    onPhoneCallUpdated(call, true);
}

void APhoneCallManager::onCallConnected(uint64_t callId) {
    CVN_DCHECK_MAIN_THREAD();
    PhoneCall* call = findCall(callId);
    if (!call) return logNotFound(callId, "CONNECTED");
    if (call->flags & PhoneCall::Connected) {
        LOGF(Log::DBG, "UCC::UI::PhoneCall[%p] #%u %016llX already connected", static_cast<void*>(call), call->objectId,
             PcmULL(callId));
        return;
    }
    LOGF(Log::INF, "UCC::UI::PhoneCall[%p] #%u %016llX have been connected", static_cast<void*>(call), call->objectId,
         PcmULL(callId));
    call->flags |= PhoneCall::Connected;
    call->fixUpCallFlags();
    // The second argument is true when the call's data changed, such as info, price or share code,
    // and false when only its flags, state or status did.
    onPhoneCallUpdated(call, false);
}

void APhoneCallManager::onCallDisconnected(uint64_t callId) {
    CVN_DCHECK_MAIN_THREAD();
    PhoneCall* call = findCall(callId);
    if (!call) return logNotFound(callId, "DISCONNECTED");
    // The event is ignored only when both marks are absent. A call that was accepted but never
    // reached Connected still gets its Accepted mark cleared and the update sent.
    if (!(call->flags & PhoneCall::Connected) && !(call->state & PhoneCall::Accepted)) {
        LOGF(Log::DBG, "UCC::UI::PhoneCall[%p] #%u %016llX already disconnected", static_cast<void*>(call),
             call->objectId, PcmULL(callId));
        return;
    }
    LOGF(Log::INF, "UCC::UI::PhoneCall[%p] #%u %016llX have been disconnected", static_cast<void*>(call),
         call->objectId, PcmULL(callId));
    call->flags &= ~uint32_t(PhoneCall::Connected);
    call->state &= ~uint32_t(PhoneCall::Accepted);
    call->fixUpCallFlags();
    onPhoneCallUpdated(call, false);
}

void APhoneCallManager::onCallStatus(uint64_t callId, uint32_t status) {
    CVN_DCHECK_MAIN_THREAD();
    PhoneCall* call = findCall(callId);
    if (!call) return logNotFound(callId, "STATUS");
    if (status == call->maxStatus) return;
    LOGF(Log::INF, "UCC::UI::PhoneCall[%p] #%u %016llX status changed from %u to %u", static_cast<void*>(call),
         call->objectId, PcmULL(callId), call->maxStatus, status);
    call->status = status;
    // The status is stored either way, but the hook runs only when fixUpCallFlags returns true.
    if (call->fixUpCallFlags()) onPhoneCallUpdated(call, false);
}

void APhoneCallManager::onCallStart(uint64_t callId, uint32_t localNumber) {
    CVN_DCHECK_MAIN_THREAD();
    const auto it = std::find_if(m_pending.begin(), m_pending.end(),
                                 [localNumber](const RefObj::Ptr<PhoneCall>& c) { return c->objectId == localNumber; });
    // The number is the object id of a local call. If that call has left m_pending, for example
    // because a disconnect emptied the list, nothing here could control the started call, so it is
    // hung up at once.
    if (it == m_pending.end()) {
        LOGF(Log::WRN, "UCC::UI #%u not found in pending list, send close now", localNumber);
        HungupPhoneCallAction::SendNow(m_netClient.get(), callId);
        return;
    }
    // The reference is copied before the slot is overwritten. The last entry then fills the gap,
    // so removing A from [A, B, C] leaves [C, B]; the order of m_pending carries no meaning here.
    RefObj::Ptr<PhoneCall> call = *it;
    *it = m_pending.back();
    m_pending.pop_back();
    call->onStarted(callId);
    addCall(call.get());
    LOGF(Log::INF, "UCC::UI::PhoneCall[%p] #%u %016llX started", static_cast<void*>(call.get()), call->objectId,
         PcmULL(callId));
}

void APhoneCallManager::onStartChatCallFailed2(const UCC::UserChatID& chatId) {
    CVN_DCHECK_MAIN_THREAD();
    // The failure brings no call id or object id, so the chat id identifies the call. The ChatCall
    // flag is tested first, which keeps ordinary pending calls out of the match.
    const auto it = std::find_if(m_pending.begin(), m_pending.end(), [&chatId](const RefObj::Ptr<PhoneCall>& c) {
        return (c->flags & PhoneCall::ChatCall) && c->chatId == chatId;
    });
    if (it == m_pending.end()) {
        // The letter depends on the top four bits of the first word: 0x1000000000000000 shifted by
        // 60 gives 1 and prints G, while a zero there prints P.
        LOGF(Log::WRN, "UCC::UI pendign call for chat %c:%llX:%llX@%llu not found",
             (chatId.cid.w[0] >> 60) == 0 ? 'P' : 'G', PcmULL(chatId.cid.w[0]), PcmULL(chatId.cid.w[1]),
             PcmULL(chatId.uid));
        return;
    }
    RefObj::Ptr<PhoneCall> call = *it;
    m_pending.erase(it);
    LOGF(Log::INF, "UCC::UI::PhoneCall[%p] #%u start chat call failed", static_cast<void*>(call.get()), call->objectId);
    call->manager = nullptr;
    onPhoneCallRemoved(call.get());
}

// Sets only the raw marks, so callers run fixUpCallFlags afterwards. Accepted is cleared on
// disconnect but not set on connect.
void APhoneCallManager::setChatCallMarks(PhoneCall* call, bool connected, bool alert) {
    if (connected) {
        call->flags |= PhoneCall::Connected;
    } else {
        call->flags &= ~uint32_t(PhoneCall::Connected);
        call->state &= ~uint32_t(PhoneCall::Accepted);
    }
    if (alert)
        call->state &= ~uint32_t(PhoneCall::NoAlert);
    else
        call->state |= PhoneCall::NoAlert;
}

void APhoneCallManager::onChatCallInfo(PhoneCallInfo* info, uint32_t value, bool connected, bool alert) {
    CVN_DCHECK_MAIN_THREAD();
    RefObj::Ptr<PhoneCall> found;
    // The call is looked for in three places, in this order: pending calls by remote address,
    // known calls by id, then known calls by remote address. Pending comes first so that a call
    // started locally takes over the service id instead of getting a second object.
    const auto pending = std::find_if(m_pending.begin(), m_pending.end(), [info](const RefObj::Ptr<PhoneCall>& c) {
        return c->info->remoteAddress == info->remoteAddress;
    });
    if (pending != m_pending.end()) {
        // The reference is taken before the erase, which invalidates the iterator and may drop the
        // list's own reference.
        found = *pending;
        m_pending.erase(pending);
        found->onStarted(info->callId);
        addCall(found.get());
        LOGF(Log::INF, "UCC::UI::PhoneCall[%p] #%u chat call started with id %016llX", static_cast<void*>(found.get()),
             found->objectId, PcmULL(info->callId));
    } else if (PhoneCall* byId = findCall(info->callId)) {
        found = RefObj::Ptr<PhoneCall>(byId, true);
    } else {
        for (const auto& [id, call] : m_calls)
            if (call->info->remoteAddress == info->remoteAddress) {
                found = call;
                break;
            }
    }
    if (found) {
        LOGF(Log::DBG, "UCC::UI::PhoneCall[%p] #%u update chat call %016llX %s", static_cast<void*>(found.get()),
             found->objectId, PcmULL(info->callId), info->remoteAddress.c_str());
        // The result is kept for the hook, which runs here even if the info is unchanged, because
        // the connected and alert marks may differ.
        const bool changed = found->syncInfo(info, value);
        setChatCallMarks(found.get(), connected, alert);
        found->fixUpCallFlags();
        onPhoneCallUpdated(found.get(), changed);
        return;
    }
    RefObj::Ptr<PhoneCall> call(new PhoneCall(m_netClient.get(), info, value, 0));
    LOGF(Log::INF, "UCC::UI::PhoneCall[%p] #%u created for chat call %016llX %s", static_cast<void*>(call.get()),
         call->objectId, PcmULL(info->callId), info->remoteAddress.c_str());
    addCall(call.get());
    call->onClientReady();
    // Marks and flags are settled before onPhoneCallAdded, so the hook sees the call in its final
    // state.
    setChatCallMarks(call.get(), connected, alert);
    call->fixUpCallFlags();
    onPhoneCallAdded(call.get());
}

// Finishing a chat call that is already gone is not logged, unlike other closes.
void APhoneCallManager::onChatCallFinished(uint64_t callId) { onCallClosed(callId, false); }

void APhoneCallManager::onCallClosed(uint64_t callId, bool logWhenMissing) {
    CVN_DCHECK_MAIN_THREAD();
    const auto it = m_calls.find(callId);
    if (it == m_calls.end()) {
        if (logWhenMissing) logNotFound(callId, "close");
        return;
    }
    // The local reference keeps the call alive through onPhoneCallRemoved. The entry leaves the
    // map before that, so neither the hook nor the meeting check below counts this call any more.
    RefObj::Ptr<PhoneCall> call = it->second;
    m_calls.erase(it);
    call->manager = nullptr;
    LOGF(Log::INF, "UCC::UI::PhoneCall[%p] #%u %016llX close received", static_cast<void*>(call.get()), call->objectId,
         PcmULL(callId));
    onPhoneCallRemoved(call.get());
    call = nullptr;
    fixupMeetingsConnectFlag();
}

void APhoneCallManager::onPhoneCallMoved(PhoneCallMoveInfo* move) {
    CVN_DCHECK_MAIN_THREAD();
    PhoneCall* call = findCall(move->callId);
    if (!call) return logNotFound(move->callId, "MOVED");
    LOGF(Log::INF, "UCC::UI::PhoneCall[%p] #%u %016llX moved", static_cast<void*>(call), call->objectId,
         PcmULL(move->callId));
    call->onMoved(move);
    onPhoneCallUpdated(call, true);
    std::map<uint64_t, RefObj::Ptr<PCMember>> members;
    // The members are swapped out first, so the call already has none when the removal hooks run,
    // and a hook that changes call->members cannot upset the loop.
    members.swap(call->members);
    for (const auto& [id, member] : members) onCallMemberRemoved(call, member.get());
    fixupMeetingsConnectFlag();
}

void APhoneCallManager::onMemberInfo(uint64_t callId, PCMemberInfo* info, uint32_t status) {
    CVN_DCHECK_MAIN_THREAD();
    PhoneCall* call = findCall(callId);
    if (!call) return logNotFound(callId, "MEMBER INFO");
    if (PCMember* member = call->findMember(info->memberId)) {
        LOGF(Log::DBG, "UCC::UI::PhoneCall[%p] #%u %016llX set member %016llX status %u", static_cast<void*>(call),
             call->objectId, PcmULL(callId), PcmULL(info->memberId), status);
        member->status = status;
        // Clearing the mark is what makes a known member survive the next onMemberFlush.
        member->stale = false;
    } else {
        LOGF(Log::DBG, "UCC::UI::PhoneCall[%p] #%u %016llX add member %016llX %llu [%s] [%s] with status %u",
             static_cast<void*>(call), call->objectId, PcmULL(callId), PcmULL(info->memberId), PcmULL(info->uid),
             info->number.c_str(), info->label.c_str(), status);
        auto* added = new PCMember(info, status);
        call->putMember(added);
        onCallMemberAdded(call, added);
    }
    if (call->fixUpCallFlags()) onPhoneCallUpdated(call, false);
}

void APhoneCallManager::onMemberFlush(uint64_t callId) {
    CVN_DCHECK_MAIN_THREAD();
    PhoneCall* call = findCall(callId);
    if (!call) return logNotFound(callId, "FLUSH MEMBERS");
    LOGF(Log::DBG, "UCC::UI::PhoneCall[%p] #%u %016llX flush members", static_cast<void*>(call), call->objectId,
         PcmULL(callId));
    // Drops the members still marked stale. If 1 and 2 are both stale and onMemberInfo has
    // reported only 2 again, 1 is removed and 2 stays.
    for (auto it = call->members.begin(); it != call->members.end();) {
        if (!it->second->stale) {
            ++it;
            continue;
        }
        // The reference outlives the erase, so the log line and the hook can still use the member.
        // The erase returns the next position, which keeps the loop valid.
        RefObj::Ptr<PCMember> member = it->second;
        it = call->members.erase(it);
        LOGF(Log::DBG, "UCC::UI::PhoneCall[%p] #%u %016llX member %016llX removed by flush", static_cast<void*>(call),
             call->objectId, PcmULL(callId), PcmULL(member->info->memberId));
        onCallMemberRemoved(call, member.get());
    }
}

void APhoneCallManager::onMemberClosed(uint64_t callId, uint64_t memberId) {
    CVN_DCHECK_MAIN_THREAD();
    PhoneCall* call = findCall(callId);
    if (!call) return logNotFound(callId, "MEMBER CLOSED");
    const auto it = call->members.find(memberId);
    if (it == call->members.end()) {
        LOGF(Log::WRN, "UCC::UI Member %016llX not found in call PhoneCall[%p] %016llX", PcmULL(memberId),
             static_cast<void*>(call), PcmULL(callId));
        return;
    }
    RefObj::Ptr<PCMember> member = it->second;
    call->members.erase(it);
    onCallMemberRemoved(call, member.get());
}

void APhoneCallManager::onShare(uint64_t callId, const std::string& code) {
    CVN_DCHECK_MAIN_THREAD();
    PhoneCall* call = findCall(callId);
    if (!call) return logNotFound(callId, "SHARE");
    // The code itself stays out of the log.
    LOGF(Log::DBG, "UCC::UI::PhoneCall[%p] #%u %016llX shared", static_cast<void*>(call), call->objectId,
         PcmULL(callId));
    if (call->shareCode == code) {
        LOGF(Log::DBG, "UCC::UI shared code unchanged");
        return;
    }
    call->shareCode = code;
    onPhoneCallUpdated(call, true);
}

bool APhoneCallManager::isMeetingConnected(uint64_t meetingId) const {
    // A meeting counts as connected when some call has its id as bridge id. This is a plain scan
    // over m_calls, repeated for each meeting in fixupMeetingsConnectFlag.
    for (const auto& [id, call] : m_calls)
        if (call->info->bridgeId == meetingId) return true;
    return false;
}

void APhoneCallManager::onMeetingStart(uint64_t personaId, uint64_t meetingId, uint64_t startValue) {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto it = m_meetings.find(meetingId); it != m_meetings.end()) {
        // A repeated start only confirms the meeting, so onClientReady will not end it; its
        // persona and start value stay as first received.
        it->second->meetingFlags &= ~uint32_t(PhoneMeeting::Unconfirmed);
        return;
    }
    RefObj::Ptr<PhoneMeeting> meeting(new PhoneMeeting(personaId, meetingId, startValue));
    m_meetings.emplace(meetingId, meeting);
    LOGF(Log::INF, "UCC::UI::PhoneMeeting[%p] %016llX created for persona %llu", static_cast<void*>(meeting.get()),
         PcmULL(meetingId), PcmULL(personaId));
    // A meeting we are already in gets the flag without a hook, since it was never shown.
    if (isMeetingConnected(meetingId))
        meeting->meetingFlags |= PhoneMeeting::Connected;
    else
        onPhoneMeetingShown(meeting.get());
}

void APhoneCallManager::onMeetingEnd(uint64_t meetingId) {
    CVN_DCHECK_MAIN_THREAD();
    const auto it = m_meetings.find(meetingId);
    if (it == m_meetings.end()) {
        LOGF(Log::WRN, "UCC::UI phone meeting %016llX not found for end", PcmULL(meetingId));
        return;
    }
    RefObj::Ptr<PhoneMeeting> meeting = it->second;
    m_meetings.erase(it);
    LOGF(Log::INF, "UCC::UI::PhoneMeeting[%p] %016llX finished for persona %llu", static_cast<void*>(meeting.get()),
         PcmULL(meetingId), PcmULL(meeting->personaId));
    // A connected meeting is not on show, so hiding it again would leave the hooks unpaired.
    if (!(meeting->meetingFlags & PhoneMeeting::Connected)) onPhoneMeetingHidden(meeting.get());
}

void APhoneCallManager::fixupMeetingsConnectFlag() {
    // Hooks run only when the flag flips. When a call with bridge id 9 appears, meeting 9 becomes
    // Connected and is hidden; when that call closes, it is shown again. The hooks run inside this
    // loop, so they must not call onMeetingEnd, which erases from m_meetings.
    for (const auto& [id, meeting] : m_meetings) {
        const bool connected = isMeetingConnected(id);
        if (connected == bool(meeting->meetingFlags & PhoneMeeting::Connected)) continue;
        if (connected) {
            meeting->meetingFlags |= PhoneMeeting::Connected;
            onPhoneMeetingHidden(meeting.get());
        } else {
            meeting->meetingFlags &= ~uint32_t(PhoneMeeting::Connected);
            onPhoneMeetingShown(meeting.get());
        }
    }
}

}  // namespace UCC::UI
