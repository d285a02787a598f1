#pragma once

#include "cvn_platform_uikit/Kit.h"
#include "cvn_platform_uikit/Value.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace sciter {

// The text reader for every text argument and field: a string's characters, the simple text of any other value,
// and the empty text where the kit yields none (undefined, a missing member).
void getter(const value& v, std::string* out);
// 64-bit identifiers reach scripts as decimal text.
value setter(unsigned long long v);
value setter(std::nullptr_t);

namespace om {

// A native object that scripts can hold: the kit's asset header, then the virtual operations in the kit's order.
class iasset : public som_asset_t {
public:
    virtual long asset_add_ref() = 0;
    virtual long asset_release() = 0;
    virtual bool asset_get_interface(const char* name, void** out) = 0;
    virtual som_passport_t* asset_get_passport() const = 0;
    virtual ~iasset() = default;
    virtual void asset_finalize() = 0;

    iasset(const iasset&) = delete;
    iasset& operator=(const iasset&) = delete;

protected:
    explicit iasset(som_asset_class_t* cls) { isa = cls; }
};

// The asset base of script class T: an atomic reference count that starts at 0 (the first holder takes the first
// reference); the last release deletes the object.
template <class T>
class asset : public iasset {
public:
    asset() : iasset(&s_class) {}

    long asset_add_ref() override { return m_refs.fetch_add(1) + 1; }
    long asset_release() override {
        const long n = m_refs.fetch_sub(1) - 1;
        if (n == 0) asset_finalize();
        return n;
    }
    bool asset_get_interface(const char* name, void** out) override {
        if (!name || std::strcmp(name, SOM_ASSET_INTERFACE) != 0) return false;
        asset_add_ref();
        if (out) *out = static_cast<som_asset_t*>(this);
        return true;
    }
    som_passport_t* asset_get_passport() const override { return nullptr; }
    void asset_finalize() override { delete this; }

    long ref_count() const { return m_refs.load(); }

private:
    static iasset* self(som_asset_t* p) { return static_cast<iasset*>(p); }
    static long thunk_asset_add_ref(som_asset_t* p) { return self(p)->asset_add_ref(); }
    static long thunk_asset_release(som_asset_t* p) { return self(p)->asset_release(); }
    static long thunk_asset_get_interface(som_asset_t* p, const char* name, void** out) {
        return self(p)->asset_get_interface(name, out) ? 1 : 0;
    }
    static som_passport_t* thunk_asset_get_passport(som_asset_t* p) { return self(p)->asset_get_passport(); }

    std::atomic<int64_t> m_refs{0};
    static inline som_asset_class_t s_class = {&thunk_asset_add_ref, &thunk_asset_release, &thunk_asset_get_interface,
                                               &thunk_asset_get_passport};
};

// Holds one reference to a script object.
template <class T>
class hasset {
public:
    hasset() = default;
    hasset(T* p) { *this = p; }  // NOLINT: implicit like a pointer
    hasset(const hasset& other) { *this = other.m_ptr; }
    hasset(hasset&& other) noexcept : m_ptr(other.m_ptr) { other.m_ptr = nullptr; }
    hasset& operator=(const hasset& other) { return *this = other.m_ptr; }
    hasset& operator=(hasset&& other) noexcept {
        if (this != &other) {
            T* old = m_ptr;
            m_ptr = other.m_ptr;
            other.m_ptr = nullptr;
            if (old) old->asset_release();
        }
        return *this;
    }
    // New reference first, then the old one goes, then the pointer is stored.
    hasset& operator=(T* p) {
        if (p) p->asset_add_ref();
        T* old = m_ptr;
        if (old) old->asset_release();
        m_ptr = p;
        return *this;
    }
    ~hasset() {
        if (m_ptr) m_ptr->asset_release();
    }

    T* ptr() const { return m_ptr; }
    T* operator->() const { return m_ptr; }
    T& operator*() const { return *m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }

private:
    T* m_ptr = nullptr;
};

// Turns the exception being handled into the kit's error value; never throws.
void set_error_from_current_exception(value* result) noexcept;

namespace detail {

template <class M>
struct member_traits;
template <class C, class R, class... A>
struct member_traits<R (C::*)(A...)> {
    using cls = C;
    using ret = R;
    using args = std::tuple<std::decay_t<A>...>;
};
template <class C, class R, class... A>
struct member_traits<R (C::*)(A...) const> : member_traits<R (C::*)(A...)> {};
template <class C, class R, class... A>
struct member_traits<R (C::*)(A...) noexcept> : member_traits<R (C::*)(A...)> {};
template <class C, class R, class... A>
struct member_traits<R (C::*)(A...) const noexcept> : member_traits<R (C::*)(A...)> {};

template <class D>
D from_value(const value& v) {
    if constexpr (std::is_same_v<D, value>) {
        return v;
    } else if constexpr (std::is_same_v<D, std::string>) {
        std::string s;
        getter(v, &s);
        return s;
    } else if constexpr (std::is_same_v<D, bool>) {
        int i = 0;
        return ValueIntData(&v, &i) == HV_OK && i != 0;
    } else if constexpr (std::is_integral_v<D>) {
        int i = 0;
        if (ValueIntData(&v, &i) != HV_OK) i = 0;
        return static_cast<D>(i);
    } else {
        D d{};
        getter(v, &d);
        return d;
    }
}

template <class R>
value to_value(R&& r) {
    using D = std::decay_t<R>;
    if constexpr (std::is_same_v<D, value>) {
        return std::forward<R>(r);
    } else if constexpr (std::is_same_v<D, std::string>) {
        return value(std::string(r));
    } else if constexpr (std::is_same_v<D, bool>) {
        return value(static_cast<bool>(r));
    } else if constexpr (std::is_same_v<D, int> || std::is_same_v<D, unsigned int>) {
        return value(static_cast<int>(r));
    } else if constexpr (std::is_floating_point_v<D>) {
        return value(static_cast<double>(r));
    } else {
        return setter(std::forward<R>(r));
    }
}

template <class C>
C* object_of(som_asset_t* thing) {
    return static_cast<C*>(static_cast<iasset*>(thing));
}

template <auto F, class Args, size_t... I>
value invoke(som_asset_t* thing, unsigned argc, const value* argv, std::index_sequence<I...>) {
    using tr = member_traits<decltype(F)>;
    static const value undefined;
    // Arguments a script left out read as undefined; nothing past argc is touched.
    Args args{from_value<std::tuple_element_t<I, Args>>(I < argc ? argv[I] : undefined)...};
    auto* obj = object_of<typename tr::cls>(thing);
    if constexpr (std::is_void_v<typename tr::ret>) {
        (obj->*F)(std::get<I>(std::move(args))...);
        return value();
    } else {
        return to_value((obj->*F)(std::get<I>(std::move(args))...));
    }
}

}  // namespace detail

// Call adapter of a bound method: converts the arguments, calls the member, converts the result. Any exception
// becomes the kit's error value; the kit always sees a successful call.
template <auto F>
struct member_function {
    using args = typename detail::member_traits<decltype(F)>::args;
    static constexpr size_t arity = std::tuple_size_v<args>;
    static SBOOL thunk(som_asset_t* thing, unsigned argc, const value* argv, value* p_result) {
        value result;
        try {
            result = detail::invoke<F, args>(thing, argc, argv, std::make_index_sequence<arity>());
        } catch (...) {
            set_error_from_current_exception(&result);
        }
        if (p_result) ValueCopy(p_result, &result);
        return 1;
    }
};

template <auto F>
struct member_getter_function {
    static SBOOL thunk(som_asset_t* thing, value* p_value) {
        value result;
        try {
            result = detail::invoke<F, std::tuple<>>(thing, 0, nullptr, std::index_sequence<>());
        } catch (...) {
            set_error_from_current_exception(&result);
        }
        if (p_value) ValueCopy(p_value, &result);
        return 1;
    }
};

// Returns the setter's own answer; a setter that throws answers false (the exception stops here).
template <auto F>
struct member_setter_function {
    using tr = detail::member_traits<decltype(F)>;
    static SBOOL thunk(som_asset_t* thing, const value* p_value) {
        static const value undefined;
        try {
            using A = std::tuple_element_t<0, typename tr::args>;
            auto* obj = detail::object_of<typename tr::cls>(thing);
            A arg = detail::from_value<A>(p_value ? *p_value : undefined);
            if constexpr (std::is_void_v<typename tr::ret>) {
                (obj->*F)(std::move(arg));
                return 1;
            } else {
                return (obj->*F)(std::move(arg)) ? 1 : 0;
            }
        } catch (...) {
            value ignored;
            set_error_from_current_exception(&ignored);
            return 0;
        }
    }
};

struct method_entry {
    const char* name;
    size_t params;
    som_method_t func;
};

struct property_entry {
    const char* name;
    som_prop_getter_t getter;
    som_prop_setter_t setter;
};

template <auto F>
method_entry method(const char* name) {
    return {name, member_function<F>::arity, &member_function<F>::thunk};
}

template <auto G>
property_entry ro_property(const char* name) {
    return {name, &member_getter_function<G>::thunk, nullptr};
}

template <auto G, auto S>
property_entry property(const char* name) {
    return {name, &member_getter_function<G>::thunk, &member_setter_function<S>::thunk};
}

// A class's passport, kept in a function-local static of its asset_get_passport: the tables are filled once,
// in passport order; the class atom is fetched again on every get().
class passport_def {
public:
    passport_def(const char* className, std::initializer_list<method_entry> methods,
                 std::initializer_list<property_entry> properties);
    passport_def(const passport_def&) = delete;
    passport_def& operator=(const passport_def&) = delete;

    som_passport_t* get();

private:
    const char* m_className;
    std::vector<som_method_def_t> m_methods;
    std::vector<som_property_def_t> m_properties;
    som_passport_t m_passport{};
};

}  // namespace om
}  // namespace sciter
