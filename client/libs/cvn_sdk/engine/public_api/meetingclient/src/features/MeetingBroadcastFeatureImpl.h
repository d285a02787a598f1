#pragma once

#include "MeetingFeatureImpl.h"

#include "cvn_meetingclient/rz/meeting/MeetingBroadcastFeature.h"

#include <string>

namespace rz::meeting {

// The session object's recording and presentation broadcast feature: each call is forwarded to the SDK session while it
// lives.
class MeetingBroadcastFeatureImpl : public MeetingFeatureImpl<MeetingBroadcastFeature> {
public:
    explicit MeetingBroadcastFeatureImpl(MeetingSessionProxy* session);
    ~MeetingBroadcastFeatureImpl() override;

    void startRecording(const std::string& resource, bool withViziano, const std::string& password,
                        const std::string& id) override;
    void playRecording() override;
    void pauseRecording() override;
    void seekRecording(unsigned position) override;
    unsigned getRecordingDuration() override;
    unsigned getRecordingProgress() override;
    std::string getResourceAudioUrl() override;
    std::string getResourceVizianoUrl() override;
    void startPresentation(const std::string& url, const std::string& id) override;
    void showPresentationPage(const std::string& page) override;
    std::string getPresentationUrl() override;
    std::string getPresentationPageUrl() override;
    void stop() override;
    types::BroadcasterState getState() override;
    types::SessionId getOwnerId() override;
};

}  // namespace rz::meeting
