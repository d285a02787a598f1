#pragma once

#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_meetingclient/rz/meeting/MeetingFeature.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <map>

namespace rz {
class MeetingClientSession;
}

namespace rz::meeting {

class MeetingClient;

// The session object the meeting client hands out: a traced forwarder to the SDK session it never owns, and the
// owner of the feature objects and the active-speaker manager. Main thread.
class MeetingSessionProxy final : public MeetingSession {
public:
    static constexpr const char kTag[] = "[SDK][API][Session]";

    // The client outlives its session objects.
    MeetingSessionProxy(boost::weak_ptr<MeetingClientSession> session, MeetingClient* client);
    // Closes first; what close throws is logged, never passed on.
    ~MeetingSessionProxy() override;
    MeetingSessionProxy(const MeetingSessionProxy&) = delete;
    MeetingSessionProxy& operator=(const MeetingSessionProxy&) = delete;

    // The feature of the type, made on first request and kept; empty for a type outside the table.
    boost::shared_ptr<MeetingFeature> requestFeature(MeetingFeatureType type);
    // The client's configuration; null when the client has no lobby.
    MeetingConfiguration* configuration() const;
    // The SDK session for the length of one call; empty once it has gone.
    boost::shared_ptr<MeetingClientSession> lockSession() const { return m_pSession.lock(); }

    MeetingVoIPFeature* voip() override;
    MeetingScreenSharingFeature* screen() override;
    MeetingBroadcastFeature* broadcast() override;
    MeetingVideoFeature* video() override;
    MeetingChatFeature* chat() override;
    MeetingAttendeeFeature* attendees() override;
    RawRTMessagesFeature* rt() override;
    DialoutFeature* dialout() override;
    SoftphoneRecordingFeature* recording() override;
    SubConferenceFeature* subconference() override;
    MeetingAdvancedCallFeature* advancedCall() override;

    bool start(const MeetingSessionParameters& parameters) override;
    types::CallId startCall(const MeetingSessionParameters& parameters) override;
    bool providePassword(const std::string& password) override;
    bool close() override;
    bool isActive() const override;
    bool stopConference() override;

    void toggleRecording() override;
    bool isRecordingActive() const override;
    bool isRecordingAllowed() const override;
    void toggleLock() override;
    bool isLocked() const override;

    void muteGroup(types::MutePolicy policy, types::CallRole role) override;
    void holdGroup(bool hold, types::CallRole role) override;
    GroupState getGroupState(types::CallRole role) const override;

    void setQAMode(bool on) override;
    bool isQAMode() const override;
    void qaTalkNext() override;
    void qaClearQueue() override;
    void qaRequest(types::SessionId id, bool request) override;
    void qaAllowTalk(types::SessionId id, bool allow) override;

    void setModerator(const std::string& text) override;

    std::string getMeetingId() const override;
    uint32_t getConferenceId() const override;
    uint64_t getConferenceNumber() const override;
    types::SessionId getClientId() const override;
    std::string getGUID() const override;
    types::CallRole getClientRole() const override;
    uint32_t getClientExtraRole() const override;
    uint32_t getClientMedias() const override;
    bool hasMedia() const override;
    std::string getCallingName() const override;
    uint32_t getAttendeesCount(int room) const override;
    bool isOnHold() const override;

    void setConferenceAttribute(const Attribute& attribute) override;
    Attribute getConferenceAttribute(types::ConferenceAttributeType type) const override;
    boost::shared_ptr<ActiveSpeakerManager> getActiveSpeakerManager() override;
    uint32_t getConferenceCreationDateTime() const override;

    void setCallDropTimer(unsigned delay, types::SessionId id) override;
    void setConferenceDropTimer(unsigned delay) override;
    void deleteTimer(uint64_t timerId) override;

    void setLobbyMode(types::LobbyMode mode) override;
    void setAppData(const std::string& data) override;

private:
    template <class T>
    T* feature(MeetingFeatureType type);

    MeetingClient* const m_pClient;  // Made this proxy; outlives it.
    const boost::weak_ptr<MeetingClientSession> m_pSession;
    std::map<MeetingFeatureType, boost::shared_ptr<MeetingFeature>> m_features GUARDED_BY(m_mutex);
    boost::shared_ptr<ActiveSpeakerManager> m_pActiveSpeakerManager;
    bool m_bCallStarted = false;
    Utils::SharedMutex m_mutex;
};

}  // namespace rz::meeting
