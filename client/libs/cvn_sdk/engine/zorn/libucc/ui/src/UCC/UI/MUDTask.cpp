#include "cvn_libucc_ui/UCC/UI/MUDTask.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libucc_ui/UCC/UI/ACallInfo.h"
#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_platform_mainloop/MainLoop.h"

namespace UCC::UI {

MUDTask::MUDTask(RefObj::Ptr<UCC::MessageUserData>& userData)
    : AChatTask("MUD", userData->chat), m_userData(userData) {}

// The chat's call follows its record's user data with the calls.
void MUDTask::ui_exec4Chat(NetClient*, AChat* chat) {
    CVN_DCHECK_MAIN_THREAD();
    AMessage* message = chat->messages().history().findMessage(m_userData->timeStamp);
    if (message && message->userData != m_userData->text) {
        message->userData = m_userData->text;
        message->fixupMessage();
        chat->onMessageChanged(message, 1);
        if (chat->flags() & AChat::Visible) chat->messages().updateMRS(0);
    }
    // The call's record may not be in the loaded history: the call takes the text either way.
    ACallInfo* call = chat->callInfo();
    if (call && call->invite() && call->invite()->messageId == m_userData->timeStamp) {
        call->syncMUDJSON(chat, m_userData->text);
    } else {
        LOGF(Log::DBG, "UCC::UI::MUDTask call not found for message %llu",
             static_cast<unsigned long long>(m_userData->timeStamp));
    }
}

}  // namespace UCC::UI
