#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Phone {
class IHoldController;
class IMuteController;
class IRecordingController;
}  // namespace Phone

namespace Meeting {

// A meeting that carries a softphone call, as the phone sees it. Main thread only.
class ISoftPhoneCall {
public:
    // The service's id of the carried call.
    virtual uint64_t getCallId() const = 0;
    // Sends the digits as DTMF tones in the call; dropped while the session carries no voice call.
    virtual void sendDTMFCommand(const std::string& digits) = 0;
    // The in-call controls, made with the meeting and held for its whole life; the pages toggle them and read
    // their state.
    virtual std::shared_ptr<Phone::IMuteController> getMuteController() const = 0;
    virtual std::shared_ptr<Phone::IHoldController> getHoldController() const = 0;
    virtual std::shared_ptr<Phone::IRecordingController> getRecordingController() const = 0;

protected:
    ~ISoftPhoneCall() = default;
};

}  // namespace Meeting
