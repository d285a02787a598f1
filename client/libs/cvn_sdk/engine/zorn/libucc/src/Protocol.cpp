/*
 * Runs the client's side of a chat connection, from an optional WebSocket upgrade to the delivery
 * of packets to the client's listener. With a host value set, an HTTP exchange comes first and
 * packet framing starts only after a 101 answer; m_upgradePending marks that phase. Received
 * packets enter at onGetPacket: responses go to the transport, the others to the processors
 * registered by initSPPacketsMaps. A processor turns its packet into an info struct, updates the
 * chat manager where needed and then tells the listener. Once m_detached is set, the client hears
 * nothing more from the connection.
 */
#include "cvn_libucc/UCC/Protocol.h"

#include "MessageArena.h"

#include "cvn_common/ASIO/Error.h"
#include "cvn_common/ASIO/IOStream.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Protocols/HTTP/Header.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/ChatManager.h"
#include "cvn_libucc/UCC/ClientImpl.h"
#include "cvn_libucc/UCC/ClientListener.h"
#include "cvn_libucc/UCC/Conversions.h"
#include "cvn_libucc/UCC/Transport.h"
#include "cvn_libucc/UCP/Entities.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace UCC {

namespace {

// Registers the filling of the packet tables at static initialization; the constructor mentions
// the variable so that it counts as used.
const bool s_registered = Utils::SOM::addStaticConstructor(&Protocol::initSPPacketsMaps, 10);

// Any fixed value does: the service does not check it against the answer.
constexpr const char kWebSocketKey[] = "Y29ydmFuYS1jaGF0LWtleQ==";
// Also bounds the answer: a header that does not end within the buffer closes the connection.
constexpr uint32_t kUpgradeBuffer = 4096;

// Pairs the chat id with the user behind the channel, because one client can have several channels
// with different users.
UserChatID chatOf(ClientImpl* client, const UCP::ChatID& cid, uint32_t channel) {
    return UserChatID{cid, client->channel2uid(channel)};
}

// An unchecked cast. It holds because a processor is registered under the command of the very type
// it casts to, so the two must be changed together.
template <class T>
T* as(UCP::PKT::BasePacket* packet) {
    return static_cast<T*>(packet);
}

// An EString may have a null data pointer, from which a std::string must not be built, not even
// with length 0.
std::string str(const Utils::EString& s) { return std::string(s.data() ? s.data() : "", s.size()); }

}  // namespace

Protocol::Protocol(ClientImpl* client, bool) : m_client(client, true) { (void)s_registered; }

Protocol::~Protocol() = default;

// Fills the shared tables, one that creates packets and one that handles them, both indexed by
// command. A packet without an entry in the second table has no processor in this class.
void Protocol::initSPPacketsMaps() {
    using namespace UCP::PKT;
    auto& f = s_packetFactory;
    f[ClientOff::kCommand] = &ClientOff::create;
    f[RosterItems::kCommand] = &RosterItems::create;
    f[GuestJoined::kCommand] = &GuestJoined::create;
    f[ChatInfo::kCommand] = &ChatInfo::create;
    f[ObjectInfo::kCommand] = &ObjectInfo::create;
    f[ContactCmd::kCommand] = &ContactCmd::create;
    // The processors are members of Protocol, so a table entry may be called only on an object
    // that really is one; the cast does not check that.
    auto set = [](uint32_t command, void (Protocol::*processor)(BasePacket*)) {
        s_packetProcessors[command] = static_cast<PacketProcessor>(processor);
    };
    set(Ping::kCommand, &Protocol::onPing);
    set(ClientStatus::kCommand, &Protocol::onClientStatus);
    set(ClientOff::kCommand, &Protocol::onClientOff);
    set(RosterItems::kCommand, &Protocol::onRosterItems);
    set(RoomLaunch::kCommand, &Protocol::onRoomLaunch);
    set(RoomJoin::kCommand, &Protocol::onRoomJoin);
    set(RoomKick::kCommand, &Protocol::onRoomKick);
    set(RoomLeave::kCommand, &Protocol::onRoomLeave);
    set(RoomUpdate::kCommand, &Protocol::onRoomUpdate);
    set(UCP::PKT::ChatMessage::kCommand, &Protocol::onChatMessage);
    set(NotifyMessage::kCommand, &Protocol::onNotifyMessage);
    set(CnfInvite::kCommand, &Protocol::onCnfInvite);
    set(GuestJoined::kCommand, &Protocol::onGuestJoined);
    set(MessageReadStatus::kCommand, &Protocol::onMRS);
    set(UserData::kCommand, &Protocol::onUserData);
    set(UCP::PKT::MessageUserData::kCommand, &Protocol::onMessageUserData);
    set(PersonalNotification::kCommand, &Protocol::onPersonalNotification);
    set(ChatConfig::kCommand, &Protocol::onChatConfig);
    set(ChatInfo::kCommand, &Protocol::onChatInfo);
    set(MessageDeliveryStatus::kCommand, &Protocol::onMDS);
    set(LookupRequest::kCommand, &Protocol::onLookupResponse);
    set(ObjectInfo::kCommand, &Protocol::onObjectInfo);
    set(SubChannel::kCommand, &Protocol::onSubChannel);
    set(ContactCmd::kCommand, &Protocol::onContactCmd);
    set(CallMessage::kCommand, &Protocol::onCallMessage);
    set(PhoneCall::kCommand, &Protocol::onPhoneCallPacket);
}

// No ping during the upgrade: it would put a packet into the middle of the HTTP exchange.
bool Protocol::onIOIdle(int, int) {
    if (!m_detached && !m_upgradePending) m_client->transport().ping();
    return false;
}

// Without a host value the packet protocol starts at once. Otherwise the upgrade request goes out
// and the transport learns of the connection later, in startUCCProtocol.
void Protocol::onConnected(ASIO::IOStream* stream) {
    stream->setIOTimeOut(240, 4);
    if (m_detached) return;
    if (hostValue.empty()) {
        Protocols::LPProtocol::onConnected(stream);
        m_client->transport().onConnected();
        return;
    }
    // Calls the plain base only. LPProtocol::onConnected has to wait, or the HTTP answer would be
    // taken for packets.
    IProtocol::onConnected(stream);
    // Set before any data is requested, because onDataReceived chooses by this flag between the
    // HTTP answer and packets.
    m_upgradePending = true;
    std::string request;
    request += "GET " + requestTarget + " HTTP/1.1\r\n";
    request += "Upgrade: websocket\r\nConnection: Upgrade\r\n";
    request += "Host: " + hostValue + "\r\n";
    request += "Pragma: no-cache\r\nCache-Control: no-cache\r\n";
    request += std::string("Sec-WebSocket-Key: ") + kWebSocketKey + "\r\n";
    request += "Sec-WebSocket-Version: 13\r\n\r\n";
    if (Log::enabled(Log::IO1)) {
        // The key is masked in a copy made for the log; the request itself goes out unchanged. The
        // subtracted 1 is the terminating zero counted by sizeof.
        std::string shown = request;
        const size_t at = shown.find(kWebSocketKey);
        if (at != std::string::npos) shown.replace(at, sizeof(kWebSocketKey) - 1, "***");
        LOGF(Log::IO1, "%s[%p] send TALK WS request:\r\n%s", stream->streamName(), static_cast<void*>(this),
             shown.c_str());
    }
    stream->sendBuffer(new Utils::StrBuffer(std::move(request)));
    if (m_response.capacity() < kUpgradeBuffer) m_response.doPreAlloc(kUpgradeBuffer);
    // The length of the answer is not known ahead, so reads take what has arrived and
    // onDataReceived decides whether the header is complete.
    stream->setReadMode(ASIO::IOStream::ReadSome);
    stream->requestData(m_response.mutableBufferData(), m_response.capacity());
}

// During the upgrade this gathers the HTTP answer in m_response; afterwards it passes the data on
// to the packet framing. Returning true asks for another read into the place that data and size
// then name.
bool Protocol::onDataReceived(ASIO::IOStream* stream, void*& data, size_t& size) {
    if (m_detached) return false;
    if (!m_upgradePending) {
        // The answers read here end their requests' messages a chunk at a time.
        const UCP::MessageArena::DropBatch drops;
        return Protocols::LPProtocol::onDataReceived(stream, data, size);
    }
    // The new bytes already lie behind the earlier ones, so only the count has to grow. With a
    // capacity of 4096, reads of 1000 and 500 bytes give a length of 1500, and the next read may
    // put 2596 bytes at offset 1500.
    const uint32_t length = m_response.bufferSize() + uint32_t(size);
    m_response.resizeMutableBuffer(length);
    const char* bytes = reinterpret_cast<const char*>(m_response.bufferData());
    const unsigned header = Protocols::HTTP::Header::getHeaderSize(bytes, length);
    if (header == 0) {
        // Another read needs at least one free byte. A full buffer without a complete header ends
        // the connection below.
        if (length < m_response.capacity()) {
            LOGF(Log::IO1, "UCC:: %s[%p] WS response not completed (%u bytes), continue reading ...",
                 stream->streamName(), static_cast<void*>(this), length);
            data = m_response.mutableBufferData() + length;
            size = m_response.capacity() - length;
            return true;
        }
        LOGF(Log::FLT, "UCC:: %s[%p] WS response too large (%u bytes):\r\n%.*s", stream->streamName(),
             static_cast<void*>(this), length, int(std::min<uint32_t>(length, 256)), bytes);
        stream->postClose(true);
        return false;
    }
    LOGF(Log::IO1, "UCC:: %s[%p] receive WS response (%u of %u bytes):\r\n%.*s", stream->streamName(),
         static_cast<void*>(this), header, length, int(header), bytes);
    Protocols::HTTP::Response response;
    response.loadData(bytes, header);
    if (response.getStatusCode() == 101) {
        // The server may send its first packets right behind the header: of 300 bytes with a
        // header of 180, the last 120 are packet data. They lie in m_response, so they have to be
        // handed back before freeData.
        if (length > header) stream->returnData(bytes + header, length - header);
        m_response.freeData();
        LOGF(Log::INF, "UCC:: %s[%p] WS handshake completed, start UCC protocol", stream->streamName(),
             static_cast<void*>(this));
        // From here on, received data goes to the packet framing.
        m_upgradePending = false;
        // The posted task holds a reference, so the stream exists until it runs. Posting also
        // means that the protocol starts after this receive call has returned, not within it.
        boost::shared_ptr<ASIO::IOStream> self = stream->shared_from_this();
        boost::asio::post(stream->ioService(), [self]() mutable { startUCCProtocol(self); });
        return false;
    }
    LOGF(Log::FLT, "UCC:: %s[%p] bad WS response status %u", stream->streamName(), static_cast<void*>(this),
         response.getStatusCode());
    // The transport gets the reason before the close is posted.
    m_client->transport().raiseError(ErrorLevelConnection, 0x10000, "Bad WS response code");
    stream->postClose(true);
    return false;
}

// Second half of onConnected for upgraded connections. Between the post and this call the stream
// may have closed, lost its protocol or been detached, so all of that is checked again; the
// dynamic_cast gives null for a missing or foreign protocol.
void Protocol::startUCCProtocol(boost::shared_ptr<ASIO::IOStream>& stream) {
    const uint32_t state = stream->streamState();
    auto* protocol = dynamic_cast<Protocol*>(stream->protocol());
    if ((state != ASIO::IOStream::Connected && state != ASIO::IOStream::Flushing) || !protocol ||
        protocol->m_detached) {
        LOGF(Log::FLT, "UCC:: %s[%p] fail start UCC protocol on closed connection", stream->streamName(),
             static_cast<void*>(stream.get()));
        return;
    }
    // The qualified call is needed: a virtual one would land in Protocol::onConnected, which would
    // find the host value still set and send the upgrade request again.
    protocol->Protocols::LPProtocol::onConnected(stream.get());
    protocol->m_client->transport().onConnected();
}

// After the detach the stream's own handling still runs, but the transport is no longer told.
void Protocol::onError(ASIO::IOStream* stream, unsigned op, const ASIO::Error& error) {
    IProtocol::onError(stream, op, error);
    if (m_detached) return;
    m_client->transport().raiseError(ErrorLevelConnection, error.code(), error.message());
}

void Protocol::onClose(ASIO::IOStream* stream) {
    Protocols::LPProtocol::onClose(stream);
    if (m_detached) return;
    // Set before the transport is told, so that calls coming back from it find the protocol
    // detached, and a second onClose does not report again.
    m_detached = true;
    m_client->transport().onClosed();
}

// Takes charge of one reference to the packet, which is why the detached case has to release it by
// hand.
bool Protocol::onGetPacket(Protocols::LPPacket* received) {
    auto* packet = static_cast<UCP::PKT::BasePacket*>(received);
    if (m_detached) {
        packet->releaseRef();
        return false;
    }
    if (packet->hasFlag(UCP::PF_RESPONSE)) {
        // The holder drops its reference on the way out, also when onResponse throws.
        RefObj::Ptr<UCP::PKT::BasePacket> hold(packet);
        m_client->transport().onResponse(packet);
        return false;
    }
    return UCP::BaseProtocol::onGetPacket(received);
}

// The answers to a burst of messages are read straight from the received bytes, without a packet object each.
bool Protocol::takePacketBytes(const uint8_t* bytes, uint32_t length) {
    return !m_detached && m_client->transport().onResponseBytes(bytes, length);
}

// ---- processors

void Protocol::onPing(UCP::PKT::BasePacket* packet) {
    auto* ping = as<UCP::PKT::Ping>(packet);
    const uint64_t time = ping->timeStamp();
    LOGF(Log::DBG, "Ping time: %u.%u", unsigned(time >> 32), unsigned(time));
    m_client->setServerTime(time);
    // Bit 0 asks for an answer, and the same packet is sent back as that answer. Its flags become
    // 2, which clears bit 0, so the answer does not ask for another one. The extra reference is
    // for send, as this packet is still in use by the caller.
    if (ping->answerFlags() & 1) {
        ping->setAnswerFlags(2);
        ping->addRef();
        m_client->transport().send(ping);
    }
}

void Protocol::onClientStatus(UCP::PKT::BasePacket* packet) {
    auto* p = as<UCP::PKT::ClientStatus>(packet);
    RefObj::Ptr<ContactStatus> status(new ContactStatus());
    loadContactStatus(*status, p);
    // The listener hears about other users only; a status with the client's own user id ends here.
    if (p->userId() == m_client->myUID()) {
        LOGF(Log::DBG, "Skip self contact status ...");
        return;
    }
    m_client->listener()->uccOnContactStatus(p->channel(), p->userId(), p->location(), status);
}

void Protocol::onClientOff(UCP::PKT::BasePacket* packet) {
    auto* p = as<UCP::PKT::ClientOff>(packet);
    if (p->userId() == m_client->myUID()) {
        LOGF(Log::DBG, "Skip self ClientOff ...");
        return;
    }
    m_client->listener()->uccOnContactOff(p->channel(), p->userId(), p->location());
}

void Protocol::onRosterItems(UCP::PKT::BasePacket* packet) { s_onRosterItems(m_client.get(), packet, false); }

// The body is one flat list: a group id under key 76, optional group info, then contacts, which
// belong to the last group id read. Contacts before the first group id get group 0. For the
// sequence 76=5, info, A, B, 76=9, mark, C, contacts A and B are in group 5 and C in group 9.
void Protocol::s_onRosterItems(ClientImpl* client, UCP::PKT::BasePacket* packet, bool fullRoster) {
    auto* p = as<UCP::PKT::KVPacket>(packet);
    const uint32_t channel = p->channel();
    UCP::PKT::KVPacket::Iterator it(p);
    uint64_t groupId = 0;
    while (it.isValid()) {
        if (it.key() == 76) {
            groupId = it.u64();
            LOGF(Log::EVT, "UCC:: Load roster items for group %llu ...", static_cast<unsigned long long>(groupId));
            it.next();
            // A bare mark means that no group info follows. Otherwise the listener is offered the
            // entries, and if it declines them they are skipped up to and including the closing
            // zero tag; left in place, they would be read as a contact.
            if (it.isValid() && it.type() == UCP::PKT::KV_MARK) {
                it.next();
            } else if (!client->listener()->uccOnRosterGroupInfo(channel, groupId, it)) {
                while (it.isValid() && it.tag() != 0) it.next();
                if (it.isValid()) it.next();
            }
            continue;
        }
        RefObj::Ptr<RosterContactInfo> item(new RosterContactInfo());
        item->groupId = groupId;
        loadContactInfo(*item, it);
        // Steps past the entry at which loadContactInfo stopped, so that the next round starts on
        // a new contact or group.
        if (it.isValid()) it.next();
        // A contact without a user id is dropped alone; the rest of the packet is still handled.
        // The removed flag, in contrast, belongs to the packet and so applies to all its contacts.
        if (item->uid == 0) {
            LOGF(Log::PNC, "Receive ContactInfo with zero UID");
        } else if (p->hasFlag(UCP::PF_REMOVED)) {
            client->listener()->uccOnRosterItemRemoved(channel, item);
        } else {
            client->listener()->uccOnRosterItemUpdated(channel, item, fullRoster);
        }
    }
}

void Protocol::onRoomLaunch(UCP::PKT::BasePacket* packet) {
    auto* p = as<UCP::PKT::RoomLaunch>(packet);
    const UserChatID chat = chatOf(m_client.get(), p->chatId(), p->channel());
    RefObj::Ptr<GroupChatImpl> room = m_client->chatManager().needGroupChat(chat, p->channel(), p->aid());
    if (!room) return;
    // A room that reports false from sync ends the handling here, without a call to the listener.
    // Otherwise the title below comes from the room after the sync, not from the packet.
    if (!room->sync(p)) return;
    RoomUpdateInfo info;
    info.chat = room->id();
    info.title = room->title();
    info.value = p->value48();
    info.version = p->version();
    m_client->listener()->uccRoomUpdated(p->channel(), info);
}

// Unlike a launch, an update goes through findGroupChat and leaves an unknown room alone; the
// listener still gets the packet's data.
void Protocol::onRoomUpdate(UCP::PKT::BasePacket* packet) {
    auto* p = as<UCP::PKT::RoomUpdate>(packet);
    RoomUpdateInfo info;
    info.chat = chatOf(m_client.get(), p->chatId(), p->channel());
    Utils::EString title, appMeta;
    p->parse(title, appMeta);
    info.title = str(title);
    info.appMeta = str(appMeta);
    info.value = p->value40();
    info.version = p->version();
    if (auto room = m_client->chatManager().findGroupChat(info.chat)) room->tryUpdateRoom(info);
    m_client->listener()->uccRoomUpdated(p->channel(), info);
}

// These three handle packets that arrive by themselves, hence sync is false. The static versions
// take the client and the flag as arguments, so they need no Protocol object.
void Protocol::onRoomJoin(UCP::PKT::BasePacket* packet) { s_onRoomJoin(m_client.get(), packet, false); }
void Protocol::onRoomKick(UCP::PKT::BasePacket* packet) { s_onRoomKick(m_client.get(), packet, false); }
void Protocol::onRoomLeave(UCP::PKT::BasePacket* packet) { s_onRoomLeave(m_client.get(), packet, false); }

void Protocol::s_onRoomJoin(ClientImpl* client, UCP::PKT::BasePacket* packet, bool sync) {
    auto* p = as<UCP::PKT::RoomJoin>(packet);
    RoomJoinInfo info;
    info.chat = chatOf(client, p->chatId(), p->channel());
    info.version = p->version();
    info.loaded = p->hasFlag(UCP::PF_HISTORY);
    info.sync = sync;
    info.member = p->member();
    info.actor = p->actor();
    info.replacedMember = p->replacedMember();
    info.value = p->value36();
    // An entry from the history tells of the past and must not touch the current member list:
    // replaying an old join would bring back someone who has left since. The listener is told in
    // both cases.
    if (!info.loaded)
        if (auto room = client->chatManager().findGroupChat(info.chat)) room->tryAddMember(info);
    client->listener()->uccRoomJoined(p->channel(), info);
}

void Protocol::s_onRoomKick(ClientImpl* client, UCP::PKT::BasePacket* packet, bool sync) {
    auto* p = as<UCP::PKT::RoomKick>(packet);
    RoomKickInfo info;
    info.chat = chatOf(client, p->chatId(), p->channel());
    info.version = p->version();
    info.loaded = p->hasFlag(UCP::PF_HISTORY);
    info.sync = sync;
    info.member = p->member();
    info.actor = p->actor();
    // History is kept away from the member list here too, or an old kick would remove a member who
    // has joined again.
    if (!info.loaded)
        if (auto room = client->chatManager().findGroupChat(info.chat)) room->tryDelMember(info);
    client->listener()->uccRoomKick(p->channel(), info);
}

// A leave is reported through the kick callback, with the member as the actor too. That equality
// is how a listener can tell it from a removal by someone else.
void Protocol::s_onRoomLeave(ClientImpl* client, UCP::PKT::BasePacket* packet, bool sync) {
    auto* p = as<UCP::PKT::RoomLeave>(packet);
    RoomKickInfo info;
    info.chat = chatOf(client, p->chatId(), p->channel());
    info.version = p->version();
    info.loaded = p->hasFlag(UCP::PF_HISTORY);
    info.sync = sync;
    info.member = p->member();
    info.actor = p->member();
    if (!info.loaded)
        if (auto room = client->chatManager().findGroupChat(info.chat)) room->tryDelMember(info);
    client->listener()->uccRoomKick(p->channel(), info);
}

// One packet kind covers both directions, with PF_REMOVED telling a leave from a join. The chat is
// changed before the listener is called, so the listener finds the new state; an unknown chat is
// not created.
void Protocol::onGuestJoined(UCP::PKT::BasePacket* packet) {
    auto* p = as<UCP::PKT::GuestJoined>(packet);
    GuestJoinLeaveInfo info;
    info.chat = chatOf(m_client.get(), p->chatId(), p->channel());
    info.guestId = p->guestId();
    info.guest.loadInfo(p);
    info.extra = p->value56();
    info.loaded = p->hasFlag(UCP::PF_HISTORY);
    const bool removed = p->hasFlag(UCP::PF_REMOVED);
    if (auto chat = m_client->chatManager().findChat(info.chat)) {
        if (removed)
            chat->delGuest(info);
        else
            chat->addGuest(info);
    }
    if (removed)
        m_client->listener()->uccChatGuestLeave(p->channel(), info);
    else
        m_client->listener()->uccChatGuestJoined(p->channel(), info);
}

namespace {

// A history page's texts stay with the chat, in fresh memory of this thread's heap, which glibc grows a page at a
// time (an mprotect call each) for any thread but the main one. A run of pages asked for now and then and given
// straight back grows it in one call; the texts then take those pages without one.
void growHeapAhead(uint32_t textBytes) {
    constexpr uint32_t kRun = 96 * 1024;  // under the allocator's smallest threshold for mapping a block of its own
    // Starts full, so the first call on a thread triggers the growth. After that it takes another
    // 96 KiB of counted texts: at 100 bytes each, counted as 132, that is the 745th message.
    thread_local uint32_t t_taken = kRun;
    t_taken += textBytes + 32;
    if (t_taken < kRun) return;
    t_taken = 0;
    // The volatile pointer keeps the compiler from removing the unused malloc and free as a pair.
    // A failed malloc does no harm, since free accepts null.
    void* volatile run = std::malloc(kRun);
    std::free(run);
}

// Fills the part that chat messages and notifications share, and leaves the loaded message to the
// caller for the remaining fields. Its reactions and mentions still point into the packet, so the
// packet must outlive it.
void copyBaseMessage(ClientImpl* client, UCP::PKT::AMessage* packet, UCP::EChatMessage& message, BaseMessage& out) {
    message.load(packet);
    const uint64_t uid = client->channel2uid(packet->channel());
    out.chat = UserChatID{packet->chatId(), uid};
    // A guest's message is never the user's own, so its sender id is not compared with the user id
    // at all.
    if (packet->hasFlag(UCP::PF_FROM_GUEST)) {
        out.senderIsGuest = true;
        out.mine = false;
    } else {
        // Compared with the user of this channel rather than with the client's main id, so the
        // answer is right on each channel.
        out.mine = packet->from() == uid;
    }
    out.sender = packet->from();
    out.toIsGuest = packet->hasFlag(UCP::PF_TO_GUEST);
    out.to = packet->to();
    out.text = str(message.text);
    out.timeStamp = packet->timeStamp();
}

}  // namespace

void Protocol::onNotifyMessage(UCP::PKT::BasePacket* packet) {
    RefObj::Ptr<ChatNotification> note(new ChatNotification());
    UCP::EChatMessage message;
    copyBaseMessage(m_client.get(), as<UCP::PKT::AMessage>(packet), message, *note);
    m_client->listener()->uccNotification(packet->channel(), note);
}

void Protocol::onChatMessage(UCP::PKT::BasePacket* packet) { s_onChatMessage(m_client.get(), packet, 0, false); }

// Handles live messages as well as ones from a history request. The caller passes the cookie and
// sync flag through to the listener, with 0 and false for a message that arrives by itself.
void Protocol::s_onChatMessage(ClientImpl* client, UCP::PKT::BasePacket* packet, uint32_t historyCookie, bool sync) {
    auto* p = as<UCP::PKT::AMessage>(packet);
    RefObj::Ptr<ChatMessage> out(new ChatMessage);
    UCP::EChatMessage m;
    copyBaseMessage(client, p, m, *out);
    out->loaded = p->hasFlag(UCP::PF_HISTORY);
    if (out->loaded) growHeapAhead(uint32_t(out->text.size()));
    out->sync = sync;
    out->historyCookie = historyCookie;
    out->altText = str(m.altText);
    out->metaJSON = str(m.metaJSON);
    out->userData = str(m.userData);
    out->appMeta = str(m.appMeta);
    out->deliveryStatusCode = str(m.deliveryStatusCode);
    out->deliveryStatusInfo = str(m.deliveryStatusInfo);
    // The peer is the other side of the conversation: the recipient of an own message, the sender
    // of any other.
    out->peerGuestId = str(out->mine ? m.toGuestId : m.fromGuestId);
    out->peerName = str(out->mine ? m.toName : m.fromName);
    out->modTimeStamp = p->modTimeStamp();
    // Decoded here, while the packet that both values point into is still held.
    out->reactions = readReactions(m.reactions);
    out->mentions = readMentions(m.mentions);
    client->listener()->uccChatMessage(p->channel(), std::move(out));
}

// The ids and flags come from the packet's fixed part, the texts and the base chat from its body.
// PF_REMOVED marks the end of the conference, so the same callback reports start and end.
void Protocol::onCnfInvite(UCP::PKT::BasePacket* packet) {
    auto* p = as<UCP::PKT::CnfInvite>(packet);
    RefObj::Ptr<ConfInvite> invite(new ConfInvite());
    UCP::EConfInvite body;
    body.load(p);
    invite->chat = chatOf(m_client.get(), p->chatId(), p->channel());
    invite->initiator = p->initiator();
    invite->callUuid = str(body.callUuid);
    invite->name = str(body.name);
    invite->details = str(body.details);
    invite->text = str(body.text);
    invite->callId = p->callId();
    invite->messageId = body.messageId;
    invite->startValue = p->startValue();
    invite->baseChat = body.baseChat;
    invite->ended = p->hasFlag(UCP::PF_REMOVED);
    invite->mine = p->initiator() == m_client->myUID();
    invite->inviteFlag = p->inviteFlag();
    m_client->listener()->uccConfInvite(p->channel(), invite);
}

void Protocol::onMRS(UCP::PKT::BasePacket* packet) {
    auto* p = as<UCP::PKT::MessageReadStatus>(packet);
    MRSNotification n;
    n.chat = chatOf(m_client.get(), p->chatId(), p->channel());
    n.reader = p->reader();
    n.mrs = MRSInfo{p->value(), p->readTime()};
    m_client->listener()->uccMRS(p->channel(), n);
}

// Keys 69 and 70 are the same delivery status code and info that a chat message can carry. If one
// is missing, its field stays at its default.
void Protocol::onMDS(UCP::PKT::BasePacket* packet) {
    auto* p = as<UCP::PKT::MessageDeliveryStatus>(packet);
    MDSNotification n;
    n.chat = chatOf(m_client.get(), p->chatId(), p->channel());
    n.messageTime = p->messageTime();
    n.statusTime = p->statusTime();
    for (UCP::PKT::KVPacket::Iterator it(p); it.isValid(); it.next()) {
        if (it.key() == 69)
            it.getStr(n.code);
        else if (it.key() == 70)
            it.getStr(n.info);
        else
            LOGF(Log::PNC, "Unknown entry 0x%08x in MDS", it.tag());
    }
    m_client->listener()->uccMDS(p->channel(), n);
}

void Protocol::onMessageUserData(UCP::PKT::BasePacket* packet) {
    auto* p = as<UCP::PKT::MessageUserData>(packet);
    Utils::EString text;
    p->parse(text);
    RefObj::Ptr<MessageUserData> data(new MessageUserData());
    data->chat = chatOf(m_client.get(), p->chatId(), p->channel());
    data->timeStamp = p->timeStamp();
    data->text = str(text);
    m_client->listener()->uccMessageUserData(p->channel(), data);
}

void Protocol::onChatConfig(UCP::PKT::BasePacket* packet) {
    auto* p = as<UCP::PKT::ChatConfig>(packet);
    // Only the two lowest bits count and both must be set: 7 is accepted as 3, while 5 gives 1 and
    // is dropped with a log line.
    const uint32_t mode = p->mode() & 3;
    if (mode != 3) {
        LOGF(Log::PNC, "Unsuported CF mode %u in ChatConfig packet", mode);
        return;
    }
    m_client->listener()->uccChatConfig(p->channel(), chatOf(m_client.get(), p->chatId(), p->channel()),
                                        p->configValue());
}

void Protocol::onChatInfo(UCP::PKT::BasePacket* packet) {
    auto* p = as<UCP::PKT::ChatInfo>(packet);
    m_client->listener()->uccChatInfo(p->channel(), chatOf(m_client.get(), p->chatId(), p->channel()), p->infoValue());
}

void Protocol::onUserData(UCP::PKT::BasePacket* packet) {
    auto* p = as<UCP::PKT::UserData>(packet);
    // The client stores the kind and value before the listener runs. The data bytes themselves go
    // only to the listener.
    m_client->storeUserData(p->kind(), p->value());
    m_client->listener()->uccUserData(p->kind(), p->value(), p->userData(), p->userDataSize());
}

void Protocol::onPersonalNotification(UCP::PKT::BasePacket* packet) {
    auto* p = as<UCP::PKT::PersonalNotification>(packet);
    // The body is read as an invitation, which fits type 1 only, so other types stop before any
    // entry is touched.
    if (p->notificationType() != 1) {
        LOGF(Log::PNC, "UCC::Protocol unsuported personal notification type %u", p->notificationType());
        return;
    }
    PersonalInviteInfo info;
    info.to = p->to();
    info.from = p->from();
    for (UCP::PKT::KVPacket::Iterator it(p); it.isValid(); it.next()) {
        switch (it.key()) {
            case 40:
                it.getStr(info.uuid);
                break;
            case 47:
                info.timeout = it.u32();
                break;
            // Key 48 must be a string here, whereas phone call info reads the same key as a U64.
            case 48:
                it.getStr(info.content);
                break;
            case 49:
                info.status = it.u32();
                break;
            default:
                LOGF(Log::PNC, "UCC skip KV entry 0x%08X in PersonalNotification (invite)", it.tag());
        }
    }
    m_client->listener()->uccOnPersonalInvite(info);
}

// The answer arrives under the command of the request. Entries may come in any order, and a
// missing one leaves its field at the default.
void Protocol::onLookupResponse(UCP::PKT::BasePacket* packet) {
    auto* p = as<UCP::PKT::LookupRequest>(packet);
    PhoneNumberLookupResponse r;
    for (UCP::PKT::KVPacket::Iterator it(p); it.isValid(); it.next()) {
        switch (it.key()) {
            case 71:
                it.getStr(r.phoneNumber);
                break;
            case 72:
                it.getStr(r.text72);
                break;
            case 73:
                it.getStr(r.text73);
                break;
            case 74:
                it.getStr(r.text74);
                break;
            case 65:
                r.value = it.u64();
                break;
            default:
                LOGF(Log::PNC, "UCC:: unknown entry 0x%08X in LookupRequest", it.tag());
        }
    }
    m_client->listener()->uccOnPhoneNumberLookupResponse(r);
}

// Chooses by object type first and then by operation. The pairs handled are 1 with 3, 2 with 5, 4
// with 4 and 7 with 3; any other combination is logged and dropped.
void Protocol::onObjectInfo(UCP::PKT::BasePacket* packet) {
    auto* p = as<UCP::PKT::ObjectInfo>(packet);
    const uint32_t channel = p->channel();
    const uint16_t type = p->objectType(), op = p->operation();
    Client::Listener* listener = m_client->listener();
    switch (type) {
        case 1:
            if (op != 3) {
                LOGF(Log::PNC, "UCC:: ignore object info command %u", op);
                return;
            }
            // Info about the user itself is decoded here. For another user the listener gets an
            // iterator at the start of the body and reads the entries on its own.
            if (p->objectId() == m_client->ioMyUID()) {
                uint64_t value = 0;
                bool flag = false;
                for (UCP::PKT::KVPacket::Iterator it(p); it.isValid(); it.next()) {
                    // Of entry 79 only the lowest bit counts: 3 sets the flag, 2 does not. Without
                    // entries 78 and 79 the listener gets 0 and false.
                    if (it.key() == 78)
                        value = it.u64();
                    else if (it.key() == 79)
                        flag = (it.u32() & 1) != 0;
                    else
                        LOGF(Log::PNC, "UCC:: skip entry %08X in object info", it.tag());
                }
                listener->uccOnSelfInfo(value, flag);
            } else {
                UCP::PKT::KVPacket::Iterator it(p);
                listener->uccOnUserInfo(channel, p->objectId(), it);
            }
            return;
        case 2:
            if (op == 5)
                listener->uccOnSessionReady(channel, m_client->channel2uid(channel));
            else
                LOGF(Log::PNC, "UCC:: ignore session object command %u", op);
            return;
        case 4:
            if (op == 4)
                listener->uccOnCloseChat(channel, m_client->channel2uid(channel), p->cidAt(24));
            else
                LOGF(Log::PNC, "UCC:: ignore chat object command %u", op);
            return;
        case 7:
            if (op == 3)
                listener->uccOnSubscriptionUpdated(p->objectId(), p->value40());
            else
                LOGF(Log::PNC, "UCC:: ignore subscription object command %u", op);
            return;
        default:
            LOGF(Log::PNC, "UCC:: ignore object info for object type %u", type);
    }
}

void Protocol::onSubChannel(UCP::PKT::BasePacket* packet) {
    auto* p = as<UCP::PKT::SubChannel>(packet);
    switch (p->subCommand()) {
        case UCP::PKT::SubChannel::READY:
            // Entry 106 is optional: if it is missing, kvFindEStr gives a default EString and str
            // turns it into an empty string.
            m_client->onSubChannelReady(p->channelId(), p->userId(), str(p->kvFindEStr(106)));
            break;
        case UCP::PKT::SubChannel::CLOSED:
            m_client->onSubChannelClosed(p->channelId(), p->userId());
            break;
        default:
            LOGF(Log::PNC, "UCC:: SubChannel command %u not supported", p->subCommand());
    }
}

// The packet is handed on undecoded, so the listener has to walk its entries.
void Protocol::onContactCmd(UCP::PKT::BasePacket* packet) {
    auto* p = as<UCP::PKT::ContactCmd>(packet);
    if (p->contactCommand() == UCP::PKT::ContactCmd::CONTACT_INFO)
        m_client->listener()->uccOnContactInfo(p->channel(), p);
    else
        LOGF(Log::PNC, "UCC:: unsuported contact command %u", p->contactCommand());
}

void Protocol::onCallMessage(UCP::PKT::BasePacket* packet) {
    auto* p = as<UCP::PKT::CallMessage>(packet);
    // Only phone history items are passed on, again as the packet itself; other message types end
    // in the log.
    if (p->messageType() == UCP::PKT::CallMessage::PHONE_HISTORY_ITEM)
        m_client->listener()->uccOnPhoneHistoryItem(p->channel(), p);
    else
        LOGF(Log::PNC, "UCC:: unsuported call message %u", p->messageType());
}

// Passes on each phone call packet without looking at its kind, so telling them apart is left to
// the listener.
void Protocol::onPhoneCallPacket(UCP::PKT::BasePacket* packet) {
    m_client->listener()->uccOnPhoneCallPacket(packet->channel(), as<UCP::PKT::PhoneCall>(packet));
}

}  // namespace UCC
