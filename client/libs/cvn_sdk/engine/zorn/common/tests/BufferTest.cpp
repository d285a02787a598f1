#include "cvn_common/Utils/Buffer.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>

using Utils::Buffer;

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
