/*
 * Turns the bytes of one chat connection into calls on the client. Stream callbacks bring in
 * connection events and data, and complete packets go on to one processor per command. Processors
 * work on the client held in m_client, while the static s_ handlers take the client as an argument
 * so that history answers can use the same code.
 */
#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_common/Utils/Buffer.h"
#include "cvn_libucc/UCP/BaseProtocol.h"
#include "cvn_libucc/UCP/PKT/Commands.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace UCC {

class ClientImpl;

// The protocol on a chat connection: the WebSocket upgrade, then raw length-prefixed packets. Owned by its
// stream; io thread only.
class Protocol : public UCP::BaseProtocol {
public:
    // The client is kept through a counted pointer, so it cannot be freed while this protocol
    // still holds it.
    Protocol(ClientImpl* client, bool flag);
    ~Protocol() override;

    bool onIOIdle(int readTicksLeft, int writeTicksLeft) override;
    void onConnected(ASIO::IOStream* stream) override;
    // Data and size are references, so the handler can move the caller's view past the bytes it
    // has used.
    bool onDataReceived(ASIO::IOStream* stream, void*& data, size_t& size) override;
    void onError(ASIO::IOStream* stream, unsigned op, const ASIO::Error& error) override;
    void onClose(ASIO::IOStream* stream) override;
    bool onGetPacket(Protocols::LPPacket* packet) override;
    bool takePacketBytes(const uint8_t* bytes, uint32_t length) override;

    static void startUCCProtocol(boost::shared_ptr<ASIO::IOStream>& stream);
    static void initSPPacketsMaps();

    // The transport let go of this connection: no further callback reaches it.
    void detach() { m_detached = true; }
    // A plain bool without locking, which is enough only because the protocol stays on the io
    // thread.
    bool detached() const { return m_detached; }

    std::string hostValue;
    std::string requestTarget;

    // Processors, one per received command.
    void onPing(UCP::PKT::BasePacket* packet);
    // Processors share one signature taking a BasePacket, so the compiler cannot notice a command
    // paired with the wrong processor.
    void onClientStatus(UCP::PKT::BasePacket* packet);
    void onClientOff(UCP::PKT::BasePacket* packet);
    void onRosterItems(UCP::PKT::BasePacket* packet);
    void onRoomLaunch(UCP::PKT::BasePacket* packet);
    void onRoomJoin(UCP::PKT::BasePacket* packet);
    void onRoomKick(UCP::PKT::BasePacket* packet);
    void onRoomLeave(UCP::PKT::BasePacket* packet);
    void onRoomUpdate(UCP::PKT::BasePacket* packet);
    void onChatMessage(UCP::PKT::BasePacket* packet);
    void onNotifyMessage(UCP::PKT::BasePacket* packet);
    void onCnfInvite(UCP::PKT::BasePacket* packet);
    void onGuestJoined(UCP::PKT::BasePacket* packet);
    void onMRS(UCP::PKT::BasePacket* packet);
    void onUserData(UCP::PKT::BasePacket* packet);
    void onMessageUserData(UCP::PKT::BasePacket* packet);
    void onPersonalNotification(UCP::PKT::BasePacket* packet);
    void onChatConfig(UCP::PKT::BasePacket* packet);
    void onChatInfo(UCP::PKT::BasePacket* packet);
    void onMDS(UCP::PKT::BasePacket* packet);
    void onLookupResponse(UCP::PKT::BasePacket* packet);
    void onObjectInfo(UCP::PKT::BasePacket* packet);
    void onSubChannel(UCP::PKT::BasePacket* packet);
    void onContactCmd(UCP::PKT::BasePacket* packet);
    void onCallMessage(UCP::PKT::BasePacket* packet);
    void onPhoneCallPacket(UCP::PKT::BasePacket* packet);

    // Shared with the history answers.
    static void s_onRoomJoin(ClientImpl* client, UCP::PKT::BasePacket* packet, bool sync);
    static void s_onRoomKick(ClientImpl* client, UCP::PKT::BasePacket* packet, bool sync);
    static void s_onRoomLeave(ClientImpl* client, UCP::PKT::BasePacket* packet, bool sync);
    // The cookie and sync values have matching fields in ChatMessage, where historyCookie is 0 by
    // default.
    static void s_onChatMessage(ClientImpl* client, UCP::PKT::BasePacket* packet, uint32_t historyCookie, bool sync);
    static void s_onRosterItems(ClientImpl* client, UCP::PKT::BasePacket* packet, bool fullRoster);

    // Gives a borrowed pointer; a caller that outlives the protocol needs its own reference.
    ClientImpl* client() const { return m_client.get(); }

private:
    RefObj::Ptr<ClientImpl> m_client;
    Utils::Buffer m_response;
    bool m_upgradePending = false;
    bool m_detached = false;
};

}  // namespace UCC
