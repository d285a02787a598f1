#include "cvn_libucc_ui/UCC/UI/MRSAction.h"

#include "cvn_libucc/UCC/Chat.h"
#include "cvn_libucc_ui/UCC/UI/AChat.h"

namespace UCC::UI {

const char* const MRSAction::s_className = "MRSAction";

MRSAction::MRSAction(AChat* chat, uint64_t value) : ChatAction(chat, s_className), m_value(value) {}

MRSAction::~MRSAction() = default;

// No answer comes: the service's next report of this user's marker completes the action.
void MRSAction::doExec(UCC::BaseChat* handle) { handle->setMRS(m_value); }

void MRSAction::setNewVal(uint64_t value) { m_value = value; }

void MRSAction::tryReRun() {
    if (chat && chat->handle()) doExec(chat->handle());
}

}  // namespace UCC::UI
