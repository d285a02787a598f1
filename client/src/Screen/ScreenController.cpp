/*
 * Keeps one state record of the screen the main window shows, the extra windows and the modal box,
 * and changes it on commands and on signals from the meeting, account, phone and audio.
 * updateScreen switches the screen without telling anyone. Its callers follow it with announce(),
 * or with showModalBox, which announces, so that one change reaches the pages as one notification.
 * The outside world is reached through optional callbacks in m_services, which are tested before
 * use. initialize comes first and needs a shared pointer owner, then start, and stop cuts the
 * signals before it stops the home screen.
 */
#include "Screen/ScreenController.h"

#include "Meeting/IMeetingController.h"
#include "UI/UIHost.h"
#include "Video/Layout/ViewMode.h"
#include "async/Tasks/Tasks.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/locale/message.hpp>

namespace Screen {

std::string ScreenController::displayName = "Corvana";
std::string ScreenController::supportURL = "https://www.plenaro.com/support/";

// An empty title becomes the translated "Confirm", so confirm(), which passes "", still shows a
// titled box.
ModalBox::ModalBox(std::string text, std::string boxTitle, CommonBoxType kind, Callback cb, uint32_t objectId)
    : title(boxTitle.empty() ? boost::locale::translate("Confirm").str() : std::move(boxTitle)),
      message(std::move(text)),
      object_id(objectId),
      type(common),
      commonBoxType(kind),
      callback(std::move(cb)) {}

ScreenController::ScreenController(ScreenServices services)
    : WithStateChangedSignal("screen-change"), m_services(std::move(services)) {}

// A box still open is dropped without its callback being called, unlike cancelModal, which answers
// "cancel".
ScreenController::~ScreenController() {
    m_home.reset();
    m_state.modalBox.reset();
    m_meetingConnection.disconnect();
    m_accountConnection.disconnect();
    m_phoneConnection.disconnect();
    m_incomingCallConnection.disconnect();
}

void ScreenController::initialize() {
    CVN_DCHECK_MAIN_THREAD();
    // The slots below hold this strong reference, so the controller stays alive as long as they
    // do; stop() disconnects them.
    auto self = shared_from_this();  // raises bad_weak_ptr when not owned by a shared pointer
    m_meetingConnection.disconnect();
    if (m_services.connectMeeting)
        m_meetingConnection = m_services.connectMeeting([self] { self->onMeetingStateChanged(); });
    if (m_services.connectAccount) m_accountConnection = m_services.connectAccount([self] { self->onAccountChange(); });
    if (m_services.connectPhone) m_phoneConnection = m_services.connectPhone([self] { self->onPhoneChange(); });
    if (m_services.connectIncomingCall)
        m_incomingCallConnection = m_services.connectIncomingCall([self] { self->onIncomingCallChange(); });
    if (m_services.createHomeScreen) {
        m_home = m_services.createHomeScreen();
        // The factory may give null, so m_home is tested wherever it is used.
        if (m_home) m_home->initialize();
    }
}

void ScreenController::start() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_home) m_home->start();
}

void ScreenController::stop() {
    CVN_DCHECK_MAIN_THREAD();
    // The signals go first, so that none of them changes the screen while the home screen is
    // shutting down. m_home itself is kept.
    m_audioConnection.disconnect();
    m_incomingCallConnection.disconnect();
    m_phoneConnection.disconnect();
    m_accountConnection.disconnect();
    m_meetingConnection.disconnect();
    if (m_home) m_home->stop();
}

int ScreenController::meetingState() const {
    auto* meeting = meetingController();
    return meeting ? int(meeting->getMeetingState()) : 0;
}

ScreenServices::AccountFlags ScreenController::accountFlags() const {
    return m_services.account ? m_services.account() : ScreenServices::AccountFlags{};
}

// The home screen decides about its own sidebar, and without a home screen there is none.
// Contacts, phone and messages have one; the other screens, such as meeting or update, do not.
bool ScreenController::sidebarRule(ScreenId id) const {
    switch (id) {
        case home:
            return m_home && m_home->isSidebarShown();
        case contacts:
        case phone:
        case messages:
            return true;
        default:
            return false;
    }
}

// Switches the screen and does not announce it; asking for the current screen does nothing. The
// old screen is hidden before the state changes and the new one is shown after it.
void ScreenController::updateScreen(ScreenId id) {
    CVN_DCHECK_MAIN_THREAD();
    const ScreenId old = m_state.currentScreen;
    if (id == old) return;
    if (old == home && m_home) m_home->showScreen(false);
    if (old == phone && m_services.showPhoneScreen) m_services.showPhoneScreen(false);
    // Progress is only a passage and is never recorded as a place to return to, nor does leaving
    // it overwrite the record. Home, meeting, progress, meeting therefore keeps previousScreen at
    // home, and the end of a rejoined meeting still leads there.
    if (id != progress && old != progress) m_state.previousScreen = old;
    // Drops the installer connections made on entering the update screen, so later installer
    // reports no longer move the screen.
    if (old == update) m_updateConnections.clear();
    m_state.currentScreen = id;
    if (id == update) onUpdatingScreenChanged(true);
    if (id == home && m_home) m_home->showScreen(true);
    if (id == phone && m_services.showPhoneScreen) m_services.showPhoneScreen(true);
    // Comes last because the home screen is asked for its sidebar, and it should answer after it
    // has been told that it is shown.
    m_state.sidebarShown = sidebarRule(id);
}

// Switches and announces. Asking for home while on home is not a repeat without effect: it sends
// the home screen back through its own home() and announces. Any other repeated screen is ignored
// without an announcement.
void ScreenController::goToScreen(ScreenId id) {
    CVN_DCHECK_MAIN_THREAD();
    if (id != m_state.currentScreen) {
        updateScreen(id);
        announce();
    } else if (id == home) {
        if (m_home) m_home->home();
        announce();
    }
}

// Ignored on the meeting screen. Otherwise home is entered first, and if it was already shown its
// home() runs before hostMeeting, so hosting starts from there and not from a half-filled page.
void ScreenController::hostMeeting() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_state.currentScreen == meeting) return;
    goToScreen(home);
    if (m_home) m_home->hostMeeting();
}

void ScreenController::joinMeeting() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_state.currentScreen == meeting) return;
    goToScreen(home);
    if (m_home) m_home->joinMeeting();
}

// Works the sidebar out again from the rule; the argument only says whether to announce. The new
// value is stored either way, so after a silent call that changed it, a later call with true finds
// no change and announces nothing.
void ScreenController::setSidebarShown(bool announceChange) {
    CVN_DCHECK_MAIN_THREAD();
    const bool shown = sidebarRule(m_state.currentScreen);
    const bool changed = shown != m_state.sidebarShown;
    m_state.sidebarShown = shown;
    if (announceChange && changed) announce();
}

void ScreenController::showSecurityCode(const SecurityCode& code) {
    CVN_DCHECK_MAIN_THREAD();
    // Stored before the switch so that the announcement carries it. On the security code screen
    // already, updateScreen does nothing, but the new code is still announced.
    m_state.securityCode = code;
    updateScreen(security_code);
    announce();
}

void ScreenController::hideSecurityCode() {
    CVN_DCHECK_MAIN_THREAD();
    m_state.securityCode.reset();
    // The target is passed by value, which matters because updateScreen overwrites previousScreen
    // on the way. Going from home to the code and back leaves previousScreen at security_code.
    updateScreen(m_state.previousScreen);
    announce();
}

void ScreenController::showContactUnavailable(const ContactUnavailable& contact) {
    CVN_DCHECK_MAIN_THREAD();
    m_state.contactUnavailable = contact;
    updateScreen(contact_unavailable);
    announce();
}

void ScreenController::showMainWindow(bool show) {
    CVN_DCHECK_MAIN_THREAD();
    const bool changed = show != m_state.mainWindowShown;
    m_state.mainWindowShown = show;
    // The host is called even when the flag does not change, so showing a window that is already
    // shown still reaches it. Only a real change is announced.
    if (auto* h = host()) {
        if (show) {
            h->showMainWindow();
        } else {
            h->closeMainWindow();
        }
    }
    if (changed) announce();
}

void ScreenController::handleAppOpeningFromTray() {
    CVN_DCHECK_MAIN_THREAD();
    // Must be tested before showMainWindow, which sets the flag; afterwards the window would count
    // as shown and the opening would never be tracked.
    if (!m_state.mainWindowShown && m_services.trackAppInitiation) m_services.trackAppInitiation("app_open");
    showMainWindow(true);
}

// Returns true when the window may close now. A busy screen refuses. In a meeting the request
// becomes a request to stop the meeting, and the window stays open for the moment. When idle the
// close goes ahead.
bool ScreenController::closeMainWindowRequest() {
    CVN_DCHECK_MAIN_THREAD();
    if (isBusy(false)) return false;
    auto* meetingCtl = meetingController();
    const int state = meetingState();
    // Without this service the window counts as one that can be brought back, so closing it does
    // not close the application.
    const bool reopenable = !m_services.mainWindowReopenable || m_services.mainWindowReopenable();
    if (state == Meeting::InMeeting && meetingCtl) {
        // With nothing to bring the window back, leaving the meeting closes the application, as the leave box
        // then says; otherwise the main window comes back at home.
        meetingCtl->stop(Meeting::StopMeeting{
            Meeting::StopMeeting::KindWindowClose,
            reopenable ? Meeting::StopMeeting::WindowCloses : Meeting::StopMeeting::ApplicationCloses, ""});
        return false;
    }
    if (state == Meeting::Idle) {
        if (m_services.trackAppInitiation) m_services.trackAppInitiation("app_dismiss");
        if (!reopenable) {
            LOGS(Log::EVT, "[screen] main window closed with nothing to bring it back: closing the application");
            // After the close goes ahead: the application then closes what is left.
            if (m_services.closeApplication)
                async::post([close = m_services.closeApplication] { close(false, false); });
        }
        return true;
    }
    return false;
}

void ScreenController::notifyMainWindowClosed() {
    CVN_DCHECK_MAIN_THREAD();
    m_state.mainWindowShown = false;
    if (auto* h = host()) h->notifyMainWindowClosed();
    // Answers an open box with "cancel", so that whoever asked gets an answer although the window
    // is gone.
    cancelModal(false);
}

void ScreenController::notifyMainWindowActivate(int reason) {
    CVN_DCHECK_MAIN_THREAD();
    if (reason > 0 && m_services.trackAppInitiation) m_services.trackAppInitiation("session_gen");
}

void ScreenController::showReportIssueWindow(bool show) {
    CVN_DCHECK_MAIN_THREAD();
    if (show == m_state.reportIssueWindowShown) return;
    // Set before the host is called, so a nested call with the same value returns at the test
    // above.
    m_state.reportIssueWindowShown = show;
    if (auto* h = host()) {
        if (show) {
            h->showReportIssueWindow();
        } else {
            h->closeReportIssueWindow();
        }
    }
    announce();
}

// Records a close that has already happened: it clears the flag and tells the host, without asking
// for another close and without announcing.
void ScreenController::notifyReportIssueWindowClosed() {
    CVN_DCHECK_MAIN_THREAD();
    m_state.reportIssueWindowShown = false;
    if (auto* h = host()) h->notifyReportIssueWindowClosed();
}

void ScreenController::showDialpadWindow(bool show) {
    CVN_DCHECK_MAIN_THREAD();
    if (show == m_state.dialpadWindowShown) return;
    m_state.dialpadWindowShown = show;
    if (auto* h = host()) {
        if (show) {
            h->showDialpadWindow();
        } else {
            h->closeDialpadWindow();
        }
    }
    announce();
}

void ScreenController::toggleDialpadShown() {
    CVN_DCHECK_MAIN_THREAD();
    showDialpadWindow(!m_state.dialpadWindowShown);
}

// Only asks the host. The flag stays set until notifyDialpadWindowClosed or
// showDialpadWindow(false) clears it.
void ScreenController::closeDialpadWindow() {
    CVN_DCHECK_MAIN_THREAD();
    if (auto* h = host()) h->closeDialpadWindow();
}

// The dialpad and its shortcut depend on a voice connection: losing it closes the window and turns
// the shortcut off. A missing voiceConnected service counts as not connected.
void ScreenController::onAudioChange() {
    CVN_DCHECK_MAIN_THREAD();
    const bool connected = m_services.voiceConnected && m_services.voiceConnected();
    if (!connected) showDialpadWindow(false);
    if (m_services.setDialpadShortcut) m_services.setDialpadShortcut(connected);
}

void ScreenController::notifyDialpadWindowClosed() {
    CVN_DCHECK_MAIN_THREAD();
    m_state.dialpadWindowShown = false;
    if (auto* h = host()) h->notifyDialpadWindowClosed();
}

// The two flags are independent: the first is for the call being shown, the second for its own
// window. Going from (true, false) to (true, true) opens the window but announces nothing, since
// only a change of the first is announced.
void ScreenController::showIncomingCall(bool shown, bool inWindow) {
    CVN_DCHECK_MAIN_THREAD();
    const bool changed = shown != m_state.incomingCallShown;
    m_state.incomingCallShown = shown;
    m_state.incomingCallWindowShown = inWindow;
    if (auto* h = host()) {
        if (inWindow) {
            h->showIncomingCallWindow();
        } else {
            h->closeIncomingCallWindow();
        }
    }
    if (changed) announce();
}

// Phone and chat share one incoming call display, and the first to claim it keeps it. While a chat
// call holds it this returns false and changes nothing; after showChatIncomingCall(false, false)
// the phone can claim it. The caller must check the result.
bool ScreenController::showPhoneIncomingCall(bool shown, bool inWindow) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_state.chatIncomingCall) return false;
    m_state.phoneIncomingCall = shown || inWindow;
    showIncomingCall(shown, inWindow);
    return true;
}

bool ScreenController::showChatIncomingCall(bool shown, bool inWindow) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_state.phoneIncomingCall) return false;
    m_state.chatIncomingCall = shown || inWindow;
    showIncomingCall(shown, inWindow);
    return true;
}

// Releases the claim of either source. With no claim it returns early, and then the ringing sound
// is left alone too.
void ScreenController::closeIncomingCall() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_state.phoneIncomingCall && !m_state.chatIncomingCall) return;
    m_state.phoneIncomingCall = false;
    m_state.chatIncomingCall = false;
    showIncomingCall(false, false);
    if (m_services.stopPlayRingingSound) m_services.stopPlayRingingSound();
}

void ScreenController::notifyIncomingCallWindowClosed() {
    CVN_DCHECK_MAIN_THREAD();
    if (auto* h = host()) h->notifyIncomingCallWindowClosed();
}

// Reports through its own notification and not through announce().
void ScreenController::showSi2sWindow(bool shown) {
    CVN_DCHECK_MAIN_THREAD();
    if (shown == m_state.si2sWindowShown) return;
    m_state.si2sWindowShown = shown;
    notifyUI("screen-si2s-change");
}

void ScreenController::showSettings(int panel) {
    CVN_DCHECK_MAIN_THREAD();
    closeUpperModalWindows();
    // Done before the test below, so that settings which are already open still switch to the
    // requested panel.
    if (m_services.showSettingsPanel) m_services.showSettingsPanel(panel);
    if (m_state.settingsShown) return;
    m_state.loggedIn = accountFlags().loggedIn;
    m_state.settingsShown = true;
    announce();
}

void ScreenController::closeSettings() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_state.settingsShown) return;
    m_state.settingsShown = false;
    announce();
}

// Counts only while the settings are open during a conference. An empty source is replaced by the
// video layout: "compact" for the compact view, "main" for any other or for no known view mode.
void ScreenController::trackShowSettings(const std::string& source) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_state.settingsShown || !m_services.isInConference || !m_services.isInConference()) return;
    std::string label = source;
    if (label.empty()) {
        const auto mode = m_services.videoViewMode ? m_services.videoViewMode() : std::nullopt;
        label = mode && static_cast<Video::ViewMode>(*mode) == Video::ViewMode::Compact ? "compact" : "main";
    }
    if (m_services.trackInMeeting) m_services.trackInMeeting("access_meeting_settings", label);
}

// True while a command should not be taken. Passing true relaxes three checks: a signup popup no
// longer blocks, and neither do a login in progress or open settings once ssoStatus is not 0. With
// loggingIn set and ssoStatus 2, isBusy(false) is true, while isBusy(true) goes on to the
// remaining checks. An in-meeting invite box blocks in neither case.
bool ScreenController::isBusy(bool b) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_state.currentScreen == progress) return true;
    if (m_services.isExiting && m_services.isExiting()) return true;
    if (m_state.modalBox && m_state.modalBox->type != ModalBox::in_meeting_invite &&
        !(b && m_state.modalBox->type == ModalBox::signup_popup)) {
        return true;
    }
    const int state = meetingState();
    // Being idle or fully in a meeting is fine; the states between and around them are transitions
    // and count as busy.
    if (state != Meeting::Idle && state != Meeting::InMeeting) return true;
    const auto account = accountFlags();
    if (account.loggingIn && (!b || account.ssoStatus == 0)) return true;
    if (m_state.reportIssueWindowShown) return true;
    if (m_state.settingsShown && (!b || account.ssoStatus == 0)) return true;
    return m_state.frontendModalShown;
}

// Brings the screen, the meeting-only connections and the extra windows in line with the meeting.
// The old values are kept so that several changes end in one announcement, and a signal that
// changes none of them ends in none.
void ScreenController::onMeetingStateChanged() {
    const ScreenServices::MeetingFlags s =
        m_services.meetingFlags ? m_services.meetingFlags() : ScreenServices::MeetingFlags{};
    const ScreenId oldScreen = m_state.currentScreen;
    const bool oldShown = m_state.mainWindowShown;
    const bool oldSettings = m_state.settingsShown;
    const bool oldInMeeting = m_state.inMeeting;
    m_state.inMeeting = s.inMeeting;

    if (s.rejoining) {
        updateScreen(progress);
    } else if (s.inMeeting || (s.joining && (s.lobbyShown || s.chatCall))) {
        // A meeting of type 2 is shown on the phone screen, but only once it has been entered;
        // while still joining it uses the meeting screen.
        updateScreen(meetingState() >= Meeting::InMeeting && s.meetingType == 2 ? phone : meeting);
    } else if (m_state.currentScreen == meeting) {
        // previousScreen can itself be meeting: meeting, contacts, progress, meeting leaves it so,
        // as progress is not recorded. Returning to it would do nothing and leave the ended
        // meeting on screen, so home is used.
        updateScreen(m_state.previousScreen == meeting ? home : m_state.previousScreen);
    }

    if (s.inMeeting && m_services.connectSpaceChanged) {
        // A weak reference, so that this connection does not keep the controller alive.
        const std::weak_ptr<ScreenController> weak = shared_from_this();
        auto spaces = m_services.connectSpaceChanged([weak] {
            if (auto self = weak.lock()) self->onSpaceChanged();
        });
        // Replaces the stored connection only if the new one took; a failed attempt leaves the
        // earlier one in place.
        if (spaces.connected()) m_spacesConnection = std::move(spaces);
    }
    // Audio is followed only during a meeting. If connecting fails, nothing is stored, and the
    // next meeting signal tries again.
    if (!s.inMeeting) {
        m_audioConnection.disconnect();
    } else if (!m_audioConnection.connected() && m_services.connectAudio) {
        const std::weak_ptr<ScreenController> weak = shared_from_this();
        auto audio = m_services.connectAudio([weak] {
            if (auto self = weak.lock()) self->onAudioChange();
        });
        if (audio.connected()) {
            m_audioConnection = std::move(audio);
            // Voice may have been connected before the slot was, and no signal would tell of that,
            // so the state is read once here.
            onAudioChange();
        }
    }

    if (oldScreen != m_state.currentScreen || oldShown != m_state.mainWindowShown ||
        oldSettings != m_state.settingsShown || oldInMeeting != m_state.inMeeting) {
        announce();
    }
    if (!s.inMeeting) {
        if (m_state.si2sWindowShown) {
            m_state.si2sWindowShown = false;
            notifyUI("screen-si2s-change");
        }
        if (m_state.dialpadWindowShown) showDialpadWindow(false);
    }
}

// The proxy window stands in for the main window when that is on another space during a meeting.
// It is closed when the main window is on the active space or no meeting is running.
void ScreenController::onSpaceChanged() {
    CVN_DCHECK_MAIN_THREAD();
    auto* host = m_services.host ? m_services.host() : nullptr;
    if (!host) return;
    if (host->isMainWindowOnActiveSpace()) {
        host->closeProxyWindow();
        m_state.proxyWindowShown = false;
    } else if (meetingState() >= Meeting::InMeeting) {
        host->showProxyWindow();
        m_state.proxyWindowShown = true;
    } else {
        host->closeProxyWindow();
        m_state.proxyWindowShown = false;
    }
    announce();
}

void ScreenController::onAccountChange() {
    const auto account = accountFlags();
    m_state.loggedIn = account.loggedIn;
    // The contacts screen needs presence. goToScreen announces the new loggedIn value together
    // with the switch, hence the return without a second announcement.
    if (m_state.currentScreen == contacts && !account.presenceEnabled) {
        goToScreen(home);
        return;
    }
    announce();
}

// Leaves a screen whose service has gone. With SMS enabled, messages stay reachable and only the
// phone screen is checked; without SMS, messages also need presence. If the current screen is
// still valid nothing is announced.
void ScreenController::onPhoneChange() {
    const auto p = m_services.phone ? m_services.phone() : ScreenServices::PhoneFlags{};
    if (p.smsEnabled) {
        if (!p.phoneEnabled && m_state.currentScreen == phone) goToScreen(home);
        return;
    }
    if (!accountFlags().presenceEnabled && m_state.currentScreen == messages) {
        goToScreen(home);
    } else if (!p.phoneEnabled && m_state.currentScreen == phone) {
        goToScreen(home);
    }
}

// The phone never tells the pages of its incoming call itself; the incoming-call window reads it again on this.
void ScreenController::onIncomingCallChange() {
    if (auto* h = host()) h->notifyIncomingCallChange();
}

// Modal boxes.

void ScreenController::showModalBox(ModalBox box) {
    CVN_DCHECK_MAIN_THREAD();
    closeUpperModalWindows();
    // The box being replaced gets its "cancel" before the new one is stored, and without an
    // announcement, because the one below covers both.
    cancelModal(false);
    // Read before the move, after which box should no longer be used.
    const int kind = int(box.type);
    m_state.modalBox = std::move(box);
    LOGF(Log::EVT, "[screen] showModalBox: %d", kind);
    m_state.settingsShown = false;
    announce();
}

void ScreenController::cancelModal(bool announceChange) {
    CVN_DCHECK_MAIN_THREAD();
    LOGS(Log::EVT, "[screen] Cancel modal");
    modalBoxResponse("cancel", announceChange);
}

// Closes the box with an answer; without a box it does nothing.
void ScreenController::modalBoxResponse(const std::string& answer, bool announceChange) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_state.modalBox) return;
    // The callback is taken out and the box cleared before the call, because a callback may open
    // the next box or the settings. Clearing afterwards would throw that new box away.
    ModalBox::Callback callback = std::move(m_state.modalBox->callback);
    m_state.modalBox.reset();
    if (callback) callback(answer);
    if (announceChange) announce();
}

bool ScreenController::hasModalShown(ModalBox::BoxType type) const {
    CVN_DCHECK_MAIN_THREAD();
    return m_state.modalBox && m_state.modalBox->type == type;
}

// Closes what may lie above the main window: issue report, si2s window and dialpad. The settings
// and the modal box are left to the caller.
void ScreenController::closeUpperModalWindows() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_services.closeReportIssue) m_services.closeReportIssue();
    if (m_state.si2sWindowShown) {
        m_state.si2sWindowShown = false;
        notifyUI("screen-si2s-change");
    }
    showDialpadWindow(false);
}

void ScreenController::confirm(const std::string& message, ModalBox::Callback callback) {
    CVN_DCHECK_MAIN_THREAD();
    confirmWithTitle(message, "", std::move(callback));
}

void ScreenController::confirmWithTitle(const std::string& message, const std::string& title,
                                        ModalBox::Callback callback) {
    CVN_DCHECK_MAIN_THREAD();
    showModalBox(ModalBox(message, title, ModalBox::yes_no, std::move(callback), 0));
}

void ScreenController::showAbout() {
    CVN_DCHECK_MAIN_THREAD();
    ModalBox box(ModalBox::about, 0);
    box.aboutData = AboutData{displayName, m_services.version ? m_services.version() : std::string(), supportURL};
    showModalBox(std::move(box));
    announce();
}

void ScreenController::showAlert(const Update::Config::Alert& alert) {
    CVN_DCHECK_MAIN_THREAD();
    ModalBox box(ModalBox::alert_box, 0);
    box.commonBoxType = ModalBox::ok;
    box.alert = alert;
    // Captures copies of the two services and not the controller, so the answer can be handled
    // without it. "cmd.exit" closes the application, an answer that begins with "http" is opened
    // as an address, and anything else, "cancel" included, only closes the box.
    box.callback = [close = m_services.closeApplication, open = m_services.openURL](const std::string& answer) {
        if (answer == "cmd.exit") {
            if (close) close(true, false);
        } else if (answer.rfind("http", 0) == 0) {
            if (open) open(answer);
        }
    };
    showModalBox(std::move(box));
}

void ScreenController::showEnterConferenceError(const Meeting::StartResultInfo& info) {
    CVN_DCHECK_MAIN_THREAD();
    // A required update leads to the update screen instead of an error box. Other failures go home
    // first, so the box appears over the home screen.
    if (info.result == Meeting::UpdateRequired) {
        goToScreen(update);
        return;
    }
    goToScreen(home);
    // A configuration alert that came without its alert still gets the home screen's box.
    if (info.result == Meeting::ConfigurationAlert && info.updateConfig) {
        showAlert(info.updateConfig->alert);
    } else if (m_home) {
        m_home->showEnterConferenceError(info);
    }
}

void ScreenController::showFreeAudioPlanUpgradePopup() {
    CVN_DCHECK_MAIN_THREAD();
    // Read when the box opens, so a later change of host does not alter what "ok" does. For
    // someone who is not the host, "ok" only closes the box.
    const bool host = m_services.selfIsHost && m_services.selfIsHost();
    showModalBox(ModalBox(
        ModalBox::free_audio_plan_upgrade_popup,
        [host, track = m_services.trackPurchase, webURL = m_services.webURL,
         open = m_services.openURL](const std::string& answer) {
            if (answer != "ok" || !host) return;
            if (track) track("audio_only_upgrade_popup_click", "");
            const std::string url = webURL ? webURL("/video-screenshare-upgrade") : std::string();
            if (open && !url.empty()) open(url);
        },
        0));
}

void ScreenController::notAvailable(const std::string&) {
    CVN_DCHECK_MAIN_THREAD();
    auto self = shared_from_this();
    showModalBox(ModalBox(
        ModalBox::not_available, [self](const std::string& answer) { self->onNotAvailableModalBox(answer); }, 0));
}

void ScreenController::onNotAvailableModalBox(const std::string& answer) {
    if (answer == "switch") showSettings(10);
}

// Updates.

void ScreenController::confirmUpdate(const std::vector<std::string>& arguments) {
    CVN_DCHECK_MAIN_THREAD();
    auto self = shared_from_this();
    confirmWithTitle(
        boost::locale::translate(
            "Your application version is incompatible with the service. Would you like to update the application now?")
            .str(),
        boost::locale::translate("Update Application").str(), [self, arguments](const std::string& answer) {
            if (answer != "yes") return;
            // Entering the update screen connects the installer signals, so this must come before
            // startUpdate, or an early failure report could be missed.
            self->goToScreen(update);
            auto start = [self, arguments] {
                if (self->m_services.startUpdate) self->m_services.startUpdate(arguments);
            };
            if (self->m_services.defer) self->m_services.defer(500, start);
        });
}

// The slots hold a strong reference to the controller until the connections are cleared, which
// updateScreen does on leaving the update screen.
void ScreenController::onUpdatingScreenChanged(bool entering) {
    CVN_DCHECK_MAIN_THREAD();
    if (!entering) {
        m_updateConnections.clear();
        return;
    }
    auto self = shared_from_this();
    if (m_services.connectInstallerLoaded) {
        m_updateConnections.emplace_back(
            m_services.connectInstallerLoaded([self](bool loaded) { self->onInstallerLoaded(loaded); }));
    }
    if (m_services.connectInstallerLaunchError) {
        m_updateConnections.emplace_back(
            m_services.connectInstallerLaunchError([self] { self->onInstallerLaunchError(); }));
    }
}

void ScreenController::onInstallerLoaded(bool loaded) {
    CVN_DCHECK_MAIN_THREAD();
    if (loaded) return;
    // Goes back to where the update was started from. No announcement is needed here, since
    // showModalBox makes one. The same holds for onInstallerLaunchError.
    updateScreen(m_state.previousScreen);
    showModalBox(ModalBox(boost::locale::translate("Unable to reach the server, please check your Internet connection "
                                                   "and Proxy setting in Preferences dialog and try again")
                              .str(),
                          displayName, ModalBox::ok, nullptr, 0));
}

void ScreenController::onInstallerLaunchError() {
    CVN_DCHECK_MAIN_THREAD();
    updateScreen(m_state.previousScreen);
    showModalBox(ModalBox(boost::locale::translate("Self-update file is damaged or not supported by your application's "
                                                   "version.\nPlease delete current version of application and "
                                                   "download new installer from web manually.")
                              .str(),
                          boost::locale::translate("Update error").str(), ModalBox::ok, nullptr, 0));
}

// Picks at most one banner, by priority: the running meeting, then an incoming call, then an
// update. The meeting screen shows only the incoming call, and screens such as update or progress
// show none.
ScreenController::BannerId ScreenController::getCurrentBanner() {
    CVN_DCHECK_MAIN_THREAD();
    switch (m_state.currentScreen) {
        case meeting:
            return m_state.incomingCallShown ? incoming_call : no_banner;
        case home:
        case contacts:
        case phone:
        case messages: {
            const auto flags = m_services.meetingFlags ? m_services.meetingFlags() : ScreenServices::MeetingFlags{};
            const auto phoneFlags = m_services.phone ? m_services.phone() : ScreenServices::PhoneFlags{};
            // The meeting banner gives way while a phone call is current, and the checks below
            // then decide.
            if (accountFlags().presenceEnabled && flags.inMeeting && !phoneFlags.currentCall) return active_call;
            if (m_state.incomingCallShown) return incoming_call;
            // An update is offered only on the start view of home.
            if (m_state.currentScreen == home && m_home && m_home->isStartView() && m_services.hasUpdate &&
                m_services.hasUpdate()) {
                return m_state.updateBannerClosed ? no_banner : update_available;
            }
            return no_banner;
        }
        default:
            return no_banner;
    }
}

// Hides only the update banner; the call banners do not look at this flag.
void ScreenController::closeUpdateBanner() {
    CVN_DCHECK_MAIN_THREAD();
    m_state.updateBannerClosed = true;
    announce();
}

}  // namespace Screen
