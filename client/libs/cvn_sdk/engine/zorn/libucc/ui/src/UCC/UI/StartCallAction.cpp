/*
 * Asks the service to start a call and carries the answer back into the chat. doExec sends the
 * invite and registers a tracker under the returned cookie; the answer arrives in onStatus.
 * Success hands the call, now with its id, to the chat; failure is reported to the chat and then
 * to the plugin.
 */
#include "cvn_libucc_ui/UCC/UI/StartCallAction.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libucc/UCC/Chat.h"
#include "cvn_libucc/UCC/Conversions.h"
#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/NCPlugin.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/RequestTracker.h"
#include "cvn_libucc_ui/UCC/UI/RequestTrackersMap.h"

namespace UCC::UI {

const char* const StartCallAction::s_className = "StartCallAction";

StartCallAction::StartCallAction(AChat* chat, ACallInfo* callInfo)
    : ChatAction(chat, s_className), m_callInfo(callInfo, true) {
    callRelated = true;
}

StartCallAction::~StartCallAction() = default;

void StartCallAction::doExec(UCC::BaseChat* handle) {
    const uint32_t cookie = handle->startCall(*m_callInfo->invite());
    // The callback holds its own reference, so the action lives until the answer even if the chat
    // lets go of it.
    chat->persona()->netClient()->ui_rtm()->putRequestTracker(new F1RequestTracker(
        cookie, [self = RefObj::Ptr<StartCallAction>(this, true)](const UCC::ProgressStatus& status) {
            self->onStatus(status);
        }));
    LOGF(Log::DBG, "UCC::UI::AChat[%p] start call request %u posted", static_cast<void*>(chat), cookie);
}

void StartCallAction::onStatus(const UCC::ProgressStatus& status) {
    if (!chat) return;
    // Done either way: the chat may start another call.
    RefObj::Ptr<StartCallAction> self(this, true);
    if (status.status == UCC::ProgressStatus::Done) {
        const uint64_t callId = status.object.cid.w[0];
        LOGF(Log::DBG, "UCC::UI::AChat[%p] start call accepted (%llu)", static_cast<void*>(chat),
             static_cast<unsigned long long>(callId));
        // The id and the joined state are set before assignCallInfo, so the chat receives a call
        // that is already complete.
        m_callInfo->invite()->callId = callId;
        m_callInfo->setUserCallState(UCC::JOINED);
        chat->assignCallInfo(m_callInfo.get());
    } else {
        chat->onStartCallFail(m_callInfo.get(), status.code, status.text);
        NetClient* netClient = chat->persona()->netClient();
        if (NCPlugin* plugin = netClient ? netClient->plugin() : nullptr)
            plugin->uccOnStartCallFail(chat, m_callInfo.get());
    }
    // The calls above may have detached the action from its chat, so the pointer is tested again.
    if (chat) chat->onActionDone(this);
}

}  // namespace UCC::UI
