/*
 * One callback list yields both the abstract receiver of raw in-call messages and a receiver that
 * ignores them, so their signatures cannot drift apart.
 */
#pragma once

#include "cvn_meetingclient/rz/NotificationMacros.h"

#include <string>

// An entry added here becomes pure virtual, so concrete delegates other than the null one must
// implement it.
#define RZ_RAW_RT_MESSAGE_NOTIFICATIONS(X) X(onRawRTMessageReceived, (const std::string& message), (message))

namespace rz {

class RawRTMessageNotifications {
public:
    virtual ~RawRTMessageNotifications() = default;
    RZ_RAW_RT_MESSAGE_NOTIFICATIONS(RZ_DECLARE_NOTIFICATION)
};

class IRawRTMessageNotificationsDelegate : public RawRTMessageNotifications {
public:
    ~IRawRTMessageNotificationsDelegate() override = default;
};

RZ_NULL_DELEGATE_BEGIN
class RawRTMessageNotificationsNullDelegate : public IRawRTMessageNotificationsDelegate {
public:
    RZ_RAW_RT_MESSAGE_NOTIFICATIONS(RZ_NULL_NOTIFICATION)
};
RZ_NULL_DELEGATE_END

}  // namespace rz
