/*
 * Runs a joiner's way into a meeting on one state record, m_state, and the flags m_host,
 * m_admitted and m_videoReady. The user's choice of computer audio or no audio sets an intent,
 * voipInProgress or noAudioInProgress, and calls continueToMeeting, which hands over once the
 * meeting is active, the video layout is ready and any waiting list has let the joiner through.
 * Meeting status, layout and admission events update their own flag and call the same method, so
 * an intent that cannot be met yet is retried. initialize must bind a subscription first; without
 * one, show and the session events do nothing. notify announces a changed record, while
 * visibilityChanged carries the shown flag alone.
 */
#include "Meeting/Lobby/LobbyController.h"

#include "Account/IAdhocController.h"
#include "Account/Plan/SubscriptionQuery.h"
#include "Meeting/Attendee/ConferenceAttendee.h"
#include "Meeting/Attendee/IAttendeeManager.h"
#include "Meeting/Audio/IAudioController.h"
#include "Meeting/Calls/PhoneNumbersScript.h"
#include "Meeting/Conference/IConference.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Meeting/IMeetingController.h"
#include "Meeting/Video/IVideoCallController.h"
#include "Utils/Text/Util.h"
#include "Video/VideoController.h"
#include "WebAPI/Data/WebData.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <exception>

namespace Meeting {

namespace {

// Asks the source again at each use instead of keeping the answer, so a collaborator that is
// replaced between meetings is picked up. An unset source and one that answers null both give
// null, which leaves callers a single check.
template <class T>
std::shared_ptr<T> lobbyCollaborator(const std::function<std::shared_ptr<T>()>& source) {
    return source ? source() : nullptr;
}

// The kit's integer is 32-bit and signed: a larger unsigned id goes as a 64-bit one.
sciter::value unsignedValue(uint32_t v) {
    // 2147483647 still fits the int; 2147483648 would turn negative in the cast below, so it takes
    // the 64-bit path.
    if (v > 2147483647u) return sciter::value::make_int64(static_cast<int64_t>(v));
    return sciter::value(static_cast<int>(v));
}

bool isOneNumber(const boost::optional<PhoneNumbers::Number>& number) { return number && number->type == OneNumber; }

}  // namespace

// --- the state record -------------------------------------------------------------------------------------------

const char* LobbyController::toString(State::PanelId panel) {
    switch (panel) {
        case State::PanelId::ChooseAudioOption:
            return "choose-audio-option";
        case State::PanelId::Waiting:
            return "waiting";
        case State::PanelId::AudioDevices:
            return "audio-devices";
        case State::PanelId::DialIn:
            return "dial-in";
        case State::PanelId::ChooseVideoOptions:
            return "choose-video-options";
        case State::PanelId::DialOut:
            return "dial-out";
    }
    // Reached by a number cast to PanelId that matches no enumerator; toScript tests for this null
    // before building a string value. With no default case, a compiler can warn when a new page
    // has no text.
    return nullptr;
}

sciter::value LobbyController::State::toScript() const {
    sciter::value v = sciter::value::make_map();
    const char* panel = toString(panelId);
    v.set_item("panelId", panel ? sciter::value(panel) : sciter::value());
    v.set_item("shown", sciter::value(shown));
    v.set_item("inMeeting", sciter::value(inMeeting));
    v.set_item("audioOption", sciter::value(audioOption));
    v.set_item("withDialOut", sciter::value(withDialOut));
    v.set_item("adhocMeeting", sciter::value(adhocMeeting));
    v.set_item("accessCode", sciter::value(accessCode));
    v.set_item("accessCodeShown", sciter::value(accessCodeShown));
    v.set_item("sessionPin", sciter::value(sessionPin));
    v.set_item("sessionPinShown", sciter::value(sessionPinShown));
    v.set_item("syncPin", sciter::value(syncPin));
    // The one key that may be absent: the pages get no phoneCallFrom at all unless a calling
    // number is known.
    if (phoneCallFrom) v.set_item("phoneCallFrom", sciter::value(*phoneCallFrom));
    v.set_item("noAudioInProgress", sciter::value(noAudioInProgress));
    v.set_item("voipInProgress", sciter::value(voipInProgress));
    v.set_item("viewerReady", sciter::value(viewerReady));
    v.set_item("dialNumberId", unsignedValue(dialNumberId));
    v.set_item("phoneNumbersInfo", PhoneNumbers::setter(phoneNumbersInfo));
    sciter::value errors = sciter::value::make_map();
    errors.set_item("capture_unknown", sciter::value(videoErrors.captureUnknown));
    errors.set_item("capture_already_used", sciter::value(videoErrors.captureAlreadyUsed));
    v.set_item("videoErrors", errors);
    v.set_item("name", sciter::value(name));
    return v;
}

// --- life cycle ---------------------------------------------------------------------------------------------------

LobbyController::LobbyController(Env env)
    : Video::VideoCapture(env.videoDevices),
      Controllers::WithStateChangedSignal("meeting-lobby-change"),
      m_env(std::move(env)) {
    // Runs after m_env has been filled, which events() depends on. The base classes are built
    // earlier still, so env.videoDevices is read before env is moved from.
    events().session.addListener(static_cast<rz::SessionNotificationsNullDelegate*>(this));
}

LobbyController::~LobbyController() {
    m_meetingStatusConnection.disconnect();
    m_dialoutConnection.disconnect();
    m_videoConnection.disconnect();
    // The listener was registered as a plain pointer, so it has to be taken off the same event
    // source before the object goes. m_env.events is not reassigned after construction, so
    // events() finds that source again.
    events().session.removeListener(static_cast<rz::SessionNotificationsNullDelegate*>(this));
}

MeetingEvents& LobbyController::events() { return m_env.events ? *m_env.events : getMeetingEvents(); }

// Resets the record for a new meeting and connects to its events. A second call while a meeting is
// bound returns without touching anything, so cleanup has to come between two meetings. A null
// subscription raises before any state has changed.
void LobbyController::initialize(std::shared_ptr<web::Subscription> subscription, bool host, const std::string& pin) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_subscription) return;
    if (!subscription) Exception::raise("lobby initialized without a subscription");
    m_subscription = std::move(subscription);
    m_host = host;

    // A plan whose numbers cannot be read still gets its lobby, without dial-in numbers.
    try {
        m_state.phoneNumbersInfo = PhoneNumbers::Info();
        m_state.phoneNumbersInfo.update(m_subscription, m_host);
    } catch (const std::exception& e) {
        LOGF(Log::WRN, "[LobbyController] dial-in numbers unavailable: %s", e.what());
        // The update may have failed halfway, so whatever it had filled in is replaced by an empty
        // set.
        m_state.phoneNumbersInfo = PhoneNumbers::Info();
    }
    const auto defaultNumber = m_state.phoneNumbersInfo.getDefault();
    // 0 stands for no default number. When find knows no such id, copyNumberToClipboard then
    // copies nothing.
    m_state.dialNumberId = defaultNumber ? defaultNumber->id : 0;
    showAccessCodeFor(m_state.dialNumberId);

    m_state.inMeeting = false;
    const auto adhoc = lobbyCollaborator(m_env.adhoc);
    const auto adhocSubscription = adhoc ? adhoc->getSubscription() : nullptr;
    // The meeting counts as ad hoc when its subscription has the same id as the one the ad hoc
    // controller holds; without that controller or its subscription the flag is false.
    m_state.adhocMeeting = adhocSubscription && adhocSubscription->id == m_subscription->id;

    m_videoReady = false;
    m_state.viewerReady = false;
    m_state.audioOption = m_env.audioOption ? m_env.audioOption() : std::string();

    // The handlers hold the controller: a live connection keeps it until cleanup or the next meeting replaces it.
    const auto self = shared_from_this();
    // Dropped up front because the branch below may connect nothing: with no meeting controller,
    // or with the meeting already active, the old handler would otherwise stay attached.
    m_meetingStatusConnection.disconnect();
    const auto meeting = lobbyCollaborator(m_env.meetingController);
    const bool alreadyInMeeting = meeting && meeting->getMeetingState() == InMeeting;
    if (meeting && !alreadyInMeeting) {
        m_meetingStatusConnection =
            meeting->connectMeetingStatus([self](bool active) { self->onMeetingStatusChanged(active); });
    }
    m_dialoutConnection.disconnect();
    if (auto dialout = lobbyCollaborator(m_env.dialout)) {
        m_dialoutConnection = dialout->connectCallStatus(
            [self](bool invite, DialoutCallStatus status) { self->onDialoutChanged(invite, status); });
    }

    // Assigned directly, like the fields around it, without a notification: the lobby is still
    // hidden, and show announces the whole record when it appears.
    m_state.panelId = State::PanelId::ChooseAudioOption;
    m_state.shown = false;
    m_state.withDialOut = SubscriptionQuery::isDialoutAllowed(m_host, m_subscription);
    m_state.accessCode = Util::formatAccessCode(m_subscription->access_code) + "*";
    takePin(pin);
    m_state.noAudioInProgress = false;
    m_state.voipInProgress = false;
    m_admitted = false;

    // Only now: the previous meeting's choice and admission must not carry into this one.
    if (alreadyInMeeting) onMeetingStatusChanged(true);
}

// Unbinds the meeting so that initialize can bind the next one. The subscription is released
// before listeners hear of the hiding, so a listener that calls back into show or sessionBundled
// finds no meeting and changes nothing.
void LobbyController::cleanup() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_subscription) return;
    m_meetingStatusConnection.disconnect();
    m_subscription.reset();
    if (m_state.shown) {
        m_state.shown = false;
        notify();
        visibilityChanged(false);
    }
    m_dialoutConnection.disconnect();
    m_videoConnection.disconnect();
}

// Does nothing without a bound meeting or when the visibility is already as asked; in that case
// withVoIP is ignored too. The state is changed before either signal fires, so listeners read the
// new value.
void LobbyController::show(bool shown, bool withVoIP) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_subscription || m_state.shown == shown) return;
    m_state.shown = shown;
    // The flag is raised here but not lowered when withVoIP is false, so an audio start already
    // under way survives a plain show or hide. back, close and initialize lower it.
    if (withVoIP) m_state.voipInProgress = true;
    notify();
    visibilityChanged(shown);
    if (shown) {
        if (auto video = lobbyCollaborator(m_env.videoController)) video->restoreFromCompact();
    } else {
        cleanupCapture();
    }
    LOGF(Log::INF, "[Lobby] %s", shown ? "shown" : "hidden");
}

// Hides without checks; close and sessionBundled first make sure that a meeting is bound and the
// lobby is shown. It leaves panelId alone, which sessionBundled relies on.
void LobbyController::hide() {
    m_state.shown = false;
    notify();
    visibilityChanged(false);
    cleanupCapture();
    LOGS(Log::INF, "[Lobby] hidden");
}

// Ends the lobby's part in this meeting. Marking the joiner as admitted keeps a lobby shown again
// during the same meeting from sending them to the waiting page; initialize clears the mark. The
// intents and the page are reset before hide, so its notification carries the fresh record.
void LobbyController::close() {
    CVN_DCHECK_MAIN_THREAD();
    m_admitted = true;
    m_state.noAudioInProgress = false;
    m_state.voipInProgress = false;
    m_state.panelId = State::PanelId::ChooseAudioOption;
    if (m_subscription && m_state.shown) hide();
}

void LobbyController::sessionBundled() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_subscription || !m_state.shown) return;
    hide();
    // The telephone is stored as the preference just when the user was on the dial-in page;
    // joining by phone from another page leaves the stored choice as it was.
    if (m_state.panelId == State::PanelId::DialIn && m_env.setAudioOption) m_env.setAudioOption("pstn");
}

// --- pages ------------------------------------------------------------------------------------------------------

void LobbyController::setPanel(State::PanelId panel) {
    // Leaving the camera page gives up the preview. Staying on that page does not, and code that
    // must keep the preview running assigns panelId itself.
    if (m_state.panelId == State::PanelId::ChooseVideoOptions && panel != State::PanelId::ChooseVideoOptions)
        cleanupCapture();
    m_state.panelId = panel;
}

// Shows the access code and PIN for a number unless its type is OneNumber. An id that find does
// not know leaves both flags as they were.
void LobbyController::showAccessCodeFor(uint32_t id) {
    const auto number = m_state.phoneNumbersInfo.find(id);
    if (!number) return;
    m_state.accessCodeShown = m_state.sessionPinShown = !isOneNumber(number);
}

void LobbyController::takePin(const std::string& pin) {
    m_state.sessionPin = Util::formatPinWithHash(pin);
    m_state.syncPin = Util::formatSyncPin(pin);
}

// --- the meeting ------------------------------------------------------------------------------------------------

bool LobbyController::videoLayoutReady() const {
    const auto video = lobbyCollaborator(m_env.videoController);
    return video && video->isLayoutReady();
}

// Whether this joiner is subject to the waiting list at all; whether they have since been let in
// is kept apart in m_admitted.
bool LobbyController::waitingListParticipant() const {
    return m_subscription && SubscriptionQuery::isWaitingListParticipant(m_subscription);
}

// Covers just the admission half of being ready: the host, an admitted joiner and one with no
// waiting list pass. Both callers set m_videoReady first, which supplies the other half.
bool LobbyController::computeViewerReady() const { return m_host || m_admitted || !waitingListParticipant(); }

// Handles the first activation of the bound meeting and ignores the rest through inMeeting. It is
// called by the status signal, or directly by initialize when the meeting was already active.
void LobbyController::onMeetingStatusChanged(bool active) {
    if (!active || m_state.inMeeting) return;
    m_state.inMeeting = true;
    m_meetingStatusConnection.disconnect();
    if (videoLayoutReady()) {
        m_videoReady = true;
        m_state.viewerReady = computeViewerReady();
    } else if (auto video = lobbyCollaborator(m_env.videoController)) {
        const auto self = shared_from_this();
        // The layout is not ready yet, so the hand-over waits for the video controller;
        // onVideoStateChanged drops this connection once the layout is there.
        m_videoConnection = video->stateChanged.connect([self] { self->onVideoStateChanged(); });
    }
    // True means the step was already announced or the lobby closed, so the name lookup and the
    // notification below are for a lobby that stays open for the user's choice.
    if (continueToMeeting()) return;
    if (auto attendees = lobbyCollaborator(m_env.attendeeManager)) {
        if (auto me = attendees->getSelf()) m_state.name = me->getPrimaryIdentifier();
    }
    notify();
}

void LobbyController::onVideoStateChanged() {
    // The signal reports other video changes as well, so the connection is kept until one finds
    // the layout ready.
    if (!videoLayoutReady()) return;
    m_videoReady = true;
    m_state.viewerReady = computeViewerReady();
    m_videoConnection.disconnect();
    continueToMeeting();
}

bool LobbyController::captureStartingOrRunning() const { return isCaptureInProgress() || isCaptureStarted(); }

// Turns the lobby preview into the joiner's video in the meeting. It has to run before close,
// because hiding the lobby calls cleanupCapture and the running preview is what this test looks
// for.
void LobbyController::startOwnVideo() {
    if (!captureStartingOrRunning()) return;
    LOGS(Log::INF, "[LobbyController] start video");
    if (auto videoCall = lobbyCollaborator(m_env.videoCallController)) videoCall->toggleCall();
}

// The single place that decides whether the joiner can move on. True means the step was dealt with
// here, by a notification or by close; false means nothing was done, and callers that changed the
// record notify themselves. For example, a host who picks computer audio before the layout is
// ready gets false, keeps voipInProgress set, and is handed over when onVideoStateChanged calls
// again.
bool LobbyController::continueToMeeting() {
    const bool ready = m_state.inMeeting && m_videoReady;
    if (m_state.panelId == State::PanelId::Waiting) {
        if (!m_admitted) return false;
        if (m_state.noAudioInProgress && ready) {
            LOGS(Log::INF, "[LobbyController] admited, decide later");
            close();
            return true;
        }
        // An admitted joiner without audio arrives here while the meeting or layout is not ready:
        // the page is refreshed, and the next status or layout event closes the lobby through the
        // branch above.
        if (!m_state.voipInProgress) {
            notify();
            return true;
        }
        if (!ready) return false;
        LOGS(Log::INF, "[LobbyController] admited, continue with VoIP");
        startVoIPCall();
        startOwnVideo();
        close();
        return true;
    }

    // No choice has been made yet, so events such as the meeting becoming active must not take the
    // user past the choice page.
    if (!m_state.voipInProgress && !m_state.noAudioInProgress) return false;
    // Tested before readiness, so a joiner on the waiting list sees the waiting page at once, even
    // if the meeting is not active or the layout not ready.
    if (!m_host && !m_admitted && waitingListParticipant()) {
        LOGS(Log::INF, "[LobbyController] waiting");
        // Not setPanel: the preview keeps running while the host decides, so that the admission starts the video
        // the joiner turned on.
        m_state.panelId = State::PanelId::Waiting;
        notify();
        return true;
    }
    // The intent flags stay set, which lets a later event finish what the user asked for.
    if (!ready) return false;
    if (m_state.voipInProgress) {
        LOGS(Log::INF, "[LobbyController] continue with VoIP");
        startVoIPCall();
        if (m_env.setAudioOption) m_env.setAudioOption("voip");
        startOwnVideo();
        close();
        return true;
    }
    LOGS(Log::INF, "[LobbyController] decide later");
    close();
    return true;
}

void LobbyController::startVoIPCall() {
    const auto meeting = lobbyCollaborator(m_env.meetingController);
    // The audio controller belongs to the current conference, so no call is started without one.
    if (!meeting || !meeting->getConference()) return;
    if (auto audio = lobbyCollaborator(m_env.audioController)) audio->startAudioCall(false);
}

// --- the user's choices -----------------------------------------------------------------------------------------

void LobbyController::selectAudioOption(const std::string& option) {
    CVN_DCHECK_MAIN_THREAD();
    m_state.audioOption = option;
    notify();
}

void LobbyController::chooseAudioOption() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_state.audioOption == "voip") {
        const auto videoCall = lobbyCollaborator(m_env.videoCallController);
        // Own video is already running in the meeting, so there is nothing to ask on the camera
        // page and the audio choice goes straight on.
        if (videoCall && videoCall->getState().selfVideoStarted) {
            continueWithVoIP();
            return;
        }
        setPanel(State::PanelId::ChooseVideoOptions);
        // Any option other than the two handled here, an empty one included, leaves the page as it
        // is and sends no notification.
        notify();
    } else if (m_state.audioOption == "pstn") {
        setPanel(State::PanelId::DialIn);
        notify();
    }
}

void LobbyController::continueWithVoIP() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_env.trackEnterMeeting) m_env.trackEnterMeeting("enter_audio_voip", "");
    // Set before continueToMeeting, which reads it as the user's choice. If the hand-over cannot
    // happen yet, the flag stays and the notification lets the pages show that audio is being
    // started.
    m_state.voipInProgress = true;
    if (!continueToMeeting()) notify();
}

void LobbyController::requestClose() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_env.trackEnterMeeting) m_env.trackEnterMeeting("enter_no_audio", "");
    m_state.noAudioInProgress = true;
    if (!continueToMeeting()) notify();
}

void LobbyController::back() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_state.panelId == State::PanelId::ChooseAudioOption) return;
    // Both intents are withdrawn; if one stayed set, the next status, layout or admission event
    // would carry the user into the meeting from the choice page.
    m_state.noAudioInProgress = false;
    m_state.voipInProgress = false;
    setPanel(State::PanelId::ChooseAudioOption);
    notify();
}

// Leaves the meeting as a plain leave and does not touch the lobby's own state. A rejection by the
// host takes the same way through sessionLobbyReject.
void LobbyController::cancel() {
    CVN_DCHECK_MAIN_THREAD();
    if (auto meeting = lobbyCollaborator(m_env.meetingController))
        meeting->stop(StopMeeting{StopMeeting::KindReplacedOrEnded, StopMeeting::PlainLeave, {}});
}

void LobbyController::setDialNumber(unsigned int id) {
    CVN_DCHECK_MAIN_THREAD();
    if (id == m_state.dialNumberId) return;
    // Stored even when the id is unknown; copyNumberToClipboard looks it up again and copies
    // nothing if it is not found.
    m_state.dialNumberId = id;
    showAccessCodeFor(id);
    notify();
}

void LobbyController::copyNumberToClipboard() const {
    CVN_DCHECK_MAIN_THREAD();
    const auto number = m_state.phoneNumbersInfo.find(m_state.dialNumberId);
    if (number && m_env.copyToClipboard) m_env.copyToClipboard(number->display_name);
}

void LobbyController::toggleCapture() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_state.panelId != State::PanelId::ChooseVideoOptions) return;
    // Asked of the devices themselves: the preview may not have prepared them yet.
    const auto devices = lobbyCollaborator(m_env.videoDevices);
    // A start is still under way, so a second click is ignored instead of stopping or restarting
    // it.
    if (devices && devices->getState().captureInProgress) return;
    if (isCaptureStarted()) {
        stopCapture();
        return;
    }
    initializeCapture();
    bool granted = devices && devices->getState().permissionsGranted;
    // Permissions are asked for just when the devices do not already report them as granted;
    // capture starts if either answer is yes.
    if (!granted) granted = checkPermissions();
    if (granted) startCapture();
}

void LobbyController::openPreferences() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_env.showSettings) m_env.showSettings(kMeetingSettingsPanel);
    if (m_env.trackInMeeting) m_env.trackInMeeting("access_meeting_settings", "Lobby", "");
}

void LobbyController::handleCaptureStartFailed() {
    // Copies the capture base's errors into the record, where toScript passes them on as
    // videoErrors.
    m_state.videoErrors = errors();
    notify();
}

// --- reactions ----------------------------------------------------------------------------------------------------

void LobbyController::onDialoutChanged(bool invite, DialoutCallStatus status) {
    // Invitations to other people use the same signal and must not move this user's page; neither
    // may a call reported while the lobby is hidden.
    if (invite || !m_state.shown) return;
    if (status == DialoutCallStatus::Started) {
        const auto from = m_env.dialoutCallFrom ? m_env.dialoutCallFrom() : boost::none;
        if (from) {
            m_state.phoneCallFrom = from->in_country_format;
        } else {
            LOGS(Log::WRN, "[lobby] No call from number");
        }
        setPanel(State::PanelId::DialOut);
        notify();
    } else if (status == DialoutCallStatus::Completed) {
        m_state.phoneCallFrom.reset();
        // The user may have left the dial-out page during the call; the finished call then clears
        // the number but does not pull them back to dial-in.
        if (m_state.panelId != State::PanelId::DialOut) return;
        m_state.panelId = State::PanelId::DialIn;
        notify();
    }
}

void LobbyController::sessionPin(const std::string& pin) {
    if (!m_subscription) return;
    takePin(pin);
    // A PIN that arrives while the lobby is hidden is stored quietly, since show notifies with the
    // whole record.
    if (m_state.shown) notify();
}

void LobbyController::sessionLobbyAdmit() {
    if (!m_subscription) return;
    m_admitted = true;
    // With m_admitted set, computeViewerReady would answer true, so the layout alone decides. If
    // it is not ready yet, onVideoStateChanged sets the flag later.
    m_state.viewerReady = m_videoReady;
    continueToMeeting();
}

void LobbyController::sessionLobbyReject() {
    if (!m_subscription) return;
    cancel();
}

}  // namespace Meeting
