#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libucc/UCC/ConnectionInfo.h"
#include "cvn_libucc/UCC/UserChatID.h"
#include "cvn_libucc/UCP/ChatID.h"

#include <boost/asio/ts/netfwd.hpp>

#include <cstdint>
#include <string>

namespace UCC {

class ClientImpl;
class BaseChat;
class RosterContactInfo;
struct CreateRoomReq;
struct PersonalInviteInfo;

// The chat client's facade. Any thread: every operation posts its work to the client's io context, starts a
// request (whose cookie it returns at once) or reads under the client's lock. The listener is declared in
// ClientListener.h; it must outlive the client, which hands it back through destroyUCCListener.
class Client : public RefObj {
public:
    class Listener;

    Client(boost::asio::io_context& io, Listener* listener, std::string clientText);
    ~Client() override;

    void connect(const ConnectionInfo& info);
    void disconnect();
    uint64_t loginServerTime() const;
    void setOnlineStatus(int code, const std::string& text);
    void requestUserData(uint32_t kind);
    uint32_t setUserData(uint32_t kind, uint64_t value, const void* data, uint32_t length);
    void sendPersonalInvite(const PersonalInviteInfo& invite);
    void setMRS(uint32_t channel, const UCP::ChatID& chatId, uint64_t value);
    void setGuestSessionCallID(const std::string& text);
    void subscribeToUserProfile(uint64_t objectId, uint64_t value, uint64_t uid);
    void unsubscribeFromUserProfile(uint64_t objectId, uint64_t uid);
    void lookupPhoneNumber4Message(const std::string& text);
    uint32_t createGroupChat(uint32_t channel, const CreateRoomReq& request);
    uint32_t loadChat(uint32_t channel, const UCP::ChatID& chatId, uint64_t since);
    uint32_t loadRecentChats(uint32_t channel, uint64_t anchor, uint32_t count, uint32_t type);
    uint32_t loadHistoryForChat(uint32_t channel, const UCP::ChatID& chatId, uint64_t anchor, uint32_t count,
                                int direction);
    uint32_t syncHistory(uint32_t channel, uint64_t since);
    uint32_t syncHistoryForChat(uint32_t channel, uint64_t since, const UCP::ChatID& chatId);
    uint32_t getHistoryFlushTime();
    uint32_t searchMessage(const UCP::ChatID& chatId, const std::string& text, const std::string& extension,
                           const std::string& contentType, uint64_t anchor, uint32_t count);
    void dropChatHistory(const UserChatID& chat, uint64_t value, bool flag);
    // A new handle the caller owns: a PrivateChat for a private chat, a GroupChat for a room; null when the chat
    // is unknown or its state is not of the id's kind.
    BaseChat* findChat(const UserChatID& chat);
    void resetChat(const UserChatID& chat);
    RefObj::Ptr<RosterContactInfo> myContactInfo() const;
    uint64_t myUID() const;
    uint32_t uid2ChannelId(uint64_t uid) const;
    uint64_t channel2uid(uint32_t channel) const;

    // Logins go only over TLS; tests of a plain fake server allow plain connections for the whole process.
    static void setAllowPlainLoginForTesting(bool allow);

    ClientImpl* impl() const { return m_impl.get(); }

private:
    RefObj::Ptr<ClientImpl> m_impl;
};

}  // namespace UCC
