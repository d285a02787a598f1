/*
 * Carries a conference invite to the main thread, holding a reference to it until the invite's
 * chat receives it through onConfInvite.
 */
#include "cvn_libucc_ui/UCC/UI/ConfInviteTask.h"

#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_platform_mainloop/MainLoop.h"

namespace UCC::UI {

ConfInviteTask::ConfInviteTask(RefObj::Ptr<UCC::ConfInvite>& invite)
    : AChatTask("ConfInvite", invite->chat), m_invite(invite) {}

void ConfInviteTask::ui_exec4Chat(NetClient*, AChat* chat) {
    CVN_DCHECK_MAIN_THREAD();
    chat->onConfInvite(m_invite.get());
}

}  // namespace UCC::UI
