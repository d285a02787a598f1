#pragma once

#include <boost/signals2/connection.hpp>

#include <functional>
#include <optional>

namespace Controllers {

// What the program's meeting controller asks of the program's team chat, without its types. Main thread only.

// The team chat is connected; false without a controller.
bool programTeamChatConnected();
// The type of the chat bound to the running meeting; none without one.
std::optional<int> programMeetingChatType();
// slot runs whenever the members or guests of a chat change; an empty connection without a controller.
boost::signals2::connection connectProgramChatMembers(std::function<void()> slot);

}  // namespace Controllers
