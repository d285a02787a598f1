#pragma once

#include "cvn_common/Utils/ThreadSafety.h"

#include <boost/shared_ptr.hpp>

#include <mutex>

namespace rz {

// Makes a new component; specialised by the library that provides the component.
template <class T>
class Builder {
public:
    static boost::shared_ptr<T> create();
};

// The process-wide slot of one component: filled once, on first use, and kept until the process exits.
template <class T>
class ComponentCache {
public:
    ComponentCache() = delete;

    // Any thread. A failed creation leaves the slot empty and propagates; the next call tries again.
    static boost::shared_ptr<T> getComponent() {
        Utils::LockGuard guard(s_lock);
        if (!s_obj) s_obj = Builder<T>::create();
        return s_obj;
    }

    // Any thread: the component if one was made, never making one.
    static boost::shared_ptr<T> existing() {
        Utils::LockGuard guard(s_lock);
        return s_obj;
    }

private:
    inline static Utils::Mutex s_lock;
    inline static boost::shared_ptr<T> s_obj GUARDED_BY(s_lock);
};

}  // namespace rz
