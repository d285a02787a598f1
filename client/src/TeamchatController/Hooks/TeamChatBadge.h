#pragma once

namespace UCP {
struct ChatID;
}

namespace Controllers {

class ITeamChatUnread;

// The badge's view of the program's team chat; answers nothing unread while there is no controller. Main thread only.
ITeamChatUnread* programTeamChatUnread();
// A click on a chat's desktop notice: opens that chat; nothing without a controller. Main thread only.
void openProgramChat(const UCP::ChatID& chatId);
// The chat is the program's team chat's meeting chat (the one bound to the running meeting); false without a
// controller or a meeting chat. Main thread only.
bool programMeetingChatIs(const UCP::ChatID& chatId);

}  // namespace Controllers
