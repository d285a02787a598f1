#pragma once

#include "cvn_meetingclient_testing/RecordingDelegates.h"

#include <boost/shared_ptr.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace rz {
class MeetingClient;
class MeetingSessionParameters;
class RTNotificationsController;
}  // namespace rz

namespace cvn::testing {

// A meeting client whose every notification the recording delegates record, over the VoIP test service. Its SDK io
// context runs on the thread that calls runUntil, so everything the client does happens there. One per process at a
// time.
class RecordedMeetingClient {
public:
    RecordedMeetingClient();
    ~RecordedMeetingClient();
    RecordedMeetingClient(const RecordedMeetingClient&) = delete;
    RecordedMeetingClient& operator=(const RecordedMeetingClient&) = delete;

    void startCall(const rz::MeetingSessionParameters& parameters);
    // Cleans the client up, lets it go and stops the VoIP service; the destructor does it too. A fixture calls it
    // where the client must be gone before the peers it called.
    void stop();
    // Runs the io context until the condition holds or the bound runs out; returns the condition.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(10));
    // True when a raw in-call message holding the text has reached the application.
    bool rawReceived(const std::string& text) const;

    const boost::shared_ptr<rz::MeetingClient>& client() const;
    boost::shared_ptr<rz::RTNotificationsController> rtController() const;
    RecordingDelegates& delegates();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace cvn::testing
