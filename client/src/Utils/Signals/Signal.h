#pragma once

#include "Utils/Signals/SignalConnection.h"

#include <cstddef>
#include <memory>
#include <utility>

namespace Util {

// The slot list of a Signal: a boost::signals2 signal, complete only in Utils/SignalSlots.h.
template <typename Signature>
struct SignalSlots;

// A boost::signals2 signal that an interface can hold without including that library. Its members compile where
// they are used: a source that connects, fires or makes a holder of one includes Utils/SignalSlots.h. Slots run
// synchronously, in the order they were connected, on the thread that fires.
template <typename Signature>
class Signal {
public:
    Signal() : m_slots(std::make_unique<SignalSlots<Signature>>()) {}
    ~Signal() = default;
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    template <typename Slot>
    auto connect(Slot&& slot) {
        return m_slots->connect(std::forward<Slot>(slot));
    }
    template <typename... Args>
    void operator()(Args&&... args) const {
        (*m_slots)(std::forward<Args>(args)...);
    }
    std::size_t num_slots() const { return m_slots->num_slots(); }
    bool empty() const { return m_slots->empty(); }
    void disconnect_all_slots() { m_slots->disconnect_all_slots(); }

private:
    std::unique_ptr<SignalSlots<Signature>> m_slots;
};

}  // namespace Util
