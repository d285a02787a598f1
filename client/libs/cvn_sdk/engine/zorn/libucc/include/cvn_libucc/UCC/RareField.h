#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

namespace UCC {

// A value (a string or a list) that most messages leave empty: a pointer's room while empty, the value on the heap
// once it holds something. Reads see the value as it is (an empty one while unset); `edit()` gives it for changes.
template <class T>
class RareField {
public:
    RareField() = default;
    explicit RareField(const T& value) { *this = value; }
    explicit RareField(T&& value) { *this = std::move(value); }
    RareField(const RareField& other) { *this = other.get(); }
    RareField(RareField&&) noexcept = default;
    ~RareField() = default;

    RareField& operator=(const RareField& other) {
        if (this != &other) *this = other.get();
        return *this;
    }
    RareField& operator=(RareField&&) noexcept = default;
    RareField& operator=(const T& value) {
        if (value.empty())
            m_value.reset();
        else if (m_value)
            *m_value = value;
        else
            m_value = std::make_unique<T>(value);
        return *this;
    }
    RareField& operator=(T&& value) {
        if (value.empty())
            m_value.reset();
        else if (m_value)
            *m_value = std::move(value);
        else
            m_value = std::make_unique<T>(std::move(value));
        return *this;
    }

    operator const T&() const { return get(); }  // reads as the value
    const T& get() const { return m_value ? *m_value : none(); }
    const T* operator->() const { return &get(); }
    T& edit() {
        if (!m_value) m_value = std::make_unique<T>();
        return *m_value;
    }
    void clear() { m_value.reset(); }

    bool empty() const { return !m_value || m_value->empty(); }
    std::size_t size() const { return m_value ? m_value->size() : 0; }
    auto begin() const { return get().begin(); }
    auto end() const { return get().end(); }
    decltype(auto) operator[](std::size_t i) const { return get()[i]; }
    decltype(auto) c_str() const { return get().c_str(); }
    decltype(auto) data() const { return get().data(); }
    template <class... A>
    auto find(A&&... args) const {
        return get().find(std::forward<A>(args)...);
    }

    friend bool operator==(const RareField& a, const RareField& b) { return a.get() == b.get(); }
    template <class U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, RareField>) && requires(const T& t, const U& u) { t == u; }
    friend bool operator==(const RareField& a, const U& b) { return a.get() == b; }

private:
    static const T& none() {
        static const T kNone{};
        return kNone;
    }

    std::unique_ptr<T> m_value;
};

}  // namespace UCC
