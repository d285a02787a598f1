/*
 * Passes raw RT messages in both directions without parsing them. Outgoing text goes to the call
 * link with no command id added and no response tracked, and incoming text goes to the delegate
 * that the link provides.
 */
#include "cvn_meetingclient/rz/RawRTMessagesController.h"

#include "MeetingClient.h"
#include "cvn_meetingclient/rz/CallLink.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/RawRTMessageNotificationsDelegate.h"

#include <utility>

namespace rz {

RawRTMessagesController::RawRTMessagesController(cvn::incall::CallLink& link)
    : RawRTMessagesController(nullptr, link) {}

// The client doubles as the call link and is dereferenced, so it must not be null.
RawRTMessagesController::RawRTMessagesController(const boost::shared_ptr<MeetingClient>& client)
    : RawRTMessagesController(client, *client) {}

RawRTMessagesController::RawRTMessagesController(const boost::shared_ptr<MeetingClient>& client,
                                                 cvn::incall::CallLink& link)
    : MeetingControllerBase(client), m_link(link) {
    LOGF(Log::EVT, "RawRTMessagesController::RawRTMessagesController - %p", static_cast<void*>(this));
}

RawRTMessagesController::~RawRTMessagesController() {
    LOGF(Log::EVT, "RawRTMessagesController::~RawRTMessagesController - %p", static_cast<void*>(this));
}

void RawRTMessagesController::sendRawRTMessage(const std::string& message) {
    if (message.empty()) return;
    m_link.sendRTMessage(message);
}

void RawRTMessagesController::onRawRTMessageReceived(const std::string& message) {
    // Asked for on every message, so a changed delegate is used from the next one on; with none
    // set, the message is dropped.
    if (IRawRTMessageNotificationsDelegate* delegate = m_link.getRawRTMessageNotificationsDelegate())
        delegate->onRawRTMessageReceived(message);
}

}  // namespace rz
