#include "cvn_common/Protocols/LPProtocol.h"
#include "cvn_common/Protocols/TxtProtocol.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/StreamTesting.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using cvn::testing::MemoryStream;

namespace {

struct Log2 {
    std::vector<std::string> items;
    std::vector<cvn::testing::StreamError> errors;
    int closes = 0;
};

// Records packets; the test reads the recorded items.
class PacketRecorder : public Protocols::LPProtocol {
public:
    PacketRecorder(uint32_t headerSize, Log2* log, uint32_t maxSize = kDefaultMaxPacketSize)
        : LPProtocol(headerSize), m_log(log) {
        m_maxPacketSize = maxSize;
    }
    bool onGetPacket(Protocols::LPPacket* packet) override {
        m_log->items.emplace_back(reinterpret_cast<const char*>(packet->bufferData()), packet->bufferSize());
        return true;
    }
    void onError(ASIO::IOStream* stream, unsigned op, const ASIO::Error& error) override {
        m_log->errors.push_back({op, error.code(), stream->op2name(op), error.message()});
    }

private:
    Log2* m_log;
};

// A packet with bytes past its end that its reader may fill; the heap block ends right after them.
class LPTailPacket : public Protocols::LPPacket {
public:
    LPTailPacket(uint32_t size, const uint8_t* header, uint32_t headerSize, uint32_t tail)
        : LPPacket(size + tail, header, headerSize) {
        resizeMutableBuffer(size);
        m_tailRoom = tail;
    }
};

class LPTailRecorder : public PacketRecorder {
public:
    LPTailRecorder(uint32_t headerSize, Log2* log, uint32_t tail)
        : PacketRecorder(headerSize, log), m_headerSize(headerSize), m_tail(tail) {}
    Protocols::LPPacket* createPacket(const uint8_t* header) override {
        return new LPTailPacket(decodePacketSize(header), header, m_headerSize, m_tail);
    }

private:
    uint32_t m_headerSize;
    uint32_t m_tail;
};

// Remembers the size of every read asked for.
class LPRequestStream : public MemoryStream {
public:
    using MemoryStream::MemoryStream;
    void requestData(void* dst, unsigned size) override {
        sizes.push_back(size);
        MemoryStream::requestData(dst, size);
    }
    std::vector<unsigned> sizes;
};

// A stream that lets a read go on past the region asked for into the spill named for it, as a socket connection
// does, and hands the fed bytes on in reads of at most `most` bytes each (what the socket holds at a time).
class SpillingStream : public MemoryStream {
public:
    using MemoryStream::MemoryStream;
    size_t feed(const std::string& chunk, size_t most) {
        size_t taken = 0;
        for (int guard = 0; guard < 2000000 && m_request && taken < chunk.size(); ++guard) {
            const size_t count = std::min({chunk.size() - taken, most, size_t(m_size) + m_spillSize});
            const size_t first = std::min(count, size_t(m_size));
            std::memcpy(m_request, chunk.data() + taken, first);
            if (count > first) std::memcpy(m_spill, chunk.data() + taken + first, count - first);
            taken += count;
            void* data = std::exchange(m_request, nullptr);
            size_t size = count;
            ++reads;
            if (iosOnDataReceived(data, size)) requestData(data, unsigned(size));
        }
        return taken;
    }
    bool hasRequest() const { return m_request != nullptr; }

    void spillNextRead(void* spill, unsigned size) override {
        m_nextSpill = static_cast<char*>(spill);
        m_nextSpillSize = size;
    }
    void requestData(void* dst, unsigned size) override {
        m_request = static_cast<char*>(dst);
        m_size = size;
        m_spill = std::exchange(m_nextSpill, nullptr);
        m_spillSize = std::exchange(m_nextSpillSize, 0u);
    }

    int reads = 0;

private:
    char* m_request = nullptr;
    unsigned m_size = 0;
    char* m_spill = nullptr;
    unsigned m_spillSize = 0;
    char* m_nextSpill = nullptr;
    unsigned m_nextSpillSize = 0;
};

class LineRecorder : public Protocols::TxtProtocol {
public:
    LineRecorder(unsigned size, Log2* log) : TxtProtocol(size), m_log(log) {}
    bool applyLine(char* line, int length) override {
        EXPECT_EQ(line[length], '\0');
        m_log->items.emplace_back(line, size_t(length));
        return true;
    }
    void onError(ASIO::IOStream* stream, unsigned op, const ASIO::Error& error) override {
        m_log->errors.push_back({op, error.code(), stream->op2name(op), error.message()});
    }

private:
    Log2* m_log;
};

std::string packet(uint32_t length, const std::string& rest) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = char(length >> (8 * i));
    return out + rest;
}

class ProtocolBasesTest : public testing::Test {
protected:
    template <class P, class... Args>
    boost::shared_ptr<MemoryStream> open(Args&&... args) {
        auto stream = boost::make_shared<MemoryStream>(io, new P(std::forward<Args>(args)...));
        stream->connect();
        return stream;
    }
    boost::asio::io_context io;
    Log2 log;
};

}  // namespace

TEST_F(ProtocolBasesTest, LengthPrefixedPackets) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<std::string> packets;
        const char* error;
    };
    const std::string headerOnly = packet(6, "hh");
    const std::string withBody = packet(9, "hhabc");
    const std::string atMax = packet(16, std::string(12, 'm'));
    const Case cases[] = {
        {"header only", {headerOnly}, {headerOnly}, nullptr},
        {"body in pieces", {withBody.substr(0, 3), withBody.substr(3, 4), withBody.substr(7)}, {withBody}, nullptr},
        {"two in one read", {headerOnly + withBody}, {headerOnly, withBody}, nullptr},
        {"length of the maximum", {atMax}, {atMax}, nullptr},
        {"one less than the header",
         {packet(5, "hh")},
         {},
         "LPProtocol::onDataReceived() - Package size (5 bytes) less then packet header size (6 bytes)"},
        {"one more than the maximum",
         {packet(17, "hh")},
         {},
         "LPProtocol::onDataReceived() - Package too large (17 bytes)"},
        {"huge length",
         {packet(0xFFFFFFFF, "hh")},
         {},
         "LPProtocol::onDataReceived() - Package too large (4294967295 bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log = {};
        auto stream = open<PacketRecorder>(6u, &log, 16u);
        for (const auto& chunk : c.chunks) stream->feed(chunk);
        EXPECT_EQ(log.items, c.packets);
        if (c.error) {
            ASSERT_EQ(log.errors.size(), 1u);
            EXPECT_EQ(log.errors[0].message, c.error);
            EXPECT_EQ(log.errors[0].opName, "READ");
            EXPECT_EQ(log.errors[0].code, -1);
            EXPECT_EQ(stream->streamState(), ASIO::IOStream::Closed);
        } else {
            EXPECT_TRUE(log.errors.empty());
            EXPECT_TRUE(stream->hasRequest());
        }
    }
}

// Packets are cut from reads of many at once, and a long body comes straight into its packet: whatever the reads'
// sizes, every packet arrives whole, in order, with its own bytes.
TEST_F(ProtocolBasesTest, LengthPrefixedPacketsCutFromAnyReads) {
    std::vector<std::string> packets;
    std::string wire;
    for (uint32_t length : {6u, 100u, 40000u, 7u, 70000u, 16390u, 9u, 65536u, 6u}) {
        std::string rest;
        for (uint32_t i = 4; i < length; ++i) rest += char('a' + (i * 7 + length) % 26);
        packets.push_back(packet(length, rest));
        wire += packets.back();
    }
    // Reads of one size, and reads that end a few bytes into the next packet's header (or right at its start).
    std::vector<std::pair<std::string, std::vector<std::string>>> splits;
    for (size_t piece : {wire.size(), size_t(1000), size_t(65536), size_t(3), size_t(16385)}) {
        std::vector<std::string> chunks;
        for (size_t at = 0; at < wire.size(); at += piece) chunks.push_back(wire.substr(at, piece));
        splits.emplace_back("pieces of " + std::to_string(piece), chunks);
    }
    for (size_t into : {0, 1, 5}) {
        std::vector<std::string> chunks;
        size_t at = 0;
        for (size_t end = 0; const auto& p : packets) {
            end += p.size();
            const size_t cut = std::min(end + into, wire.size());
            if (cut > at) chunks.push_back(wire.substr(at, cut - at));
            at = std::max(at, cut);
        }
        splits.emplace_back("ending " + std::to_string(into) + " bytes into the next", chunks);
    }
    // Packets without room past their end, with room for a header and with more.
    for (uint32_t tail : {0u, 6u, 64u}) {
        for (const auto& [name, chunks] : splits) {
            SCOPED_TRACE(name + ", tail room " + std::to_string(tail));
            log = {};
            auto stream = tail ? open<LPTailRecorder>(6u, &log, tail) : open<PacketRecorder>(6u, &log);
            for (const auto& chunk : chunks) ASSERT_EQ(stream->feed(chunk), chunk.size());
            EXPECT_EQ(log.items, packets);
            EXPECT_TRUE(log.errors.empty());
            EXPECT_TRUE(stream->hasRequest());
        }
    }
}

// A long body's read takes the next header along into the packet's tail room, so that long packets back to back
// come straight into their packets, one read each; the read never waits for that header: a packet alone is
// delivered at once.
TEST_F(ProtocolBasesTest, LongBodiesReadWithTheNextHeader) {
    auto body = [](uint32_t length) {
        std::string rest;
        for (uint32_t i = 4; i < length; ++i) rest += char('A' + (i * 5 + length) % 26);
        return packet(length, rest);
    };
    struct Case {
        const char* name;
        uint32_t tail;
        std::vector<unsigned> reads;
    };
    // The first read-ahead (65536) holds the 70000-byte packet's header and 65530 bytes of its body. With a
    // header's room each long packet's rest is then one read straight into it; without, the next header comes with
    // a read-ahead, which copies the bytes of the packets behind it up to the next long body's rest.
    const Case cases[] = {
        {"header room", 6, {65536, 4464 + 6, 39994 + 6, 69994 + 6, 19994 + 6, 65530 + 6, 65536, 65536}},
        {"no room", 0, {65536, 4464, 65536, 44464, 65536, 20000, 65536, 65536}},
    };
    const std::vector<std::string> packets = {body(70000), body(40000), body(70000), body(20000), body(65536), body(9)};
    std::string wire;
    for (const auto& p : packets) wire += p;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log = {};
        auto stream = boost::make_shared<LPRequestStream>(io, new LPTailRecorder(6u, &log, c.tail));
        stream->connect();
        ASSERT_EQ(stream->feed(wire), wire.size());
        EXPECT_EQ(log.items, packets);
        EXPECT_EQ(stream->sizes, c.reads);

        // Nothing follows a long packet: it arrives whole without the next header.
        log = {};
        const std::string alone = body(30000);
        ASSERT_EQ(stream->feed(alone.substr(0, 100)), 100u);
        ASSERT_EQ(stream->feed(alone.substr(100)), alone.size() - 100);
        EXPECT_EQ(log.items, std::vector<std::string>{alone});
        EXPECT_TRUE(log.errors.empty());
        EXPECT_TRUE(stream->hasRequest());
    }
}

// Where the stream lets a long body's read go on past it, the packets behind that body come in the same read:
// whatever the reads' sizes, every packet still arrives whole, in order, with its own bytes.
TEST_F(ProtocolBasesTest, ReadsPastALongBodyBringThePacketsBehindIt) {
    auto make = [](uint32_t length, uint32_t seed) {
        std::string rest;
        for (uint32_t i = 4; i < length; ++i) rest += char('a' + (i * 7 + seed) % 26);
        return packet(length, rest);
    };
    std::vector<std::string> packets;
    std::string wire;
    uint32_t seed = 0;
    for (uint32_t length : {70000u, 6u, 100u, 40000u, 7u, 200000u, 16390u, 9u, 65536u, 65542u, 6u, 16384u, 70000u})
        packets.push_back(make(length, seed++)), wire += packets.back();

    // All of it at once: the first read fills the block, the second the first body's rest and, past it, the
    // block again, which holds every packet up to the 200000-byte one's start.
    for (uint32_t tail : {0u, 6u}) {
        SCOPED_TRACE("tail room " + std::to_string(tail));
        log = {};
        auto stream = boost::make_shared<SpillingStream>(
            io, tail ? static_cast<Protocols::LPProtocol*>(new LPTailRecorder(6u, &log, tail))
                     : new PacketRecorder(6u, &log));
        stream->connect();
        ASSERT_EQ(stream->feed(wire.substr(0, 65536 + 70000), SIZE_MAX), 65536u + 70000u);
        EXPECT_EQ(stream->reads, 2);
        ASSERT_GE(log.items.size(), 5u);
        EXPECT_EQ(std::vector<std::string>(log.items.begin(), log.items.begin() + 5),
                  std::vector<std::string>(packets.begin(), packets.begin() + 5));
        ASSERT_EQ(stream->feed(wire.substr(65536 + 70000), SIZE_MAX), wire.size() - 65536 - 70000);
        EXPECT_EQ(log.items, packets);
        EXPECT_TRUE(log.errors.empty());
    }

    // Reads of every size, down to one byte at a time: each body split at every byte.
    for (size_t most :
         {size_t(1), size_t(3), size_t(1000), size_t(65536), size_t(65542), size_t(70006), size_t(131072), SIZE_MAX}) {
        for (uint32_t tail : {0u, 6u, 64u}) {
            SCOPED_TRACE("reads of at most " + std::to_string(most) + ", tail room " + std::to_string(tail));
            log = {};
            auto stream = boost::make_shared<SpillingStream>(
                io, tail ? static_cast<Protocols::LPProtocol*>(new LPTailRecorder(6u, &log, tail))
                         : new PacketRecorder(6u, &log));
            stream->connect();
            ASSERT_EQ(stream->feed(wire, most), wire.size());
            EXPECT_EQ(log.items, packets);
            EXPECT_TRUE(log.errors.empty());
            EXPECT_TRUE(stream->hasRequest());
        }
    }

    // A bad length in the bytes past a long body is refused as anywhere else, after the packets before it.
    log = {};
    auto stream = boost::make_shared<SpillingStream>(io, new PacketRecorder(6u, &log, 0x40000));
    stream->connect();
    const std::string bad = packets[0] + packets[1] + packet(0x7fffffff, "xx");
    stream->feed(bad, SIZE_MAX);
    EXPECT_EQ(log.items, std::vector<std::string>(packets.begin(), packets.begin() + 2));
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0].message, "LPProtocol::onDataReceived() - Package too large (2147483647 bytes)");
}

TEST_F(ProtocolBasesTest, LinesAcrossChunks) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<std::string> lines;
        int collapses;
    };
    const Case cases[] = {
        {"pair split between reads", {"one\r", "\ntwo\n"}, {"one", "two"}, 1},
        {"CR CR is two ends", {"a\r\r"}, {"a", ""}, 0},
        {"three kinds of end", {"x\r\ny\n\rz\n"}, {"x", "y", "z"}, 0},
        {"partial line kept", {"ab", "cd\n"}, {"abcd"}, 0},
        {"empty read changes nothing", {"q\r", "", "\n"}, {"q"}, 1},
        {"LF LF", {"m\n\n"}, {"m", ""}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log = {};
        cvn::testing::LogCapture capture;
        auto stream = open<LineRecorder>(64u, &log);
        for (const auto& chunk : c.chunks) stream->feed(chunk);
        EXPECT_EQ(log.items, c.lines);
        int collapses = 0;
        for (const auto& line : capture.lines())
            collapses += line.text.find("colapse splitted EOL") != std::string::npos;
        EXPECT_EQ(collapses, c.collapses);
    }
}

TEST_F(ProtocolBasesTest, LineLengthIsBoundedByTheBuffer) {
    {
        auto stream = open<LineRecorder>(4096u, &log);
        stream->feed(std::string(4095, 'a'));
        stream->feed("\r\n");
        ASSERT_EQ(log.items.size(), 1u);
        EXPECT_EQ(log.items[0].size(), 4095u);
        EXPECT_TRUE(log.errors.empty());
    }
    log = {};
    auto stream = open<LineRecorder>(4096u, &log);
    stream->feed(std::string(4096, 'a'));
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0].message, "TxtProtocol::onDataReceive() - command to large (max size is: 4096 bytes)");
    EXPECT_EQ(stream->streamState(), ASIO::IOStream::Closed);

    // A partial line that does not start the buffer moves to its front and may grow again.
    log = {};
    auto moving = open<LineRecorder>(8u, &log);
    moving->feed("abc\ndefg");
    moving->feed("h\n");
    EXPECT_EQ(log.items, (std::vector<std::string>{"abc", "defgh"}));
}

namespace {

// A shell with one command that answers later.
class Shell : public Protocols::CmdlProtocol {
public:
    explicit Shell(std::vector<std::string>* ran) : CmdlProtocol(4096), m_ran(ran) {}
    void runCommand(const Utils::EString& command, const Utils::EVector<Utils::EString>& args) override {
        std::string line = command.toString();
        for (const auto& a : args) line += "|" + a.toString();
        m_ran->push_back(line);
        if (command == Utils::EString("later")) return onPendingCmdStarted();
        if (command == Utils::EString("fail")) throw std::runtime_error("broken");
        CmdlProtocol::runCommand(command, args);
    }

private:
    std::vector<std::string>* m_ran;
};

}  // namespace

TEST_F(ProtocolBasesTest, CommandShell) {
    std::vector<std::string> ran;
    auto stream = open<Shell>(&ran);
    EXPECT_EQ(stream->sent, "cmd> ");
    stream->sent.clear();

    stream->feed("\r\n");
    EXPECT_EQ(stream->sent, "cmd> ");  // an empty line runs nothing
    stream->sent.clear();

    stream->feed("help\r\n");
    EXPECT_EQ(stream->sent,
              "Supported commands: \r\n  help - show this message.\r\n  quit - close connection.\r\ncmd> ");
    stream->sent.clear();

    stream->feed("go \"a b\" 'c d'\n");
    EXPECT_EQ(ran.back(), "go|a b|c d");
    EXPECT_EQ(stream->sent, "ERROR: Unknown command 'go'. Try 'help'\r\ncmd> ");
    stream->sent.clear();

    stream->feed("fail now\n");
    EXPECT_EQ(stream->sent, "ERROR: broken\r\ncmd> ");
    stream->sent.clear();

    // Lines that arrive while a command is pending wait, then run in order; one prompt after the last.
    stream->feed("later\nfirst\nsecond\n");
    EXPECT_EQ(stream->sent, "");
    EXPECT_EQ(ran.back(), "later");
    Protocols::CmdlProtocol::onCmdResult(stream.get(), "done\r\n");
    cvn::testing::runReady(io);
    EXPECT_EQ((std::vector<std::string>(ran.end() - 2, ran.end())), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(stream->sent,
              "done\r\nERROR: Unknown command 'first'. Try 'help'\r\nERROR: Unknown command 'second'. Try 'help'\r\n"
              "cmd> ");
    stream->sent.clear();

    cvn::testing::LogCapture capture;
    stream->feed("quit\n");
    EXPECT_EQ(stream->sent, "BYE!\r\n");
    EXPECT_EQ(stream->streamState(), ASIO::IOStream::Closed);
    stream->protocol()->onError(stream.get(), 1, ASIO::Error("reset", 104));
    EXPECT_FALSE(capture.contains(Log::FLT, "reset"));
}

namespace {

class Accumulator : public Protocols::BufferedStream {
public:
    Accumulator(unsigned initial, unsigned max, std::vector<std::string>* frames)
        : BufferedStream(initial, max), m_frames(frames) {}
    // Frames of "<digit><bytes>"; waits for a whole frame; '!' stops reading.
    unsigned onNewData(const uint8_t* data, unsigned size) override {
        if (data[0] == '!') {
            m_waitSize = kStopReading;
            return 0;
        }
        unsigned need = 1 + unsigned(data[0] - '0');
        if (size < need) {
            m_waitSize = need;
            return 0;
        }
        m_frames->emplace_back(reinterpret_cast<const char*>(data) + 1, need - 1);
        m_waitSize = 0;
        return need;
    }

private:
    std::vector<std::string>* m_frames;
};

}  // namespace

TEST_F(ProtocolBasesTest, BufferedStreamAccumulatesAndStops) {
    std::vector<std::string> frames;
    auto stream = open<Accumulator>(4u, 16u, &frames);
    stream->feed("2ab3c");
    stream->feed("d");
    EXPECT_EQ(frames, (std::vector<std::string>{"ab"}));
    stream->feed("e9123");  // the frame of 9 needs more room than the 4 bytes it started with
    stream->feed("456789");
    EXPECT_EQ(frames, (std::vector<std::string>{"ab", "cde", "123456789"}));
    EXPECT_TRUE(stream->hasRequest());
    stream->feed("!");
    EXPECT_FALSE(stream->hasRequest());  // reading stopped
}

namespace {

// A packet over its bytes in the read block.
class SlicePacket : public Protocols::LPPacket {
public:
    SlicePacket(Protocols::ReadBlock* block, uint8_t* bytes, uint32_t size) : LPPacket(size, bytes), m_block(block) {
        block->addRef();
    }
    ~SlicePacket() override {
        freeData();
        m_block->release();
    }

private:
    Protocols::ReadBlock* m_block;
};

// Cuts every packet it is offered and keeps all it gets until the test drops them.
class SliceKeeper : public PacketRecorder {
public:
    SliceKeeper(Log2* log, std::vector<std::unique_ptr<Protocols::LPPacket>>* kept, int* cuts)
        : PacketRecorder(6u, log), m_kept(kept), m_cuts(cuts) {}
    Protocols::LPPacket* createPacketIn(Protocols::ReadBlock* block, uint8_t* bytes) override {
        ++*m_cuts;
        return new SlicePacket(block, bytes, decodePacketSize(bytes));
    }
    bool onGetPacket(Protocols::LPPacket* packet) override {
        m_kept->emplace_back(packet);
        return false;
    }

private:
    std::vector<std::unique_ptr<Protocols::LPPacket>>* m_kept;
    int* m_cuts;
};

// Takes as bytes the packets marked 'T' or 'C' after their length ('C' then closes the stream), and records the
// rest as packets.
class BytesTaker : public PacketRecorder {
public:
    BytesTaker(Log2* log, std::vector<bool>* taken) : PacketRecorder(6u, log), m_log(log), m_taken(taken) {}
    bool takePacketBytes(const uint8_t* bytes, uint32_t length) override {
        if (bytes[4] != 'T' && bytes[4] != 'C') return false;
        m_log->items.emplace_back(reinterpret_cast<const char*>(bytes), length);
        m_taken->push_back(true);
        if (bytes[4] == 'C') m_stream->close();
        return true;
    }
    bool onGetPacket(Protocols::LPPacket* packet) override {
        m_taken->push_back(false);
        return PacketRecorder::onGetPacket(packet);
    }

private:
    Log2* m_log;
    std::vector<bool>* m_taken;
};

std::string keptBytes(const Protocols::LPPacket& p) {
    return std::string(reinterpret_cast<const char*>(p.bufferData()), p.bufferSize());
}

}  // namespace

// Short packets are cut from the block they were read into, and reads that come while they are held must not
// overwrite them; long ones still come straight into their own packets. The last holder frees each block.
TEST_F(ProtocolBasesTest, PacketsCutFromTheReadBlockKeepTheirBytes) {
    std::vector<std::string> packets;
    std::string wire;
    for (int i = 0; i < 200; ++i) {
        const uint32_t length = i % 50 == 7 ? 40000 : 1500 + uint32_t(i * 37 % 900);
        std::string rest;
        for (uint32_t k = 4; k < length; ++k) rest += char('a' + (k * 7 + uint32_t(i)) % 26);
        packets.push_back(packet(length, rest));
        wire += packets.back();
    }
    const uint32_t before = Protocols::ReadBlock::liveCount();
    for (size_t piece : {wire.size(), size_t(65536), size_t(1000), size_t(3), size_t(20000)}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        log = {};
        std::vector<std::unique_ptr<Protocols::LPPacket>> kept;
        int cuts = 0;
        auto stream = open<SliceKeeper>(&log, &kept, &cuts);
        for (size_t at = 0; at < wire.size(); at += piece) {
            const std::string chunk = wire.substr(at, piece);
            ASSERT_EQ(stream->feed(chunk), chunk.size());
        }
        ASSERT_EQ(kept.size(), packets.size());
        for (size_t i = 0; i < kept.size(); ++i) ASSERT_EQ(keptBytes(*kept[i]), packets[i]) << "packet " << i;
        EXPECT_TRUE(log.errors.empty());
        // Only whole short packets within one read are cut: none from reads of 3 bytes.
        if (piece == 3) {
            EXPECT_EQ(cuts, 0);
        }
        if (piece >= 65536) {
            EXPECT_GT(cuts, 150);
        }
        if (cuts > 0) {
            EXPECT_GT(Protocols::ReadBlock::liveCount(), before + 1);
        }
        kept.clear();
        stream->close();
        stream.reset();
        io.restart();
        io.poll();
        EXPECT_EQ(Protocols::ReadBlock::liveCount(), before);
    }
}

// Whole short packets within one read are offered as bytes first, and those taken are never made packets; long
// ones never are. Either way every packet comes once and in order, and a take that closes the stream ends reading.
TEST_F(ProtocolBasesTest, ShortPacketsTakenAsBytesKeepTheirPlace) {
    auto make = [](char mark, uint32_t length) {
        std::string rest(1, mark);
        for (uint32_t k = 5; k < length; ++k) rest += char('a' + k % 26);
        return packet(length, rest);
    };
    const std::vector<std::string> packets = {make('T', 30), make('p', 40),   make('T', 10), make('T', 20000),
                                              make('p', 9),  make('T', 1200), make('C', 50), make('p', 60)};
    std::string wire;
    for (const auto& p : packets) wire += p;
    struct Case {
        size_t piece;
        std::vector<bool> taken;  // for each packet that comes, in order
    };
    const Case cases[] = {
        {wire.size(), {true, false, true, false, false, true, true}},
        // No packet is ever whole in one read: all come as packets, and the 'C' one closes nothing.
        {3, {false, false, false, false, false, false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("pieces of " + std::to_string(c.piece));
        log = {};
        std::vector<bool> taken;
        auto stream = open<BytesTaker>(&log, &taken);
        for (size_t at = 0; at < wire.size() && stream->streamState() != ASIO::IOStream::Closed; at += c.piece)
            stream->feed(wire.substr(at, c.piece));
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(log.items,
                  std::vector<std::string>(packets.begin(), packets.begin() + std::ptrdiff_t(c.taken.size())));
        EXPECT_TRUE(log.errors.empty());
        EXPECT_EQ(stream->streamState() == ASIO::IOStream::Closed, c.taken.size() < packets.size());
    }
}

// Packets held for long keep their blocks alive for a small share of them: past a bound of such blocks, packets
// are copied again, and what they hold stays intact either way.
TEST_F(ProtocolBasesTest, HeldBlocksAreBounded) {
    std::vector<std::unique_ptr<Protocols::LPPacket>> kept;
    int cuts = 0;
    auto stream = open<SliceKeeper>(&log, &kept, &cuts);
    const uint32_t before = Protocols::ReadBlock::liveCount();
    const std::string one = packet(2000, std::string(1996, 'k'));
    // One packet per read block and nothing else: every block is left to the one packet that holds it.
    const size_t reads = Protocols::ReadBlock::kMaxLeft * 2;
    for (size_t i = 0; i < reads; ++i) {
        std::string chunk = one + packet(60000, std::string(59996, char('A' + i % 26)));
        ASSERT_EQ(stream->feed(chunk), chunk.size());
    }
    ASSERT_EQ(kept.size(), reads * 2);
    for (size_t i = 0; i < kept.size(); i += 2) ASSERT_EQ(keptBytes(*kept[i]), one) << "packet " << i;
    EXPECT_EQ(size_t(cuts), size_t(Protocols::ReadBlock::kMaxLeft));
    EXPECT_LE(Protocols::ReadBlock::liveCount(), before + Protocols::ReadBlock::kMaxLeft);
    EXPECT_TRUE(log.errors.empty());
    kept.clear();
    EXPECT_EQ(Protocols::ReadBlock::liveCount(), before);
}
