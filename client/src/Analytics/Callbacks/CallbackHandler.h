#pragma once

#include <boost/function.hpp>

#include <cstdint>
#include <vector>

namespace Controllers {

// Counts the completion callbacks its owner hands out and calls waiting functions once they have all come back,
// or after 3 s. T derives from this and from std::enable_shared_from_this<T>. Main thread only, except the
// callbacks themselves, which may run on any thread.
template <class T>
class CallbackHandler {
public:
    static constexpr uint32_t kWaitTimeoutMs = 3000;

    // Holds a strong reference to the owner until it is dropped. Throws std::bad_weak_ptr when no shared pointer
    // owns the owner.
    boost::function<void(unsigned int)> createCallback();
    // Any thread; the count goes down on the main thread.
    void callback(unsigned int code);
    // done(0) at once when nothing is pending; otherwise once the count reaches 0 or the wait times out.
    void waitForComplete(boost::function<void(unsigned int)> done);
    void notifyCompleted(unsigned int code);

protected:
    CallbackHandler() = default;
    ~CallbackHandler() = default;

    int32_t pendingCallbacks = 0;
    std::vector<boost::function<void(unsigned int)>> waiters;
};

}  // namespace Controllers
