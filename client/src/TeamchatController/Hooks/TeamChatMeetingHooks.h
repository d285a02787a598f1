#pragma once

#include <boost/signals2/connection.hpp>

#include <functional>
#include <optional>
#include <string>

namespace Meeting::DialOut {
class Client;
}

namespace Controllers {

// What the program's meeting controller asks of the program's team chat, without its types. Main thread only.

// The team chat is connected; false without a controller.
bool programTeamChatConnected();
// The type of the chat bound to the running meeting; none without one.
std::optional<int> programMeetingChatType();
// slot runs whenever the members or guests of a chat change; an empty connection without a controller.
boost::signals2::connection connectProgramChatMembers(std::function<void()> slot);
// Accept or place the call of the chat whose id text is chatId, after the meeting controller stopped a meeting for
// it; nothing without a controller or for an id text that does not read.
void programAcceptChatCall(const std::string& chatId, bool audio, bool video);
void programStartChatCall(const std::string& chatId, bool audio, bool video);
// The team client as the meeting's dial-out sees it; null without a controller or a client.
Meeting::DialOut::Client* programDialOutClient();

}  // namespace Controllers
