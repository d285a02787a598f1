/*
 * Pairs a bounds-tested view, which does not free its elements, with a growable array that derives
 * from it and owns them on the C heap. Appending updates the inherited pointer and count, so
 * indexing and iteration cover the elements in use, not spare capacity.
 */
#pragma once

#include "cvn_common/Exception.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>

namespace Utils {

// A view of count elements with bounds-tested access.
template <class T>
class EVector {
public:
    EVector() = default;
    EVector(T* data, uint32_t count) : m_data(data), m_count(count) {}

    uint32_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    T* data() const { return m_data; }
    T* begin() const { return m_data; }
    T* end() const { return m_data + m_count; }

    T& operator[](uint32_t index) const {
        if (index >= m_count) Exception::raisef("Requested vector element %u but size is %u", index, m_count);
        return m_data[index];
    }

protected:
    T* m_data = nullptr;
    uint32_t m_count = 0;
};

// A growable array of trivially copyable elements that grows by Step elements per reallocation.
template <class T, uint32_t Step = 1u, bool Pod = true>
class Vector : public EVector<T> {
    // realloc moves elements as raw bytes and the destructor runs none of theirs.
    static_assert(Pod && std::is_trivially_copyable_v<T>, "Vector holds trivially copyable elements only");

public:
    Vector() = default;
    Vector(const Vector&) = delete;
    Vector& operator=(const Vector&) = delete;
    ~Vector() { std::free(this->m_data); }

    void push_back(const T& value) {
        if (this->m_count == m_capacity) {
            // With Step 4, pushes at counts 0, 4 and 8 reallocate; earlier pointers and iterators
            // may then dangle.
            uint32_t capacity = m_capacity + Step;
            // Kept apart from m_data: on failure the old block stays valid and owned.
            void* grown = std::realloc(this->m_data, sizeof(T) * capacity);
            if (!grown) throw MemoryException(m_capacity * sizeof(T), capacity * sizeof(T));
            this->m_data = static_cast<T*>(grown);
            m_capacity = capacity;
        }
        this->m_data[this->m_count++] = value;
    }
    // Keeps the block, so refilling up to the capacity allocates nothing.
    void clear() { this->m_count = 0; }
    uint32_t capacity() const { return m_capacity; }

private:
    uint32_t m_capacity = 0;
};

}  // namespace Utils
