#pragma once

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace rz {
class IRawRTMessageNotificationsDelegate;
class ISessionNotificationsDelegate;
class RTNotificationsController;
}  // namespace rz

namespace cvn::incall {

// What the in-call protocol's controllers use of their call; the meeting client provides it. SDK thread only.
class CallLink {
public:
    // The next command id of the call's VoIP session (the first is 1).
    virtual uint32_t nextRtCommandId() = 0;
    // Writes one message to the call's signalling channel; the transport's error goes back to the caller.
    virtual void sendRTMessage(const std::string& message) = 0;
    // Null when the application set no raw-message delegate.
    virtual rz::IRawRTMessageNotificationsDelegate* getRawRTMessageNotificationsDelegate() const = 0;
    // Never null.
    virtual rz::ISessionNotificationsDelegate* getSessionNotificationsDelegate() const = 0;
    // Empty outside a call.
    virtual boost::shared_ptr<rz::RTNotificationsController> getRTNotificationsController() const = 0;

    virtual ~CallLink() = default;
};

}  // namespace cvn::incall
