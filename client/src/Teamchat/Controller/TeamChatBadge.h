#pragma once

namespace Controllers {

class ITeamChatUnread;

// The badge's view of the program's team chat; answers nothing unread while there is no controller. Main thread only.
ITeamChatUnread* programTeamChatUnread();

}  // namespace Controllers
