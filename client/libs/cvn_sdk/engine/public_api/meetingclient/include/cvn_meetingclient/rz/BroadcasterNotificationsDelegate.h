#pragma once

#include "cvn_meetingclient/rz/NotificationMacros.h"
#include "cvn_meetingclient/rz/types/Types.h"

#include <string>

#define RZ_BROADCASTER_NOTIFICATIONS(X) X(onStateChanged, (rz::types::BroadcasterState state), (state))

#define RZ_BROADCASTER_RECORDING_NOTIFICATIONS(X)                                                            \
    X(onPlaybackResourceChanged, (const std::string& resource, const std::string& title), (resource, title)) \
    X(onPlaybackParamsChanged, (unsigned int position, unsigned int duration), (position, duration))

#define RZ_BROADCASTER_PRESENTATION_NOTIFICATIONS(X)                            \
    X(onPresentationChanged, (const std::string& presentation), (presentation)) \
    X(onPresentationPageChanged, (const std::string& page), (page))             \
    X(onPresentationError, (const std::string& error), (error))

namespace rz {

class BroadcasterNotifications {
public:
    virtual ~BroadcasterNotifications() = default;
    RZ_BROADCASTER_NOTIFICATIONS(RZ_DECLARE_NOTIFICATION)
};

class BroadcasterRecordingNotifications : public BroadcasterNotifications {
public:
    ~BroadcasterRecordingNotifications() override = default;
    RZ_BROADCASTER_RECORDING_NOTIFICATIONS(RZ_DECLARE_NOTIFICATION)
};

class BroadcasterPresentationNotifications : public BroadcasterNotifications {
public:
    ~BroadcasterPresentationNotifications() override = default;
    RZ_BROADCASTER_PRESENTATION_NOTIFICATIONS(RZ_DECLARE_NOTIFICATION)
};

class IBroadcasterRecordingNotificationsDelegate : public BroadcasterRecordingNotifications {
public:
    ~IBroadcasterRecordingNotificationsDelegate() override = default;
};

class IBroadcasterPresentationNotificationsDelegate : public BroadcasterPresentationNotifications {
public:
    ~IBroadcasterPresentationNotificationsDelegate() override = default;
};

RZ_NULL_DELEGATE_BEGIN
class BroadcasterRecordingNotificationsNullDelegate : public IBroadcasterRecordingNotificationsDelegate {
public:
    RZ_BROADCASTER_NOTIFICATIONS(RZ_NULL_NOTIFICATION)
    RZ_BROADCASTER_RECORDING_NOTIFICATIONS(RZ_NULL_NOTIFICATION)
};

class BroadcasterPresentationNotificationsNullDelegate : public IBroadcasterPresentationNotificationsDelegate {
public:
    RZ_BROADCASTER_NOTIFICATIONS(RZ_NULL_NOTIFICATION)
    RZ_BROADCASTER_PRESENTATION_NOTIFICATIONS(RZ_NULL_NOTIFICATION)
};
RZ_NULL_DELEGATE_END

}  // namespace rz
