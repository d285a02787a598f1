#pragma once

#include <cstdint>
#include <utility>

namespace UCP {

struct MessageChunk;

// The bytes of outgoing messages, back to back in chunks of the thread that makes them: a burst of messages lies in
// a few runs of memory, which the connection writes as a few long pieces. A chunk goes with the last message in it,
// on whatever thread that one goes.
class MessageArena {
public:
    using Chunk = MessageChunk;

    // One message's hold on its chunk.
    class Ref {
    public:
        Ref() = default;
        explicit Ref(Chunk* chunk) : m_chunk(chunk) {}
        Ref(Ref&& other) noexcept : m_chunk(std::exchange(other.m_chunk, nullptr)) {}
        Ref& operator=(Ref&&) = delete;
        Ref(const Ref&) = delete;
        Ref& operator=(const Ref&) = delete;
        ~Ref() { reset(); }
        void reset();
        // The hold, for an owner that drops it itself (drop).
        Chunk* release() { return std::exchange(m_chunk, nullptr); }
        explicit operator bool() const { return m_chunk != nullptr; }

    private:
        Chunk* m_chunk = nullptr;
    };

    struct Place {
        Ref chunk;  // empty: the arena does not take that many bytes
        uint8_t* at = nullptr;
        uint32_t size = 0;
    };

    // Room for `bytes` behind the last message made on this thread, or at the start of a new chunk.
    static Place reserve(uint32_t bytes);
    // Gives back what the message at `at` did not use of its `size` bytes, so that the next one starts right behind
    // it: only while that is the last place reserved on this thread.
    static void trim(const uint8_t* at, uint32_t size, uint32_t used);

    static constexpr uint32_t kChunkBytes = 64 * 1024;
    // Larger messages are rare; they keep their own bytes.
    static constexpr uint32_t kLargest = 4096;
    // Freed chunks kept for the next ones, across threads.
    static constexpr uint32_t kSpareChunks = 24;

    // Drops a hold taken out of its Ref; null is none.
    static void drop(Chunk* chunk);
    // Any thread: one more hold on a chunk that the caller holds already; it goes with drop.
    static Chunk* hold(Chunk* chunk);
    // True when the `size` bytes at `at` lie in the chunk.
    static bool holds(const Chunk* chunk, const uint8_t* at, uint32_t size);

    // While one lives, the holds its thread drops are counted there and given back a chunk at a time: when a hold
    // of another chunk is dropped, and when the last one goes. The answers to a burst, read in one go, then cost
    // one locked step per chunk, not one per message. Nests.
    class DropBatch {
    public:
        DropBatch();
        ~DropBatch();
        DropBatch(const DropBatch&) = delete;
        DropBatch& operator=(const DropBatch&) = delete;
    };

    // Chunks not yet freed, on all threads; for tests.
    static uint32_t liveChunksForTesting();
};

}  // namespace UCP
