#pragma once

#include "cvn_meetingclient_testing/RecordingDelegates.h"
#include "cvn_testing/FakeConferenceServer.h"

#include <boost/shared_ptr.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace rz {
class MeetingClient;
class RTNotificationsController;
}  // namespace rz

namespace cvn::testing {

// A meeting client with recording delegates (RecordedMeetingClient), set up to call the fake conference bridge. Its
// SDK io context runs on the thread that calls runUntil, so everything the client does happens there. One per
// process at a time.
class MeetingCall {
public:
    MeetingCall();
    explicit MeetingCall(FakeConferenceServer::Options options);
    ~MeetingCall();
    MeetingCall(const MeetingCall&) = delete;
    MeetingCall& operator=(const MeetingCall&) = delete;

    // Starts a call to the bridge's number and waits for the end of its join script and the answer to the
    // client's attribute request; false after the bound. A moderator calls with the bridge's host PIN, so the
    // bridge admits it as moderator.
    bool join(bool moderator = false);
    // The same as the host: with the bridge's host PIN, so the bridge makes the caller its moderator.
    bool joinAsModerator() { return join(true); }
    // Runs the io context until the condition holds or the bound runs out; returns the condition.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(10));
    // True when a raw in-call message holding the text has reached the application.
    bool rawReceived(const std::string& text) const;

    const boost::shared_ptr<rz::MeetingClient>& client() const;
    boost::shared_ptr<rz::RTNotificationsController> rtController() const;
    FakeConferenceServer& server();
    RecordingDelegates& delegates();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace cvn::testing
