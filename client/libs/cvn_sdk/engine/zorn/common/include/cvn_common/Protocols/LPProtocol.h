#pragma once

#include "cvn_common/Protocols/IProtocol.h"
#include "cvn_common/Utils/Buffer.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Protocols {

// A length-prefixed packet: a buffer whose size is the packet's total length, header included.
class LPPacket : public Utils::Buffer {
public:
    explicit LPPacket(uint32_t size) : Utils::Buffer(size) {}
    LPPacket(uint32_t size, const void* header, uint32_t headerSize);

    // Bytes after the packet's end that its reader may fill while the packet is being received.
    uint32_t tailRoom() const { return m_tailRoom; }

protected:
    // In room allocated along with the packet (see Utils::Buffer).
    LPPacket(uint32_t size, uint8_t* room) : Utils::Buffer(size, Room{room}, 0) {}

    uint32_t m_tailRoom = 0;
};

// Received bytes that packets cut from them may keep instead of copying: each such packet holds a reference, and
// the last one frees the block. References are atomic: a packet may be dropped on any thread.
class ReadBlock {
public:
    static constexpr uint32_t kSize = 65536;
    // Blocks that their readers left to the packets still holding them, all readers together, past which packets
    // are copied again: a few long-kept packets must not keep many blocks alive for their small share of them.
    static constexpr uint32_t kMaxLeft = 64;

    ReadBlock();
    ReadBlock(const ReadBlock&) = delete;
    ReadBlock& operator=(const ReadBlock&) = delete;

    uint8_t* bytes() { return m_bytes; }
    void addRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void release();
    // The reader's release: the block is left to the packets that hold it, if any.
    void leave();
    // True while a packet holds bytes of this block.
    bool held() const { return m_refs.load(std::memory_order_acquire) > 1; }

    // Blocks alive now, readers' and left ones.
    static uint32_t liveCount() { return s_live.load(std::memory_order_relaxed); }
    // True while fewer than kMaxLeft left blocks are alive.
    static bool mayCut() { return s_left.load(std::memory_order_relaxed) < kMaxLeft; }

private:
    ~ReadBlock();

    std::atomic<int32_t> m_refs{1};
    bool m_left = false;  // Written by the reader before its release, read by the last release.
    static std::atomic<uint32_t> s_live;
    static std::atomic<uint32_t> s_left;
    alignas(64) uint8_t m_bytes[kSize];
};

// Packets whose fixed-size header starts with their total length (32-bit little-endian).
class LPProtocol : public IProtocol {
public:
    static constexpr uint32_t kDefaultMaxPacketSize = 0x80000;

    explicit LPProtocol(uint32_t headerSize);
    ~LPProtocol() override;

    void onConnected(ASIO::IOStream* stream) override;
    bool onDataReceived(ASIO::IOStream* stream, void*& data, size_t& size) override;
    void onClose(ASIO::IOStream* stream) override;

    virtual LPPacket* createPacket(const uint8_t* header);
    // A packet over its whole bytes (header first) in the read block, holding a reference to the block, in place
    // of a copy; null makes and fills the packet as createPacket does, which also reports what is wrong with it.
    // Asked only for whole packets shorter than kDirectBody whose length passed the checks.
    virtual LPPacket* createPacketIn(ReadBlock* block, uint8_t* bytes);
    // A whole packet shorter than kDirectBody at the read position, offered before any packet is made of it: true
    // when the subclass dealt with it from its bytes, which stay valid only for the call; false makes it a packet.
    virtual bool takePacketBytes(const uint8_t* bytes, uint32_t length);
    // True lets the base destroy the packet; false means the subclass kept it.
    virtual bool onGetPacket(LPPacket* packet) = 0;
    virtual uint32_t decodePacketSize(const uint8_t* header);

    // The stream owns the packet from here on.
    void sendPacket(LPPacket* packet);

protected:
    bool m_connected = false;
    uint32_t m_maxPacketSize = kDefaultMaxPacketSize;

private:
    // Reads take what the socket has, up to kReadAhead, and packets are cut from it: one read for many small
    // packets instead of two each. What is missing of a body of at least kDirectBody is read straight into its
    // packet, together with the start of the next packet into the packet's tail room: a header that arrives there
    // lets the next long body come straight in too, so that long packets back to back cost one read each and no
    // copy. Where the stream allows (spillNextRead), that read goes on into the empty block, so that it also takes
    // whatever the socket holds behind that header instead of leaving it for more reads.
    //
    // While packets hold bytes of the block (see createPacketIn), the next read goes behind them, and into a fresh
    // block once less than kMinRead is left.
    static constexpr uint32_t kReadAhead = ReadBlock::kSize;
    static constexpr uint32_t kDirectBody = 16384;
    static constexpr uint32_t kMinRead = 16384;

    // Starts the packet whose header is at the read position; false after a read error.
    bool startPacket();
    // Asks for the rest of m_packet's body and what fits of the next header in its tail room.
    bool requestDirect(void*& data, size_t& size);
    // Hands the whole packet to the subclass; false when reading should stop.
    bool deliver();
    bool deliver(LPPacket* packet);
    // The length of the whole packet at the read position when it is short enough to be cut or taken as bytes; 0
    // otherwise.
    uint32_t wholeShortPacket();
    // The packet at the read position cut from the block, which is then past it, when it may be; null otherwise.
    LPPacket* cutPacket(uint32_t length);
    // Makes the block empty for the next bytes: a fresh one while packets hold bytes of the current one.
    void restartBlock();
    uint8_t* ahead() { return m_block->bytes(); }

    std::unique_ptr<uint8_t[]> m_header;
    const uint32_t m_headerSize;
    LPPacket* m_packet = nullptr;
    uint32_t m_bodySize = 0;    // of m_packet
    uint32_t m_bodyFilled = 0;  // of m_packet
    bool m_direct = false;      // The pending read fills the rest of m_packet's body and up to a header beyond.
    ReadBlock* m_block;         // Our reference; never null.
    uint32_t m_aheadStart = 0;  // Bytes of m_block not yet cut: [m_aheadStart, m_aheadEnd).
    uint32_t m_aheadEnd = 0;
};

}  // namespace Protocols
