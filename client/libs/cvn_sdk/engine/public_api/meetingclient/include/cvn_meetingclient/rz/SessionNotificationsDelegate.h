#pragma once

#include "cvn_meetingclient/rz/MeetingSessionParameters.h"
#include "cvn_meetingclient/rz/NotificationMacros.h"
#include "cvn_meetingclient/rz/meeting/Attribute.h"
#include "cvn_meetingclient/rz/types/Types.h"

#include <string>
#include <vector>

#define RZ_SPC_RECORDING_NOTIFICATIONS(X)                                                      \
    X(spcRecordingStarted, (rz::types::SessionId id), (id))                                    \
    X(spcRecordingStartFailed, (unsigned int code, const std::string& reason), (code, reason)) \
    X(spcRecordingStopped, (rz::types::SessionId id), (id))                                    \
    X(spcRecordingStopFailed, (unsigned int code, const std::string& reason), (code, reason))  \
    X(spcRecordingWarning, (const std::string& warning), (warning))

#define RZ_SESSION_NOTIFICATIONS(X)                                                                                    \
    X(sessionAuthorizationSucceeded, (const rz::MeetingSessionParameters& params), (params))                           \
    X(sessionAuthorizationFailed, (const std::string& reason), (reason))                                               \
    X(sessionStartInitiated, (), ())                                                                                   \
    X(sessionStarting, (), ())                                                                                         \
    X(sessionStartFailed, (int code), (code))                                                                          \
    X(sessionEstablished, (), ())                                                                                      \
    X(sessionCongested, (), ())                                                                                        \
    X(sessionStarted, (), ())                                                                                          \
    X(sessionRestarted, (), ())                                                                                        \
    X(sessionJoined, (), ())                                                                                           \
    X(sessionEnded, (rz::types::CallId callId), (callId))                                                              \
    X(sessionTerminatedWithReason, (rz::types::CallId callId, const std::string& reason), (callId, reason))            \
    X(sessionTerminateNotificationReceived, (const std::string& reason), (reason))                                     \
    X(sessionDropped, (), ())                                                                                          \
    X(sessionRecordingWillStart, (), ())                                                                               \
    X(sessionRecordingStarted, (unsigned int id), (id))                                                                \
    X(sessionRecordingStartFailed, (unsigned int code, const std::string& reason), (code, reason))                     \
    X(sessionRecordingWillStop, (), ())                                                                                \
    X(sessionRecordingStopped, (unsigned int id), (id))                                                                \
    X(sessionRecordingWarning, (const std::string& warning), (warning))                                                \
    X(sessionRecordingFailure, (const std::string& failure), (failure))                                                \
    X(sessionRecordingStopFailed, (unsigned int code, const std::string& reason), (code, reason))                      \
    X(sessionWillLocked, (), ())                                                                                       \
    X(sessionLocked, (), ())                                                                                           \
    X(sessionLockFailed, (unsigned int code, const std::string& reason), (code, reason))                               \
    X(sessionWillUnlocked, (), ())                                                                                     \
    X(sessionUnlocked, (), ())                                                                                         \
    X(sessionUnlockFailed, (unsigned int code, const std::string& reason), (code, reason))                             \
    X(sessionConferenceStopFailed, (unsigned int code), (code))                                                        \
    X(sessionCleanUpRequired, (), ())                                                                                  \
    X(sessionPin, (const std::string& pin), (pin))                                                                     \
    X(sessionQAModeChanged, (bool on), (on))                                                                           \
    X(sessionGroupChanged, (rz::types::CallRole role, rz::types::MutePolicy policy), (role, policy))                   \
    X(sessionAttributeChanged, (const rz::meeting::Attribute& attribute), (attribute))                                 \
    X(sessionAttributeSetFailed, (unsigned int code), (code))                                                          \
    X(setModeratorFailed, (unsigned int code), (code))                                                                 \
    X(sessionRoleChanged, (rz::types::CallRole role), (role))                                                          \
    X(sessionAttendeeUpdated, (rz::types::SessionId id), (id))                                                         \
    X(sessionLastAttendeeUpdated, (), ())                                                                              \
    X(sessionSubconferenceEnter, (int room), (room))                                                                   \
    X(sessionSubconferenceLeave, (), ())                                                                               \
    X(dialoutStarted, (rz::types::SessionId id), (id))                                                                 \
    X(dialoutFailed, (unsigned int code), (code))                                                                      \
    X(dialoutState, (rz::types::SessionId id, rz::types::DialoutState state), (id, state))                             \
    X(dialoutDropFailed, (unsigned int code), (code))                                                                  \
    X(sessionRingingTerminated, (bool answered), (answered))                                                           \
    X(sessionPasswordRequired, (), ())                                                                                 \
    X(sessionSubConferenceRoomsChanged, (const std::vector<int>& rooms), (rooms))                                      \
    X(sessionSetTimer,                                                                                                 \
      (unsigned long long id, unsigned int seconds, const std::string& name, const std::vector<std::string>& targets), \
      (id, seconds, name, targets))                                                                                    \
    X(sessionExecTimer, (unsigned long long id), (id))                                                                 \
    X(sessionDeleteTimer, (unsigned long long id), (id))                                                               \
    X(sessionLobbyMode, (rz::types::LobbyMode mode), (mode))                                                           \
    X(sessionLobbyAdmit, (), ())                                                                                       \
    X(sessionLobbyReject, (), ())                                                                                      \
    X(sessionAppDataChanged, (const std::string& data), (data))                                                        \
    X(sessionAppDataSetFailed, (int code), (code))                                                                     \
    X(sessionTimeLimit, (int a, int b), (a, b))

namespace rz {

class SPCRecordingNotifications {
public:
    virtual ~SPCRecordingNotifications() = default;
    RZ_SPC_RECORDING_NOTIFICATIONS(RZ_DECLARE_NOTIFICATION)
};

class ISPCRecordingNotificationsDelegate : public SPCRecordingNotifications {
public:
    ~ISPCRecordingNotificationsDelegate() override = default;
};

// The softphone call-recording callbacks come first, then the session's own.
class SessionNotifications : public SPCRecordingNotifications {
public:
    ~SessionNotifications() override = default;
    RZ_SESSION_NOTIFICATIONS(RZ_DECLARE_NOTIFICATION)
};

class ISessionNotificationsDelegate : public SessionNotifications {
public:
    ~ISessionNotificationsDelegate() override = default;
};

RZ_NULL_DELEGATE_BEGIN
class SPCRecordingNotificationsNullDelegate : public ISPCRecordingNotificationsDelegate {
public:
    RZ_SPC_RECORDING_NOTIFICATIONS(RZ_NULL_NOTIFICATION)
};

class SessionNotificationsNullDelegate : public ISessionNotificationsDelegate {
public:
    RZ_SPC_RECORDING_NOTIFICATIONS(RZ_NULL_NOTIFICATION)
    RZ_SESSION_NOTIFICATIONS(RZ_NULL_NOTIFICATION)
};
RZ_NULL_DELEGATE_END

}  // namespace rz
