#pragma once

#include "cvn_libdp/DP/Packets.h"
#include "cvn_vzcodec/InfoBlock.h"

#include <cstdint>

namespace DP {

// Screen data types of a screen stream's P2PStrmData packets (+16).
enum VZDataType : uint16_t {
    kVZMeta = 1,
    kVZBlock = 2,
    kVZBlockEnd = 3,
    kVZRaw = 4,
    kVZCursors = 5,
    kVZSingleRaw = 6,
    kVZBlocks = 8,
    kVZBlocksEnd = 9,
};

// Record bytes a BLOCKS packet is filled to.
constexpr uint32_t kVZBlocksFill = 2000;

// The DP id of block k (from 0) of a BLOCKS packet with index `index` and `count` blocks.
inline uint32_t vzBlockDpId(uint32_t index, uint32_t count, uint32_t k) { return index - count + 1 + k; }

// A META packet: the length, the codec info block and 12 zero bytes.
Packets::P2PStrmData* vzNewMetaPacket(const void* info, uint32_t size);
// The info block of a META payload (bytes 4 to size - 12) and its geometry; false when the payload holds less
// than 16 bytes or the info block describes no screen a viewer may allocate (vz::readInfoBlock).
bool vzDecodeMeta(const Packets::P2PStrmData& packet, const uint8_t*& info, uint32_t& size,
                  vz::InfoBlock* geometry = nullptr);

// Packs coded blocks into BLOCKS packets: records of a 16-bit block index, a 16-bit length and the bytes.
class VZBlocksWriter {
public:
    VZBlocksWriter();
    ~VZBlocksWriter();
    VZBlocksWriter(const VZBlocksWriter&) = delete;
    VZBlocksWriter& operator=(const VZBlocksWriter&) = delete;

    void createNewPacket();
    // Blocks longer than 65535 bytes are refused (the length field is 16 bits).
    void addBlock(uint32_t id, uint32_t length, const void* data);
    // The caller owns the packet and sets its type and ids; null when none is open.
    Packets::P2PStrmData* closePacket(bool renew);

    uint32_t recordBytes() const { return m_recordBytes; }
    uint16_t count() const;

private:
    Packets::P2PStrmData* m_packet = nullptr;
    uint32_t m_recordBytes = 0;
};

// Reads the records of one BLOCKS packet: after openDataPacket, the current record is valid while remaining()
// is 0 or more; next() moves on. -4 after the last record is the normal end.
class VZBlocksReader {
public:
    void openDataPacket(const Packets::P2PStrmData& packet);
    void next();

    int32_t remaining() const { return m_remaining; }
    uint16_t blockIndex() const { return m_index; }
    uint16_t length() const { return m_length; }
    const uint8_t* data() const { return m_data; }

private:
    void readHeader();

    const uint8_t* m_pos = nullptr;  // the next record header
    int32_t m_remaining = -4;
    uint16_t m_index = 0;
    uint16_t m_length = 0;
    const uint8_t* m_data = nullptr;
};

}  // namespace DP
