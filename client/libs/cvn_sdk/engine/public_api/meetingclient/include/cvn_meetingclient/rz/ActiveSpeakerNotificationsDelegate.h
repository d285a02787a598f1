#pragma once

#include "cvn_meetingclient/rz/NotificationMacros.h"
#include "cvn_meetingclient/rz/types/Types.h"

#include <map>
#include <vector>

#define RZ_ACTIVE_SPEAKER_NOTIFICATIONS(X)                                                         \
    X(activeSpeakerStatusUpdated, (const std::vector<rz::types::SessionId>& speakers), (speakers)) \
    X(activeSpeakerOrderUpdated, (const std::map<int, rz::types::SessionId>& order), (order))

namespace rz {

class ActiveSpeakerNotifications {
public:
    virtual ~ActiveSpeakerNotifications() = default;
    RZ_ACTIVE_SPEAKER_NOTIFICATIONS(RZ_DECLARE_NOTIFICATION)
};

class IActiveSpeakerNotificationsDelegate : public ActiveSpeakerNotifications {
public:
    ~IActiveSpeakerNotificationsDelegate() override = default;
};

RZ_NULL_DELEGATE_BEGIN
class ActiveSpeakerNotificationsNullDelegate : public IActiveSpeakerNotificationsDelegate {
public:
    RZ_ACTIVE_SPEAKER_NOTIFICATIONS(RZ_NULL_NOTIFICATION)
};
RZ_NULL_DELEGATE_END

}  // namespace rz
