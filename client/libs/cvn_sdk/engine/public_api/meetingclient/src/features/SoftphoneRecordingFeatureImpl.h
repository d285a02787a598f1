/*
 * Declares the class through which a caller starts, stops, toggles and queries softphone recording
 * in a meeting.
 */
#pragma once

#include "MeetingFeatureImpl.h"

#include "cvn_meetingclient/rz/meeting/SoftphoneRecordingFeature.h"

#include <string>

namespace rz::meeting {

// The session object's softphone-recording feature.
class SoftphoneRecordingFeatureImpl : public MeetingTaggedFeatureImpl<SoftphoneRecordingFeature> {
public:
    SoftphoneRecordingFeatureImpl(MeetingSessionProxy* session, std::string tag);
    ~SoftphoneRecordingFeatureImpl() override;

    void toggleRecording() override;
    bool isRecordingActive() const override;
    // With no argument the query is about the client's own id; this overload takes any
    // participant's id.
    bool isRecordingActive(types::SessionId id) const override;
    // All three parameters have the same type, so the compiler can't catch a wrong order.
    void startRecording(const std::string& first, const std::string& second, const std::string& third) override;
    void stopRecording() override;
};

}  // namespace rz::meeting
