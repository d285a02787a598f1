#include "cvn_testing/app/FakeAppParts.h"

#include "Teamchat/TeamChat.h"
#include "WebAPI/Data/WebData.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/TCCCallInfo.h"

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

bool FakeMeetingController::hostConference(std::shared_ptr<web::Subscription> subscription,
                                           std::optional<Meeting::MeetingStartRequest> request) {
    m_log.record(std::string("meeting.hostConference subscription=") + (subscription ? "yes" : "none") +
                 " request=" + (request ? "yes" : "none"));
    if (onHost) onHost(std::move(subscription));
    return true;
}

bool FakeMeetingController::confirmAndEnterConference(
    std::function<void(std::optional<Meeting::MeetingStartRequest>)> fn,
    std::optional<Meeting::MeetingStartRequest> request) {
    m_log.record("meeting.confirmAndEnterConference");
    if (userStays) return false;
    fn(request ? request : confirmedRequest);
    return true;
}

bool FakeMeetingController::joinConference(const JoinCredentials& credentials,
                                           std::optional<Meeting::MeetingStartRequest>) {
    m_log.record("meeting.joinConference name=[" + credentials.name + "] email=[" + credentials.email + "] id=[" +
                 credentials.meetingId + "]");
    if (onJoin) onJoin(credentials);
    return true;
}

bool FakeMeetingController::hostConference(const HostCredentials& credentials) {
    m_log.record("meeting.hostWithCredentials login=[" + credentials.login + "]");
    if (!onHostWith) return false;
    onHostWith(credentials);
    return true;
}

bool FakeMeetingController::joinConference(const PeerMeetingCredentials& credentials) {
    m_log.record("meeting.joinPeerMeeting number=[" + credentials.phoneNumber + "]");
    if (!onJoinPeer) return false;
    onJoinPeer(credentials);
    return true;
}

namespace {

// Read through the chat model's base, so that what links these doubles needs none of the team chat's own code.
std::string chatTitle(UCC::UI::AChat* chat) { return chat ? chat->info()->info.profile.title : std::string("none"); }

}  // namespace

bool FakeMeetingController::startChatCall(Team::TeamChat* chat, bool skipLobby, bool startVideo) {
    m_log.record("meeting.startChatCall " + chatTitle(chat) + " skipLobby=" + std::to_string(int(skipLobby)) +
                 " video=" + std::to_string(int(startVideo)));
    if (!onChatCall) return false;
    onChatCall(chat, false);
    return true;
}

bool FakeMeetingController::joinChatCall(Team::TeamChat* chat, bool skipLobby, bool startVideo) {
    m_log.record("meeting.joinChatCall " + chatTitle(chat) + " skipLobby=" + std::to_string(int(skipLobby)) +
                 " video=" + std::to_string(int(startVideo)));
    if (!onChatCall) return false;
    onChatCall(chat, true);
    return true;
}

void FakeMeetingController::notifyMeetingStarted(std::shared_ptr<Meeting::IMeeting> meeting) {
    m_log.record("control.started state=" + std::to_string(meeting->state));
    if (onStarted) onStarted(*meeting);
}

void FakeMeetingController::notifyMeetingStartFailed(std::shared_ptr<Meeting::IMeeting> meeting,
                                                     Meeting::StartResult result) {
    m_log.record("control.startFailed result=" + std::to_string(result) + " state=" + std::to_string(meeting->state));
}

void FakeMeetingController::notifyMeetingJoined(std::shared_ptr<Meeting::IMeeting>) { m_log.record("control.joined"); }

void FakeMeetingController::notifyMeetingEnded(std::shared_ptr<Meeting::IMeeting> meeting) {
    m_log.record("control.ended state=" + std::to_string(meeting->state));
    if (onEnded) onEnded(*meeting);
    if (current.get() == meeting.get()) current.reset();
}

void FakeMeetingController::notifyMeetingChange(std::shared_ptr<Meeting::IMeeting>,
                                                const rz::meeting::Attribute& attribute) {
    m_log.record("control.change " + attribute.getName() + "=" + attribute.getValue());
}

void FakeMeetingController::notifyMeetingChange(std::shared_ptr<Meeting::IMeeting> meeting) {
    m_log.record(std::string("control.change host=") + (meeting->isHost() ? "true" : "false"));
}

void FakeMeetingController::notifyMeetingStopCancelled(std::shared_ptr<Meeting::IMeeting> meeting) {
    m_log.record("control.stopCancelled state=" + std::to_string(meeting->state));
}

void FakeMeetingController::notifyMeetingTimeLimitChanged(std::shared_ptr<Meeting::IMeeting>, int duration, int left) {
    m_log.record("control.timeLimit " + std::to_string(duration) + " " + std::to_string(left));
}

void FakeMeetingController::notifyMeetingNotificationClose() { m_log.record("control.notificationClose"); }

void FakeMeetingController::notifySubscriptionLoaded(std::shared_ptr<web::Subscription> subscription, bool host) {
    m_log.record("meeting.notifySubscriptionLoaded " + (subscription ? subscription->id : std::string("none")) +
                 " host=" + (host ? "1" : "0"));
}

void FakeMeetingController::showLobby(bool visible, bool withVoip) {
    m_log.record(std::string("meeting.showLobby ") + (visible ? "1" : "0") + " " + (withVoip ? "1" : "0"));
}

bool FakeMeetingController::stop(Meeting::StopMeeting request) {
    m_log.record("meeting.stop kind=" + std::to_string(request.kind) + " flags=" + std::to_string(request.flags));
    if (onStop) onStop(request);
    return stopAccepted;
}

}  // namespace cvn::testing
