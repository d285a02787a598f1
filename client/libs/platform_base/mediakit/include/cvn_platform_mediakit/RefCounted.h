#pragma once

#include <atomic>
#include <utility>

namespace mediakit {

// Objects shared by reference count, as the kit hands out capture modules.
class RefCountInterface {
public:
    virtual void AddRef() const = 0;
    // Answers true when this was the last reference and the object is gone.
    virtual bool Release() const = 0;

protected:
    virtual ~RefCountInterface() = default;
};

// Makes T reference counted; it is destroyed on its last Release.
template <class T>
class RefCountedObject final : public T {
public:
    template <class... Args>
    explicit RefCountedObject(Args&&... args) : T(std::forward<Args>(args)...) {}

    void AddRef() const override { m_count.fetch_add(1, std::memory_order_relaxed); }
    bool Release() const override {
        if (m_count.fetch_sub(1, std::memory_order_acq_rel) != 1) return false;
        delete this;
        return true;
    }
    bool HasOneRef() const { return m_count.load(std::memory_order_acquire) == 1; }

private:
    ~RefCountedObject() override = default;
    mutable std::atomic<int> m_count{0};
};

// Holds one reference.
template <class T>
class scoped_refptr {
public:
    scoped_refptr() = default;
    scoped_refptr(std::nullptr_t) {}
    scoped_refptr(T* p) : m_ptr(p) {
        if (m_ptr) m_ptr->AddRef();
    }
    scoped_refptr(const scoped_refptr& other) : scoped_refptr(other.m_ptr) {}
    template <class U>
    scoped_refptr(const scoped_refptr<U>& other) : scoped_refptr(other.get()) {}
    scoped_refptr(scoped_refptr&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
    ~scoped_refptr() {
        if (m_ptr) m_ptr->Release();
    }
    scoped_refptr& operator=(scoped_refptr other) noexcept {
        std::swap(m_ptr, other.m_ptr);
        return *this;
    }

    T* get() const { return m_ptr; }
    T* operator->() const { return m_ptr; }
    T& operator*() const { return *m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }

private:
    T* m_ptr = nullptr;
};

}  // namespace mediakit
