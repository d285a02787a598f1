#include "cvn_libucc/UCP/BlockPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <thread>
#include <vector>

namespace {

// Each test its own size: a pool's blocks are process-wide.
template <int N>
struct Item {
    uint8_t bytes[40 + 8 * N];
};

template <class T, size_t kKept>
using PoolOf = UCP::BlockPool<sizeof(T), kKept>;

template <class T, size_t kKept>
std::vector<void*> takeAll(size_t count) {
    std::vector<void*> blocks;
    for (size_t i = 0; i < count; ++i) blocks.push_back(PoolOf<T, kKept>::take(sizeof(T)));
    return blocks;
}

}  // namespace

// A block given back is the next one taken on that thread; blocks of another size (a derived class) are the heap's.
TEST(BlockPoolTest, AThreadTakesBackTheBlocksItGave) {
    using Pool = PoolOf<Item<1>, 100>;
    void* first = Pool::take(sizeof(Item<1>));
    Pool::give(first, sizeof(Item<1>));
    EXPECT_EQ(Pool::take(sizeof(Item<1>)), first);
    void* other = Pool::take(sizeof(Item<1>) + 16);
    Pool::give(other, sizeof(Item<1>) + 16);
    Pool::give(first, sizeof(Item<1>));
}

// Blocks made on one thread and freed on another (as the UI makes messages and the io thread frees them) come back
// to the first, through the batches the other hands on while it runs and when it ends.
TEST(BlockPoolTest, BlocksFreedOnAnotherThreadComeBackToTheOneThatTakes) {
    using T = Item<2>;
    using Pool = PoolOf<T, 1000>;
    constexpr size_t kCount = 500;  // not a multiple of the batches: some wait for the giver's end
    const std::vector<void*> made = takeAll<T, 1000>(kCount);
    std::thread giver([&] {
        for (void* b : made) Pool::give(b, sizeof(T));
    });
    giver.join();
    const std::vector<void*> again = takeAll<T, 1000>(kCount);
    EXPECT_EQ(std::set<void*>(again.begin(), again.end()), std::set<void*>(made.begin(), made.end()));
    for (void* b : again) Pool::give(b, sizeof(T));
}

// Threads that take and give at once, each its own and each other's blocks: every block is handed out to one
// taker at a time (ThreadSanitizer and AddressSanitizer watch the rest).
TEST(BlockPoolTest, ThreadsTakingAndGivingAtOnceNeverShareABlock) {
    using T = Item<3>;
    using Pool = PoolOf<T, 200>;
    constexpr int kThreads = 4, kRounds = 2000;
    std::vector<std::thread> threads;
    std::vector<int> clashes(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &clashes] {
            std::vector<T*> held;
            for (int i = 0; i < kRounds; ++i) {
                auto* item = static_cast<T*>(Pool::take(sizeof(T)));
                for (uint8_t& b : item->bytes) b = uint8_t(t);
                held.push_back(item);
                if (held.size() < 150) continue;
                for (T* h : held) {
                    for (uint8_t b : h->bytes)
                        if (b != uint8_t(t)) ++clashes[size_t(t)];
                    Pool::give(h, sizeof(T));
                }
                held.clear();
            }
            for (T* h : held) Pool::give(h, sizeof(T));
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(clashes, std::vector<int>(kThreads, 0));
}

// A thread keeps at most kLocal blocks and hands the batch it gave longest ago on; the shared ones stay within kKept
// even when a thread ends with more, and what is past that goes back to the heap.
TEST(BlockPoolTest, KeptBlocksStayWithinTheThreadsAndTheSharedBounds) {
    using T = Item<4>;
    constexpr size_t kKept = 100;
    using Pool = PoolOf<T, kKept>;
    const std::vector<void*> made = takeAll<T, kKept>(3 * Pool::kLocal);
    std::thread giver([&] {
        for (size_t i = 0; i < Pool::kLocal; ++i) Pool::give(made[i], sizeof(T));
        EXPECT_EQ(Pool::sharedCountForTesting(), 0u);
        Pool::give(made[Pool::kLocal], sizeof(T));
        EXPECT_EQ(Pool::sharedCountForTesting(), Pool::kBatch);
        for (size_t i = Pool::kLocal + 1; i < made.size(); ++i) Pool::give(made[i], sizeof(T));
        EXPECT_EQ(Pool::sharedCountForTesting(), kKept);
    });
    giver.join();
    EXPECT_EQ(Pool::sharedCountForTesting(), kKept);
    // The first batch handed on is among those kept.
    const std::vector<void*> again = takeAll<T, kKept>(kKept);
    const std::set<void*> first(made.begin(), made.begin() + std::ptrdiff_t(Pool::kBatch));
    size_t fromFirst = 0;
    for (void* b : again) fromFirst += first.count(b);
    EXPECT_EQ(fromFirst, Pool::kBatch);
    EXPECT_EQ(Pool::sharedCountForTesting(), 0u);
    for (void* b : again) Pool::give(b, sizeof(T));
}
