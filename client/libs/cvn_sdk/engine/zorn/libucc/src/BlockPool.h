#pragma once

#include <cstddef>
#include <mutex>
#include <new>

namespace UCP {

// Freed blocks of kSize bytes, kept for the next objects of that size: a burst of messages costs no heap allocation
// once the blocks of the one before came back. Other sizes (a derived class) go to the heap. Any thread: each
// thread takes from and gives to blocks of its own without a lock, and hands them on to the others in batches
// (objects are often made on one thread and freed on another). At most kKept blocks wait beside those of the
// threads.
template <size_t kSize, size_t kKept>
class BlockPool {
public:
    static void* take(size_t size) {
        if (size != kSize) return ::operator new(size);
        if (!t_ended) {
            Local& own = t_local;
            if (!own.head) own.refill();
            if (Block* b = own.head) {
                own.head = b->next;
                --own.count;
                return b;
            }
        }
        return ::operator new(size);
    }

    static void give(void* p, size_t size) {
        if (size != kSize) return ::operator delete(p);
        auto* b = static_cast<Block*>(p);
        if (t_ended) return shared().give(b, b, 1);
        Local& own = t_local;
        if (own.count >= kBatch) own.spill();
        b->next = own.head;
        own.head = b;
        ++own.count;
    }

private:
    static_assert(kSize >= sizeof(void*));
    static constexpr size_t kBatch = 64;

    struct Block {
        Block* next;
    };

    struct Shared {
        std::mutex lock;
        Block* head = nullptr;
        size_t count = 0;

        // Keeps the list first..last of count blocks, or frees those past the limit.
        void give(Block* first, Block* last, size_t count) {
            {
                std::lock_guard<std::mutex> guard(lock);
                if (this->count + count <= kKept) {
                    last->next = head;
                    head = first;
                    this->count += count;
                    return;
                }
            }
            while (first) {
                Block* next = first == last ? nullptr : first->next;
                ::operator delete(first);
                first = next;
            }
        }
    };

    // Never destroyed: objects may be freed during the process's exit.
    static Shared& shared() {
        static auto* made = new Shared;
        return *made;
    }

    struct Local {
        Block* head = nullptr;
        size_t count = 0;

        // Takes up to a batch of the shared blocks.
        void refill() {
            Shared& s = shared();
            std::lock_guard<std::mutex> guard(s.lock);
            while (s.head && count < kBatch) {
                Block* b = s.head;
                s.head = b->next;
                --s.count;
                b->next = head;
                head = b;
                ++count;
            }
        }
        // Hands all its blocks to the shared ones.
        void spill() {
            if (!head) return;
            Block* last = head;
            while (last->next) last = last->next;
            Block* first = head;
            const size_t n = count;
            head = nullptr;
            count = 0;
            shared().give(first, last, n);
        }
        // The thread ends: its blocks go to the others, and what it frees from now on goes there directly.
        ~Local() {
            t_ended = true;
            spill();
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
