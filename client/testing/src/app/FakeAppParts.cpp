#include "cvn_testing/app/FakeAppParts.h"

#include "WebAPI/WebData.h"

namespace cvn::testing {

void FakeUIHost::sendDataChangedEvent(const std::string& name, const sciter::value& data) {
    m_log.record("uihost.sendDataChangedEvent " + name);
    // The log line holds only the name; the data is kept here.
    events.emplace_back(name, data);
}

void FakeHomeScreen::joinWithCredentials(const JoinCredentials& credentials,
                                         std::optional<Meeting::MeetingStartRequest>) {
    m_log.record("home.join meeting=" + credentials.meetingId + " name=" + credentials.name);
}

void FakeScreenController::showMainWindow(bool bringForward) {
    m_log.record(std::string("screen.showMainWindow ") + (bringForward ? "true" : "false"));
}

bool FakeMeetingController::hostConference(std::shared_ptr<web::Subscription> subscription,
                                           std::optional<Meeting::MeetingStartRequest> request) {
    // Only the presence of each argument is logged, not its contents.
    m_log.record(std::string("meeting.hostConference subscription=") + (subscription ? "yes" : "none") +
                 " request=" + (request ? "yes" : "none"));
    return true;
}

bool FakeMeetingController::confirmAndEnterConference(
    std::function<void(std::optional<Meeting::MeetingStartRequest>)> fn,
    std::optional<Meeting::MeetingStartRequest> request) {
    m_log.record("meeting.confirmAndEnterConference");
    // A refusal is still logged, but the callback never runs.
    if (userStays) return false;
    // The caller's own request wins over the preset confirmedRequest, and both may be empty. The
    // callback runs before this method returns.
    fn(request ? request : confirmedRequest);
    return true;
}

bool FakeMeetingController::joinConference(const JoinCredentials& credentials,
                                           std::optional<Meeting::MeetingStartRequest>) {
    // The brackets keep an empty field visible, as in name=[].
    m_log.record("meeting.joinConference name=[" + credentials.name + "] email=[" + credentials.email + "] id=[" +
                 credentials.meetingId + "]");
    return true;
}

void FakeMeetingController::notifySubscriptionLoaded(std::shared_ptr<web::Subscription> subscription, bool host) {
    m_log.record("meeting.notifySubscriptionLoaded " + (subscription ? subscription->id : std::string("none")) +
                 " host=" + (host ? "1" : "0"));
}

void FakeMeetingController::showLobby(bool visible, bool withVoip) {
    // For example, a visible lobby without VoIP logs "meeting.showLobby 1 0".
    m_log.record(std::string("meeting.showLobby ") + (visible ? "1" : "0") + " " + (withVoip ? "1" : "0"));
}

bool FakeMeetingController::stop(Meeting::StopMeeting request) {
    m_log.record("meeting.stop kind=" + std::to_string(request.kind) + " flags=" + std::to_string(request.flags));
    return true;
}

}  // namespace cvn::testing
