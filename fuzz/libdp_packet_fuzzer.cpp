// Builds a received data-protocol packet from arbitrary bytes through the control or the peer-to-peer factory
// (the first byte chooses), verifies it, walks its key-value area with every reader and applies it to a protocol
// without a connection; stream data also go through the screen-data block reader and, after a valid META, into a
// fresh screen data manager, whose reader must hand back only well-formed packets.
#include "cvn_common/Exception.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libdp/DP/BaseProtocol.h"
#include "cvn_libdp/DP/P2PBaseProtocol.h"
#include "cvn_libdp/DP/VZScreenData.h"
#include "cvn_libdp/DP/VizianoSDM.h"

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

class Node : public DP::BaseNode {
public:
    Node() : BaseNode(5, 0) {}
    void onNodeUnused() override {}
};

class ScreenStream : public DP::BaseStream {
public:
    explicit ScreenStream(DP::BaseNode* n0) : BaseStream(1, 2, 2, "screen", n0) {}
    DP::RDataManager* createRDM(uint32_t) override { return new DP::RDataManager("RDataReceiver"); }
    void send2Server(BasePacket* p) override { p->releaseRef(); }
    void send2Seeder(BasePacket* p) override { p->releaseRef(); }
};

void checkRecords(const P2PStrmData& packet) {
    DP::VZBlocksReader reader;
    reader.openDataPacket(packet);
    for (uint32_t steps = 0; reader.remaining() >= 0; reader.next()) {
        check(++steps <= packet.bufferSize() / 4 + 1);
        check(reader.data() >= packet.bufferData() &&
              reader.data() + reader.length() <= packet.bufferData() + packet.bufferSize());
    }
}

// The packet twice (the second is a repeat) after a META of 8 x 8 blocks; then everything the reader yields.
void intoScreenManager(P2PStrmData* packet) {
    RefObj::Ptr<Node> n0(new Node());
    RefObj::Ptr<ScreenStream> stream(new ScreenStream(n0.get()));
    stream->createDataManagers();
    auto* sdm = static_cast<DP::VizianoSDM*>(stream->sdm());
    static const uint8_t info[] = {0, 0, 0, 1, 1, 0, 0, 1, 2, 0, 0, 1, 3, 0, 32, 0, 4, 0, 0xFF, 0xFF, 5, 0, 8, 0};
    RefObj::Ptr<P2PStrmData> meta(DP::vzNewMetaPacket(info, sizeof info));
    meta->putU32(20, 1);
    stream->onDataReceive(meta.get());
    const int32_t refs = packet->refCount();
    sdm->addData(packet);
    sdm->onStrmData(packet);
    std::string text;
    sdm->dbgInfo(text);
    check(sdm->blockCount() <= 65535);
    P2PStrmData* out = nullptr;
    for (int steps = 0; sdm->nextDP(out, 0); ++steps) {
        check(steps < 200);
        RefObj::Ptr<P2PStrmData> got(out);
        check(got->headerSize() == got->bufferSize());
        const uint16_t type = got->dataType();
        if (type == DP::kVZBlocks || type == DP::kVZBlocksEnd) checkRecords(*got);
    }
    stream.reset();
    check(packet->refCount() == refs);  // the manager let go of everything it kept
}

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
        checkRecords(*data);
        const uint8_t* info = nullptr;
        uint32_t infoSize = 0;
        vz::InfoBlock geometry;
        if (DP::vzDecodeMeta(*data, info, infoSize, &geometry)) {
            check(info + infoSize <= data->bufferData() + data->bufferSize());
            check(geometry.width <= vz::kMaxScreenSide && geometry.height <= vz::kMaxScreenSide);
            check(geometry.blockSize >= 1 && geometry.blockCount() <= vz::kMaxBlockCount);
        }
        intoScreenManager(data);
    }
    try {
        protocol.applyPacket(packet.get());
    } catch (const Exception&) {
    }
    return 0;
}
