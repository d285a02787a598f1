#pragma once

#include <cstdint>
#include <string>

namespace Meeting {

// A meeting that carries a softphone call, as the phone sees it. Main thread only.
class ISoftPhoneCall {
public:
    // The service's id of the carried call.
    virtual uint64_t getCallId() const = 0;
    // Sends the digits as DTMF tones in the call; dropped while the session carries no voice call.
    virtual void sendDTMFCommand(const std::string& digits) = 0;

protected:
    ~ISoftPhoneCall() = default;
};

}  // namespace Meeting
