#include "cvn_meetingclient/rz/VZPacket.h"

#include "cvn_common/Exception.h"

#include <boost/make_shared.hpp>

namespace rz {

namespace vzpacket_codec {

constexpr uint32_t startMarker = 0xAAAA;
constexpr uint32_t endMarker = 0xBBBB;

VZPacket::Ptr makePacket(int32_t type) {
    switch (type) {
        case VZInfoBlockPkt::Type:
            return boost::make_shared<VZInfoBlockPkt>();
        case VZSessionStatusPkt::Type:
            return boost::make_shared<VZSessionStatusPkt>();
        case VZScreenBlocksPkt::Type:
            return boost::make_shared<VZScreenBlocksPkt>();
        case VZDropPkt::Type:
            return boost::make_shared<VZDropPkt>();
        case VZCompoundMsgPkt::Type:
            return boost::make_shared<VZCompoundMsgPkt>();
        case VZEndOfFramePkt::Type:
            return boost::make_shared<VZEndOfFramePkt>();
        case VZParticipantClickPkt::Type:
            return boost::make_shared<VZParticipantClickPkt>();
        case VZCapabilitiesPkt::Type:
            return boost::make_shared<VZCapabilitiesPkt>();
        case VZDirectorPromotePkt::Type:
            return boost::make_shared<VZDirectorPromotePkt>();
        case VZDirectorPromoteStatusPkt::Type:
            return boost::make_shared<VZDirectorPromoteStatusPkt>();
        case VZDirectorKeyboardEventPkt::Type:
            return boost::make_shared<VZDirectorKeyboardEventPkt>();
        case VZDirectorMouseEventPkt::Type:
            return boost::make_shared<VZDirectorMouseEventPkt>();
        case VZDirectorScrollWheelEventPkt::Type:
            return boost::make_shared<VZDirectorScrollWheelEventPkt>();
        case VZDirectorClipboardContentPkt::Type:
            return boost::make_shared<VZDirectorClipboardContentPkt>();
        case VZPresenterCursorPkt::Type:
            return boost::make_shared<VZPresenterCursorPkt>();
        case VZPresenterTakeControlPkt::Type:
            return boost::make_shared<VZPresenterTakeControlPkt>();
        case VZPresenterReleaseControlPkt::Type:
            return boost::make_shared<VZPresenterReleaseControlPkt>();
        case VZDirectorRequestPkt::Type:
            return boost::make_shared<VZDirectorRequestPkt>();
        case VZRemoteWhiteBoardAllowedPkt::Type:
            return boost::make_shared<VZRemoteWhiteBoardAllowedPkt>();
        case VZWhiteBoardModePkt::Type:
            return boost::make_shared<VZWhiteBoardModePkt>();
        case VZWhiteBoardActionPkt::Type:
            return boost::make_shared<VZWhiteBoardActionPkt>();
        default:
            return nullptr;
    }
}

}  // namespace vzpacket_codec

using vzpacket_codec::endMarker;
using vzpacket_codec::makePacket;
using vzpacket_codec::startMarker;

VZPktStream::~VZPktStream() = default;

VZPacket::~VZPacket() = default;

VZPktStream& VZPacket::stream(int32_t index) {
    if (static_cast<uint32_t>(index) >= m_entries.size()) Exception::raise("VZPacket: wrong entry index");
    return *m_entries[static_cast<uint32_t>(index)];
}

void VZPacket::serialize(Buffer& buffer) const {
    buffer.append(&startMarker, sizeof(startMarker));
    buffer.append(&m_type, sizeof(m_type));
    for (const auto& entry : m_entries) entry->write(buffer);
    buffer.append(&endMarker, sizeof(endMarker));
}

VZPacket::Ptr VZPacket::deserialize(Buffer& buffer) {
    uint32_t marker = 0;
    buffer.fetch(&marker, sizeof(marker));
    if (marker != startMarker) Exception::raise("VZPacket deserialization error: wrong start MB");
    int32_t type = 0;
    buffer.fetch(&type, sizeof(type));
    Ptr packet = makePacket(type);
    if (!packet) Exception::raise("VZPacket deserialization error: unknown packet type");
    for (auto& entry : packet->m_entries) entry->read(buffer);
    buffer.fetch(&marker, sizeof(marker));
    if (marker != endMarker) Exception::raise("VZPacket deserialization error: wrong end MB");
    return packet;
}

VZInfoBlockPkt::VZInfoBlockPkt() : VZPacket(Type) {
    addArray<unsigned char>();
    add<int64_t>();
    add<Reason>();
}

VZSessionStatusPkt::VZSessionStatusPkt() : VZPacket(Type) { add<SessionStatus>(Paused); }

VZScreenBlocksPkt::VZScreenBlocksPkt() : VZPacket(Type) {
    add<int32_t>(0);
    addArray<int32_t>();
    addArray<int32_t>();
    addArray<unsigned char>();
    add<unsigned char>(0);
}

VZDropPkt::VZDropPkt() : VZPacket(Type) { add<uint32_t>(0); }

VZCompoundMsgPkt::VZCompoundMsgPkt() : VZPacket(Type) {
    add<uint32_t>(0);
    add<int32_t>(1);
    addArray<char>();
}

VZEndOfFramePkt::VZEndOfFramePkt() : VZPacket(Type) { add<uint32_t>(0); }

VZParticipantClickPkt::VZParticipantClickPkt() : VZPacket(Type) {
    add<uint32_t>(0);
    add<int32_t>(0);
    add<int32_t>(0);
}

VZCapabilitiesPkt::VZCapabilitiesPkt() : VZPacket(Type) {
    add<uint32_t>(0);
    add<bool>(false);
    add<bool>(false);
}

VZDirectorPromotePkt::VZDirectorPromotePkt() : VZPacket(Type) {
    add<uint32_t>(0);
    add<uint32_t>(0);
}

VZDirectorPromoteStatusPkt::VZDirectorPromoteStatusPkt() : VZPacket(Type) {
    add<uint32_t>(0);
    add<DirectorPromoteStatus>();
    add<uint32_t>(0);
}

VZDirectorKeyboardEventPkt::VZDirectorKeyboardEventPkt() : VZPacket(Type) {
    addArray<char>();
    add<bool>(false);
    add<uint32_t>(0);
    add<uint32_t>(0);
    add<bool>(false);
}

std::string VZDirectorKeyboardEventPkt::characters() const {
    const auto& chars = entry<std::vector<char>>(0);
    return std::string(chars.begin(), chars.end());
}

void VZDirectorKeyboardEventPkt::setCharacters(const std::string& value) {
    setEntry(0, std::vector<char>(value.begin(), value.end()));
}

VZDirectorMouseEventPkt::VZDirectorMouseEventPkt() : VZPacket(Type) {
    add<int32_t>(0);
    add<int32_t>(0);
    add<uint32_t>(0);
    add<int32_t>(0);
    add<int32_t>(0);
    add<int32_t>(0);
}

VZDirectorScrollWheelEventPkt::VZDirectorScrollWheelEventPkt() : VZPacket(Type) {
    add<int32_t>(0);
    add<int32_t>(0);
    add<uint32_t>(0);
}

VZDirectorClipboardContentPkt::VZDirectorClipboardContentPkt() : VZPacket(Type) {
    add<ContentType>();
    addArray<unsigned char>();
    addArray<unsigned char>();
}

VZPresenterCursorPkt::VZPresenterCursorPkt() : VZPacket(Type) {
    addArray<unsigned char>();
    add<int32_t>(0);
    add<int32_t>(0);
}

VZPresenterTakeControlPkt::VZPresenterTakeControlPkt() : VZPacket(Type) {}

VZPresenterReleaseControlPkt::VZPresenterReleaseControlPkt() : VZPacket(Type) {}

VZDirectorRequestPkt::VZDirectorRequestPkt() : VZPacket(Type) {
    add<uint32_t>(0);
    add<uint32_t>(0);
}

VZRemoteWhiteBoardAllowedPkt::VZRemoteWhiteBoardAllowedPkt() : VZPacket(Type) { add<bool>(false); }

VZWhiteBoardModePkt::VZWhiteBoardModePkt() : VZPacket(Type) { add<WhiteBoardMode>(); }

VZWhiteBoardActionPkt::VZWhiteBoardActionPkt() : VZPacket(Type) { add<WhiteBoardAction>(); }

}  // namespace rz
