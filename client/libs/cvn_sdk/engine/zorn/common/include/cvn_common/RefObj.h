#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

// Intrusively counted base: a new object starts with one reference, which the first RefObj::Ptr adopts.
class RefObj {
public:
    template <class T>
    class Ptr;
    template <class T>
    using ConstPtr = Ptr<const T>;

    RefObj() = default;
    RefObj(const RefObj&) = delete;
    RefObj& operator=(const RefObj&) = delete;
    virtual ~RefObj();

    void addRef() const { m_refCount.fetch_add(1); }
    // Deletes the object when the count the decrement produced is 0 or less.
    void releaseRef() const {
        if (m_refCount.fetch_sub(1) - 1 <= 0) delete this;
    }
    int32_t refCount() const { return m_refCount.load(); }

private:
    mutable std::atomic<int32_t> m_refCount{1};
};

// Counted base for objects that decide themselves what happens when the last reference goes.
class CustomRefObj {
public:
    CustomRefObj() = default;
    CustomRefObj(const CustomRefObj&) = delete;
    CustomRefObj& operator=(const CustomRefObj&) = delete;

    // Called when a release brings the count to exactly 0; the pointer does not delete the object.
    virtual void onLastRefReleased() = 0;
    virtual ~CustomRefObj();

    void addRef() const { m_refCount.fetch_add(1); }
    void releaseRef() const {
        if (m_refCount.fetch_sub(1) - 1 == 0) const_cast<CustomRefObj*>(this)->onLastRefReleased();
    }
    int32_t refCount() const { return m_refCount.load(); }

protected:
    // For onLastRefReleased overrides that keep the object alive.
    void restoreRefCount(int32_t count) { m_refCount.store(count); }
    // Raises the count from 0 to 1 only while it is still 0: false when a new holder came first.
    bool claimAtZero() {
        int32_t expected = 0;
        return m_refCount.compare_exchange_strong(expected, 1);
    }
    // Gives back a claim without calling onLastRefReleased; the count it leaves.
    int32_t dropClaim() { return m_refCount.fetch_sub(1) - 1; }

private:
    mutable std::atomic<int32_t> m_refCount{1};
};

// Holds one reference to a RefObj or CustomRefObj descendant.
// Ptr(p) adopts the initial reference of a new object; Ptr(p, true) adds one for an object held elsewhere.
template <class T>
class RefObj::Ptr {
public:
    Ptr() = default;
    Ptr(std::nullptr_t) {}
    explicit Ptr(T* p, bool addReference = false) : m_p(p) {
        if (m_p && addReference) m_p->addRef();
    }
    Ptr(const Ptr& other) : m_p(other.m_p) {
        if (m_p) m_p->addRef();
    }
    Ptr(Ptr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    template <class U>
    Ptr(const Ptr<U>& other) : m_p(other.get()) {
        if (m_p) m_p->addRef();
    }
    template <class U>
    Ptr(Ptr<U>&& other) noexcept : m_p(other.detach()) {}
    ~Ptr() { reset(); }

    Ptr& operator=(const Ptr& other) {
        T* old = m_p;
        if (other.m_p) other.m_p->addRef();
        m_p = other.m_p;
        if (old) old->releaseRef();
        return *this;
    }
    Ptr& operator=(Ptr&& other) noexcept {
        if (this != &other) {
            T* old = std::exchange(m_p, std::exchange(other.m_p, nullptr));
            if (old) old->releaseRef();
        }
        return *this;
    }
    // Adopts the initial reference of a newly created object.
    Ptr& operator=(T* created) {
        T* old = std::exchange(m_p, created);
        if (old) old->releaseRef();
        return *this;
    }
    Ptr& operator=(std::nullptr_t) {
        reset();
        return *this;
    }

    void reset() {
        if (T* old = std::exchange(m_p, nullptr)) old->releaseRef();
    }
    // Gives up the reference without releasing it.
    T* detach() { return std::exchange(m_p, nullptr); }

    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }

    template <class U>
    bool operator==(const Ptr<U>& other) const {
        return m_p == other.get();
    }
    bool operator==(std::nullptr_t) const { return m_p == nullptr; }

private:
    T* m_p = nullptr;
};
