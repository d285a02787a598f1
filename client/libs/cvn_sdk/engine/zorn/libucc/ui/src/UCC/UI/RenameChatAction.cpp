/*
 * Sets a new subject on a room chat and tells the chat when the action is over. doExec sends the
 * request and registers a tracker under its cookie; the tracker's function ends in onStatus, as
 * does the refusal of a handle that is no room.
 */
#include "cvn_libucc_ui/UCC/UI/RenameChatAction.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libucc/UCC/Chat.h"
#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/RequestTracker.h"
#include "cvn_libucc_ui/UCC/UI/RequestTrackersMap.h"

namespace UCC::UI {

const char* const RenameChatAction::s_className = "RenameChatAction";

RenameChatAction::RenameChatAction(AChat* chat, const std::string& subject)
    : ChatAction(chat, s_className), m_subject(subject) {}

RenameChatAction::~RenameChatAction() = default;

void RenameChatAction::doExec(UCC::BaseChat* handle) {
    // Only a room's handle takes membership changes.
    auto* room = dynamic_cast<UCC::GroupChat*>(handle);
    if (!room) {
        UCC::ProgressStatus refused;
        refused.status = UCC::ProgressStatus::Failed;
        refused.text = "not a room";
        // The refusal takes the same path as a failed request, so the chat's onActionDone is
        // called here too.
        onStatus(refused);
        return;
    }
    const uint32_t cookie = room->setSubject(m_subject, nullptr);
    // The closure holds a reference to the action, which keeps it alive for as long as the tracker
    // has its function.
    chat->persona()->netClient()->ui_rtm()->putRequestTracker(new F1RequestTracker(
        cookie, [self = RefObj::Ptr<RenameChatAction>(this, true)](const UCC::ProgressStatus& status) {
            self->onStatus(status);
        }));
}

void RenameChatAction::onStatus(const UCC::ProgressStatus& status) {
    if (!chat) return;
    if (status.status != UCC::ProgressStatus::Done)
        LOGF(Log::PNC, "UCC::UI::RenameChatAction set subject fail, error %u: %s", status.code, status.text.c_str());
    chat->onActionDone(this);
}

}  // namespace UCC::UI
