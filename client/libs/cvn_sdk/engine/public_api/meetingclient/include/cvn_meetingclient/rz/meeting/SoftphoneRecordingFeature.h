#pragma once

#include "cvn_meetingclient/rz/meeting/MeetingFeature.h"
#include "cvn_meetingclient/rz/types/Types.h"

#include <string>

namespace rz::meeting {

// Records calls on the softphone service. Any thread; once the session has gone the requests do nothing and the
// queries answer false.
class SoftphoneRecordingFeature : public MeetingFeature {
public:
    virtual void toggleRecording() = 0;
    // Whether the own call is being recorded.
    virtual bool isRecordingActive() const = 0;
    virtual bool isRecordingActive(types::SessionId id) const = 0;
    // The three texts go to the service unchanged.
    virtual void startRecording(const std::string& first, const std::string& second, const std::string& third) = 0;
    virtual void stopRecording() = 0;

    virtual ~SoftphoneRecordingFeature() = default;
};

}  // namespace rz::meeting
