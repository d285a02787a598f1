/*
 * Sends new user data for one message and ends the action when the service confirms it: doExec
 * registers a tracker under the request's cookie, and the tracker's callback leads to onStatus,
 * which calls onActionDone on a Done status.
 */
#include "cvn_libucc_ui/UCC/UI/MUDAction.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libucc/UCC/Chat.h"
#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/RequestTracker.h"
#include "cvn_libucc_ui/UCC/UI/RequestTrackersMap.h"

namespace UCC::UI {

const char* const MUDAction::s_className = "MUDAction";

MUDAction::MUDAction(AChat* chat, uint64_t messageId, const std::string& userData)
    : ChatAction(chat, s_className), m_messageId(messageId), m_userData(userData) {}

MUDAction::~MUDAction() = default;

void MUDAction::doExec(UCC::BaseChat* handle) {
    const uint32_t cookie = handle->setMessageUserData(m_messageId, m_userData);
    // The callback holds a reference to the action, which therefore outlives the wait for the
    // answer.
    chat->persona()->netClient()->ui_rtm()->putRequestTracker(new F1RequestTracker(
        cookie,
        [self = RefObj::Ptr<MUDAction>(this, true)](const UCC::ProgressStatus& status) { self->onStatus(status); }));
}

// A refused change stays queued and goes out again after the next open.
void MUDAction::onStatus(const UCC::ProgressStatus& status) {
    // Without a chat there is nobody to report to, so a late answer is ignored.
    if (!chat) return;
    if (status.status != UCC::ProgressStatus::Done) {
        // The id is logged as its high and low 32 bits: 0x500000007 shows as 5.7.
        LOGF(Log::PNC, "UCC::UI::MUDAction set user data of message %u.%u fail, error %u: %s",
             uint32_t(m_messageId >> 32), uint32_t(m_messageId), status.code, status.text.c_str());
        return;
    }
    chat->onActionDone(this);
}

}  // namespace UCC::UI
