#pragma once

#include "cvn_meetingclient/rz/NotificationMacros.h"
#include "cvn_meetingclient/rz/types/Types.h"

#include <string>

#define RZ_ATTENDEE_NOTIFICATIONS(X)                                                                                 \
    X(onAttendeeJoined, (const rz::types::SessionId& id), (id))                                                      \
    X(onAttendeeLeft, (const rz::types::SessionId& id), (id))                                                        \
    X(onAttendeeAssociate, (const rz::types::SessionId& id, const rz::types::AudioKey& key), (id, key))              \
    X(onAttendeeMediaChanged, (const rz::types::SessionId& id, unsigned int media), (id, media))                     \
    X(onAttendeeCustomNameChanged, (const rz::types::SessionId& id, const std::string& name, bool custom),           \
      (id, name, custom))                                                                                            \
    X(onAttendeeSetCustomNameFailed, (const rz::types::SessionId& id, unsigned int code), (id, code))                \
    X(onAttendeeSetCallingNumberFailed, (const rz::types::SessionId& id, unsigned int code), (id, code))             \
    X(onAttendeeRoleChanged, (const rz::types::SessionId& id, rz::types::CallRole role), (id, role))                 \
    X(onAttendeeTagsChanged, (const rz::types::SessionId& id, rz::types::CallTags tags), (id, tags))                 \
    X(onAttendeeCallingNumberChanged, (const rz::types::SessionId& id, const std::string& number), (id, number))     \
    X(onAttendeeDropFailed, (const rz::types::SessionId& id, unsigned int code), (id, code))                         \
    X(onAttendeeMuteStateChanged,                                                                                    \
      (const rz::types::SessionId& id, rz::types::MutePolicy self, rz::types::MutePolicy moderator,                  \
       rz::types::MutePolicy qa, bool muted),                                                                        \
      (id, self, moderator, qa, muted))                                                                              \
    X(onAttendeeMuteFailed, (const rz::types::SessionId& id, unsigned int code), (id, code))                         \
    X(onAttendeeHoldStateChanged, (const rz::types::SessionId& id, bool a, bool b, bool c), (id, a, b, c))           \
    X(onAttendeeHoldFailed, (const rz::types::SessionId& id, unsigned int code), (id, code))                         \
    X(onAttendeeQARequestChanged, (const rz::types::SessionId& id, bool on), (id, on))                               \
    X(onAttendeeQATalkChanged, (const rz::types::SessionId& id, bool on), (id, on))                                  \
    X(onAttendeeActiveSpeakerUpdated, (const rz::types::SessionId& id, unsigned int level), (id, level))             \
    X(onAttendeeSubConferenceEnter, (const rz::types::SessionId& id, int room), (id, room))                          \
    X(onAttendeeSubConferenceLeave, (const rz::types::SessionId& id, int room), (id, room))                          \
    X(onAttendeeReactionChanged, (const rz::types::SessionId& id, rz::types::ReactionType reaction), (id, reaction)) \
    X(onAttendeeLobbyAdmit, (const rz::types::SessionId& id), (id))                                                  \
    X(onAttendeeLobbyReject, (const rz::types::SessionId& id), (id))

namespace rz {

class AttendeeNotifications {
public:
    virtual ~AttendeeNotifications() = default;
    RZ_ATTENDEE_NOTIFICATIONS(RZ_DECLARE_NOTIFICATION)
};

class IAttendeeNotificationsDelegate : public AttendeeNotifications {
public:
    ~IAttendeeNotificationsDelegate() override = default;
};

RZ_NULL_DELEGATE_BEGIN
class AttendeeNotificationsNullDelegate : public IAttendeeNotificationsDelegate {
public:
    RZ_ATTENDEE_NOTIFICATIONS(RZ_NULL_NOTIFICATION)
};
RZ_NULL_DELEGATE_END

}  // namespace rz
