#pragma once

#include <cstdint>

namespace Meeting {

// A meeting that carries a softphone call, as the phone sees it. Main thread only.
class ISoftPhoneCall {
public:
    // The service's id of the carried call.
    virtual uint64_t getCallId() const = 0;

protected:
    ~ISoftPhoneCall() = default;
};

}  // namespace Meeting
