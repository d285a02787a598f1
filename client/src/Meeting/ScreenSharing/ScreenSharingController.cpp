/*
 * Keeps the screen-sharing state in m_state and moves its mode between none, watching and
 * presenting. Commands from the pages and the share selection go to the SDK's feature as requests,
 * marked by m_requestPending; the SDK's notifications later confirm, refuse or end them, and a
 * start or stop changes the mode only then. Policy, role, subscription, pending request and lobby
 * feed the visible and disabled flags, recomputed by stateApplyVisible and stateApplyDisabled.
 * Changes go out through notify for the pages and modeChanged for listeners in C++. startup needs
 * an object already held by a shared pointer, and shutdown undoes the connections it made.
 */
#include "Meeting/ScreenSharing/ScreenSharingController.h"

#include "Account/Plan/SubscriptionQuery.h"
#include "Account/Plan/SubscriptionRates.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Attendee/ConferenceAttendee.h"
#include "Meeting/Conference/IConference.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Meeting/IMeetingController.h"
#include "Meeting/Lobby/ILobbyController.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/meeting/Attribute.h"
#include "cvn_meetingclient/rz/meeting/MeetingScreenSharingFeature.h"

#include <cinttypes>
#include <utility>

namespace Meeting {

namespace {

// The pages' policy names, the conference attribute's texts and the numbers the session reads them back as.
struct PolicyName {
    const char* page;
    const char* wire;
    uint32_t value;
};
// A row ties both directions together: setSSPolicy("team") writes "ht", and updateSSPolicy turns
// the 9 read back into "team". A row whose number does not match its text would be logged as
// unknown or show the wrong policy.
constexpr PolicyName kPolicies[] = {{"host", "h", 1}, {"all", "hp", 3}, {"team", "ht", 9}};

constexpr const char* kNoFeature = "No valid RZ screen sharing feature found";

bool presentingMode(IScreenSharingController::State::Mode mode) {
    using Mode = IScreenSharingController::State::Mode;
    return mode == Mode::PresentingScreen || mode == Mode::PresentingWhiteboard;
}

bool watchingMode(IScreenSharingController::State::Mode mode) {
    using Mode = IScreenSharingController::State::Mode;
    return mode == Mode::WatchingScreen || mode == Mode::WatchingWhiteboard;
}

// Replaces a null from a factory, or a factory that is not there, with a default-constructed T, so
// the members filled through it can be called without a null check.
template <class T>
std::shared_ptr<T> orNothing(std::shared_ptr<T> made) {
    return made ? made : std::make_shared<T>();
}

}  // namespace

ScreenSharingController::ScreenSharingController(ScreenSharingServices services)
    : WithStateChangedSignal("meeting-screensharing-change"), m_services(std::move(services)) {
    auto& s = m_services;
    // The sub-controllers get a raw pointer here because shared_from_this does not work inside a
    // constructor; those that need a shared pointer get it in startup.
    m_si2s = orNothing(s.makeSi2s ? s.makeSi2s(this) : nullptr);
    m_whiteboard = s.makeWhiteboard ? s.makeWhiteboard(this) : nullptr;
    if (!m_whiteboard) {
        // Nobody draws in this build: a whiteboard that does nothing.
        struct NoWhiteboard final : IWhiteboardController {
            void setTool(int) override {}
            void clear(bool) override {}
        };
        m_whiteboard = std::make_shared<NoWhiteboard>();
    }
    m_shareWindows = orNothing(s.makeShareWindows ? s.makeShareWindows() : nullptr);
    m_soundSharing = orNothing(s.makeSoundSharing ? s.makeSoundSharing() : nullptr);
    m_director = s.makeDirector ? s.makeDirector() : Director::createDirectorController();
}

ScreenSharingController::~ScreenSharingController() {
    // The adaptors outlive us and would call a listener that is gone.
    if (m_listening) {
        events().screenSharing.removeListener(this);
        events().session.removeListener(this);
    }
    // Dropped by hand, before the members are destroyed: its callback holds a raw this and uses
    // m_shareWindows and m_state through onMonitorsChanged.
    m_monitorWatch.reset();
}

MeetingEvents& ScreenSharingController::events() const {
    return m_services.events ? *m_services.events : getMeetingEvents();
}

rz::meeting::MeetingScreenSharingFeature* ScreenSharingController::feature() const {
    return m_services.feature ? m_services.feature() : nullptr;
}

std::string ScreenSharingController::tr(const std::string& text) const {
    return m_services.translate ? m_services.translate(text) : text;
}

void ScreenSharingController::startup(std::shared_ptr<web::Subscription> subscription,
                                      std::shared_ptr<Attendee::AttendeeManager> attendees,
                                      rz::types::SessionId presenter, uint32_t painter) {
    CVN_DCHECK_MAIN_THREAD();
    // Throws std::bad_weak_ptr when no shared pointer holds the controller, before anything has
    // been registered.
    const auto self = shared_from_this();
    // A second startup without a shutdown between must not register the listeners twice.
    if (!m_listening) {
        events().screenSharing.addListener(this);
        events().session.addListener(this);
        m_listening = true;
    }
    m_state.previewEnabled = m_services.showPreview && m_services.showPreview();
    m_subscription = std::move(subscription);
    m_attendees = std::move(attendees);
    if (m_attendees) {
        // Weak: the connection is ours and must not keep us alive.
        m_attendeeConnection =
            m_attendees->connectAttendeeChanged([weak = std::weak_ptr<ScreenSharingController>(self)](
                                                    rz::types::SessionId id, Attendee::ChangedReason reason) {
                // lock() keeps the controller alive for the length of the call; once it is gone,
                // the change is dropped.
                if (const auto me = weak.lock()) me->onAttendeeChanged(id, int(reason));
            });
    }
    if (const auto lobby = m_services.lobby ? m_services.lobby() : nullptr) {
        // The raw this is covered by m_lobbyConnection, a scoped connection: shutdown or
        // destruction cuts it. The slot ignores its argument, since stateApplyDisabled asks the
        // lobby itself and weighs in a pending request too.
        m_lobbyConnection = lobby->connectVisibility([this](bool) { stateApplyDisabled(true); });
    }
    // Sharing may already be running when the controller starts, so mode and pause are read from
    // the feature instead of waiting for a notification.
    if (auto* sharing = feature()) {
        if (sharing->isActive()) {
            if (sharing->isPresenter()) {
                LOGS(Log::FLT, "[ScreenSharingController] screen sharing active on controller start");
                m_state.mode = Mode::PresentingScreen;
            } else {
                m_state.mode = sharing->isScreenMode() ? Mode::WatchingScreen : Mode::WatchingWhiteboard;
            }
        }
        m_state.paused = sharing->isPaused();
    } else {
        LOGS(Log::FLT, kNoFeature);
    }
    m_state.managed = m_subscription && m_subscription->managed;
    updateSSPolicy();
    // Needed although updateSSPolicy also does this: that method returns early when the policy is
    // absent, unknown or unchanged, while role and subscription have just been set and must still
    // be counted in.
    stateApplyVisible(false);
    m_si2s->startup();
    m_whiteboard->startup(m_attendees, presenter, painter);
    m_shareWindows->startup(self, m_whiteboard);
    m_director->startup(self, m_attendees);
    m_monitorWatch.reset();
    // The watch is dropped before we are: it never calls a controller that is gone.
    if (m_services.watchMonitors) m_monitorWatch = m_services.watchMonitors([this] { onMonitorsChanged(); });
    // The watch reports changes only, so the first list of monitors is fetched here.
    onMonitorsChanged();
    m_started = true;
    notify();
    // Slots of modeChanged hear about a mode that was found running, not set by a notification; it
    // comes last, when the sub-controllers have been started.
    if (m_state.mode != Mode::None) modeChanged(m_state.mode);
}

void ScreenSharingController::shutdown() {
    CVN_DCHECK_MAIN_THREAD();
    // The listeners go first, so that the stop requested below cannot come back as a notification
    // into a controller half shut down.
    if (m_listening) {
        events().screenSharing.removeListener(this);
        events().session.removeListener(this);
        m_listening = false;
    }
    m_attendeeConnection.disconnect();
    m_lobbyConnection.disconnect();
    if (auto* sharing = feature()) sharing->stop();
    // With the listeners removed no notification will reset the mode, so it is done by hand;
    // updateWindows then takes its default branch and closes the preview, share and whiteboard
    // windows.
    m_state.mode = Mode::None;
    updateWindows();
    cancelDialog();
    // enablePreview changes only m_state; the user's choice is handed to the preferences here.
    if (m_services.setShowPreview) m_services.setShowPreview(m_state.previewEnabled);
    m_si2s->shutdown();
    m_whiteboard->shutdown();
    m_shareWindows->shutdown();
    m_director->shutdown();
    m_attendees.reset();
    m_monitorWatch.reset();
    m_started = false;
}

std::shared_ptr<ISi2sController> ScreenSharingController::getSi2sController() {
    CVN_DCHECK_MAIN_THREAD();
    return m_si2s;
}
std::shared_ptr<IWhiteboardController> ScreenSharingController::getWhiteboardController() {
    CVN_DCHECK_MAIN_THREAD();
    return m_whiteboard;
}
std::shared_ptr<ISoundSharingController> ScreenSharingController::getSoundSharingController() {
    CVN_DCHECK_MAIN_THREAD();
    return m_soundSharing;
}
std::shared_ptr<IShareWindowsController> ScreenSharingController::getShareWindowsController() {
    CVN_DCHECK_MAIN_THREAD();
    return m_shareWindows;
}
std::shared_ptr<Director::DirectorController> ScreenSharingController::getDirectorController() {
    CVN_DCHECK_MAIN_THREAD();
    return m_director;
}

IScreenSharingController::State ScreenSharingController::getState() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_state;
}

bool ScreenSharingController::isPromotionPending() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_promotionPending;
}

bool ScreenSharingController::isPresenting() const {
    CVN_DCHECK_MAIN_THREAD();
    return presentingMode(m_state.mode);
}

bool ScreenSharingController::getSelfShared() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_selfShared;
}

void ScreenSharingController::notify() { notifyStateChanged(true); }

void ScreenSharingController::previewEvent() { notifyUI("preview-window-change"); }

// Stores the mode and nothing more. Callers raise modeChanged and notify themselves, and call
// updateWindows where windows depend on it.
void ScreenSharingController::setMode(Mode mode) { m_state.mode = mode; }

// --- Policy and visibility ---

void ScreenSharingController::updateSSPolicy() {
    // Without an active session there is no value, and the policy known so far stays in force.
    const auto value = m_services.policyAttribute ? m_services.policyAttribute() : std::nullopt;
    if (!value) return;
    const PolicyName* found = nullptr;
    for (const auto& p : kPolicies)
        if (p.value == *value) found = &p;
    // An unknown number also leaves the policy as it was, so a value outside the table neither
    // grants nor withdraws anything.
    if (!found) {
        LOGF(Log::FLT, "Unknown screen sharing policy: 0x%08" PRIx32, *value);
        return;
    }
    // Both setSSPolicy and sessionAttributeChanged end up here, possibly for the same change; the
    // second finds nothing new and raises no event.
    if (m_state.ssPolicy == found->page) return;
    m_state.ssPolicy = found->page;
    stateApplyVisible(false);
    notify();
}

void ScreenSharingController::setSSPolicy(const std::string& policy) {
    CVN_DCHECK_MAIN_THREAD();
    for (const auto& p : kPolicies) {
        if (policy != p.page) continue;
        if (m_services.setAttribute) m_services.setAttribute(rz::meeting::ATTRIBUTE_SCREEN_SHARING_POLICY, p.wire);
        // The attribute is read back instead of taking the policy as set. If the session still
        // reports the old number, the state stays as it is until sessionAttributeChanged brings
        // the new one.
        updateSSPolicy();
        return;
    }
    LOGF(Log::FLT, "Unknown screensharing policy (%s)", policy.c_str());
}

bool ScreenSharingController::isSSAllowed() const {
    CVN_DCHECK_MAIN_THREAD();
    // The host test comes first, so a host may share under "team" without being a team member.
    // With m_attendees and m_subscription null, only "all" allows sharing.
    if (m_attendees && m_attendees->isSelfHost()) return true;
    if (m_state.ssPolicy == "all") return true;
    return m_state.ssPolicy == "team" && m_subscription && SubscriptionQuery::isTeamMember(m_subscription);
}

bool ScreenSharingController::stateApplyVisible(bool notifyChange) {
    const State before = m_state;
    if (isSSAllowed()) {
        m_state.visible = true;
    } else {
        // Someone who is presenting keeps the control after losing the right to share, for
        // instance when the policy goes from "all" to "host" in mid-presentation; it disappears
        // once the presenting stops.
        m_state.visible = presentingMode(m_state.mode);
        if (before.visible && !m_state.visible && m_requestPending) screenSharingStopped();
    }
    const bool host = m_attendees && m_attendees->isSelfHost();
    // The chevron needs three things at once: a host, a subscription with the screen-sharing
    // product, and a rate other than "free_larpu". No subscription means no chevron.
    if (!host || (m_subscription && SubscriptionRates::isSomeRatesEnabled(m_subscription, {"free_larpu"})))
        m_state.withChevron = false;
    else
        m_state.withChevron = m_subscription && SubscriptionQuery::hasScreenSharingProduct(m_subscription);
    // Called on a line of its own: as the last operand of the || below it would be skipped
    // whenever visible had changed. It gets false so that one event covers all three fields.
    const bool disabledChanged = stateApplyDisabled(false);
    const bool changed =
        before.visible != m_state.visible || before.withChevron != m_state.withChevron || disabledChanged;
    if (notifyChange && changed) notify();
    return changed;
}

bool ScreenSharingController::stateApplyDisabled(bool notifyChange) {
    // A pending request disables by itself, so the lobby is asked only without one. When a request
    // ends while the lobby is shown, the control therefore stays disabled.
    bool disabled = m_requestPending;
    if (!disabled) {
        const auto lobby = m_services.lobby ? m_services.lobby() : nullptr;
        disabled = lobby && lobby->isShown();
    }
    if (disabled == m_state.disabled) return false;
    m_state.disabled = disabled;
    if (notifyChange) notify();
    return true;
}

boost::signals2::connection ScreenSharingController::connectSelfShared(std::function<void(bool)> slot) {
    CVN_DCHECK_MAIN_THREAD();
    // The slot is not called with the present value, only on the next change; getSelfShared gives
    // the value to begin with.
    return selfSharedChanged.connect(std::move(slot));
}

void ScreenSharingController::onAttendeeChanged(rz::types::SessionId id, int reason) {
    // Only our own attendee matters: a new role can give or take the host's rights, and a move to
    // another sub-conference closes the share selection. m_attendees is null after shutdown.
    if (!m_attendees || id != m_attendees->getSelfId()) return;
    if (reason == Attendee::ChangedReason::Role) stateApplyVisible(true);
    if (reason == Attendee::ChangedReason::SubConference) m_si2s->close();
}

void ScreenSharingController::sessionAttributeChanged(const rz::meeting::Attribute& attribute) {
    if (attribute.type() == rz::types::ConferenceAttributeType::ScreenSharingPolicy) updateSSPolicy();
}

// --- Presenting ---

void ScreenSharingController::showSi2s() {
    CVN_DCHECK_MAIN_THREAD();
    // The free audio plan has no screen sharing: the upgrade offer instead.
    if (m_subscription && SubscriptionRates::isSomeRatesEnabled(m_subscription, {"free_larpu"})) {
        if (m_services.showFreeAudioPlanUpgradePopup) m_services.showFreeAudioPlanUpgradePopup();
        return;
    }
    // Without a permission function the answer counts as no, and the selection does not open.
    if (!m_services.screenRecordingPermitted || !m_services.screenRecordingPermitted()) return;
    m_si2s->show(isPresenting() ? Si2sMode::Change : Si2sMode::Start, std::string());
}

void ScreenSharingController::startPresenting(Mode mode, bool withSound) {
    CVN_DCHECK_MAIN_THREAD();
    if (mode != Mode::PresentingScreen && mode != Mode::PresentingWhiteboard) return;
    auto* sharing = feature();
    if (!sharing) return;
    // Comes before the comparison of modes, so choosing the same mode again can still switch the
    // sound on or off.
    m_soundSharing->startSharing(withSound);
    if (mode == m_state.mode) {
        // The same again goes on: a fresh whiteboard and the windows laid out anew.
        if (const auto current = Meeting::getScreenSharingController()) {
            if (const auto whiteboard = current->getWhiteboardController()) whiteboard->clear(true);
        }
        updateWindows();
    } else {
        // One request at a time: until the SDK answers the first, another mode is not accepted.
        if (m_requestPending) return;
        if (mode == Mode::PresentingScreen) {
            sharing->setScreenMode();
            if (m_services.setScreenCaptureMethod)
                m_services.setScreenCaptureMethod(m_services.captureMethod ? m_services.captureMethod()
                                                                           : std::string());
        } else {
            sharing->setWhiteboardMode();
        }
        // While we present, a switch between screen and whiteboard needs no answer from the SDK,
        // so mode and windows change at once. Otherwise the mode stays as it is until
        // screenSharingPresentingStarted.
        if (isPresenting()) {
            setMode(mode);
            modeChanged(mode);
            updateWindows();
        } else {
            // m_requestedMode outlives a presentation that stopPresenting did not end. Example: we
            // present a screen, another attendee takes over, and m_requestedMode is still
            // PresentingScreen; starting again then takes the role back instead of asking for a
            // first start.
            if (watchingMode(m_state.mode) || m_requestedMode != Mode::None)
                sharing->takeBackPresenting();
            else
                sharing->startPresenting(false);
            m_requestPending = true;
            // Runs after m_requestPending is set, since it reads that flag; the event is left to
            // the notify below.
            stateApplyDisabled(false);
        }
        // Stored only now, because the choice between taking back and starting needs the former
        // value.
        m_requestedMode = mode;
        notify();
    }
    // True only for a screen, so a switch to the whiteboard always ends it. The signal goes out on
    // a change alone, not on each start.
    const bool selfShared = mode == Mode::PresentingScreen && m_services.ourAppSelected && m_services.ourAppSelected();
    if (selfShared != m_selfShared) {
        m_selfShared = selfShared;
        selfSharedChanged(selfShared);
    }
}

bool ScreenSharingController::mayStartPresenting() const {
    CVN_DCHECK_MAIN_THREAD();
    // A proposal opens the way for an attendee whom the policy refuses: visible may be false while
    // m_promotionPending is true.
    return m_state.visible || m_promotionPending;
}

void ScreenSharingController::showSi2sWindow(bool show) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_services.showSi2sWindow) m_services.showSi2sWindow(show);
}

void ScreenSharingController::startPresenting(int mode, bool shareSound) {
    CVN_DCHECK_MAIN_THREAD();
    // The selection's numbers are the presenting modes'.
    if (mode == int(Mode::PresentingScreen) || mode == int(Mode::PresentingWhiteboard))
        startPresenting(Mode(mode), shareSound);
}

void ScreenSharingController::stopPresenting() {
    CVN_DCHECK_MAIN_THREAD();
    if (!isPresenting() || m_requestPending) return;
    auto* sharing = feature();
    if (!sharing) {
        LOGS(Log::FLT, kNoFeature);
        return;
    }
    sharing->stop();
    // The mode remains a presenting one until screenSharingPresentingStopped, so the windows stay
    // open in the meantime, and a second stop is turned away by this flag.
    m_requestPending = true;
    // Forgetting the mode makes the next start a plain one instead of a take-back, and leaves the
    // resume question nothing to restart.
    m_requestedMode = Mode::None;
    stateApplyDisabled(true);
}

void ScreenSharingController::pausePresenting() {
    CVN_DCHECK_MAIN_THREAD();
    auto* sharing = feature();
    // The feature offers a toggle, so its own state is checked first: a second pause would
    // otherwise resume. m_state.paused is not touched here; it follows with screenSharingPaused.
    if (!isPresenting() || !sharing || sharing->isPaused()) return;
    sharing->togglePause();
    m_soundSharing->pauseSharing(true);
}

void ScreenSharingController::resumePresenting() {
    CVN_DCHECK_MAIN_THREAD();
    auto* sharing = feature();
    // The mirror of pausePresenting: toggling a stream that is not paused would pause it.
    if (!isPresenting() || !sharing || !sharing->isPaused()) return;
    sharing->togglePause();
    m_soundSharing->pauseSharing(false);
}

void ScreenSharingController::stopRemotePresenting() {
    CVN_DCHECK_MAIN_THREAD();
    auto* sharing = feature();
    // Only for someone who watches and may share by role or policy; our own presenting ends
    // through stopPresenting.
    if (!watchingMode(m_state.mode) || !sharing || !isSSAllowed()) return;
    sharing->stopPresenter();
}

void ScreenSharingController::cancelPresenting() {
    CVN_DCHECK_MAIN_THREAD();
    // Puts the preview in line with the present mode: shown while a screen is presented, hidden
    // otherwise. This happens even when no proposal is pending.
    showPreviewWindow(m_state.mode == Mode::PresentingScreen);
    if (!m_promotionPending) return;
    if (auto* sharing = feature()) sharing->cancelPresenterPromotion();
    m_promotionPending = false;
    notify();
}

// --- Preview and windows ---

void ScreenSharingController::showPreviewWindow(bool show) {
    CVN_DCHECK_MAIN_THREAD();
    // The preference limits showing only; hiding works even with the preview turned off. A
    // repeated call raises no event.
    if (show == m_state.previewWindowShown || (show && !m_state.previewEnabled)) return;
    m_state.previewWindowShown = show;
    previewEvent();
}

void ScreenSharingController::enablePreview(bool on) {
    CVN_DCHECK_MAIN_THREAD();
    if (on != m_state.previewEnabled) {
        m_state.previewEnabled = on;
        notify();
    }
    // Checked even when the preference did not change. Example: the preview is enabled but was
    // hidden by showPreviewWindow(false); enablePreview(true) then brings the window back with the
    // preview event alone.
    if (m_state.previewWindowShown != m_state.previewEnabled) {
        m_state.previewWindowShown = m_state.previewEnabled;
        previewEvent();
    }
}

void ScreenSharingController::setPreviewShown(bool shown) {
    // Does not look at previewEnabled, unlike showPreviewWindow; a caller that passes true has to
    // check it first, as updateWindows does.
    if (m_state.previewWindowShown == shown) return;
    m_state.previewWindowShown = shown;
    previewEvent();
}

void ScreenSharingController::updateWindows() {
    switch (m_state.mode) {
        case Mode::PresentingWhiteboard:
            setPreviewShown(false);
            m_shareWindows->closeShareWindows();
            m_shareWindows->showWhiteboardWindow();
            break;
        case Mode::PresentingScreen: {
            const int32_t index = m_services.selectedMonitor ? m_services.selectedMonitor() : -1;
            // The title is kept because an index does not identify a monitor for long: after a
            // change of monitors the same index can stand for another one. onMonitorsChanged
            // compares against this title.
            if (index >= 0 && size_t(index) < m_monitors.size()) m_sharedMonitorTitle = m_monitors[size_t(index)];
            if (!m_state.previewWindowShown && m_state.previewEnabled) setPreviewShown(true);
            m_shareWindows->closeWhiteboardWindow();
            m_shareWindows->showShareWindows(index);
            break;
        }
        // Covers watching as well as no sharing: neither has windows of ours to show.
        default:
            setPreviewShown(false);
            m_shareWindows->closeShareWindows();
            m_shareWindows->closeWhiteboardWindow();
            break;
    }
}

int32_t ScreenSharingController::getSharedMonitorIndex() const {
    CVN_DCHECK_MAIN_THREAD();
    if (m_state.mode != Mode::PresentingScreen || !m_services.selectedMonitor) return -1;
    return m_services.selectedMonitor();
}

void ScreenSharingController::onMonitorsChanged() {
    CVN_DCHECK_MAIN_THREAD();
    m_monitors = m_services.monitorTitles ? m_services.monitorTitles() : std::vector<std::string>();
    if (m_state.mode != Mode::PresentingScreen) return;
    // Example: the titles are "A" and "B", and index 1 is shared, so "B" is remembered. If "A"
    // goes and the index stays 1, it lies beyond the one title left and sharing stops; if the
    // selection has moved to 0, the title is still "B" and sharing goes on.
    const int32_t index = m_services.selectedMonitor ? m_services.selectedMonitor() : -1;
    // The shared monitor gone, or another one in its place: what we share is no longer what the user chose.
    if (index < 0 || size_t(index) >= m_monitors.size() || m_monitors[size_t(index)] != m_sharedMonitorTitle)
        stopPresenting();
}

// --- Dialogs and promotion ---

void ScreenSharingController::showYesNo(const std::string& text, const std::string& title,
                                        std::function<void(const std::string&)> answer) {
    // Set before the box opens: an answer given during the call clears the flag, and setting it
    // afterwards would leave it on with no box shown.
    m_dialogShown = true;
    if (m_services.showYesNoBox) m_services.showYesNoBox(text, title, std::move(answer));
}

void ScreenSharingController::cancelDialog() {
    // cancelModal closes whatever modal box is shown, so it is called only when the flag says that
    // one of ours is open.
    if (!m_dialogShown) return;
    m_dialogShown = false;
    if (m_services.cancelModal) m_services.cancelModal();
}

void ScreenSharingController::promotePresenter(rz::types::SessionId id, bool takeControl) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_dialogShown) return;
    const auto self = shared_from_this();
    const std::string text = takeControl ? "Are you sure to take control over this participant ?"
                                         : "Are you sure you want to switch presenter ?";
    // The strong self keeps the controller alive until the box is answered or drops its callback.
    showYesNo(tr(text), tr("Make a selection"), [self, id, takeControl](const std::string& answer) {
        self->m_dialogShown = false;
        if (answer != "yes") return;
        // Fetched again at the time of the answer: the session may have ended while the box was
        // open, and a pointer taken earlier could be stale.
        auto* sharing = self->feature();
        if (!sharing) return;
        if (takeControl)
            sharing->promoteAsPresenterAndTakeControl(id);
        else
            sharing->promoteAsPresenter(id);
    });
}

void ScreenSharingController::cancelPromotePresenter() {
    CVN_DCHECK_MAIN_THREAD();
    if (auto* sharing = feature()) sharing->stopPresenterPromotion();
}

void ScreenSharingController::requestControl(rz::types::SessionId id) {
    CVN_DCHECK_MAIN_THREAD();
    m_director->requestControl(id);
}
void ScreenSharingController::promoteControl(rz::types::SessionId id) {
    CVN_DCHECK_MAIN_THREAD();
    m_director->promoteControl(id);
}
void ScreenSharingController::stopControl(rz::types::SessionId id) {
    CVN_DCHECK_MAIN_THREAD();
    m_director->stopControl(id);
}

rz::types::SessionId ScreenSharingController::getDirector() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_director->getDirectorId();
}

rz::types::SessionId ScreenSharingController::getPresenter(int32_t room) const {
    CVN_DCHECK_MAIN_THREAD();
    auto* sharing = feature();
    // Without an active session the result is a default-constructed id.
    return sharing ? sharing->getPresenterId(room, {}) : rz::types::SessionId();
}

void ScreenSharingController::openProposal(Si2sMode mode, const std::string& remoteName) {
    cancelDialog();
    // Set before the selection opens, because mayStartPresenting relies on it to let through an
    // attendee without the right to share.
    m_promotionPending = true;
    notify();
    m_si2s->show(mode, remoteName);
}

void ScreenSharingController::screenSharingPromotedAsPresenter(const rz::types::ProposalParams& params) {
    // Mode 1 gives the role back after someone else's sharing, so a question is enough and the
    // share selection stays closed. Mode 2 comes from a named attendee; any other number is
    // treated as a transfer without a name.
    if (params.mode == 1) {
        const auto self = shared_from_this();
        showYesNo(tr("Do you want to resume sharing your screen with other attendees ?"), tr("Broadcasting has ended"),
                  [self](const std::string& answer) {
                      self->m_dialogShown = false;
                      if (answer != "yes") {
                          self->m_requestedMode = Mode::None;
                      } else if (self->m_requestedMode != Mode::None) {
                          // Restarts with the remembered mode, but without sound. If we presented
                          // the whiteboard before, m_requestedMode is still PresentingWhiteboard
                          // and that is what returns.
                          self->startPresenting(self->m_requestedMode, false);
                      } else {
                          LOGS(Log::FLT, "Return presenting when no presenting was started");
                      }
                  });
        return;
    }
    if (params.mode == 2) {
        const auto attendee = m_attendees ? m_attendees->getConferenceAttendee(params.from) : nullptr;
        // If the proposing attendee is no longer known, nothing opens and no promotion is marked
        // as pending.
        if (attendee) openProposal(Si2sMode::Remote, attendee->getDisplayName());
        return;
    }
    openProposal(Si2sMode::Transfer, std::string());
}

// --- The SDK's notifications ---

void ScreenSharingController::screenSharingStarted() {
    auto* sharing = feature();
    if (!sharing) return;
    setMode(sharing->isScreenMode() ? Mode::WatchingScreen : Mode::WatchingWhiteboard);
    m_state.paused = sharing->isPaused();
    // Another attendee's stream has started, so a request or proposal of ours that was still
    // waiting is over. The flags are cleared before stateApplyDisabled, which reads
    // m_requestPending.
    m_requestPending = false;
    m_promotionPending = false;
    stateApplyDisabled(false);
    notify();
    modeChanged(m_state.mode);
}

void ScreenSharingController::screenSharingStopped() {
    // Concerns a stream we watch; the end of our own arrives in screenSharingPresentingStopped.
    if (!watchingMode(m_state.mode)) return;
    setMode(Mode::None);
    m_state.paused = false;
    m_requestPending = false;
    stateApplyDisabled(false);
    notify();
    modeChanged(m_state.mode);
}

void ScreenSharingController::screenSharingPaused() {
    // A repeated notification, or one without any sharing, raises no event.
    if (m_state.mode == Mode::None || m_state.paused) return;
    m_state.paused = true;
    notify();
}

void ScreenSharingController::screenSharingUnpaused() {
    if (m_state.mode == Mode::None || !m_state.paused) return;
    m_state.paused = false;
    notify();
}

void ScreenSharingController::screenSharingPresentingStarted() {
    if (isPresenting() || !feature()) return;
    // The SDK does not say what was started; the mode is the one startPresenting stored with the
    // request.
    setMode(m_requestedMode);
    m_requestPending = false;
    // The full visibility check, not just the disabled flag: presenting makes the control visible
    // even to someone the policy refuses. It runs with the new mode already set.
    stateApplyVisible(false);
    notify();
    modeChanged(m_state.mode);
    updateWindows();
}

void ScreenSharingController::screenSharingPresentingStartFailed(unsigned int) {
    if (!m_requestPending) return;
    // The mode was never changed for the request, so unblocking the control is all there is to
    // undo.
    m_requestPending = false;
    stateApplyDisabled(true);
}

void ScreenSharingController::screenSharingPresentingStopFailed(unsigned int) {
    if (!m_requestPending) return;
    // We go on presenting: mode and windows were left alone when the stop was requested.
    m_requestPending = false;
    stateApplyDisabled(true);
}

void ScreenSharingController::screenSharingPresentingStopped() {
    if (!isPresenting()) return;
    setMode(Mode::None);
    m_state.paused = false;
    m_requestPending = false;
    // The selection may be open to change what is presented, and there is nothing left to change.
    m_si2s->close();
    stateApplyVisible(false);
    // false ends the sound along with the picture. m_requestedMode is deliberately not cleared
    // here: the offer to resume and the take-back need it.
    m_soundSharing->startSharing(false);
    notify();
    modeChanged(m_state.mode);
    updateWindows();
}

void ScreenSharingController::screenSharingRevoked(const rz::types::SessionId& id) {
    // Once our own role is revoked the remembered mode goes, so a later start while nobody
    // presents is a plain one instead of a take-back.
    if (m_attendees && id == m_attendees->getSelfId()) m_requestedMode = Mode::None;
}

void ScreenSharingController::screenSharingWhiteboardModeChanged() {
    auto* sharing = feature();
    // Our own switch was already applied by startPresenting; this is for the presenter we watch
    // changing between screen and whiteboard.
    if (isPresenting() || !sharing) return;
    setMode(sharing->isScreenMode() ? Mode::WatchingScreen : Mode::WatchingWhiteboard);
    notify();
    modeChanged(m_state.mode);
}

void ScreenSharingController::screenSharingPromotionAcceptanceTimeout() {
    // Without a pending proposal the selection may have been opened by the user, and must not be
    // closed.
    if (!m_promotionPending) return;
    m_promotionPending = false;
    m_si2s->close();
    notify();
}

void ScreenSharingController::screenSharingPromotionCanceled(const rz::types::SessionId& id) {
    // The id names whose promotion was cancelled; those of other attendees do not touch our
    // selection.
    if (!m_attendees || id != m_attendees->getSelfId() || !m_promotionPending) return;
    m_promotionPending = false;
    m_si2s->close();
    notify();
}

void ScreenSharingController::screenSharingPromotionStopped(const rz::types::SessionId& id) {
    screenSharingPromotionCanceled(id);
}

std::shared_ptr<ScreenSharingController> getScreenSharingController() {
    const auto meetings = getMeetingController();
    auto* conference = meetings ? meetings->getConference() : nullptr;
    if (!conference) return nullptr;
    // The conference hands out the interface; the cast gives null when its controller is of
    // another class, so callers must check the result.
    return std::dynamic_pointer_cast<ScreenSharingController>(conference->getScreenSharingController());
}

}  // namespace Meeting
