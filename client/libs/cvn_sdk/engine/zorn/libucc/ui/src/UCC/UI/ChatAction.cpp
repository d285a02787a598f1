/*
 * Base for work queued on a chat, and the way its completion gets back to that chat. postDone
 * posts a call through the UI client, and ui_done then hands the action to onActionDone. Clearing
 * the chat pointer with abort cuts this path at either end.
 */
#include "cvn_libucc_ui/UCC/UI/ChatAction.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/AClient.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"

namespace UCC::UI {

// Counts live actions; atomic, so creating and destroying them on different threads keeps the
// number right.
std::atomic<int> ChatAction::s_objectsCount{0};

ChatAction::ChatAction(AChat* chat, const char* className) : className(className), chat(chat) {
    ++s_objectsCount;
    LOGF(Log::DBG, "UCC::UI::%s[%p]::ChatAction()", className, static_cast<void*>(this));
}

ChatAction::~ChatAction() {
    LOGF(Log::DBG, "UCC::UI::%s[%p]::~ChatAction()", className, static_cast<void*>(this));
    --s_objectsCount;
}

void ChatAction::abort() { chat = nullptr; }

// Only the running mark is cleared; the chat pointer stays, so the action can run again later.
bool ChatAction::onClientDisconnected() {
    running = false;
    return true;
}

void ChatAction::resetChat(AChat* newChat) { chat = newChat; }

bool ChatAction::tryUproveByHistory(const TextMessageInfo&) { return false; }

void ChatAction::postDone() {
    if (!chat) return;
    NetClient* netClient = chat->persona()->netClient();
    AClient* client = netClient ? netClient->uiClient() : nullptr;
    if (!client) return;
    // The posted call holds references to both objects, as either could otherwise be gone by the
    // time it runs.
    client->uiPostUICall([netClient = RefObj::Ptr<NetClient>(netClient, true),
                          action = RefObj::Ptr<ChatAction>(this, true)]() mutable { ui_done(netClient, action); });
}

void ChatAction::ui_done(RefObj::Ptr<NetClient>& netClient, RefObj::Ptr<ChatAction>& action) {
    // Checked again because the UI client may have left or the action been aborted between posting
    // and running.
    if (!netClient->hasUIClient() || !action->chat) return;
    action->chat->onActionDone(action.get());
}

}  // namespace UCC::UI
