#pragma once

#include "cvn_meetingclient/rz/DelegatesProvider.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace cvn::testing {

// One callback as a delegate received it: the delegate's stem (as in RZ_DELEGATE_KINDS: "Session", "Attendee",
// ...), the callback's name and each argument as text (session ids and enumerations as numbers, booleans as 0/1,
// lists comma-separated, maps as key:value, pointers as "ptr" or "null").
struct DelegateCall {
    std::string delegate;
    std::string name;
    std::vector<std::string> args;

    // "name(a,b)"
    std::string text() const;
};

// The twelve notification delegates, each recording every callback with its arguments, in arrival order across all
// twelve. Any thread may call the delegates; tests wait for what arrives on another thread with waitFor. Requests
// that answer through their arguments leave them untouched. As a getter it hands out its own delegates.
class RecordingDelegates : public rz::IDelegatesGetter {
public:
    RecordingDelegates();
    RecordingDelegates(const RecordingDelegates&) = delete;
    RecordingDelegates& operator=(const RecordingDelegates&) = delete;
    ~RecordingDelegates() override;

    // Sets all twelve delegates of a provider (or any setter) to these.
    void installInto(rz::IDelegatesSetter& setter);

#define CVN_RECORDING_GETTER(stem, I, N) rz::I* get##stem##Delegate() override;
    RZ_DELEGATE_KINDS(CVN_RECORDING_GETTER)
#undef CVN_RECORDING_GETTER

    std::vector<DelegateCall> calls() const;
    // The calls of that callback name, in order.
    std::vector<DelegateCall> callsNamed(const std::string& name) const;
    size_t count(const std::string& name) const;
    // The callback names in order, as "name(args)" texts.
    std::vector<std::string> texts() const;
    // Waits until the callback has been received at least `times` times; false after the limit.
    bool waitFor(const std::string& name, size_t times = 1,
                 std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    void clear();

    // For the delegates.
    void record(const char* delegate, const char* name, std::vector<std::string> args);

private:
    struct Delegates;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    std::vector<DelegateCall> m_calls;
    std::unique_ptr<Delegates> m_delegates;
};

}  // namespace cvn::testing
