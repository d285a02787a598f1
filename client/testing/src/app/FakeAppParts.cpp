#include "cvn_testing/app/FakeAppParts.h"

namespace cvn::testing {

void FakeUIHost::sendDataChangedEvent(const std::string& name, const sciter::value& data) {
    m_log.record("uihost.sendDataChangedEvent " + name);
    events.emplace_back(name, data);
}

void FakeHomeScreen::joinWithCredentials(const JoinCredentials& credentials,
                                         std::optional<Meeting::MeetingStartRequest>) {
    m_log.record("home.join meeting=" + credentials.meetingId + " name=" + credentials.name);
}

void FakeScreenController::showMainWindow(bool bringForward) {
    m_log.record(std::string("screen.showMainWindow ") + (bringForward ? "true" : "false"));
}

bool FakeMeetingController::stop(Meeting::StopMeeting request) {
    m_log.record("meeting.stop kind=" + std::to_string(request.kind) + " flags=" + std::to_string(request.flags));
    return true;
}

}  // namespace cvn::testing
