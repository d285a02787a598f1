#pragma once

#include "cvn_meetingclient/rz/MeetingControllerBase.h"
#include "cvn_meetingclient/rz/RTConstants.h"
#include "cvn_meetingclient/rz/types/Types.h"

#include <boost/enable_shared_from_this.hpp>

#include <cstdint>
#include <string>

namespace rz {

// The call's in-meeting chat: sends CHAT-SEND commands and relays received messages and chat id changes to the
// chat delegate. Keeps no history; a request in flight is held only by its pending command. SDK io thread.
class ChatController : public MeetingControllerBase, public boost::enable_shared_from_this<ChatController> {
public:
    explicit ChatController(const boost::shared_ptr<MeetingClient>& client);
    ~ChatController() override;

    // The request id becomes the command id and comes back in the result. An empty text, session id 0 or no
    // known group sends nothing and never completes.
    void sendPrivateMessage(types::SessionId addressee, const std::string& text, unsigned requestId);
    void sendRoomMessage(int room, const std::string& text, unsigned requestId);
    // Groups: 0x1 moderators, 0x2 speakers, 0x4 listeners; other bits are ignored.
    void sendBroadcastMessage(unsigned groups, const std::string& text, unsigned requestId);
    std::string getAttendeesGroupString(unsigned groups) const;

    // From the conference handler: the sender is a known attendee and the text is decoded.
    void onMessageReceived(types::SessionId sender, types::ChatMessageType type, const std::string& text);
    void onChatIdChanged(types::ChatId chatId);

    void onChatMessageSendResult(unsigned requestId, types::RTResponseCodes code, const std::string& text);

private:
    void send(const std::string& destination, const std::string& text, unsigned requestId);
};

}  // namespace rz
