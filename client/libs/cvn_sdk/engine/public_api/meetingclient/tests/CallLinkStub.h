#pragma once

#include "cvn_meetingclient/rz/CallLink.h"
#include "cvn_meetingclient/rz/RTNotificationsController.h"

#include "cvn_meetingclient/rz/RawRTMessageNotificationsDelegate.h"
#include "cvn_meetingclient/rz/SessionNotificationsDelegate.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cvn::testing {

// The meeting client's side of the in-call controllers, for tests of one controller: numbers commands from 1 like a
// new VoIP session, records what would be written to the channel, and hands out the delegates a test sets.
class CallLinkStub : public cvn::incall::CallLink {
public:
    uint32_t nextRtCommandId() override { return ++lastId; }
    void sendRTMessage(const std::string& message) override { sent.push_back(message); }
    rz::IRawRTMessageNotificationsDelegate* getRawRTMessageNotificationsDelegate() const override { return raw; }
    rz::ISessionNotificationsDelegate* getSessionNotificationsDelegate() const override { return session; }
    boost::shared_ptr<rz::RTNotificationsController> getRTNotificationsController() const override { return rt; }

    uint32_t lastId = 0;
    std::vector<std::string> sent;
    rz::IRawRTMessageNotificationsDelegate* raw = nullptr;
    rz::ISessionNotificationsDelegate* session = &nullSession;
    boost::shared_ptr<rz::RTNotificationsController> rt;
    rz::SessionNotificationsNullDelegate nullSession;
};

}  // namespace cvn::testing
