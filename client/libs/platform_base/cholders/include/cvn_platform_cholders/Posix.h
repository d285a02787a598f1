/*
 * Gives each C handle one owner that releases it exactly once: streams and malloc'd memory through
 * unique_ptr deleters, descriptors through a move-only class in which -1 means empty.
 */
#pragma once

// Holders for the C library's and the system's handles: streams, malloc'd memory, file descriptors.

#include "cvn_platform_cholders/Handle.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

namespace cvn::cholders {

struct FileClose {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileClose>;

struct MallocFree {
    void operator()(void* p) const noexcept { std::free(p); }
};
template <class T>
using MallocPtr = std::unique_ptr<T, MallocFree>;

// An owned file descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) noexcept : m_fd(fd) {}
    Fd(Fd&& o) noexcept : m_fd(o.release()) {}
    Fd& operator=(Fd&& o) noexcept {
        // release() leaves o at -1 before this object takes the number, so only one of the two
        // closes it.
        if (this != &o) reset(o.release());
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const noexcept { return m_fd; }
    explicit operator bool() const noexcept { return m_fd >= 0; }
    int release() noexcept { return std::exchange(m_fd, -1); }
    void reset(int fd = -1) noexcept {
        // A negative old value closes nothing, so an empty or moved-from holder destructs quietly.
        // Do not pass the descriptor already held: it would be closed and its number kept.
        if (const int old = std::exchange(m_fd, fd); old >= 0) ::close(old);
    }

private:
    int m_fd = -1;
};

}  // namespace cvn::cholders
