#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libucc/UCP/ChatID.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace UCC {

class BaseChatImpl;
class ChatMessage;
struct ChatTransaction;
class ConfInvite;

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
    // The same with `text` in place of the record's own, so that a caller holding the text need not copy it in.
    uint32_t sendMessage(const ChatMessage& message, std::string_view text);
    // Returns the cookie of the message request that carries the transaction.
    uint32_t runTransaction(const ChatTransaction& transaction);
    uint32_t setMessageUserData(uint64_t timeStamp, const std::string& text);
    void setMRS(uint64_t value);
    void setMyCallID(const std::string& text);
    uint32_t startCall(const ConfInvite& invite);
    void stopCall(uint64_t callId, const std::string& reason);
    void joinCall(uint64_t callId);
    void leaveCall(uint64_t callId);

    BaseChatImpl* state() const { return m_state.get(); }

protected:
    RefObj::Ptr<BaseChatImpl> m_state;
};

class PrivateChat : public BaseChat {
public:
    using BaseChat::BaseChat;
};

// A room's handle; the client makes one only for a room state. Each operation returns its request's cookie.
class GroupChat : public BaseChat {
public:
    using BaseChat::BaseChat;

    // Without application metadata no key 64 is sent.
    uint32_t setSubject(const std::string& title, const std::string* appMeta);
    uint32_t join(uint64_t uid);
    uint32_t kickMember(uint64_t uid);
    uint32_t leave();
};

}  // namespace UCC
