#include "cvn_libucc_ui/UCC/UI/ChatMessagesManager.h"

#include "cvn_libucc_ui/UCC/UI/AMessage.h"

namespace UCC::UI {

ChatMessagesManager::ChatMessagesManager(AChat* chat) : m_chat(chat) {}

ChatMessagesManager::~ChatMessagesManager() = default;

// Everything stays for the reconnection.
void ChatMessagesManager::onClientDisconnected() {}

bool ChatMessagesManager::onMRSReceived(const UCC::MRSInfo& mrs) {
    if (mrs.value < m_mrs.value || mrs == m_mrs) return false;
    m_mrs = mrs;
    return true;
}

}  // namespace UCC::UI
