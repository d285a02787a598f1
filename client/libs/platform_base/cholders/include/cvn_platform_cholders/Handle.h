#pragma once

// The owning pointer that the per-library holders are made of: a std::unique_ptr whose deleter calls one C release
// function. Null is never passed to it.

#include <memory>

namespace cvn::cholders {

template <auto Release>
struct Releaser {
    template <class T>
    void operator()(T* p) const noexcept {
        Release(p);
    }
};

// Unique<cairo_t, cairo_destroy> owns a cairo_t and destroys it with cairo_destroy.
template <class T, auto Release>
using Unique = std::unique_ptr<T, Releaser<Release>>;

}  // namespace cvn::cholders
