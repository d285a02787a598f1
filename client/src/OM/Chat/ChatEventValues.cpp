/*
 * Supplies the functions that turn chats, messages and users into script values for the
 * controller's events. They capture nothing, so the returned set depends on no chat or page
 * staying alive.
 */
#include "OM/Chat/ChatEventValues.h"

#include "OM/Chat/UIChatUtils.h"

namespace OM::ChatUtils {

Controllers::TeamChatController::Environment::Values teamChatEventValues() {
    Controllers::TeamChatController::Environment::Values values;
    values.chat = [](Team::TeamChat* chat) { return toValue(chat); };
    // The events' messages are drawn in the history's order.
    values.message = [](Team::TeamChat* chat, UCC::UI::AMessage* message, bool loaded) {
        return toValue(chat, message, loaded, false);
    };
    values.user = [](UCC::UI::AUser* user) { return toValue(user); };
    return values;
}

}  // namespace OM::ChatUtils
