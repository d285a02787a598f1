#pragma once

#include "cvn_testing/app/CallLog.h"

#include "Meeting/Attendee/ConferenceAttendee.h"
#include "Meeting/Attendee/IAttendeeManager.h"
#include "Meeting/Audio/IAudioController.h"
#include "Meeting/Conference/IConference.h"
#include "Meeting/Dialout/IDialoutController.h"
#include "Meeting/IMeetingControl.h"
#include "Meeting/IMeetingController.h"
#include "Meeting/Invite/IInMeetingInvite.h"
#include "Meeting/Lobby/ILobbyController.h"
#include "Meeting/Recording/IRecordingController.h"
#include "Meeting/ScreenSharing/IScreenSharingController.h"
#include "Meeting/ScreenSharing/SoundSharingController.h"
#include "Meeting/Video/IVideoCallController.h"
#include "Screen/Home/IHomeScreenController.h"
#include "Screen/IScreenController.h"
#include "UI/UIHost.h"

#include <boost/signals2/signal.hpp>
#include <functional>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cvn::testing {

// The UI host as the pages hear it: every controller event goes to send (the window tests raise it in their pages);
// the windows and the phone's notices do nothing.
class PagesUIHost final : public Controllers::UIHost {
public:
    using Send = std::function<void(const std::string& name, const sciter::value& data)>;
    explicit PagesUIHost(Send send) : m_send(std::move(send)) {}

    void notifyResourcesChange() override {}
    void notifyResourceItemChange(const std::string&) override {}
    void notifyCountersChange() override {}
    void notifyPhoneStateChange() override {}
    void notifyIncomingCallChange() override {}
    void notifyCallStarted() override {}
    void notifyCallStartError(const std::string&) override {}
    void notifyDialerChange(const std::string&) override {}
    void initialize() override {}
    void cleanup() override {}
    void sendDataChangedEvent(const std::string& name, const sciter::value& data) override { m_send(name, data); }
    void showMainWindow() override {}
    void closeMainWindow() override {}
    bool isMainWindowOnActiveSpace() override { return true; }
    void notifyMainWindowClosed() override {}
    void toggleFullScreenMainWindow() override {}
    void showProxyWindow() override {}
    void closeProxyWindow() override {}
    void showReportIssueWindow() override {}
    void closeReportIssueWindow() override {}
    void notifyReportIssueWindowClosed() override {}
    void showIncomingCallWindow() override {}
    void closeIncomingCallWindow() override {}
    void notifyIncomingCallWindowClosed() override {}
    void showDialpadWindow() override {}
    void closeDialpadWindow() override {}
    void notifyDialpadWindowClosed() override {}
    void showLobbyWindow() override {}
    void closeLobbyWindow() override {}
    std::vector<std::string> command_line() const override { return {}; }
    SciterHTTPRequestContainer* getHTTPContainer() override { return nullptr; }

private:
    Send m_send;
};

// Recording doubles of the modules the application object drives that are built separately.
class FakeUIHost final : public Controllers::UIHost {
public:
    explicit FakeUIHost(CallLog& log, std::vector<std::string> arguments = {})
        : m_log(log), m_arguments(std::move(arguments)) {}

    void notifyResourcesChange() override {}
    void notifyResourceItemChange(const std::string&) override {}
    void notifyCountersChange() override {}
    void notifyPhoneStateChange() override {}
    void notifyIncomingCallChange() override { m_log.record("uihost.notifyIncomingCallChange"); }
    void notifyCallStarted() override {}
    void notifyCallStartError(const std::string&) override {}
    void notifyDialerChange(const std::string&) override {}

    void initialize() override { m_log.record("uihost.initialize"); }
    void cleanup() override { m_log.record("uihost.cleanup"); }
    void sendDataChangedEvent(const std::string& name, const sciter::value& data) override;
    void showMainWindow() override { m_log.record("uihost.showMainWindow"); }
    void closeMainWindow() override { m_log.record("uihost.closeMainWindow"); }
    bool isMainWindowOnActiveSpace() override { return onActiveSpace; }
    void notifyMainWindowClosed() override {}
    void toggleFullScreenMainWindow() override {}
    void showProxyWindow() override { m_log.record("uihost.showProxyWindow"); }
    void closeProxyWindow() override { m_log.record("uihost.closeProxyWindow"); }
    void showReportIssueWindow() override {}
    void closeReportIssueWindow() override {}
    void notifyReportIssueWindowClosed() override { m_log.record("uihost.notifyReportIssueWindowClosed"); }
    void showIncomingCallWindow() override {}
    void closeIncomingCallWindow() override {}
    void notifyIncomingCallWindowClosed() override {}
    void showDialpadWindow() override {}
    void closeDialpadWindow() override {}
    void notifyDialpadWindowClosed() override {}
    void showLobbyWindow() override {}
    void closeLobbyWindow() override {}
    std::vector<std::string> command_line() const override { return m_arguments; }
    SciterHTTPRequestContainer* getHTTPContainer() override { return nullptr; }

    // The events sent to the pages: name and value.
    std::vector<std::pair<std::string, sciter::value>> events;
    // Whether the main window is on the desktop the user sees.
    bool onActiveSpace = true;

private:
    CallLog& m_log;
    std::vector<std::string> m_arguments;
};

class FakeHomeScreen final : public Screen::IHomeScreenController {
public:
    explicit FakeHomeScreen(CallLog& log) : m_log(log) {}
    void joinWithCredentials(const JoinCredentials& credentials,
                             std::optional<Meeting::MeetingStartRequest> request) override;

private:
    CallLog& m_log;
};

class FakeScreenController final : public Screen::IScreenController {
public:
    explicit FakeScreenController(CallLog& log) : m_log(log), m_home(std::make_shared<FakeHomeScreen>(log)) {}
    void showMainWindow(bool bringForward) override;
    void showModalBox(Screen::ModalBox box) override {
        m_log.record("screen.showModalBox");
        boxes.push_back(std::move(box));
    }
    void confirm(const std::string&, std::function<void(const std::string&)>) override {}
    void confirmWithTitle(const std::string&, const std::string&, std::function<void(const std::string&)>) override {}
    std::shared_ptr<Screen::IHomeScreenController> getHomeScreenController() override { return m_home; }
    bool isBusy(bool) override { return busy; }
    bool hasModalShown(const std::string& type) override { return type == modalShown; }
    void toggleDialpadShown() override { m_log.record("screen.toggleDialpadShown"); }
    int getCurrentScreen() override { return currentScreen; }
    void showSettings(int panel) override { m_log.record("screen.showSettings " + std::to_string(panel)); }

    bool busy = false;
    int currentScreen = 0;
    std::string modalShown;
    // The boxes shown, oldest first.
    std::vector<Screen::ModalBox> boxes;

private:
    CallLog& m_log;
    std::shared_ptr<FakeHomeScreen> m_home;
};

class FakeInvite final : public Meeting::IInMeetingInvite {
public:
    explicit FakeInvite(CallLog& log) : m_log(log) {}
    bool showDialout(const std::string& number) override {
        m_log.record("invite.showDialout " + number);
        return true;
    }
    void show(bool open) override { m_log.record(std::string("invite.show ") + (open ? "true" : "false")); }
    State getState() const override { return state; }
    // Noted in `asked` as "invite.<call>", a number or the ids after a blank (the log folds a line repeated at
    // once, so a second copy would not show there).
    void copyToClipboard() override { asked.push_back("invite.copyToClipboard"); }
    void inviteByEmail() override { asked.push_back("invite.inviteByEmail"); }
    void copyNumberToClipboard(const std::string& number) override {
        asked.push_back("invite.copyNumberToClipboard " + number);
    }
    void copyAccessCodeToClipboard() override { asked.push_back("invite.copyAccessCodeToClipboard"); }
    void inviteToMeeting(const std::vector<std::string>& ids) override {
        std::string all;
        for (const auto& id : ids) all += " " + id;
        asked.push_back("invite.inviteToMeeting" + all);
    }

    std::vector<std::string> asked;
    // What the box shows; set by the test.
    State state;

private:
    CallLog& m_log;
};

class FakeRecordingController final : public Meeting::IRecordingController {
public:
    explicit FakeRecordingController(CallLog& log) : m_log(log) {}
    void toggleRecording() override { m_log.record("recording.toggleRecording"); }

private:
    CallLog& m_log;
};

class FakeScreenSharingController;

// A conference with its invitation box and recording; mediaFlags bit 0 is the audio medium.
class FakeConference final : public Meeting::IConference {
public:
    explicit FakeConference(CallLog& log)
        : invite(std::make_shared<FakeInvite>(log)), recording(std::make_shared<FakeRecordingController>(log)) {}
    int getType() override { return type; }
    uint32_t getMediaFlags() override { return mediaFlags; }
    bool isHost() override { return host; }
    std::string getMeetingUrl() const override { return meetingUrl; }
    std::shared_ptr<Meeting::IInMeetingInvite> getInvite() override { return invite; }
    std::shared_ptr<Meeting::IRecordingController> getRecordingController() override { return recording; }
    std::shared_ptr<Meeting::IAudioController> getAudioController() override { return audio; }
    std::shared_ptr<Meeting::IScreenSharingController> getScreenSharingController() override;
    std::shared_ptr<web::Subscription> getSubscription() override { return subscription; }
    std::shared_ptr<Video::VideoController> getVideoController() override { return video; }
    std::shared_ptr<Meeting::IVideoCallController> getVideoCallController() override { return videoCall; }
    std::shared_ptr<Meeting::IStatisticController> getStatisticController() override { return statistic; }
    std::shared_ptr<Meeting::IInMeetingBubbleController> getInMeetingBubbleController() override { return bubbles; }
    std::shared_ptr<Meeting::Attendee::AttendeeManager> getAttendeeManager() override { return attendeeManager; }
    std::shared_ptr<Meeting::ScreenSpacesController> getScreenSpacesController() override { return spaces; }
    std::shared_ptr<Meeting::Attendee::ConferenceLobbyController> getConferenceLobby() override { return lobby; }
    std::shared_ptr<Meeting::Attendee::RoomsController> getRooms() override { return rooms; }
    int getRoom() const override { return room; }
    std::shared_ptr<Meeting::Attendee::AttendeeListController> getAttendeeList() override { return attendeeList; }
    rz::meeting::Attribute getAttribute(rz::types::ConferenceAttributeType t) override {
        const auto it = attributes.find(t);
        return it == attributes.end() ? IConference::getAttribute(t) : rz::meeting::Attribute(t, it->second);
    }
    void toggleLock() override { commands.push_back("toggleLock"); }
    void toggleHold() override { commands.push_back("toggleHold"); }
    void toggleQA() override { commands.push_back("toggleQA"); }
    void qaTalkNext() override { commands.push_back("qaTalkNext"); }
    void qaClearQueue() override { commands.push_back("qaClearQueue"); }
    // Starting moves it to state 1; nothing else happens until the test reports for it.
    void start(std::optional<Meeting::MeetingStartRequest> request) override {
        starts.push_back(request);
        state = Meeting::Starting;
    }
    bool canStop() override { return stoppable; }
    void stop(Meeting::StopMeeting request) override { stops.push_back(std::move(request)); }

    // The start options and stop requests received, oldest first.
    std::vector<std::optional<Meeting::MeetingStartRequest>> starts;
    std::vector<Meeting::StopMeeting> stops;
    bool stoppable = true;
    // The breakout room the user is in; -1: the main room.
    int room = -1;
    // TypeConference or TypeChatCall.
    int type = TypeConference;
    uint32_t mediaFlags = 0;
    bool host = false;
    std::string meetingUrl;
    std::shared_ptr<FakeInvite> invite;
    std::shared_ptr<FakeRecordingController> recording;
    std::shared_ptr<Meeting::IAudioController> audio;
    std::shared_ptr<FakeScreenSharingController> screenSharing;
    // When set, the conference's controller in place of the fake.
    std::shared_ptr<Meeting::IScreenSharingController> realScreenSharing;
    std::shared_ptr<web::Subscription> subscription;
    std::shared_ptr<Video::VideoController> video;
    std::shared_ptr<Meeting::IVideoCallController> videoCall;
    std::shared_ptr<Meeting::IStatisticController> statistic;
    std::shared_ptr<Meeting::IInMeetingBubbleController> bubbles;
    std::shared_ptr<Meeting::Attendee::AttendeeManager> attendeeManager;
    // The desktop switches the conference observes.
    std::shared_ptr<Meeting::ScreenSpacesController> spaces;
    std::shared_ptr<Meeting::Attendee::ConferenceLobbyController> lobby;
    std::shared_ptr<Meeting::Attendee::RoomsController> rooms;
    std::shared_ptr<Meeting::Attendee::AttendeeListController> attendeeList;
    // The conference commands called, oldest first.
    std::vector<std::string> commands;
    // Attribute values by type, any other reading as without a session.
    std::map<rz::types::ConferenceAttributeType, uint32_t> attributes;
};

// A telephone call carried as a meeting: its media always count as on.
class FakePhoneCall final : public Meeting::IMeeting {
public:
    int getType() override { return TypeSoftPhone; }
    uint32_t getMediaFlags() override { return 1; }
};

// A live attendee record as the SDK would copy it: the local user's own unless `local` is false.
inline std::shared_ptr<Meeting::Attendee::ConferenceAttendee> makeConferenceAttendee(rz::types::SessionId id,
                                                                                     const std::string& name = {},
                                                                                     bool local = true) {
    rz::meeting::MeetingAttendeeData record;
    record.alive = true;
    record.localAttendee = local;
    record.sessionId = id;
    record.name = name;
    record.primaryIdentifier = name;
    record.origin = rz::types::CallOrigin::Private;
    return std::make_shared<Meeting::Attendee::ConferenceAttendee>(record);
}

class FakeAttendeeManager final : public Meeting::Attendee::IAttendeeManager {
public:
    boost::signals2::connection connectAttendeeChanged(
        std::function<void(rz::types::SessionId, Meeting::Attendee::ChangedReason)> slot) override {
        return attendeeChanged.connect(std::move(slot));
    }
    std::shared_ptr<Meeting::Attendee::ConferenceAttendee> getSelf() const override { return self; }
    // Read through the SDK record, so that a test that never makes an attendee needs none of the model's code.
    rz::types::SessionId getSelfId() const override {
        if (!self) return {};
        const rz::meeting::MeetingAttendeeData& record = *self;
        return record.sessionId;
    }
    unsigned getAttendeesCount() const override { return count; }
    boost::signals2::connection connectCountChanged(std::function<void()> slot) override {
        return countChanged.connect(std::move(slot));
    }
    unsigned getVideoPresentersCount() const override { return videoPresenters; }

    // The local attendee, or none; its flags are set by the test.
    std::shared_ptr<Meeting::Attendee::ConferenceAttendee> self;
    unsigned count = 1;
    unsigned videoPresenters = 0;

    boost::signals2::signal<void(rz::types::SessionId, Meeting::Attendee::ChangedReason)> attendeeChanged;
    boost::signals2::signal<void()> countChanged;
};

class FakeAudioController final : public Meeting::IAudioController {
public:
    explicit FakeAudioController(CallLog& log) : m_log(log) {}
    bool isAudioCall() override { return audioCall; }
    bool isBundled() override { return bundled; }
    StateView stateView() const override { return view; }
    void toggleMuteSelf() override { m_log.record("audio.toggleMuteSelf"); }
    boost::signals2::connection connectStateChanged(std::function<void()> slot) override {
        return stateChanged.connect(std::move(slot));
    }

    bool audioCall = false;
    bool bundled = false;
    StateView view;
    boost::signals2::signal<void()> stateChanged;

private:
    CallLog& m_log;
};

class FakeWhiteboardController final : public Meeting::IWhiteboardController {
public:
    explicit FakeWhiteboardController(CallLog& log) : m_log(log) {}
    void setTool(int tool) override { m_log.record("whiteboard.setTool " + std::to_string(tool)); }
    void clear(bool all) override { m_log.record(std::string("whiteboard.clear ") + (all ? "true" : "false")); }

private:
    CallLog& m_log;
};

// Sound sharing whose state the test sets.
class FakeSoundSharingController final : public Meeting::SoundSharingController {
public:
    using Meeting::SoundSharingController::setState;
};

class FakeScreenSharingController final : public Meeting::IScreenSharingController {
public:
    explicit FakeScreenSharingController(CallLog& log)
        : whiteboard(std::make_shared<FakeWhiteboardController>(log)), m_log(log) {}
    std::shared_ptr<Meeting::IWhiteboardController> getWhiteboardController() override { return whiteboard; }
    std::shared_ptr<Meeting::ISoundSharingController> getSoundSharingController() override { return soundSharing; }
    bool getSelfShared() const override { return selfShared; }
    State getState() const override { return state; }
    void setSSPolicy(const std::string& policy) override { m_log.record("sharing.setSSPolicy " + policy); }
    std::shared_ptr<FakeWhiteboardController> whiteboard;
    bool selfShared = false;
    std::shared_ptr<FakeSoundSharingController> soundSharing;
    State state;

private:
    CallLog& m_log;
};

inline std::shared_ptr<Meeting::IScreenSharingController> FakeConference::getScreenSharingController() {
    if (realScreenSharing) return realScreenSharing;
    return screenSharing;
}

// The lobby: records what it is told and lets the test change its shown flag.
class FakeLobby final : public Meeting::ILobbyController {
public:
    explicit FakeLobby(CallLog& log) : m_log(log) {}
    bool isShown() const override { return shown; }
    void show(bool on, bool voipInProgress) override {
        m_log.record(std::string("lobby.show ") + (on ? "true " : "false ") + (voipInProgress ? "true" : "false"));
    }
    void sessionBundled() override { m_log.record("lobby.sessionBundled"); }
    boost::signals2::connection connectVisibility(std::function<void(bool)> slot) override {
        return visibility.connect(std::move(slot));
    }
    void setShown(bool on) {
        shown = on;
        visibility(on);
    }

    bool shown = false;
    boost::signals2::signal<void(bool)> visibility;

private:
    CallLog& m_log;
};

// Also the meeting objects' report line: each report is recorded as "control.<report> ...".
class FakeMeetingController final : public Meeting::IMeetingController, public Meeting::IMeetingControl {
public:
    explicit FakeMeetingController(CallLog& log) : m_log(log) {}
    Meeting::MeetingState getMeetingState() override { return state; }
    std::shared_ptr<Meeting::IMeeting> getMeeting() override {
        if (phoneCall) return phoneCall;
        if (current) return current;
        return conference;
    }
    Meeting::IConference* getConference() override {
        if (current) return current.get();
        return conference.get();
    }
    const Meeting::IMeetingController::State* getState() override { return &controllerState; }
    Meeting::IChatCall* getChatCall() override { return chatCall; }
    Meeting::ISoftPhoneCall* getSoftPhoneCall() override { return softPhoneCall; }
    void toggleAttendeeListRequest() override { m_log.record("meeting.toggleAttendeeListRequest"); }
    void toggleAttendeeList(std::optional<bool> show) override { attendeeListToggles.push_back(show); }
    void toggleAttendeeChatRequest() override { m_log.record("meeting.toggleAttendeeChatRequest"); }
    boost::signals2::connection connectMeetingStatus(std::function<void(bool)> slot) override {
        return meetingStatus.connect(std::move(slot));
    }
    boost::signals2::connection connectMeetingJoined(std::function<void()> slot) override {
        return meetingJoined.connect(std::move(slot));
    }
    boost::signals2::connection connectAttributeChanged(
        std::function<void(const rz::meeting::Attribute&)> slot) override {
        return attributeChanged.connect(std::move(slot));
    }
    boost::signals2::connection connectStateChanged(std::function<void()> slot) override {
        return stateChanged.connect(std::move(slot));
    }
    // Recorded as "meeting.hostWithCredentials login=[...]"; false unless onHostWith is set.
    bool hostConference(const HostCredentials& credentials) override;
    bool hostConference(std::shared_ptr<web::Subscription> subscription,
                        std::optional<Meeting::MeetingStartRequest> request) override;
    bool confirmAndEnterConference(std::function<void(std::optional<Meeting::MeetingStartRequest>)> fn,
                                   std::optional<Meeting::MeetingStartRequest> request) override;
    void hostAdhocMeeting() override { m_log.record("meeting.hostAdhocMeeting"); }
    bool joinConference(const JoinCredentials& credentials, std::optional<Meeting::MeetingStartRequest>) override;
    // Recorded as "meeting.joinPeerMeeting number=[...]"; false unless onJoinPeer is set.
    bool joinConference(const PeerMeetingCredentials& credentials) override;
    // Recorded as "meeting.startChatCall <chat title> skipLobby=<0|1> video=<0|1>" (joinChatCall alike); false unless
    // onChatCall is set.
    bool startChatCall(Team::TeamChat* chat, bool skipLobby, bool startVideo) override;
    bool joinChatCall(Team::TeamChat* chat, bool skipLobby, bool startVideo) override;
    // Recorded as "meeting.stop kind=<kind> flags=<flags>".
    bool stop(Meeting::StopMeeting request) override;
    std::shared_ptr<Meeting::ILobbyController> getLobby() override { return lobby; }
    std::shared_ptr<Meeting::IDialoutController> getDialoutController() override { return dialout; }
    std::shared_ptr<Meeting::ISecurityCodeController> getSecurityCodeController() override { return securityCode; }
    // Recorded as "meeting.notifySubscriptionLoaded <plan id> host=<0|1>" and "meeting.showLobby <visible> <voip>".
    void notifySubscriptionLoaded(std::shared_ptr<web::Subscription> subscription, bool host) override;
    void showLobby(bool visible, bool withVoip) override;

    void notifyMeetingStarted(std::shared_ptr<Meeting::IMeeting> meeting) override;
    void notifyMeetingStartFailed(std::shared_ptr<Meeting::IMeeting> meeting, Meeting::StartResult result) override;
    void notifyMeetingJoined(std::shared_ptr<Meeting::IMeeting> meeting) override;
    void notifyMeetingEnded(std::shared_ptr<Meeting::IMeeting> meeting) override;
    void notifyMeetingChange(std::shared_ptr<Meeting::IMeeting> meeting,
                             const rz::meeting::Attribute& attribute) override;
    void notifyMeetingChange(std::shared_ptr<Meeting::IMeeting> meeting) override;
    void notifyMeetingStopCancelled(std::shared_ptr<Meeting::IMeeting> meeting) override;
    bool hasNextPendingMeeting(std::shared_ptr<Meeting::IMeeting>) override { return false; }
    void notifyMeetingTimeLimitChanged(std::shared_ptr<Meeting::IMeeting> meeting, int duration, int left) override;
    void notifyMeetingNotificationClose() override;
    std::string signallingOverride() override { return signalling; }
    // Recorded as "meeting.sendInMeetingDTMF <digits>".
    void sendInMeetingDTMF(const std::string& digits) override { m_log.record("meeting.sendInMeetingDTMF " + digits); }

    Meeting::MeetingState state = Meeting::Idle;
    // What signallingOverride answers.
    std::string signalling;
    // A real conference under test; when set it is the current meeting. Dropped on its end report.
    std::shared_ptr<Meeting::IConference> current;
    // Runs inside notifyMeetingStarted, so a test can look at the meeting at that moment.
    std::function<void(Meeting::IMeeting&)> onStarted;
    // Runs inside notifyMeetingEnded, before the meeting is dropped.
    std::function<void(Meeting::IMeeting&)> onEnded;
    // Runs inside hostConference with the plan, after the call is recorded.
    std::function<void(std::shared_ptr<web::Subscription>)> onHost;
    // Each runs inside its entry with the credentials, after the call is recorded.
    std::function<void(const JoinCredentials&)> onJoin;
    std::function<void(const HostCredentials&)> onHostWith;
    std::function<void(const PeerMeetingCredentials&)> onJoinPeer;
    // join: joinChatCall (true) or startChatCall (false).
    std::function<void(Team::TeamChat*, bool join)> onChatCall;
    // Runs inside stop with the request, after the call is recorded: a test's meeting that ends and carries out the
    // follow-up.
    std::function<void(const Meeting::StopMeeting&)> onStop;
    // What stop answers: false as for a meeting still on its way in.
    bool stopAccepted = true;
    // None unless the test sets one.
    std::shared_ptr<Meeting::ILobbyController> lobby;
    std::shared_ptr<Meeting::IDialoutController> dialout;
    // Null: a start makes a controller of its own.
    std::shared_ptr<Meeting::ISecurityCodeController> securityCode;
    // What toggleAttendeeList was asked, oldest first.
    std::vector<std::optional<bool>> attendeeListToggles;
    // The user answers the leave question by staying: confirmAndEnterConference does not go on.
    bool userStays = false;
    // The start options that confirmAndEnterConference hands on when it was given none.
    std::optional<Meeting::MeetingStartRequest> confirmedRequest;
    // The current conference, or none.
    std::shared_ptr<FakeConference> conference;
    // A telephone call; when set it is the current meeting.
    std::shared_ptr<FakePhoneCall> phoneCall;
    // The running chat call and softphone call the controller answers; none unless the test sets them.
    Meeting::IChatCall* chatCall = nullptr;
    Meeting::ISoftPhoneCall* softPhoneCall = nullptr;
    Meeting::IMeetingController::State controllerState;
    boost::signals2::signal<void(bool)> meetingStatus;
    boost::signals2::signal<void()> meetingJoined;
    boost::signals2::signal<void(const rz::meeting::Attribute&)> attributeChanged;
    boost::signals2::signal<void()> stateChanged;

private:
    CallLog& m_log;
};

}  // namespace cvn::testing
