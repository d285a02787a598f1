#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libucc/UCP/ChatID.h"

#include <cstdint>
#include <string>

namespace UCC {

class BaseChatImpl;
class ChatMessage;

// A handle on one chat state, made by Client::findChat; the caller owns and deletes it. Any thread: every
// operation builds a packet or a request and hands it to the client's io thread; results reach the listener.
class BaseChat {
public:
    explicit BaseChat(RefObj::Ptr<BaseChatImpl> state);
    BaseChat(const BaseChat&) = delete;
    BaseChat& operator=(const BaseChat&) = delete;
    virtual ~BaseChat();

    UCP::ChatID cid() const;
    uint32_t aid() const;
    void sendNotification(const std::string& text, bool flag, uint64_t to);
    // Returns the cookie of the message request.
    uint32_t sendMessage(const ChatMessage& message);
    uint32_t setMessageUserData(uint64_t timeStamp, const std::string& text);
    void setMRS(uint64_t value);
    void setMyCallID(const std::string& text);

    BaseChatImpl* state() const { return m_state.get(); }

protected:
    RefObj::Ptr<BaseChatImpl> m_state;
};

class PrivateChat : public BaseChat {
public:
    using BaseChat::BaseChat;
};

class GroupChat : public BaseChat {
public:
    using BaseChat::BaseChat;
};

}  // namespace UCC
