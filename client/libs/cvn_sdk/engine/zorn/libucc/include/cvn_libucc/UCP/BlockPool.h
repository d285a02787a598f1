#pragma once

#include "cvn_common/Utils/Prefetch.h"
#include "cvn_common/Utils/ThreadSafety.h"

#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>

namespace UCP {

// Freed blocks of kSize bytes, kept for the next objects of that size: a burst of messages costs no heap allocation
// once the blocks of the one before came back. Other sizes (a derived class) go to the heap. Any thread: each
// thread takes from and gives to blocks of its own without a lock, and hands them on to the others in batches
// (objects are often made on one thread and freed on another). At most kKept blocks wait beside those of the
// threads, and at most kLocal with each thread.
//
// The kept blocks are listed by pointer, never linked through their own bytes: a burst's blocks are long out of
// the cache when they come back, and moving a batch of them between lists touches none of them.
template <size_t kSize, size_t kKept>
class BlockPool {
public:
    static void* take(size_t size) {
        if (size != kSize) return ::operator new(size);
        if (!t_ended) {
            Local& own = t_local;
            if (own.count == 0) own.count = shared().take(own.slots, kBatch);
            if (own.count != 0) {
                // A burst's blocks come back from another thread's cache or from memory: the next one is asked
                // for while the caller fills this one.
                void* block = own.slots[--own.count];
                if (own.count != 0) Utils::prefetchForWrite(own.slots[own.count - 1], kSize);
                return block;
            }
        }
        return ::operator new(size);
    }

    static void give(void* p, size_t size) {
        if (size != kSize) return ::operator delete(p);
        if (t_ended) return shared().give(&p, 1);
        Local& own = t_local;
        if (own.count == kLocal) own.spillOldest();
        own.slots[own.count++] = p;
    }

    static constexpr size_t kBatch = 64;
    static constexpr size_t kLocal = 2 * kBatch;

    // The blocks kept beside those of the threads.
    static size_t sharedCountForTesting() {
        Shared& s = shared();
        Utils::LockGuard guard(s.lock);
        return s.count;
    }

private:
    static_assert(kSize >= sizeof(void*));

    struct Shared {
        Utils::Mutex lock;
        size_t count GUARDED_BY(lock) = 0;
        void* slots[kKept] GUARDED_BY(lock);

        // Moves up to max blocks to `to`; returns how many.
        size_t take(void** to, size_t max) {
            Utils::LockGuard guard(lock);
            const size_t n = count < max ? count : max;
            count -= n;
            std::memcpy(to, slots + count, n * sizeof(void*));
            return n;
        }

        // Keeps the n blocks of `from`, or frees those past the limit.
        void give(void* const* from, size_t n) {
            size_t kept = 0;
            {
                Utils::LockGuard guard(lock);
                kept = kKept - count < n ? kKept - count : n;
                std::memcpy(slots + count, from, kept * sizeof(void*));
                count += kept;
            }
            for (size_t i = kept; i < n; ++i) ::operator delete(from[i]);
        }
    };

    // Never destroyed: objects may be freed during the process's exit.
    static Shared& shared() {
        static auto* made = new Shared;
        return *made;
    }

    // The last given is the first taken: it is the one most likely still in the cache.
    struct Local {
        size_t count = 0;
        void* slots[kLocal];

        // Hands the batch given longest ago to the shared blocks.
        void spillOldest() {
            shared().give(slots, kBatch);
            std::memmove(slots, slots + kBatch, (count - kBatch) * sizeof(void*));
            count -= kBatch;
        }
        // The thread ends: its blocks go to the others, and what it frees from now on goes there directly.
        ~Local() {
            t_ended = true;
            shared().give(slots, count);
            count = 0;
        }
    };

    static thread_local Local t_local;
    static thread_local bool t_ended;
};

template <size_t kSize, size_t kKept>
thread_local typename BlockPool<kSize, kKept>::Local BlockPool<kSize, kKept>::t_local;
template <size_t kSize, size_t kKept>
thread_local bool BlockPool<kSize, kKept>::t_ended = false;

}  // namespace UCP
