/*
 * Turns received chat bytes into typed packets and hands each one to its handler. Both steps look
 * up the header's command number in a static table that all protocol objects share: createPacket
 * picks a factory, then onGetPacket picks a member function to run on this object.
 * s_class_constructor fills the factory table, so it has to run before the first packet arrives. A
 * command without an entry raises an Exception in either step.
 */
#include "cvn_libucc/UCP/BaseProtocol.h"

#include "Wire.h"
#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/RefObj.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCP/PKT/Commands.h"

namespace UCP {

// Indexed directly by command, 0 to kMaxCommand, hence the extra slot. A null slot means the
// command is not supported.
BaseProtocol::PacketFactory BaseProtocol::s_packetFactory[kMaxCommand + 1] = {};
BaseProtocol::PacketProcessor BaseProtocol::s_packetProcessors[kMaxCommand + 1] = {};

namespace {

// Initialised for its side effect: this is what hands the table filler to SOM.
const bool s_registered = Utils::SOM::addStaticConstructor(&BaseProtocol::s_class_constructor, 10);

}  // namespace

BaseProtocol::BaseProtocol() : Protocols::LPProtocol(PacketHeader::kSize) {
    (void)s_registered;
    m_maxPacketSize = kMaxPacketSize;
}

BaseProtocol::~BaseProtocol() = default;

void BaseProtocol::s_class_constructor() {
    using namespace PKT;
    // The indexes are not checked here, so a new packet class needs a kCommand of at most
    // kMaxCommand, and one no other class uses, or the later line replaces the earlier.
    auto& f = s_packetFactory;
    f[Ok::kCommand] = &Ok::create;
    f[Error::kCommand] = &Error::create;
    f[Ping::kCommand] = &Ping::create;
    f[ClientStatus::kCommand] = &ClientStatus::create;
    f[PChatLaunch::kCommand] = &PChatLaunch::create;
    f[RoomLaunch::kCommand] = &RoomLaunch::create;
    f[RoomJoin::kCommand] = &RoomJoin::create;
    f[RoomKick::kCommand] = &RoomKick::create;
    f[RoomLeave::kCommand] = &RoomLeave::create;
    f[RoomUpdate::kCommand] = &RoomUpdate::create;
    f[ChatMessage::kCommand] = &ChatMessage::create;
    f[NotifyMessage::kCommand] = &NotifyMessage::create;
    f[CnfInvite::kCommand] = &CnfInvite::create;
    f[MessageReadStatus::kCommand] = &MessageReadStatus::create;
    f[UserData::kCommand] = &UserData::create;
    f[MessageUserData::kCommand] = &MessageUserData::create;
    f[PersonalNotification::kCommand] = &PersonalNotification::create;
    f[ChatConfig::kCommand] = &ChatConfig::create;
    f[MessageDeliveryStatus::kCommand] = &MessageDeliveryStatus::create;
    f[LookupRequest::kCommand] = &LookupRequest::create;
    f[SubChannel::kCommand] = &SubChannel::create;
    f[ContactCmd::kCommand] = &ContactCmd::create;
    f[CallMessage::kCommand] = &CallMessage::create;
    f[PhoneCall::kCommand] = &PhoneCall::create;
    f[APIRequest::kCommand] = &APIRequest::create;
}

Protocols::LPPacket* BaseProtocol::createPacket(const uint8_t* header) {
    const uint32_t command = wire::getU32(header + 8);
    // The bound is tested before the table is read: 41 is the last valid index, and 42 goes
    // straight to the raise.
    if (command <= kMaxCommand && s_packetFactory[command]) return s_packetFactory[command](header);
    Exception::raisef("Protocol[%p] unsupported command type 0x%06X (size: %u)", static_cast<void*>(this), command,
                      wire::getU32(header));
}

bool BaseProtocol::onGetPacket(Protocols::LPPacket* received) {
    // Adopts the stream's reference, so the packet goes however the processor ends; a processor that keeps
    // the packet takes a reference of its own.
    RefObj::Ptr<PKT::BasePacket> packet(static_cast<PKT::BasePacket*>(received));
    const uint32_t command = packet->command();
    if (command > kMaxCommand || !s_packetProcessors[command])
        Exception::raisef("Protocol[%p] no packet processor for 0x%06X (size: %u)", static_cast<void*>(this), command,
                          packet->length());
    // The mask drops the channel byte: flags 0x05000001 are logged as 00000001.
    LOGF(Log::DG2, "Protocol[%p] process packet %u, %u (%08X)", static_cast<void*>(this), command, packet->requestId(),
         packet->flags() & 0xFFFFFF);
    (this->*s_packetProcessors[command])(packet.get());
    return false;
}

}  // namespace UCP
