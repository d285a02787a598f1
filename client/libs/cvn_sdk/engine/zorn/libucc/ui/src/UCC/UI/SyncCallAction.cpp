#include "cvn_libucc_ui/UCC/UI/SyncCallAction.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libucc/UCC/Chat.h"
#include "cvn_libucc/UCC/Conversions.h"
#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/AClient.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/RequestTracker.h"
#include "cvn_libucc_ui/UCC/UI/RequestTrackersMap.h"

namespace UCC::UI {

namespace {

using ULL = unsigned long long;

bool isJoined(uint32_t state) { return state == UCC::JOINED; }

}  // namespace

const char* const SyncCallAction::s_className = "SyncCallAction";

SyncCallAction::SyncCallAction(AChat* chat, ACallInfo* callInfo)
    : ChatAction(chat, s_className), m_callInfo(callInfo, true), m_syncedState(int32_t(callInfo->userCallState())) {
    callRelated = true;
}

SyncCallAction::~SyncCallAction() = default;

void SyncCallAction::setUserCallState(int state) { m_callInfo->setUserCallState(uint32_t(state)); }

void SyncCallAction::doExec(UCC::BaseChat* handle) {
    UCC::ConfInvite* invite = m_callInfo->invite();
    if (!m_callInfo->isPlaced()) {
        // The service lost the call with the connection while this user was in it: start it again.
        UCC::ConfInvite copy(*invite);
        copy.callId = 0;
        const uint32_t cookie = handle->startCall(copy);
        chat->persona()->netClient()->ui_rtm()->putRequestTracker(new F1RequestTracker(
            cookie, [self = RefObj::Ptr<SyncCallAction>(this, true)](const UCC::ProgressStatus& status) {
                self->onStartStatus(status);
            }));
        LOGF(Log::DBG, "UCC::UI::AChat[%p] start call request %u posted (sync mode)", static_cast<void*>(chat), cookie);
        return;
    }
    const uint32_t wanted = m_callInfo->userCallState();
    if (isJoined(uint32_t(m_syncedState)) != isJoined(wanted)) {
        if (isJoined(wanted)) {
            LOGF(Log::EVT, "UCC::UI join to call %llu", static_cast<ULL>(invite->callId));
            handle->joinCall(invite->callId);
        } else {
            LOGF(Log::EVT, "UCC::UI leave call %llu", static_cast<ULL>(invite->callId));
            handle->leaveCall(invite->callId);
        }
        m_syncedState = int32_t(wanted);
    }
    // The wanted state may change before the next turn; doFlush looks again then.
    AClient* client = chat->persona()->netClient()->uiClient();
    if (!client) return;
    client->uiPostUICall([self = RefObj::Ptr<SyncCallAction>(this, true)] { self->doFlush(); });
}

bool SyncCallAction::onClientDisconnected() {
    ChatAction::onClientDisconnected();
    return isJoined(m_callInfo->userCallState());
}

void SyncCallAction::doFlush() {
    if (!chat) return;
    if (isJoined(uint32_t(m_syncedState)) == isJoined(m_callInfo->userCallState())) {
        chat->onActionDone(this);
        return;
    }
    chat->restartAction(this);
}

void SyncCallAction::onStartStatus(const UCC::ProgressStatus& status) {
    if (!chat) return;
    if (status.status == UCC::ProgressStatus::Done) {
        const uint64_t callId = status.object.cid.w[0];
        LOGF(Log::DBG, "UCC::UI::AChat[%p] start call accepted (%llu) (restart mode)", static_cast<void*>(chat),
             static_cast<ULL>(callId));
        m_callInfo->invite()->callId = callId;
        // A leave asked for while the start was pending stands: the next run sends it, where taking the call as
        // joined would leave this user in a call they had left.
        if (m_callInfo->userCallState() != UCC::LEAVE) m_callInfo->setUserCallState(UCC::JOINED);
        // The service now holds the call under that id; unplaced, the next run would start it yet again.
        m_callInfo->setPlaced(true);
    } else if (!m_callInfo->isPlaced()) {
        LOGF(Log::PNC, "UCC::UI::AChat[%p] start call fail %u: %s", static_cast<void*>(chat), status.code,
             status.text.c_str());
        return;
    } else {
        LOGF(Log::DBG, "UCC::UI::AChat[%p] call [%s] was started by someone else", static_cast<void*>(chat),
             m_callInfo->invite()->name.c_str());
    }
    chat->restartAction(this);
}

}  // namespace UCC::UI
