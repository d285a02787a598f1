#include "cvn_common/Utils/Buffer.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using Utils::Buffer;

namespace buffer_test {

// A buffer over room in its own object, as a packet allocated along with its bytes has.
class RoomBuffer : public Buffer {
public:
    explicit RoomBuffer(const std::string& text) : Buffer(uint32_t(text.size()), Room{m_room}, 0) {
        std::memcpy(m_room, text.data(), text.size());
    }
    bool inRoom() const { return bufferData() >= m_room && bufferData() < m_room + sizeof(m_room); }

private:
    uint8_t m_room[10];
};

// A buffer with room for 32 bytes in its own object, started for a capacity as packets are.
class SizedRoomBuffer : public Buffer {
public:
    SizedRoomBuffer(uint32_t size, uint32_t capacity) { start(size, Capacity{capacity}, Room{m_room}, sizeof(m_room)); }
    bool inRoom() const { return bufferData() == m_room; }

private:
    uint8_t m_room[32];
};

std::string text(const Buffer& b) { return std::string(reinterpret_cast<const char*>(b.bufferData()), b.bufferSize()); }

}  // namespace buffer_test

// Only what stays within the room stays there; the rest moves the bytes to the heap, and the room is never freed
// (the sanitizer would see a free of memory the heap never gave).
TEST(BufferTest, ABufferOverItsOwnersRoomMovesToTheHeapWhenItMustAndNeverFreesTheRoom) {
    using buffer_test::RoomBuffer;
    struct Case {
        const char* name;
        std::function<void(RoomBuffer&)> act;
        const char* bytes;
        bool staysInRoom;
    };
    const Case cases[] = {
        {"written in place", [](RoomBuffer& b) { b.mutableBufferData()[0] = 'X'; }, "X123456789", true},
        {"shifted", [](RoomBuffer& b) { b.lshift(4); }, "456789", true},
        {"shrunk", [](RoomBuffer& b) { b.resizeMutableBuffer(3); }, "012", true},
        {"appended to", [](RoomBuffer& b) { b.append("ab", 2); }, "0123456789ab", false},
        {"grown", [](RoomBuffer& b) { b.doPreAlloc(4096); }, "0123456789", false},
        {"swapped",
         [](RoomBuffer& b) {
             Buffer other(3, "abc");
             b.swap(other);
             EXPECT_EQ(buffer_test::text(other), "0123456789");
         },
         "abc", false},
        {"freed", [](RoomBuffer& b) { b.freeData(); }, "", false},
    };
    const uint64_t before = Buffer::s_totalSize.load();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            RoomBuffer b("0123456789");
            EXPECT_TRUE(b.inRoom());
            EXPECT_EQ(Buffer::s_totalSize.load(), before + 10);
            c.act(b);
            EXPECT_EQ(buffer_test::text(b), c.bytes);
            EXPECT_EQ(b.inRoom(), c.staysInRoom);
            EXPECT_EQ(Buffer::s_totalSize.load(), before + b.capacity());
        }
        EXPECT_EQ(Buffer::s_totalSize.load(), before);
    }
}

// What a capacity fits in the room starts there and may fill the whole room in place; the rest starts on the heap
// with room for the capacity, and a buffer that outgrows its room keeps its bytes.
TEST(BufferTest, ABufferStartedForACapacityIsInItsRoomOnlyWhenTheCapacityFits) {
    using buffer_test::SizedRoomBuffer;
    struct Case {
        const char* name;
        uint32_t size, capacity;
        bool startsInRoom;
        uint32_t startCapacity;
    };
    const Case cases[] = {
        {"small", 4, 20, true, 32},
        {"capacity of the room", 4, 32, true, 32},
        {"size above the capacity", 30, 8, true, 32},
        {"capacity past the room", 4, 33, false, 33},
        {"size past the room", 40, 0, false, 40},
    };
    const uint64_t before = Buffer::s_totalSize.load();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            SizedRoomBuffer b(c.size, c.capacity);
            EXPECT_EQ(b.bufferSize(), c.size);
            EXPECT_EQ(b.inRoom(), c.startsInRoom);
            EXPECT_EQ(b.capacity(), c.startCapacity);
            EXPECT_EQ(Buffer::s_totalSize.load(), before + c.startCapacity);
            std::memset(b.mutableBufferData(), 'a', c.size);
            const std::string tail(32, 'z');
            b.append(tail.data(), uint32_t(tail.size()));
            EXPECT_EQ(buffer_test::text(b), std::string(c.size, 'a') + tail);
            EXPECT_FALSE(b.inRoom());
            EXPECT_EQ(Buffer::s_totalSize.load(), before + b.capacity());
        }
        EXPECT_EQ(Buffer::s_totalSize.load(), before);
    }
    SizedRoomBuffer filled(0, 8);
    for (int i = 0; i < 32; ++i) filled.append("x", 1);
    EXPECT_TRUE(filled.inRoom());
    EXPECT_EQ(buffer_test::text(filled), std::string(32, 'x'));
}

// Each thread counts its own share: buffers made by threads that have ended, dropped by others, some still alive,
// and made and dropped by many threads at once are all counted once.
TEST(BufferTest, CountsAreExactAcrossThreadsThatMakeDropAndEnd) {
    const uint32_t buffersBefore = Utils::IBuffer::s_iBuffersCount.load();
    const uint64_t bytesBefore = Buffer::s_totalSize.load();
    constexpr int kThreads = 6, kEach = 2000;
    std::vector<std::unique_ptr<Buffer>> made[kThreads];
    std::vector<std::thread> makers;
    for (int t = 0; t < kThreads; ++t)
        makers.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) made[t].push_back(std::make_unique<Buffer>(uint32_t(1 + i % 7)));
        });
    for (auto& m : makers) m.join();
    uint64_t bytes = 0;
    for (int i = 0; i < kEach; ++i) bytes += 1 + i % 7;
    EXPECT_EQ(Utils::IBuffer::s_iBuffersCount.load(), buffersBefore + kThreads * kEach);
    EXPECT_EQ(Buffer::s_totalSize.load(), bytesBefore + kThreads * bytes);
    // Other threads drop what the ended ones made, all but each maker's first buffer.
    std::vector<std::thread> droppers;
    for (int t = 0; t < kThreads; ++t) droppers.emplace_back([&, t] { made[t].resize(1); });
    for (auto& d : droppers) d.join();
    EXPECT_EQ(Utils::IBuffer::s_iBuffersCount.load(), buffersBefore + kThreads);
    EXPECT_EQ(Buffer::s_totalSize.load(), bytesBefore + kThreads);
    for (auto& m : made) m.clear();
    EXPECT_EQ(Utils::IBuffer::s_iBuffersCount.load(), buffersBefore);
    EXPECT_EQ(Buffer::s_totalSize.load(), bytesBefore);
}

TEST(BufferTest, GrowsByAtLeastTheStep) {
    Buffer b;
    EXPECT_EQ(b.capacity(), 0u);
    EXPECT_EQ(b.bufferData(), nullptr);
    struct Step {
        uint32_t append, used, capacity;
    };
    const Step steps[] = {{10, 10, 64}, {100, 110, 128}, {200, 310, 310}, {1, 311, 374}};
    std::string expected;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.append);
        std::string chunk(s.append, char('a' + expected.size() % 26));
        b.append(chunk.data(), s.append);
        expected += chunk;
        EXPECT_EQ(b.bufferSize(), s.used);
        EXPECT_EQ(b.capacity(), s.capacity);
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.bufferData()), b.bufferSize()), expected);
}

TEST(BufferTest, TotalSizeFollowsCapacities) {
    uint64_t before = Buffer::s_totalSize.load();
    {
        Buffer a(16, "0123456789abcdef");
        EXPECT_EQ(Buffer::s_totalSize.load(), before + 16);
        a.append("x", 1);  // 16 + 64
        EXPECT_EQ(Buffer::s_totalSize.load(), before + 80);
        Buffer b;
        b.swap(a);
        EXPECT_EQ(b.capacity(), 80u);
        EXPECT_EQ(a.capacity(), 0u);
        b.freeData();
        EXPECT_EQ(Buffer::s_totalSize.load(), before);
        EXPECT_EQ(b.bufferSize(), 0u);
    }
    EXPECT_EQ(Buffer::s_totalSize.load(), before);
}

TEST(BufferTest, LshiftDropsFrontAndClampsOverlong) {
    Buffer b(6, "abcdef");
    b.lshift(0);
    EXPECT_EQ(b.bufferSize(), 6u);
    b.lshift(2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.bufferData()), b.bufferSize()), "cdef");
    b.resizeMutableBuffer(3);
    cvn::testing::LogCapture capture;
    b.lshift(5);
    EXPECT_EQ(b.bufferSize(), 0u);
    EXPECT_TRUE(capture.contains(Log::PNC, "Buffer::lshift - try shift buffer on 5 bytes, but current used size is 3"));
}

TEST(BufferTest, ResizeBeyondCapacityKeepsContents) {
    Buffer b(3, "xyz");
    b.resizeMutableBuffer(100);
    EXPECT_GE(b.capacity(), 100u);
    EXPECT_EQ(std::memcmp(b.mutableBufferData(), "xyz", 3), 0);
    EXPECT_EQ(b.mutableBufferSize(), 100u);
}

TEST(BufferTest, DestroyBufferCountsAndDeletes) {
    uint32_t before = Utils::IBuffer::s_iBuffersCount.load();
    Utils::IBuffer* a = new Buffer(4, "abcd");
    auto* s = new Utils::StrBuffer("hi");
    s->catf(" %d", 42);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s->bufferData()), s->bufferSize()), "hi 42");
    EXPECT_EQ(s->sendFlags(), 0u);
    EXPECT_EQ(Utils::IBuffer::s_iBuffersCount.load(), before + 2);
    IBufferDeleter(a);
    IBufferDeleter(s);
    IBufferDeleter(nullptr);
    EXPECT_EQ(Utils::IBuffer::s_iBuffersCount.load(), before);
}
