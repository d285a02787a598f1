#include "MessageArena.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <atomic>
#include <cstddef>
#include <limits>
#include <mutex>
#include <new>

namespace UCP {

// While a thread fills a chunk, its count starts at kFilling and each hold given out counts on the filling thread
// alone: a message costs one atomic step, when it goes. The thread takes back the part of kFilling it did not give
// out when it lets the chunk go; whoever brings the count to 0 frees the chunk.
struct MessageChunk {
    static constexpr int64_t kFilling = std::numeric_limits<int64_t>::max() / 2;
    std::atomic<int64_t> refs{kFilling};
    uint8_t bytes[MessageArena::kChunkBytes];
};

namespace {

std::atomic<uint32_t> g_liveChunks{0};

// Chunks freed lately, for the next ones: a burst's chunks come back as its answers come, and new ones would be new
// pages to fault in.
class Spare {
public:
    MessageChunk* take() {
        Utils::LockGuard guard(m_lock);
        return m_count ? m_chunks[--m_count] : nullptr;
    }
    // False when enough are kept already.
    bool keep(MessageChunk* chunk) {
        Utils::LockGuard guard(m_lock);
        if (m_count == kKept) return false;
        m_chunks[m_count++] = chunk;
        return true;
    }
    static constexpr size_t kKept = MessageArena::kSpareChunks;

private:
    Utils::Mutex m_lock;
    MessageChunk* m_chunks[kKept] GUARDED_BY(m_lock) = {};
    size_t m_count GUARDED_BY(m_lock) = 0;
};

// Never destroyed: messages may go during the process's exit.
Spare& spare() {
    static auto* made = new Spare;
    return *made;
}

void releaseChunk(MessageChunk* chunk, int64_t count) {
    if (chunk->refs.fetch_sub(count, std::memory_order_acq_rel) != count) return;
    if (spare().keep(chunk)) return;
    delete chunk;
    g_liveChunks.fetch_sub(1, std::memory_order_relaxed);
}

// The chunk the thread fills, how much of it is taken and how many holds of it went out.
struct Filling {
    MessageChunk* chunk = nullptr;
    uint32_t used = 0;
    int64_t given = 0;

    void letGo() {
        if (chunk) releaseChunk(std::exchange(chunk, nullptr), MessageChunk::kFilling - given);
        used = 0;
        given = 0;
    }
    ~Filling() { letGo(); }
};

thread_local Filling t_filling;

// The holds dropped under this thread's DropBatch and not given back yet: all of one chunk, which they keep alive.
struct DroppedHolds {
    unsigned batches = 0;
    MessageChunk* chunk = nullptr;
    int64_t count = 0;

    void giveBack() {
        if (chunk) releaseChunk(std::exchange(chunk, nullptr), std::exchange(count, 0));
    }
};

thread_local DroppedHolds t_droppedHolds;

void dropHold(MessageChunk* chunk) {
    DroppedHolds& dropped = t_droppedHolds;
    if (dropped.batches == 0) return releaseChunk(chunk, 1);
    if (dropped.chunk != chunk) {
        dropped.giveBack();
        dropped.chunk = chunk;
    }
    ++dropped.count;
}

}  // namespace

void MessageArena::Ref::reset() {
    if (m_chunk) dropHold(std::exchange(m_chunk, nullptr));
}

void MessageArena::drop(Chunk* chunk) {
    if (chunk) dropHold(chunk);
}

MessageArena::Chunk* MessageArena::hold(Chunk* chunk) {
    chunk->refs.fetch_add(1, std::memory_order_relaxed);
    return chunk;
}

bool MessageArena::holds(const Chunk* chunk, const uint8_t* at, uint32_t size) {
    return at >= chunk->bytes && size <= kChunkBytes && at - chunk->bytes <= std::ptrdiff_t(kChunkBytes - size);
}

MessageArena::DropBatch::DropBatch() { ++t_droppedHolds.batches; }

MessageArena::DropBatch::~DropBatch() {
    DroppedHolds& dropped = t_droppedHolds;
    if (--dropped.batches == 0) dropped.giveBack();
}

MessageArena::Place MessageArena::reserve(uint32_t bytes) {
    if (bytes == 0 || bytes > kLargest) return {};
    Filling& own = t_filling;
    if (!own.chunk || kChunkBytes - own.used < bytes) {
        own.letGo();
        Chunk* fresh = spare().take();
        if (fresh) {
            fresh->refs.store(MessageChunk::kFilling, std::memory_order_relaxed);
        } else {
            fresh = new Chunk;
            g_liveChunks.fetch_add(1, std::memory_order_relaxed);
        }
        own.chunk = fresh;
    }
    ++own.given;
    Place place{Ref(own.chunk), own.chunk->bytes + own.used, bytes};
    own.used += bytes;
    return place;
}

void MessageArena::trim(const uint8_t* at, uint32_t size, uint32_t used) {
    Filling& own = t_filling;
    if (!own.chunk || used > size || at + size != own.chunk->bytes + own.used) return;
    own.used -= size - used;
}

uint32_t MessageArena::liveChunksForTesting() { return g_liveChunks.load(std::memory_order_relaxed); }

}  // namespace UCP
