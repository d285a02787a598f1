#pragma once

#include "cvn_meetingclient/rz/meeting/MeetingFeature.h"
#include "cvn_meetingclient/rz/types/Types.h"

#include <string>

namespace rz::meeting {

// The meeting's recording and presentation broadcasters. Any thread. Actions are handed to the SDK thread and
// answered through the broadcaster delegate; once the session has gone they do nothing and the queries answer 0 or
// an empty text.
class MeetingBroadcastFeature : public MeetingFeature {
public:
    virtual void startRecording(const std::string& resource, bool withViziano, const std::string& password,
                                const std::string& id) = 0;
    virtual void playRecording() = 0;
    virtual void pauseRecording() = 0;
    virtual void seekRecording(unsigned position) = 0;
    virtual unsigned getRecordingDuration() = 0;
    virtual unsigned getRecordingProgress() = 0;
    virtual std::string getResourceAudioUrl() = 0;
    virtual std::string getResourceVizianoUrl() = 0;
    virtual void startPresentation(const std::string& url, const std::string& id) = 0;
    virtual void showPresentationPage(const std::string& page) = 0;
    virtual std::string getPresentationUrl() = 0;
    virtual std::string getPresentationPageUrl() = 0;
    // Stops the recording broadcast, then the presentation, whichever runs.
    virtual void stop() = 0;
    // The recording's state unless it is idle, else the presentation's.
    virtual types::BroadcasterState getState() = 0;
    virtual types::SessionId getOwnerId() = 0;
    virtual ~MeetingBroadcastFeature() = default;
};

}  // namespace rz::meeting
