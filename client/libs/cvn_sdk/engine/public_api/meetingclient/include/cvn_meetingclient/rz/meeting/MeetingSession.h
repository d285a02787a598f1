#pragma once

#include "cvn_meetingclient/rz/GroupState.h"
#include "cvn_meetingclient/rz/MeetingSessionParameters.h"
#include "cvn_meetingclient/rz/meeting/Attribute.h"
#include "cvn_meetingclient/rz/types/Types.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace rz::meeting {

class ActiveSpeakerManager;
class DialoutFeature;
class MeetingAdvancedCallFeature;
class MeetingAttendeeFeature;
class MeetingBroadcastFeature;
class MeetingChatFeature;
class MeetingScreenSharingFeature;
class MeetingVideoFeature;
class MeetingVoIPFeature;
class RawRTMessagesFeature;
class SoftphoneRecordingFeature;
class SubConferenceFeature;

// The application's handle on the meeting. Main thread. Never throws; once the meeting has gone every operation
// answers a fixed default, and the outcomes of conference commands arrive through the delegates.
class MeetingSession {
public:
    virtual ~MeetingSession() = default;

    // The feature objects, made on first use and kept for the session object's life; null for none.
    virtual MeetingVoIPFeature* voip() = 0;
    virtual MeetingScreenSharingFeature* screen() = 0;
    virtual MeetingBroadcastFeature* broadcast() = 0;
    virtual MeetingVideoFeature* video() = 0;
    virtual MeetingChatFeature* chat() = 0;
    virtual MeetingAttendeeFeature* attendees() = 0;
    virtual RawRTMessagesFeature* rt() = 0;
    virtual DialoutFeature* dialout() = 0;
    virtual SoftphoneRecordingFeature* recording() = 0;
    virtual SubConferenceFeature* subconference() = 0;
    virtual MeetingAdvancedCallFeature* advancedCall() = 0;

    // True when startCall answered anything but 0.
    virtual bool start(const MeetingSessionParameters& parameters) = 0;
    // The new call's id; 0 when the meeting client refused, -1 on failure or when the meeting has gone.
    virtual types::CallId startCall(const MeetingSessionParameters& parameters) = 0;
    virtual bool providePassword(const std::string& password) = 0;
    virtual bool close() = 0;
    virtual bool isActive() const = 0;
    virtual bool stopConference() = 0;

    virtual void toggleRecording() = 0;
    virtual bool isRecordingActive() const = 0;
    virtual bool isRecordingAllowed() const = 0;
    virtual void toggleLock() = 0;
    virtual bool isLocked() const = 0;

    virtual void muteGroup(types::MutePolicy policy, types::CallRole role) = 0;
    virtual void holdGroup(bool hold, types::CallRole role) = 0;
    virtual GroupState getGroupState(types::CallRole role) const = 0;

    virtual void setQAMode(bool on) = 0;
    virtual bool isQAMode() const = 0;
    virtual void qaTalkNext() = 0;
    virtual void qaClearQueue() = 0;
    virtual void qaRequest(types::SessionId id, bool request) = 0;
    virtual void qaAllowTalk(types::SessionId id, bool allow) = 0;

    virtual void setModerator(const std::string& text) = 0;

    virtual std::string getMeetingId() const = 0;
    virtual uint32_t getConferenceId() const = 0;
    virtual uint64_t getConferenceNumber() const = 0;
    virtual types::SessionId getClientId() const = 0;
    virtual std::string getGUID() const = 0;
    virtual types::CallRole getClientRole() const = 0;
    virtual uint32_t getClientExtraRole() const = 0;
    virtual uint32_t getClientMedias() const = 0;
    virtual bool hasMedia() const = 0;
    virtual std::string getCallingName() const = 0;
    // A room below -1 counts every attendee.
    virtual uint32_t getAttendeesCount(int room) const = 0;
    virtual bool isOnHold() const = 0;

    virtual void setConferenceAttribute(const Attribute& attribute) = 0;
    // The asked type with the conference's value; a type the conference never reported has an empty text and the
    // value 0xFFFFFFFF. Type 0 and value 0 once the meeting has gone.
    virtual Attribute getConferenceAttribute(types::ConferenceAttributeType type) const = 0;
    // One manager for the session object's life.
    virtual boost::shared_ptr<ActiveSpeakerManager> getActiveSpeakerManager() = 0;
    virtual uint32_t getConferenceCreationDateTime() const = 0;

    virtual void setCallDropTimer(unsigned delay, types::SessionId id) = 0;
    virtual void setConferenceDropTimer(unsigned delay) = 0;
    virtual void deleteTimer(uint64_t timerId) = 0;

    virtual void setLobbyMode(types::LobbyMode mode) = 0;
    virtual void setAppData(const std::string& data) = 0;
};

}  // namespace rz::meeting
