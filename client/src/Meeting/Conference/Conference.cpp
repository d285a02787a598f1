#include "Meeting/Conference/Conference.h"

#include "Account/Plan/SubscriptionQuery.h"
#include "Meeting/Attendee/AttendeeIdList.h"
#include "Meeting/Attendee/AttendeeListController.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Attendee/ConferenceLobbyController.h"
#include "Meeting/Attendee/RoomsController.h"
#include "Meeting/Audio/AudioController.h"
#include "Meeting/Conference/StatisticController.h"
#include "Meeting/Events/ConferenceStat.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Meeting/IMeetingControl.h"
#include "Meeting/InMeetingBubble/InMeetingBubbleController.h"
#include "Meeting/Invite/InMeetingInvite.h"
#include "Meeting/Lobby/ILobbyController.h"
#include "Meeting/PostMeetingPopup/impl/PostMeetingPopupController.h"
#include "Meeting/Recording/RecordingController.h"
#include "Meeting/ScreenSharing/ScreenSharingController.h"
#include "Meeting/Spaces/ScreenSpacesController.h"
#include "Meeting/Start/StartInputVisitors.h"
#include "Meeting/Start/StartTask.h"
#include "Meeting/Start/TaskEnterConference.h"
#include "Meeting/Video/VideoCallController.h"
#include "Preferences/IPreferencesController.h"
#include "Update/UpdateManager.h"
#include "Utils/Text/Util.h"
#include "Video/VideoController.h"
#include "async/SDK/RURevodore.h"
#include "async/TaskList.h"
#include "async/Tasks/Tasks.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/GroupState.h"
#include "cvn_meetingclient/rz/MeetingAttendee.h"
#include "cvn_meetingclient/rz/meeting/MeetingAttendeeFeature.h"
#include "cvn_meetingclient/rz/meeting/MeetingAttendeeProxy.h"
#include "cvn_meetingclient/rz/meeting/MeetingScreenSharingFeature.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/variant/apply_visitor.hpp>
#include <boost/variant/get.hpp>

#include <list>
#include <utility>

namespace Meeting {

namespace {

// The address the sign-up offer proposes: the one the user joined with, else the attendee's own second line when it
// is an address (the conference may show the caller's number there).
std::string offerEmail(const StartInput& input, const std::string& secondary) {
    if (const auto* join = boost::get<JoinCredentials>(&input); join && !join->email.empty()) return join->email;
    return secondary.find('@') != std::string::npos ? secondary : std::string();
}

ConferenceServices& processServices() {
    static ConferenceServices services;
    return services;
}

// The SDK's session when it is there and active; the actions do nothing otherwise.
boost::shared_ptr<rz::meeting::MeetingSession> activeSession() {
    auto session = RURevodore::instance().session();
    if (!session || !session->isActive()) return nullptr;
    return session;
}

uint32_t monotonicSeconds() { return static_cast<uint32_t>(cvn::mainloop::nowMs() / 1000); }

// The media flags of an attendee of the active session, for the meeting's statistics.
std::optional<unsigned> sessionMediaFlags(const rz::types::SessionId& id) {
    const auto session = activeSession();
    auto* feature = session ? session->attendees() : nullptr;
    const auto record = feature ? feature->getAttendee(id) : nullptr;
    if (!record) return std::nullopt;
    return record->getMediaFlags();
}

}  // namespace

const ConferenceServices& getConferenceServices() { return processServices(); }

void setConferenceServices(ConferenceServices services) { processServices() = std::move(services); }

Conference::Conference(IMeetingControl* control, bool host, ConferenceStartInput start,
                       std::optional<ConferenceServices> services)
    : IConference(control),
      host(host),
      startVariant(std::move(start)),
      m_services(services ? std::move(*services) : getConferenceServices()) {
    attendeeIdList = std::make_unique<Attendee::AttendeeIdList>(m_services.events);
    LOGF(Log::EVT, "Conference ctor: %p", static_cast<const void*>(this));
}

Conference::~Conference() {
    LOGF(Log::EVT, "Conference dtor: %p", static_cast<const void*>(this));
    auto& ev = events();
    ev.session.removeListener(static_cast<rz::SessionNotificationsNullDelegate*>(this));
    ev.video.removeListener(static_cast<rz::VideoNotificationsNullDelegate*>(this));
    ev.screenSharing.removeListener(static_cast<rz::ScreenSharingNotificationsNullDelegate*>(this));
    // The list and the manager go first: they follow the attendees through the same adaptors.
    attendeeList.reset();
    attendeeManager.reset();
}

MeetingEvents& Conference::events() { return m_services.events ? *m_services.events : getMeetingEvents(); }

int Conference::getType() {
    CVN_DCHECK_MAIN_THREAD();
    return TypeConference;
}

void Conference::start(std::optional<MeetingStartRequest> request) {
    CVN_DCHECK_MAIN_THREAD();
    auto& ev = events();
    ev.screenSharing.addListener(static_cast<rz::ScreenSharingNotificationsNullDelegate*>(this));
    ev.session.addListener(static_cast<rz::SessionNotificationsNullDelegate*>(this));
    ev.video.addListener(static_cast<rz::VideoNotificationsNullDelegate*>(this));
    if (request) startVideo = request->startVideo;
    setState(Starting);
    auto task = boost::apply_visitor(StartTask(), startVariant);
    task->startRequest = request;
    task->signallingOverride = control ? control->signallingOverride() : std::string();
    gotEndSession = false;
    ownSessionInitiated = false;
    startTask = task;
    callId = rz::types::EMPTY_CALL_ID;
    async::add_task(task);
    async::completionCallback(task, [self = shared_from_this(), task] {
        self->callId = task->startSession.callId;
        if (task->result != Started || self->gotEndSession)
            self->handleSessionStartFailed(task);
        else
            self->handleSessionStarted(task);
    });
}

bool Conference::canStop() {
    CVN_DCHECK_MAIN_THREAD();
    return state == InMeeting;
}

void Conference::stop(StopMeeting request) {
    CVN_DCHECK_MAIN_THREAD();
    if (!canStop()) {
        LOGS(Log::FLT, "[meeting] Wrong state");
        return;
    }
    setState(Stopping);
    auto task = std::make_shared<TaskLeaveConference>(isHost(), std::move(request), m_services.leave);
    // The first step may show the leave box at once.
    (*task)();
    async::add_task(task);
    async::completionCallback(task, [self = shared_from_this(), task] {
        // Once the end is handled the controller has moved on: a late cancel would clear another stop's request.
        if (!task->left && !self->gotEndSession && self->control) self->control->notifyMeetingStopCancelled(self);
        // Releases the end wait of handleSessionTerminated, which then reports the end.
        if (!self->gotEndSession) self->setState(InMeeting);
    });
}

bool Conference::isHost() {
    CVN_DCHECK_MAIN_THREAD();
    return host;
}

uint32_t Conference::getMediaFlags() {
    CVN_DCHECK_MAIN_THREAD();
    if (!attendeeManager) return 0;
    const auto self = attendeeManager->getSelf();
    return self ? self->getMediaFlags() : 0;
}

std::shared_ptr<web::Subscription> Conference::getConferenceSubscription() {
    CVN_DCHECK_MAIN_THREAD();
    return subscription;
}

std::shared_ptr<Video::VideoController> Conference::getVideo() {
    CVN_DCHECK_MAIN_THREAD();
    if (video) return video;
    Video::VideoControllerServices services;
    services.video = []() -> rz::meeting::MeetingVideoFeature* {
        const auto session = activeSession();
        return session ? session->video() : nullptr;
    };
    // The view the user chose last, kept in the live record while there is one.
    services.preferences = []() -> Application::Preferences* {
        return Controllers::getPreferencesController() ? &Application::prefs() : nullptr;
    };
    // The conference's adaptors, or the process's.
    MeetingEvents& events = m_services.events ? *m_services.events : getMeetingEvents();
    services.listenVideo = events.video.listening();
    services.listenScreenSharing = events.screenSharing.listening();
    services.listenSession = events.session.listening();
    services.listenAttendees = events.bundledAttendee.listening();
    // The controller lives no longer than the conference's session; it must not keep the conference alive.
    const auto attendees = [weak = weak_from_this()]() -> std::shared_ptr<Attendee::AttendeeManager> {
        const auto self = weak.lock();
        return self ? self->attendeeManager : nullptr;
    };
    services.connectAttendeeChanged = [attendees](std::function<void(rz::types::SessionId, bool)> slot) {
        const auto manager = attendees();
        if (!manager) return boost::signals2::connection();
        return manager->connectAttendeeChanged(
            [slot = std::move(slot)](rz::types::SessionId id, Attendee::ChangedReason reason) {
                slot(id, reason == Attendee::MediaFlags);
            });
    };
    services.connectBroadcasterChanged =
        [attendees](std::function<void(rz::types::SessionId, rz::types::BroadcasterType, bool)> slot) {
            const auto manager = attendees();
            return manager ? manager->broadcasterChanged.connect(std::move(slot)) : boost::signals2::connection();
        };
    services.broadcaster = [attendees] {
        rz::types::BroadcasterType type = rz::types::BroadcasterType::None;
        const auto manager = attendees();
        const rz::types::SessionId id = manager ? manager->getBroadcaster(type) : rz::types::SessionId();
        return std::make_pair(id, type);
    };
    services.selfId = [attendees] {
        const auto manager = attendees();
        return manager ? manager->getSelfId() : rz::types::SessionId();
    };
    services.selfSendsVideo = [attendees] {
        const auto manager = attendees();
        const auto self = manager ? manager->getSelf() : nullptr;
        return self && self->isVideoPresenter();
    };
    services.connectLobbyVisibility = [](std::function<void(bool)> slot) {
        const auto meeting = getMeetingController();
        const auto lobby = meeting ? meeting->getLobby() : nullptr;
        return lobby ? lobby->connectVisibility(std::move(slot)) : boost::signals2::connection();
    };
    services.screenSharing = []() -> rz::meeting::MeetingScreenSharingFeature* {
        const auto session = activeSession();
        return session ? session->screen() : nullptr;
    };
    services.connectPresentingMode = [weak = weak_from_this()](std::function<void(int)> slot) {
        const auto self = weak.lock();
        return self ? self->presentingModeChanged.connect(std::move(slot)) : boost::signals2::connection();
    };
    services.sharesMainWindowMonitor = [weak = weak_from_this(), mainWindow = m_services.mainWindowMonitor] {
        const auto self = weak.lock();
        if (!self || !self->screenSharing || !mainWindow) return false;
        const int32_t shared = self->screenSharing->getSharedMonitorIndex();
        return shared >= 0 && shared == mainWindow();
    };
    if (m_services.trackInMeeting) {
        services.track = [track = m_services.trackInMeeting](const std::string& action, const std::string& label) {
            track(action, label, "");
        };
    }
    video = std::make_shared<Video::VideoController>(presentersChainReceived, std::move(services));
    Video::LayoutVars::Restriction restriction;
    restriction.attendeeVideoEnabled = Video::LayoutVars::Restriction::attendeeVideoEnabledFromAttribute(videoPolicy);
    restriction.host = isHost();
    const auto mute = getMuteState();
    restriction.qaMode = mute == "qa";
    restriction.lectureMode = mute == "lecture";
    restriction.inRoom = getRoom() > 0;
    video->startup(restriction);
    return video;
}

std::string Conference::getMuteState() const {
    CVN_DCHECK_MAIN_THREAD();
    const auto session = activeSession();
    if (!session) return "off";
    if (session->isQAMode()) return "qa";
    switch (session->getGroupState(rz::types::CallRole::Speaker).mutePolicy) {
        case rz::types::MutePolicy::Strict:
            return "lecture";
        case rz::types::MutePolicy::Relaxed:
            return "muted";
        default:
            return "off";
    }
}

int Conference::getRoom() const {
    CVN_DCHECK_MAIN_THREAD();
    return room;
}

std::shared_ptr<Attendee::AttendeeListController> Conference::getAttendeeList() {
    CVN_DCHECK_MAIN_THREAD();
    if (!attendeeList) attendeeList = std::make_shared<Attendee::AttendeeListController>(attendeeManager);
    return attendeeList;
}

std::shared_ptr<Attendee::AttendeeManager> Conference::getAttendeeManager() {
    CVN_DCHECK_MAIN_THREAD();
    return attendeeManager;
}

std::shared_ptr<IAudioController> Conference::getAudioController() {
    CVN_DCHECK_MAIN_THREAD();
    return audio;
}

std::shared_ptr<IVideoCallController> Conference::getVideoCallController() {
    CVN_DCHECK_MAIN_THREAD();
    return videoCall;
}

std::shared_ptr<IScreenSharingController> Conference::getScreenSharingController() {
    CVN_DCHECK_MAIN_THREAD();
    return screenSharing;
}

std::shared_ptr<IInMeetingBubbleController> Conference::getInMeetingBubbleController() {
    CVN_DCHECK_MAIN_THREAD();
    return inMeetingBubble;
}

std::shared_ptr<IStatisticController> Conference::getStatisticController() {
    CVN_DCHECK_MAIN_THREAD();
    return statistic;
}

std::shared_ptr<ScreenSpacesController> Conference::getScreenSpacesController() {
    CVN_DCHECK_MAIN_THREAD();
    return screenSpaces;
}

std::shared_ptr<Attendee::RoomsController> Conference::getRooms() {
    CVN_DCHECK_MAIN_THREAD();
    if (!rooms) rooms = std::make_shared<Attendee::RoomsController>(std::vector<int>(), m_services.events);
    return rooms;
}

std::shared_ptr<Attendee::ConferenceLobbyController> Conference::getConferenceLobby() {
    CVN_DCHECK_MAIN_THREAD();
    if (!conferenceLobby) {
        conferenceLobby = std::make_shared<Attendee::ConferenceLobbyController>(getConferenceSubscription(), isHost(),
                                                                                lobbyMode, m_services.events);
    }
    return conferenceLobby;
}

std::shared_ptr<IRecordingController> Conference::getRecordingController() {
    CVN_DCHECK_MAIN_THREAD();
    return recording;
}

void Conference::toggleLock() {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto session = activeSession()) session->toggleLock();
}

void Conference::toggleHold() {
    CVN_DCHECK_MAIN_THREAD();
    const auto session = activeSession();
    if (!session) return;
    const bool hold = !session->getGroupState(rz::types::CallRole::Speaker).groupHold;
    session->holdGroup(hold, rz::types::CallRole::Listener);
    session->holdGroup(hold, rz::types::CallRole::Speaker);
}

void Conference::setMuteMode(const std::string& mode) {
    CVN_DCHECK_MAIN_THREAD();
    const auto session = activeSession();
    if (!session) return;
    rz::types::MutePolicy policy;
    if (mode == "qa") {
        session->setQAMode(true);
        return;
    }
    if (mode == "muted") {
        policy = rz::types::MutePolicy::Relaxed;
    } else if (mode == "lecture") {
        policy = rz::types::MutePolicy::Strict;
    } else if (mode == "off") {
        policy = rz::types::MutePolicy::None;
    } else {
        LOGF(Log::WRN, "Unknown mute mode: %s", mode.c_str());
        return;
    }
    session->setQAMode(false);
    session->muteGroup(policy, rz::types::CallRole::Speaker);
}

void Conference::toggleQA() {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto session = activeSession()) session->setQAMode(!session->isQAMode());
}

void Conference::qaTalkNext() {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto session = activeSession()) session->qaTalkNext();
}

void Conference::qaClearQueue() {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto session = activeSession()) session->qaClearQueue();
}

void Conference::setAttribute(const std::string& name, const std::string& value) {
    CVN_DCHECK_MAIN_THREAD();
    const auto session = activeSession();
    if (!session) return;
    const auto attribute = rz::meeting::Attribute::create(name, value);
    if (!attribute) return;
    if (attribute.type() == rz::types::ConferenceAttributeType::ConferenceLobby) {
        session->setLobbyMode(static_cast<rz::types::LobbyMode>(attribute.numericValue()));
        return;
    }
    session->setConferenceAttribute(attribute);
}

rz::meeting::Attribute Conference::getAttribute(rz::types::ConferenceAttributeType type) {
    CVN_DCHECK_MAIN_THREAD();
    const auto session = activeSession();
    if (!session) return IConference::getAttribute(type);
    const auto found = session->getConferenceAttribute(type);
    return rz::meeting::Attribute(found.type(), found.numericValue(), found.textValue());
}

void Conference::reactWithEmoji(rz::types::ReactionType reaction) {
    CVN_DCHECK_MAIN_THREAD();
    const auto session = activeSession();
    auto* feature = session ? session->attendees() : nullptr;
    if (feature) feature->reactWithEmoji(reaction);
}

std::shared_ptr<InMeetingInvite> Conference::getInMeetingInvite() {
    CVN_DCHECK_MAIN_THREAD();
    if (!invite && m_services.makeInvite) invite = m_services.makeInvite(subscription);
    return invite;
}

std::shared_ptr<IInMeetingInvite> Conference::getInvite() {
    CVN_DCHECK_MAIN_THREAD();
    return getInMeetingInvite();
}

bool Conference::isMeaningfulMeeting() const {
    CVN_DCHECK_MAIN_THREAD();
    return stat && stat->othersJoined && stat->mediaUsed;
}

unsigned Conference::getDuration() const {
    CVN_DCHECK_MAIN_THREAD();
    if (state != InMeeting && state != Stopping) return 0;
    return monotonicSeconds() - startTime;
}

std::string Conference::getMeetingUrl() const {
    CVN_DCHECK_MAIN_THREAD();
    return subscription ? subscription->meeting_url : std::string();
}

void Conference::handleSessionStarted(std::shared_ptr<TaskEnterConference> task) {
    setState(InMeeting);
    subscription = task->subscription;
    clientId = rz::types::SessionId(task->startSession.clientId);
    securityCode = task->securityCode;
    popupServiceUrl = task->quorvexUrl;

    if (!attendeeIdList) attendeeIdList = std::make_unique<Attendee::AttendeeIdList>(m_services.events);
    const std::list<rz::types::SessionId> known = attendeeIdList->getIds();
    stat = std::make_unique<ConferenceStat>(known, sessionMediaFlags);
    attendeeManager = std::make_shared<Attendee::AttendeeManager>(
        clientId, known, m_services.events, m_services.dialOutClient ? m_services.dialOutClient() : nullptr);
    attendeeIdList.reset();
    attendeeManager->start(SubscriptionQuery::isWaitingListHost(subscription));

    if (m_services.makeAudio) audio = m_services.makeAudio(getMediaFlags());
    VideoCallServices videoCallServices;
    videoCallServices.trackInMeeting = m_services.trackInMeeting;
    videoCallServices.events = m_services.events;
    videoCall = std::make_shared<VideoCallController>(std::move(videoCallServices));
    videoCall->startup(subscription, attendeeManager);
    {
        // The controller may outlive the conference in a caller's hands: it reaches it weakly.
        const std::weak_ptr<Conference> weak = shared_from_this();
        ScreenSharingServices reach = m_services.screenSharing ? m_services.screenSharing() : ScreenSharingServices();
        reach.events = m_services.events;
        reach.setAttribute = [weak](const std::string& name, const std::string& value) {
            if (const auto conference = weak.lock()) conference->setAttribute(name, value);
        };
        reach.feature = []() -> rz::meeting::MeetingScreenSharingFeature* {
            const auto session = activeSession();
            return session ? session->screen() : nullptr;
        };
        reach.policyAttribute = []() -> std::optional<uint32_t> {
            const auto session = activeSession();
            if (!session) return std::nullopt;
            return session->getConferenceAttribute(rz::types::ConferenceAttributeType::ScreenSharingPolicy)
                .numericValue();
        };
        if (!reach.lobby) {
            reach.lobby = []() -> std::shared_ptr<ILobbyController> {
                const auto meeting = getMeetingController();
                return meeting ? meeting->getLobby() : nullptr;
            };
        }
        screenSharing = std::make_shared<ScreenSharingController>(std::move(reach));
        presentingModeForward = screenSharing->modeChanged.connect([weak](ScreenSharingController::Mode mode) {
            if (const auto conference = weak.lock()) conference->presentingModeChanged(static_cast<int>(mode));
        });
    }
    screenSharing->startup(subscription, attendeeManager, screenSharingPresenter, remotePainterId);
    inMeetingBubble = std::make_shared<InMeetingBubbleController>();
    inMeetingBubble->startup(host, subscription);
    statistic = std::make_shared<StatisticController>();
    statistic->startup();
    screenSpaces = std::make_shared<ScreenSpacesController>();
    screenSpaces->start();

    auto self = shared_from_this();
    if (control) control->notifyMeetingStarted(self);
    if (m_services.showMeetingScreen) m_services.showMeetingScreen();
    boost::apply_visitor(SaveCredentials(), startVariant);
    getConferenceLobby();
    // From here the screen-sharing controller follows the stream.
    events().screenSharing.removeListener(static_cast<rz::ScreenSharingNotificationsNullDelegate*>(this));
    RecordingController::Services recordingServices;
    recordingServices.notify = m_services.notify;
    recordingServices.okBox = m_services.okBox;
    recordingServices.trackInMeeting = m_services.trackInMeeting;
    recordingServices.events = m_services.events;
    recording = std::make_shared<RecordingController>(std::move(recordingServices));
    // Only a recording already running is followed: the conference's own id would claim one nobody made.
    recording->start(recordingConferenceId);
    startTime = monotonicSeconds();

    if (startVideo) {
        videoCall->toggleCall();
        startVideo = false;
    }
}

void Conference::handleSessionStartFailed(std::shared_ptr<TaskEnterConference> task) {
    setState(Idle);
    const StartResult result = gotEndSession ? SessionFailed : task->result;
    auto self = shared_from_this();
    if (control) control->notifyMeetingStartFailed(self, result);

    StartResultInfo info;
    if (gotEndSession) {
        info.host = isHost();
        info.result = SessionFailed;
        info.code = 0;
        info.message = terminationReason;
    } else {
        info.host = task->isHost;
        info.result = task->result;
        info.code = task->errorCode;
        info.message = task->startSession.failureMessage;
        info.updateConfig = task->updateConfig;
    }
    if (m_services.showEnterConferenceError) m_services.showEnterConferenceError(info);

    if (result != UpdateRequired) return;
    LOGS(Log::EVT, "[meeting] Updating");
    // The arguments carry tokens and passwords: they go to the updater and nowhere else.
    auto arguments = boost::apply_visitor(ToCommandLine(), startVariant);
    async::defer(kUpdateDelayMs, [arguments = std::move(arguments), config = info.updateConfig] {
        if (const auto updater = Update::getUpdater()) updater->update(arguments, config);
    });
}

void Conference::handleSessionTerminated(EndNotification notification) {
    if (state != Stopping) {
        handleSessionEnded(notification);
        return;
    }
    // A stop is under way: give its leave task the chance to finish first, so the end is reported in state 2.
    auto self = shared_from_this();
    async::waitForWithTimeout([self] { return self->state != Stopping; },
                              [self, notification](bool) { self->handleSessionEnded(notification); }, kEndWaitMs, 0);
}

void Conference::handleSessionEnded(EndNotification notification) {
    LOGF(Log::EVT, "[meeting] Session ended. gotEndSession=%d, state=%d", gotEndSession ? 1 : 0,
         static_cast<int>(state));
    if (gotEndSession) return;
    gotEndSession = true;
    // Closing a box or reporting the end can make the controller let go of this meeting while the end goes on.
    const auto self = shared_from_this();
    if (m_services.cancelModal) m_services.cancelModal();

    if (state == InMeeting || state == Stopping) startPostMeetingPopups(notification);

    if (inMeetingBubble) {
        inMeetingBubble->shutdown();
        inMeetingBubble.reset();
    }
    if (video) video->shutdown();
    audio.reset();
    if (videoCall) {
        videoCall->shutdown();
        videoCall.reset();
    }
    if (screenSharing) {
        presentingModeForward.disconnect();
        screenSharing->shutdown();
        screenSharing.reset();
    }
    if (statistic) {
        statistic->shutdown();
        statistic.reset();
    }
    if (attendeeList) attendeeList->show(false);
    if (attendeeManager) attendeeManager->stop();
    if (invite) {
        invite->stop();
        invite.reset();
    }
    if (timeLimitCloseTimer) {
        timeLimitCloseTimer->cancel();
        timeLimitCloseTimer.reset();
    }
    recording.reset();

    // Also when a leave box outlived the end wait: the controller would otherwise keep an ended meeting as its
    // current one and refuse every later meeting.
    if (state == InMeeting || state == Stopping) notifyConferenceEnded();
}

void Conference::startPostMeetingPopups(EndNotification notification) {
    MeetingCompleteInfo info;
    info.credentials = startVariant;
    const auto controller = getMeetingController();
    if (const auto* controllerState = controller ? controller->getState() : nullptr) {
        info.rejoining = controllerState->switching;
        info.stopRequested = controllerState->pendingStop.has_value();
        info.suppressPopups =
            info.stopRequested && (controllerState->pendingStop->flags & StopMeeting::CloseSecondArgument) != 0;
    }
    info.endNotification = notification;
    info.endReason = terminationReason;
    info.quorvexUrl = popupServiceUrl;
    if (recording) info.recordingConferenceId = recording->getRecordingConferenceId();
    if (attendeeManager) {
        if (const auto self = attendeeManager->getSelf()) {
            info.role = static_cast<int32_t>(self->getExtraRole());
            info.selfEmail = offerEmail(startVariant, self->getSecondaryIdentifier());
        }
        info.attendeesCount = attendeeManager->getAttendeesCount();
    }
    info.conference = shared_from_this();
    auto popups = std::make_shared<PostMeetingPopupController>(info);
    popups->start();
    if (m_services.popupsStarted) m_services.popupsStarted(*popups);
}

void Conference::notifyConferenceEnded() {
    if (control) control->notifyMeetingEnded(shared_from_this());
}

void Conference::notificationTimeHandler() {
    if (timeLimitCloseTimer) {
        timeLimitCloseTimer->cancel();
        timeLimitCloseTimer.reset();
    }
    if (control) control->notifyMeetingNotificationClose();
}

void Conference::sessionJoined() {
    auto self = shared_from_this();
    if (const auto session = RURevodore::instance().session()) {
        conferenceId = session->getConferenceId();
        conferenceNumber = session->getConferenceNumber();
        guid = session->getGUID();
    }
    // Reported after this notification has been handled, never inside it.
    async::post([self] {
        if (self->control) self->control->notifyMeetingJoined(self);
    });
}

void Conference::sessionStartInitiated() { ownSessionInitiated = true; }

void Conference::sessionStarted() { ownSessionInitiated = true; }

rz::types::CallId Conference::getCallId() const {
    CVN_DCHECK_MAIN_THREAD();
    if (callId != rz::types::EMPTY_CALL_ID) return callId;
    const auto task = startTask.lock();
    return task ? task->startSession.callId : rz::types::EMPTY_CALL_ID;
}

bool Conference::endOfEarlierSession(rz::types::CallId ended) const {
    const bool otherCall = isOtherCall(getCallId(), ended);
    if (!otherCall && (state != Starting || ownSessionInitiated)) return false;
    LOGF(Log::EVT, "[meeting] End of an earlier session ignored (call %d)", ended.value());
    return true;
}

void Conference::sessionEnded(rz::types::CallId ended) {
    if (endOfEarlierSession(ended)) return;
    handleSessionTerminated(SessionEnded);
}

void Conference::sessionTerminatedWithReason(rz::types::CallId ended, const std::string& reason) {
    if (endOfEarlierSession(ended)) return;
    if (reason.empty()) {
        handleSessionTerminated(TerminatedWithoutReason);
        return;
    }
    terminationReason = Util::toLowerCase(reason);
    handleSessionTerminated(TerminatedWithReason);
}

void Conference::sessionRoleChanged(rz::types::CallRole role) {
    host = role == rz::types::CallRole::Moderator;
    if (control) control->notifyMeetingChange(shared_from_this());
}

void Conference::sessionSubconferenceEnter(int newRoom) { room = newRoom; }

void Conference::sessionSubconferenceLeave() { room = -1; }

void Conference::sessionAttributeChanged(const rz::meeting::Attribute& attribute) {
    const auto self = shared_from_this();
    if (control) control->notifyMeetingChange(self, attribute);
    if (attribute.type() == rz::types::ConferenceAttributeType::VideoPolicy) videoPolicy = attribute.numericValue();
}

void Conference::sessionAttributeSetFailed(unsigned int) {}

void Conference::sessionPin(const std::string& newPin) { pin = newPin; }

void Conference::sessionSubConferenceRoomsChanged(const std::vector<int>& list) {
    if (!rooms) rooms = std::make_shared<Attendee::RoomsController>(list, m_services.events);
}

void Conference::sessionLobbyMode(rz::types::LobbyMode mode) { lobbyMode = mode; }

void Conference::sessionRecordingStarted(unsigned int id) { recordingConferenceId = id; }

void Conference::sessionTimeLimit(int duration, int left) {
    LOGF(Log::EVT, "[time limit] receive duration: %d, time left: %d", duration, left);
    // The controller may let go of this meeting while it hears of the change.
    const auto self = shared_from_this();
    if (control) control->notifyMeetingTimeLimitChanged(self, duration, left);
    if (left != 0 || timeLimitCloseTimer) return;
    timeLimitCloseTimer = std::make_shared<async::deferTask>(kNotificationCloseMs, [weak = weak_from_this()] {
        // Weak: the timer is this conference's own, and must not keep it alive.
        if (const auto self = weak.lock()) self->notificationTimeHandler();
    });
    async::add_task(timeLimitCloseTimer);
}

void Conference::videoPresentersChainUpdated2(vz::ViE::ViewLayout, const std::vector<unsigned int>&, unsigned long) {
    presentersChainReceived = true;
    events().video.removeListener(static_cast<rz::VideoNotificationsNullDelegate*>(this));
}

void Conference::screenSharingStreamStarted(const rz::types::SessionId& id) { screenSharingPresenter = id; }

void Conference::screenSharingStreamStopped(const rz::types::SessionId&) {
    screenSharingPresenter = rz::types::SessionId{};
    remotePainterId = 0;
}

void Conference::screenSharingRemotePainterReady(unsigned int id) { remotePainterId = id; }

std::shared_ptr<ScreenSpacesController> getScreenSpacesController() {
    CVN_DCHECK_MAIN_THREAD();
    const auto controller = getMeetingController();
    auto* conference = controller ? controller->getConference() : nullptr;
    return conference ? conference->getScreenSpacesController() : nullptr;
}

}  // namespace Meeting

namespace Meeting::Attendee {

std::shared_ptr<RoomsController> getRooms() {
    const auto controller = getMeetingController();
    auto* conference = controller ? controller->getConference() : nullptr;
    return conference ? conference->getRooms() : nullptr;
}

}  // namespace Meeting::Attendee
