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
