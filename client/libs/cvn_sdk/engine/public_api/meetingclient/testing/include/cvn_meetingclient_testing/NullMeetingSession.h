/*
 * Implements the meeting session interface with stubs that hold no state, so a test session
 * derived from it writes only the overrides its test needs. Setters and requests do nothing, so a
 * value that was set is not seen by the matching getter: after setQAMode(true), isQAMode() still
 * returns false. Taken together the answers describe a session that is not running: inactive,
 * without media, attendees or ids. A pure virtual method added to the interface needs a stub here,
 * or sessions that inherit from this class without overriding it become abstract.
 */
#pragma once

#include "cvn_meetingclient/rz/GroupState.h"
#include "cvn_meetingclient/rz/MeetingSessionParameters.h"
#include "cvn_meetingclient/rz/meeting/ActiveSpeakerManager.h"
#include "cvn_meetingclient/rz/meeting/Attribute.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace cvn::testing {

// A meeting session that has no feature and answers every call with its default; test sessions override what
// they record or answer.
class NullMeetingSession : public rz::meeting::MeetingSession {
public:
    // Null stands for a feature the session lacks, so code under test must check the pointer
    // before use. A test session that needs one feature overrides that getter and keeps ownership
    // of the object, since a raw pointer is returned.
    rz::meeting::MeetingVideoFeature* video() override { return nullptr; }
    rz::meeting::MeetingVoIPFeature* voip() override { return nullptr; }
    rz::meeting::MeetingScreenSharingFeature* screen() override { return nullptr; }
    rz::meeting::MeetingBroadcastFeature* broadcast() override { return nullptr; }
    rz::meeting::MeetingChatFeature* chat() override { return nullptr; }
    rz::meeting::MeetingAttendeeFeature* attendees() override { return nullptr; }
    rz::meeting::RawRTMessagesFeature* rt() override { return nullptr; }
    rz::meeting::DialoutFeature* dialout() override { return nullptr; }
    rz::meeting::SoftphoneRecordingFeature* recording() override { return nullptr; }
    rz::meeting::SubConferenceFeature* subconference() override { return nullptr; }
    rz::meeting::MeetingAdvancedCallFeature* advancedCall() override { return nullptr; }
    // False reports that nothing was started, and isActive() stays false afterwards, so the two
    // answers agree.
    bool start(const rz::MeetingSessionParameters&) override { return false; }
    // Callers that compare the result with EMPTY_CALL_ID see a call that was not placed.
    rz::types::CallId startCall(const rz::MeetingSessionParameters&) override { return rz::types::EMPTY_CALL_ID; }
    bool providePassword(const std::string&) override { return false; }
    bool close() override { return false; }
    bool isActive() const override { return false; }
    bool stopConference() override { return false; }
    void toggleRecording() override {}
    bool isRecordingActive() const override { return false; }
    bool isRecordingAllowed() const override { return false; }
    void toggleLock() override {}
    bool isLocked() const override { return false; }
    void muteGroup(rz::types::MutePolicy, rz::types::CallRole) override {}
    void holdGroup(bool, rz::types::CallRole) override {}
    // The braces value-initialize the GroupState, so the result is the same for any role, also
    // after muteGroup or holdGroup.
    rz::GroupState getGroupState(rz::types::CallRole) const override { return {}; }
    void setQAMode(bool) override {}
    bool isQAMode() const override { return false; }
    void qaTalkNext() override {}
    void qaClearQueue() override {}
    void qaRequest(rz::types::SessionId, bool) override {}
    void qaAllowTalk(rz::types::SessionId, bool) override {}
    void setModerator(const std::string&) override {}
    std::string getMeetingId() const override { return {}; }
    uint32_t getConferenceId() const override { return 0; }
    uint64_t getConferenceNumber() const override { return 0; }
    rz::types::SessionId getClientId() const override { return {}; }
    std::string getGUID() const override { return {}; }
    rz::types::CallRole getClientRole() const override { return rz::types::CallRole::None; }
    uint32_t getClientExtraRole() const override { return 0; }
    uint32_t getClientMedias() const override { return 0; }
    bool hasMedia() const override { return false; }
    std::string getCallingName() const override { return {}; }
    // The argument is ignored, so the count is zero under any filter.
    uint32_t getAttendeesCount(int) const override { return 0; }
    bool isOnHold() const override { return false; }
    void setConferenceAttribute(const rz::meeting::Attribute&) override {}
    rz::meeting::Attribute getConferenceAttribute(rz::types::ConferenceAttributeType) const override { return {}; }
    // An empty shared_ptr: callers must test it as they do the raw feature pointers.
    boost::shared_ptr<rz::meeting::ActiveSpeakerManager> getActiveSpeakerManager() override { return {}; }
    uint32_t getConferenceCreationDateTime() const override { return 0; }
    void setCallDropTimer(unsigned, rz::types::SessionId) override {}
    void setConferenceDropTimer(unsigned) override {}
    void deleteTimer(uint64_t) override {}
    void setLobbyMode(rz::types::LobbyMode) override {}
    void setAppData(const std::string&) override {}
};

}  // namespace cvn::testing
