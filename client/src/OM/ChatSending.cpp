/*
 * Answers Chat's methods for sending, deleting, editing and reacting with undefined after a
 * main-thread check. Arguments are ignored and no message is kept, so editingMessage gives
 * undefined even after setEditingMessage.
 */
#include "OM/Chat.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <string>

namespace OM {

sciter::value Chat::sendMessage(sciter::value) {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::deleteMessage(sciter::value) {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::sendTypingNotification(int) {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::setEditingMessage(std::string) {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::reactToMessage(sciter::value, sciter::value) {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::recentMessage() {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::recentEditableMessage() {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

sciter::value Chat::editingMessage() {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

}  // namespace OM
