#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace UCC {
class ChatMessage;
}

namespace UCC::UI {

class AChat;
class AMessage;
class SendMessageRequest;
class TCCCallMessage;

// What a message is built from, as the tasks hand it to the chat and to the message trackers. UI thread.
struct MessageInfo {
    enum Type : uint32_t { Join = 1, Leave = 2, Text = 3, Call = 4 };
    // Flag 0x10: a silent message, never counted as unread.
    enum Flag : uint32_t { Silent = 0x10 };

    AChat* chat = nullptr;
    uint32_t type = 0;
    uint32_t flags = 0;
    // 0 for a message composed here.
    uint64_t time = 0;

    // Join: actor, joined member, the member it replaces. Leave: the member who left, the one who removed them.
    uint64_t user1 = 0;
    uint64_t user2 = 0;
    uint64_t user3 = 0;

    // A received text.
    UCC::ChatMessage* message = nullptr;
    // The received text's record is spent once its message is made: its strings and lists move into the message.
    bool recordSpent = false;

    // A text composed here.
    std::string text;
    uint64_t myUid = 0;
    uint64_t toUid = 0;
    std::string toGuestId;
    std::string toName;
    int32_t room = -1;
    std::string appMeta;
    std::vector<uint64_t> mentions;
    AMessage* quote = nullptr;
    std::string quoteText;
    SendMessageRequest* request = nullptr;

    // A call record.
    TCCCallMessage* callMessage = nullptr;
};

// A received text message.
struct TextMessageInfo : MessageInfo {
    TextMessageInfo() { type = Text; }
};

// A text the user asked to send, composed here.
struct SendMessageInfo : MessageInfo {
    SendMessageInfo() { type = Text; }
};

}  // namespace UCC::UI
