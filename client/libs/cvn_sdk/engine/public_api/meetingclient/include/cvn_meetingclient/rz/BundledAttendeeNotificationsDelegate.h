#pragma once

#include "cvn_meetingclient/rz/AttendeeNotificationsDelegate.h"

#include <string>

// The attendee callbacks, for attendees of a saved bundle, then the bundle's own.
#define RZ_BUNDLE_NOTIFICATIONS(X) \
    X(onBundleUpdated, (bool saved, const rz::types::SessionId& id, const std::string& name), (saved, id, name))

namespace rz {

class BundleNotifications : public AttendeeNotifications {
public:
    ~BundleNotifications() override = default;
    RZ_BUNDLE_NOTIFICATIONS(RZ_DECLARE_NOTIFICATION)
};

class IBundledAttendeeNotificationsDelegate : public BundleNotifications {
public:
    ~IBundledAttendeeNotificationsDelegate() override = default;
};

RZ_NULL_DELEGATE_BEGIN
class BundledAttendeeNotificationsNullDelegate : public IBundledAttendeeNotificationsDelegate {
public:
    RZ_ATTENDEE_NOTIFICATIONS(RZ_NULL_NOTIFICATION)
    RZ_BUNDLE_NOTIFICATIONS(RZ_NULL_NOTIFICATION)
};
RZ_NULL_DELEGATE_END

}  // namespace rz
