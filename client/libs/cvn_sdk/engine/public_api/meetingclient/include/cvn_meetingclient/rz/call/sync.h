#pragma once

#include "cvn_common/Utils/ThreadSafety.h"

#include <boost/asio/ts/netfwd.hpp>
#include <boost/chrono/duration.hpp>
#include <boost/function.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace rz::call {

namespace detail {

// True when the calling thread runs the io context, so work handed to it would run inline.
bool runsInThisThread(boost::asio::io_context& io);
// Queues the handler on the io context.
void post(boost::asio::io_context& io, std::function<void()> handler);

// Shared by the waiting caller and the queued handler, so that a handler that runs after the caller gave up
// writes into memory that is still alive; its value is then dropped with the last owner.
template <class T>
class Slot {
public:
    void complete(std::optional<T> value) {
        {
            Utils::LockGuard lock(m_mutex);
            m_value = std::move(value);
            m_finished = true;
        }
        m_cv.notify_all();
    }

    // Empty on time-out, or when the work ended in an exception.
    std::optional<T> waitFor(boost::chrono::duration<int64_t> limit) {
        // Limits beyond a year are waited as a year, so that the deadline cannot overflow the clock.
        const int64_t seconds = std::clamp<int64_t>(limit.count(), 0, int64_t(365) * 24 * 3600);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        Utils::UniqueLock lock(m_mutex);
        if (!lock.waitUntil(m_cv, deadline, [this]() REQUIRES(m_mutex) { return m_finished; })) return std::nullopt;
        return std::move(m_value);
    }

private:
    Utils::Mutex m_mutex;
    std::condition_variable m_cv;
    std::optional<T> m_value GUARDED_BY(m_mutex);
    bool m_finished GUARDED_BY(m_mutex) = false;
};

struct Done {};

}  // namespace detail

// Runs work on the SDK io thread and waits for its value at most `limit`. On the SDK thread itself the work runs
// inline (and an exception it throws reaches the caller). Otherwise the caller gets `done` false and `result` the
// default T after a time-out, with a null io context, or when the queued work threw (a call id's default is the
// empty id -1). Work still queued after a time-out runs later; its value is discarded.
template <class T>
class sync {
public:
    sync(boost::asio::io_context* io, boost::function<T()> work, boost::chrono::duration<int64_t> limit) {
        if (io == nullptr || !work) return;
        if (detail::runsInThisThread(*io)) {
            result = work();
            done = true;
            return;
        }
        auto slot = std::make_shared<detail::Slot<T>>();
        detail::post(*io, [slot, work = std::move(work)] {
            std::optional<T> value;
            try {
                value.emplace(work());
            } catch (...) {
                // The caller sees no value; the work reports its own failures.
            }
            slot->complete(std::move(value));
        });
        if (std::optional<T> value = slot->waitFor(limit)) {
            result = std::move(*value);
            done = true;
        }
    }

    T result{};
    bool done = false;
};

template <>
class sync<void> {
public:
    sync(boost::asio::io_context* io, boost::function<void()> work, boost::chrono::duration<int64_t> limit) {
        if (io == nullptr || !work) return;
        if (detail::runsInThisThread(*io)) {
            work();
            done = true;
            return;
        }
        auto slot = std::make_shared<detail::Slot<detail::Done>>();
        detail::post(*io, [slot, work = std::move(work)] {
            std::optional<detail::Done> value;
            try {
                work();
                value.emplace();
            } catch (...) {
            }
            slot->complete(value);
        });
        done = slot->waitFor(limit).has_value();
    }

    bool done = false;
};

}  // namespace rz::call
