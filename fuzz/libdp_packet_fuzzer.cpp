// Builds a received data-protocol packet from arbitrary bytes through the control or the peer-to-peer factory
// (the first byte chooses), verifies it, walks its key-value area with every reader and applies it to a protocol
// without a connection; stream data also go through the screen-data block reader.
#include "cvn_common/Exception.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libdp/DP/BaseProtocol.h"
#include "cvn_libdp/DP/P2PBaseProtocol.h"
#include "cvn_libdp/DP/VZScreenData.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using namespace DP::Packets;

void check(bool ok) {
    if (!ok) std::abort();
}

class Peer : public DP::P2PBaseProtocol {
public:
    void getStream(uint32_t, uint32_t, RefObj::Ptr<DP::BaseStream>&) override {}
};

void walk(const KVPacket* packet) {
    const uint8_t* begin = packet->bufferData();
    const uint8_t* end = begin + packet->bufferSize();
    uint32_t steps = 0;
    for (KVPacket::Iterator it = packet->iterator(); it.next();) {
        check(++steps <= packet->bufferSize() / 4 + 1);
        try {
            switch (it.kvType()) {
                case kCString: {
                    const char* text = it.getCStr();
                    check(reinterpret_cast<const uint8_t*>(text) + std::strlen(text) < end);
                    break;
                }
                case kUInt32:
                    it.getUInt32();
                    break;
                case kUInt16:
                    it.getUInt16();
                    break;
                case kSNMEntry:
                    it.getSNMEntry();
                    break;
                case kHWAddr:
                    check(it.getHWAddr() + 6 <= end);
                    break;
                case kBin: {
                    uint32_t length = 0;
                    const uint8_t* data = nullptr;
                    it.getBinary(length, data);
                    check(data >= begin && data + length <= end);
                    break;
                }
                default:
                    check(false);
            }
        } catch (const Exception&) {
            check(false);  // a verified packet's readers never fail
        }
    }
    packet->getCString(kKeyName, "");
    packet->getUint32(kKeyDMCounter, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool initialised = (Utils::SOM::instance().initAll(), true);
    (void)initialised;
    if (size < 9 || size - 1 > DP::BaseProtocol::kDefaultMaxPacketSize) return 0;
    const bool p2p = data[0] & 1;
    const uint8_t* bytes = data + 1;
    const auto length = uint32_t(size - 1);
    const uint32_t type =
        uint32_t(bytes[4]) | uint32_t(bytes[5]) << 8 | uint32_t(bytes[6]) << 16 | uint32_t(bytes[7]) << 24;
    static DP::ControlProtocol control;
    static Peer peer;
    DP::BaseProtocol& protocol = p2p ? static_cast<DP::BaseProtocol&>(peer) : control;
    BasePacket* made = nullptr;
    try {
        made = protocol.createPacket(type, length);
    } catch (const Exception&) {
        return 0;
    }
    if (!made) return 0;
    DP::PacketPtr packet(made);
    if (packet->bufferSize() != length) return 0;  // a size mismatch, refused before the body is read
    check(packet->type() == type);
    if (length > kHeaderSize)  // singletons are body-less: a longer one is a mismatch above
        std::memcpy(packet->mutableBufferData() + kHeaderSize, bytes + kHeaderSize, length - kHeaderSize);
    try {
        packet->verifyPacket();
    } catch (const Exception&) {
        return 0;
    }
    if (auto* kv = dynamic_cast<KVPacket*>(packet.get())) walk(kv);
    if (auto* data = dynamic_cast<P2PStrmData*>(packet.get())) {
        // Stream data as a screen stream reads it: records stay inside the packet.
        DP::VZBlocksReader reader;
        reader.openDataPacket(*data);
        for (uint32_t steps = 0; reader.remaining() >= 0; reader.next()) {
            check(++steps <= data->bufferSize() / 4 + 1);
            check(reader.data() >= data->bufferData() &&
                  reader.data() + reader.length() <= data->bufferData() + data->bufferSize());
        }
        const uint8_t* info = nullptr;
        uint32_t infoSize = 0;
        if (DP::vzDecodeMeta(*data, info, infoSize)) check(info + infoSize <= data->bufferData() + data->bufferSize());
    }
    try {
        protocol.applyPacket(packet.get());
    } catch (const Exception&) {
    }
    return 0;
}
