// Feeds arbitrary bytes, in chunks chosen by the input, to the length-prefixed and line protocol bases.
#include "FeedStream.h"
#include "cvn_common/Protocols/LPProtocol.h"
#include "cvn_common/Protocols/TxtProtocol.h"

#include <boost/asio/io_context.hpp>
#include <boost/make_shared.hpp>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using cvn::testing::FeedStream;

class Packets : public Protocols::LPProtocol {
public:
    // These are the limits onGetPacket checks, both ends included: the 8 passed to the base and
    // 65536 bytes.
    Packets() : LPProtocol(8) { m_maxPacketSize = 1 << 16; }
    bool onGetPacket(Protocols::LPPacket* packet) override {
        if (packet->bufferSize() < 8 || packet->bufferSize() > (1u << 16)) __builtin_trap();
        // True leaves the packet with the caller; Slices answers false once m_kept owns it.
        return true;
    }
    void onError(ASIO::IOStream*, unsigned, const ASIO::Error&) override {}
};

// Cuts packets from the read block and keeps some of them to the end: what a kept packet holds must not change
// while the reads go on.
class Slices : public Packets {
public:
    // The body runs before the members are destroyed, so the kept packets are still alive here.
    // Index i pairs a packet with its copy.
    ~Slices() override {
        for (size_t i = 0; i < m_kept.size(); ++i) {
            const Protocols::LPPacket& p = *m_kept[i];
            if (std::string(reinterpret_cast<const char*>(p.bufferData()), p.bufferSize()) != m_copies[i])
                __builtin_trap();
        }
    }
    Protocols::LPPacket* createPacketIn(Protocols::ReadBlock* block, uint8_t* bytes) override {
        return new Slice(block, bytes, decodePacketSize(bytes));
    }
    bool onGetPacket(Protocols::LPPacket* packet) override {
        Packets::onGetPacket(packet);
        // Byte 8 exists only from 9 bytes up, so the size test must come first. A 9-byte packet
        // ending in 3 is kept; one ending in 4 stays with the caller.
        if (packet->bufferSize() < 9 || packet->bufferData()[8] % 2 == 0) return true;
        m_copies.emplace_back(reinterpret_cast<const char*>(packet->bufferData()), packet->bufferSize());
        m_kept.emplace_back(packet);
        return false;
    }

private:
    class Slice : public Protocols::LPPacket {
    public:
        // The bytes lie inside the block, so each slice holds a reference to it for its whole
        // life.
        Slice(Protocols::ReadBlock* block, uint8_t* bytes, uint32_t size) : LPPacket(size, bytes), m_block(block) {
            block->addRef();
        }
        ~Slice() override {
            // The data is let go first, while the reference still holds the block.
            freeData();
            m_block->release();
        }

    private:
        Protocols::ReadBlock* m_block;
    };
    std::vector<std::unique_ptr<Protocols::LPPacket>> m_kept;
    std::vector<std::string> m_copies;
};

class Shell : public Protocols::CmdlProtocol {
public:
    Shell() : CmdlProtocol(256) {}
    void runCommand(const Utils::EString& command, const Utils::EVector<Utils::EString>& args) override {
        // Nothing here pairs the two words: the input may send "done" first or "later" twice.
        if (command == Utils::EString("later")) return onPendingCmdStarted();
        if (command == Utils::EString("done")) return onPendingCmdFinished();
        CmdlProtocol::runCommand(command, args);
    }
    void onError(ASIO::IOStream*, unsigned, const ASIO::Error&) override {}
};

template <class Protocol>
void run(const uint8_t* data, size_t size, size_t split) {
    boost::asio::io_context io;
    auto stream = boost::make_shared<FeedStream>(io, new Protocol());
    stream->start();
    stream->feed(data, split);
    stream->feed(data + split, size - split);
    io.poll();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // With size 10 and a first byte of 25, 25 % 10 is 5 and the cut is 4, so the 9 payload bytes
    // go in as 4 and 5. A remainder of 0 cuts at 0, because 0 - 1 would wrap to a huge size_t.
    size_t split = data[0] % size;
    run<Packets>(data + 1, size - 1, split > 0 ? split - 1 : 0);
    run<Slices>(data + 1, size - 1, split > 0 ? split - 1 : 0);
    run<Shell>(data + 1, size - 1, split > 0 ? split - 1 : 0);
    return 0;
}
