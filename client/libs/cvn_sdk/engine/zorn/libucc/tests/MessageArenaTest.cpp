#include "MessageArena.h"

#include "cvn_libucc/UCP/Entities.h"
#include "cvn_libucc/UCP/PKT/Commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace arena_testing {

using UCP::MessageArena;
using UCP::PKT::ChatMessage;

const UCP::ChatID kChat(0x0000000000000007, 0x0000000000000009);

struct Release {
    void operator()(ChatMessage* p) const { p->releaseRef(); }
};
using Message = std::unique_ptr<ChatMessage, Release>;

Message message(const std::string& text) {
    UCP::EChatMessage m;
    m.text = Utils::EString(text.data(), uint32_t(text.size()));
    return Message(new ChatMessage(kChat, 4, m));
}

std::string textOf(const ChatMessage& p) {
    const Utils::EString text = p.kvFindEStr(15);
    return std::string(text.data(), text.size());
}

bool behind(const ChatMessage& before, const ChatMessage& after) {
    return after.bufferData() == before.bufferData() + before.bufferSize();
}

// Each message starts where the one made before it on its thread ends, whatever its size, until a chunk is full;
// one too large for the arena keeps its own bytes and the next lies behind the last one in the arena.
TEST(MessageArenaTest, MessagesMadeInARowLieOneBehindTheOther) {
    // Made until one starts a new chunk, so that what follows fits behind it.
    std::vector<Message> before;
    before.push_back(message("0"));
    for (int i = 0; i < 1000 && (before.size() == 1 || behind(*before[before.size() - 2], *before.back())); ++i)
        before.push_back(message(std::string(301, 'p')));
    const std::vector<std::string> texts = {"", "a", std::string(200, 'm'), std::string(2500, 'l'), "b"};
    std::vector<Message> made;
    for (const auto& text : texts) made.push_back(message(text));
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(textOf(*made[i]), texts[i]);
        if (i) {
            EXPECT_TRUE(behind(*made[i - 1], *made[i]));
        }
    }
    Message large = message(std::string(MessageArena::kLargest, 'x'));
    Message next = message("c");
    EXPECT_EQ(textOf(*large), std::string(MessageArena::kLargest, 'x'));
    EXPECT_FALSE(behind(*made.back(), *large));
    EXPECT_TRUE(behind(*made.back(), *next));

    // A full chunk: the next message starts a new one.
    std::vector<Message> burst;
    size_t breaks = 0;
    for (int i = 0; i < 1000; ++i) {
        burst.push_back(message(std::string(301, 'n')));
        if (i && !behind(*burst[size_t(i) - 1], *burst.back())) ++breaks;
    }
    EXPECT_GE(breaks, 1000 * 400 / MessageArena::kChunkBytes);
    EXPECT_LE(breaks, 1000 * 400 / MessageArena::kChunkBytes + 8);
}

// What a message puts behind its bytes after it was made, however little, moves it out of the arena: the bytes of
// the message made after it stay as they were.
TEST(MessageArenaTest, AMessageThatGrowsLeavesTheNextOneAlone) {
    Message first = message("first");
    Message second = message("second");
    ASSERT_TRUE(behind(*first, *second));
    const std::vector<uint8_t> before(second->bufferData(), second->bufferData() + second->bufferSize());
    first->kvAddU32(99, 0xAABBCCDD);
    EXPECT_EQ(std::vector<uint8_t>(second->bufferData(), second->bufferData() + second->bufferSize()), before);
    EXPECT_EQ(textOf(*first), "first");
    UCP::PKT::KVPacket::Iterator it(first.get());
    while (it.isValid() && it.key() != 99) it.next();
    ASSERT_TRUE(it.isValid());
    EXPECT_EQ(it.u32(), 0xAABBCCDDu);
}

// Messages made on a thread that has ended, freed on another in any order, each readable until it goes; the chunks
// come back for the next burst, and no more of them are kept than the spare count.
constexpr int kPerChunk = int(MessageArena::kChunkBytes / 400);

// Made on a thread that ends before they go: their chunks are let go by it.
std::vector<Message> burstOn(int count) {
    std::vector<Message> burst;
    std::thread maker([&] {
        for (int i = 0; i < count; ++i) burst.push_back(message(std::to_string(i) + std::string(280, 'q')));
    });
    maker.join();
    return burst;
}

void freeAll(std::vector<Message>& burst, bool scrambled) {
    if (scrambled) std::shuffle(burst.begin(), burst.end(), std::mt19937(7));
    for (auto& m : burst) {
        const std::string text = textOf(*m);
        EXPECT_EQ(text.substr(text.find('q')), std::string(280, 'q'));
        m.reset();
    }
}

void freeScrambled(std::vector<Message>& burst) { freeAll(burst, true); }

TEST(MessageArenaTest, ChunksGoWithTheirLastMessageOnAnyThreadAndComeBack) {
    std::vector<Message> burst = burstOn(5 * kPerChunk);
    freeScrambled(burst);
    const uint32_t afterFirst = MessageArena::liveChunksForTesting();
    burst = burstOn(5 * kPerChunk);
    EXPECT_EQ(MessageArena::liveChunksForTesting(), afterFirst) << "the spare chunks were taken again";
    freeScrambled(burst);

    burst = burstOn(int(MessageArena::kSpareChunks + 10) * kPerChunk);
    freeScrambled(burst);
    EXPECT_LE(MessageArena::liveChunksForTesting(), MessageArena::kSpareChunks + 1);
}

// Holds dropped under (nested) batches, in order or not, all go back when the outer one ends: a burst of more chunks
// than are kept spare frees all those past the spare ones again, and none went while a message in it was being read.
TEST(MessageArenaTest, HoldsDroppedInABatchGoBackWhenItEnds) {
    constexpr int kBurst = int(MessageArena::kSpareChunks + 5) * kPerChunk;
    for (const bool scrambled : {false, true}) {
        SCOPED_TRACE(scrambled ? "scrambled" : "in order");
        std::vector<Message> burst = burstOn(kBurst);
        freeScrambled(burst);
        const uint32_t before = MessageArena::liveChunksForTesting();
        burst = burstOn(kBurst);
        {
            const MessageArena::DropBatch outer;
            {
                const MessageArena::DropBatch inner;
                freeAll(burst, scrambled);
            }
        }
        EXPECT_EQ(MessageArena::liveChunksForTesting(), before) << "a chunk's holds were not all given back";
    }
}

// A connection writes a burst's messages from their chunks: a hold it takes on a message's chunk keeps the message's
// bytes as they were after the message goes, while the next bursts reuse what was let go; its drop lets the chunk
// go. A message that grew has its bytes elsewhere and names no chunk.
TEST(MessageArenaTest, AHoldOnAMessagesChunkKeepsItsBytes) {
    std::vector<Message> burst = burstOn(3 * kPerChunk);
    struct Held {
        UCP::MessageChunk* chunk;
        const uint8_t* at;
        std::string bytes;
    };
    std::vector<Held> held;
    for (const auto& m : burst) {
        UCP::MessageChunk* chunk = m->bytesChunk();
        ASSERT_NE(chunk, nullptr);
        EXPECT_TRUE(MessageArena::holds(chunk, m->bufferData(), m->bufferSize()));
        if (!held.empty() && held.back().chunk == chunk) continue;
        held.push_back({MessageArena::hold(chunk), m->bufferData(),
                        std::string(reinterpret_cast<const char*>(m->bufferData()), m->bufferSize())});
    }
    EXPECT_GE(held.size(), 3u);
    freeScrambled(burst);
    std::vector<Message> next = burstOn(3 * kPerChunk);
    for (const auto& h : held) {
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.at), h.bytes.size()), h.bytes);
        MessageArena::drop(h.chunk);
    }
    freeScrambled(next);
    // Every chunk came back: a burst of both bursts' size takes no new one.
    const uint32_t all = MessageArena::liveChunksForTesting();
    std::vector<Message> again = burstOn(6 * kPerChunk);
    EXPECT_EQ(MessageArena::liveChunksForTesting(), all) << "a held chunk did not come back";
    freeScrambled(again);

    Message grown = message("grown");
    EXPECT_NE(grown->bytesChunk(), nullptr);
    grown->kvAddStr(99, std::string(MessageArena::kLargest, 'g').data(), MessageArena::kLargest);
    EXPECT_EQ(grown->bytesChunk(), nullptr);
}

}  // namespace arena_testing
