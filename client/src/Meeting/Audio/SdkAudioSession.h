#pragma once

#include "Meeting/Audio/AudioSession.h"

#include <boost/shared_ptr.hpp>

#include <memory>

namespace rz::meeting {
class MeetingSession;
}

namespace Meeting {

// The audio controller's view of the meeting SDK's session: its VoIP feature and the public objects of its
// attendees. Main thread only.
class SdkAudioSession final : public AudioSession {
public:
    explicit SdkAudioSession(boost::shared_ptr<rz::meeting::MeetingSession> session);
    ~SdkAudioSession() override;

    // The SDK holder's session; empty when there is none.
    static std::shared_ptr<SdkAudioSession> current();

    bool isActive() override;
    bool isQAMode() override;
    bool hasVoIP() override;
    void voipStart() override;
    void voipStop() override;
    bool isVoIPCallActive() override;
    void setSoftMuteMode(unsigned int mode) override;
    std::shared_ptr<AudioSessionAttendee> getAttendee(rz::types::SessionId id) override;

private:
    const boost::shared_ptr<rz::meeting::MeetingSession> m_session;
};

}  // namespace Meeting
