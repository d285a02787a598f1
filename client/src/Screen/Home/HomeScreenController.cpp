/*
 * Turns user commands from the home view and signals from the account, meeting and ad hoc
 * controllers into changes of one state record, m_state, and notifies listeners, who read it back
 * through getState. Neighbours are reached through the callbacks in m_services, fetched anew for
 * each use and checked for absence. initialize connects the signals, start fills the first state
 * and stop disconnects again. Sign-in, hosting and invitations run in steps: a command validates
 * its input, marks progress and starts a job or a confirmation, and a callback holding a shared
 * pointer to the controller finishes the work later on the main thread.
 */
#include "Screen/Home/HomeScreenController.h"

#include "I18n/Text/SafeFormat.h"
#include "I18n/Text/Translate.h"
#include "Meeting/Conference/IConference.h"
#include "Utils/Messages/ErrorMessages.h"
#include "Utils/Signals/SignalSlots.h"
#include "WebAPI/Data/WebData.h"
#include "WebAPI/Tasks/WebAPIAsync.h"
#include "async/TaskList.h"
#include "async/Tasks/Tasks.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_uikit/Value.h"
#include "cvn_webservices/rz/web/Parameters.h"

namespace Screen {

namespace {

// The sign-in result code that showLoginError passes over without a message.
constexpr int kCancelled = -3;

// The catalogue drops the non-ASCII characters of a text it has no translation for; such a text stays as written.
std::string translated(const std::string& text) {
    std::string out = I18n::tr(text);
    std::string ascii;
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x80) ascii += c;
    return out == ascii ? text : out;
}

// The analytics label of a sign-in method. Brand 0 means the credentials carry no single sign-on
// brand, hence "email"; other brands use their own name, except that "google_oauth2" is reported
// as "google".
std::string providerLabel(SSOBrand brand) {
    if (brand == 0) return "email";
    std::string name = SSO::brandToString(brand);
    return name == "google_oauth2" ? "google" : name;
}

// The script form of one invitee: "id", "email", "name".
sciter::value scheduleUserValue(const HomeScreenController::ScheduleUser& user) {
    sciter::value v;
    v.set_item("id", sciter::value(user.id));
    v.set_item("email", sciter::value(user.email));
    v.set_item("name", sciter::value(user.name));
    return v;
}

}  // namespace

// Signals are not connected here because the slots need shared_from_this, which works only once a
// shared pointer owns the object; initialize does it.
HomeScreenController::HomeScreenController(HomeScreenServices services)
    : Controllers::WithStateChangedSignal("home-screen-change"), m_services(std::move(services)) {}

// Destroying a scoped connection disconnects it, so the slots are gone before the invitation and
// the other members are.
HomeScreenController::~HomeScreenController() {
    while (!m_connections.empty()) m_connections.pop_back();
    m_invitation.reset();
}

// The result may be null, either because no callback was supplied or because it returned nothing,
// so callers check it each time.
std::shared_ptr<Controllers::IAccount> HomeScreenController::account() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_services.account ? m_services.account() : nullptr;
}

Meeting::IMeetingController* HomeScreenController::meeting() const {
    return m_services.meeting ? m_services.meeting() : nullptr;
}

std::shared_ptr<Controllers::IAdhocController> HomeScreenController::adhoc() const {
    auto acc = account();
    return acc ? acc->getAdhoc() : nullptr;
}

std::shared_ptr<web::Subscription> HomeScreenController::subscription() const {
    auto acc = account();
    return acc ? acc->getSubscription() : nullptr;
}

// The callback receives a null subscription when there is no account or it has none; without a
// callback the default values stand for "nothing to show".
LowARPUInfo HomeScreenController::currentLowARPUInfo() const {
    return m_services.lowARPUInfo ? m_services.lowARPUInfo(subscription()) : LowARPUInfo{};
}

// Replaces the whole previous result, so errors of an earlier attempt do not add up.
void HomeScreenController::setError(std::optional<Validation::Result>& field, const std::string& message) {
    field = Validation::Result::fromMessage(message);
}

void HomeScreenController::showErrorBox(const std::string& text) {
    if (m_services.showModalBox)
        m_services.showModalBox(ModalBox(text, m_services.displayName, ModalBox::ok, ModalBox::Callback(), 0));
}

void HomeScreenController::track(const std::string& category, const std::string& action, const std::string& label) {
    if (m_services.track) m_services.track(category, action, label);
}

// The path is appended as it is, and the site address has no trailing slash, so the path has to
// begin with "/".
void HomeScreenController::openWebSite(const std::string& path) {
    if (m_services.webSite.empty()) {
        LOGF(Log::WRN, "[home] No web site address; not opening %s", path.c_str());
        return;
    }
    if (m_services.openURL) m_services.openURL(m_services.webSite + path);
}

// Opens an address that the account controller builds for the path. Without an account nothing
// happens; an empty address is only logged.
void HomeScreenController::openSigned(const std::string& path) {
    auto acc = account();
    if (!acc) return;
    const std::string url = acc->webURL(path);
    if (url.empty()) {
        LOGF(Log::WRN, "[home] No web address for %s", path.c_str());
        return;
    }
    if (m_services.openURL) m_services.openURL(url);
}

// --- life cycle and reactions ---

void HomeScreenController::initialize() {
    // The controller must already be held by a shared pointer here, otherwise shared_from_this
    // throws. Each slot keeps its own shared pointer, so the controller stays alive while the
    // connections exist, and stop is what ends that.
    CVN_DCHECK_MAIN_THREAD();
    auto self = shared_from_this();
    // Only the neighbours present at this moment are connected, so the services have to be able to
    // supply them before initialize runs.
    auto acc = account();
    auto* mc = meeting();
    if (acc) m_connections.emplace_back(acc->connectStateChanged([self] { self->onAccountChange(); }));
    if (mc) {
        m_connections.emplace_back(mc->connectStateChanged([self] { self->onMeetingStateChange(); }));
        m_connections.emplace_back(mc->connectMeetingStatus([self](bool s) { self->onMeetingStatusChanged(s); }));
    }
    if (acc) {
        m_connections.emplace_back(acc->connectSigningIn([self](bool s) { self->onLogginInChange(s); }));
        m_connections.emplace_back(acc->connectSubscriptionChanged([self] { self->onSubscriptionChange(); }));
    }
    if (auto ad = adhoc()) {
        m_connections.emplace_back(ad->connectReferenceListChanged([self] { self->onAdhocReferenceListChange(); }));
        m_connections.emplace_back(
            ad->connectAvailabilityChanged([self](bool a) { self->onAdhocAvailabilityChange(a); }));
    }
    m_invitation = std::make_unique<Invitation>(m_services.account, m_services.copyToClipboard);
}

// Fills the sign-in flag and the plan banner data without publishing; listeners see them when they
// next read the state.
void HomeScreenController::start() {
    CVN_DCHECK_MAIN_THREAD();
    auto acc = account();
    m_state.loggedIn = acc && acc->isLoggedIn();
    m_state.lowARPUInfo = currentLowARPUInfo();
}

void HomeScreenController::stop() {
    // Ends the reactions to signals, but a job already under way still completes, because its
    // callback holds its own reference to the controller.
    CVN_DCHECK_MAIN_THREAD();
    while (!m_connections.empty()) m_connections.pop_back();
    m_invitation.reset();
}

// Listeners are notified twice: setMeetingOption publishes by itself, after the sign-in and ad hoc
// flags are updated, and the last line publishes the screen and banner changes. A controller on
// sso_wait is left there, since the sign-in completion moves it on.
void HomeScreenController::onAccountChange() {
    auto acc = account();
    m_state.loggedIn = acc && acc->isLoggedIn();
    m_state.adhocAvailable = m_services.isAdhocAvailable && m_services.isAdhocAvailable();
    setMeetingOption(Controllers::IAdhocController::Pmi);
    if (m_state.currentScreen == login_screen) m_state.currentScreen = home_screen;
    m_state.lowARPUInfo = currentLowARPUInfo();
    publish();
}

void HomeScreenController::onMeetingStateChange() {
    auto* mc = meeting();
    if (!mc) return;
    const auto s = mc->getState();
    // When the meeting is neither joining nor waiting for a subscription, progress falls back to
    // loggingIn instead of false, so a meeting change cannot hide a sign-in that is still running.
    const bool progress = (s->joining || s->subscriptionWait) ? true : m_state.loggingIn;
    // Meeting state changes that leave the progress flag as it was are not passed on to the
    // listeners.
    if (progress == m_state.progress) return;
    m_state.progress = progress;
    publish();
}

// The typed join data is dropped once a meeting starts. The meeting option goes back to Pmi when a
// guest's meeting starts and when a meeting ends; a host keeps the chosen option while the meeting
// runs.
void HomeScreenController::onMeetingStatusChanged(bool started) {
    if (started) {
        m_state.name.clear();
        m_state.email.clear();
        m_state.meetingId.clear();
        auto* mc = meeting();
        auto* conference = mc ? mc->getConference() : nullptr;
        if (conference && !conference->isHost()) setMeetingOption(Controllers::IAdhocController::Pmi);
    } else {
        setMeetingOption(Controllers::IAdhocController::Pmi);
    }
    publish();
}

void HomeScreenController::onLogginInChange(bool signingIn) {
    // A sign-in shown by the sso_wait screen does not count as busy. For example, signingIn true
    // on home_screen gives loggingIn and progress true, while on sso_wait both become false.
    m_state.loggingIn = signingIn && m_state.currentScreen != sso_wait;
    // Compared before progress is overwritten; afterwards the two would always be equal and
    // nothing would be published.
    const bool changed = m_state.progress != m_state.loggingIn;
    m_state.progress = m_state.loggingIn;
    if (changed) publish();
}

void HomeScreenController::onSubscriptionChange() {
    m_state.adhocAvailable = m_services.isAdhocAvailable && m_services.isAdhocAvailable();
    m_state.lowARPUInfo = currentLowARPUInfo();
    publish();
}

// No field of the state depends on the list; the notification only makes listeners read again.
void HomeScreenController::onAdhocReferenceListChange() { publish(); }

void HomeScreenController::onAdhocAvailabilityChange(bool available) {
    m_state.adhocAvailable = available;
    publish();
}

// --- navigation ---

void HomeScreenController::updateScreen(HomeScreenId id, bool doPublish) {
    CVN_DCHECK_MAIN_THREAD();
    const HomeScreenId old = m_state.currentScreen;
    if (id == login_screen || id != old) {
        m_state.currentScreen = id;
        m_state.name.clear();
        m_state.email.clear();
        m_state.meetingId.clear();
        if (id == login_screen) m_state.loginError.reset();
        if (doPublish) publish();
    }
    // Both entering and leaving sso_wait change what isSidebarShown answers. currentScreen has to
    // be set by now, because the answer is computed from it, and the passed true is not the
    // sidebar's final visibility.
    if (id == sso_wait || old == sso_wait) {
        // The screen controller asks isSidebarShown back.
        if (m_services.setSidebarShown) m_services.setSidebarShown(true);
        if (doPublish) publish();
    }
}

// Showing or hiding the screen drops a pending "host after sign-in". The schedule view does not
// survive hiding: the next time, the home view appears.
void HomeScreenController::showScreen(bool shown) {
    CVN_DCHECK_MAIN_THREAD();
    m_state.hostAfterLogin = false;
    auto acc = account();
    m_state.loggedIn = acc && acc->isLoggedIn();
    if (!shown && m_state.currentScreen == schedule_screen) home();
}

bool HomeScreenController::isSidebarShown() {
    CVN_DCHECK_MAIN_THREAD();
    return m_state.currentScreen != sso_wait;
}

void HomeScreenController::home() {
    CVN_DCHECK_MAIN_THREAD();
    m_state.enterConferenceError.reset();
    m_state.hostAfterLogin = false;
    m_state.loginError.reset();
    m_state.sendInvitationError.reset();
    updateScreen(home_screen, true);
}

void HomeScreenController::joinMeeting() {
    CVN_DCHECK_MAIN_THREAD();
    m_state.hostAfterLogin = false;
    updateScreen(join_meeting, true);
}

// A plain sign-in must not start a meeting, so the flag left by an earlier hostMeeting is cleared
// first.
void HomeScreenController::login() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_state.loggedIn) return;
    m_state.hostAfterLogin = false;
    updateScreen(login_screen, true);
}

// --- sign-in, sign-up, sign-out ---

void HomeScreenController::loginWithCredentials(const HostCredentials& credentials) {
    CVN_DCHECK_MAIN_THREAD();
    auto acc = account();
    if (acc && acc->isLoggedIn()) return;
    const auto result = credentials.validate();
    // Input that fails validation is counted as an unsuccessful sign-in too, although no request
    // was sent.
    if (!result.valid) {
        track("login", "user_login_unsuccessful", "");
        m_state.loginError = result;
        publish();
        return;
    }
    m_state.loginError.reset();
    auto self = shared_from_this();
    auto* mc = meeting();
    // When the user came from hostMeeting, the meeting confirmation comes before the sign-in. The
    // start request it yields travels through the sign-in and is used once that succeeds.
    if (m_state.hostAfterLogin && mc) {
        mc->confirmAndEnterConference(
            [self, credentials](std::optional<Meeting::MeetingStartRequest> request) {
                self->loginWithCredsAndHost(credentials, std::move(request));
            },
            std::nullopt);
        return;
    }
    loginWithCredsAndHost(credentials, std::nullopt);
}

void HomeScreenController::loginWithCredsAndHost(const HostCredentials& credentials,
                                                 std::optional<Meeting::MeetingStartRequest> request) {
    CVN_DCHECK_MAIN_THREAD();
    m_state.loginError.reset();
    // Brand 0 is a sign-in with login and password; any other value is single sign-on and uses the
    // sso_wait screen.
    const bool sso = credentials.sso_brand != 0;
    // Has to come before the busy flag is worked out from currentScreen. Nothing is published yet,
    // so that listeners get the new screen and the flags together.
    if (sso) updateScreen(sso_wait, false);
    const bool busy = m_state.currentScreen != sso_wait;
    m_state.loggingIn = busy;
    m_state.progress = busy;
    publish();
    auto acc = account();
    // The account gets the host flag as well, while the flag in the state stays set until the
    // completion below uses it.
    auto task = acc ? acc->login(credentials, m_state.hostAfterLogin) : nullptr;
    if (!task) {
        LOGF(Log::WRN, "[home] Sign-in not started: no account controller");
        // End as a failed sign-in does, without a box.
        m_state.loggingIn = false;
        m_state.progress = false;
        if (sso) updateScreen(login_screen, false);
        publish();
        return;
    }
    auto self = shared_from_this();
    // The lambda holds the task, so its result can still be read when the job completes.
    async::completionCallback(task->job(), [self, task, sso, request, credentials] {
        auto& st = self->m_state;
        st.loggingIn = false;
        st.progress = false;
        if (task->succeeded()) {
            self->trackUserLogin(credentials);
            st.loggedIn = true;
            if (self->m_services.cancelModal) self->m_services.cancelModal(true);
            // The confirmation was made before the sign-in, so the meeting is hosted directly with
            // the saved request. Single sign-on leaves its waiting screen first; a password
            // sign-in does not switch screens here.
            if (st.hostAfterLogin) {
                if (sso) self->updateScreen(home_screen, true);
                // Cleared before hosting, so that the next sign-in does not start a meeting again.
                // A failed sign-in leaves the flag set, and a retry from the login screen still
                // leads to hosting.
                st.hostAfterLogin = false;
                if (auto* mc = self->meeting()) mc->hostConference(self->subscription(), request);
            } else {
                self->updateScreen(home_screen, true);
            }
        } else {
            self->track("login", "user_login_unsuccessful", "");
            // The return to login_screen must come before showLoginError, because updateScreen
            // resets loginError on that screen and would wipe the new message.
            if (sso) {
                self->updateScreen(login_screen, false);
                if (self->m_services.cancelModal) self->m_services.cancelModal(true);
            }
            self->showLoginError(task->resultCode());
        }
        self->publish();
    });
}

void HomeScreenController::showLoginError(int code) {
    CVN_DCHECK_MAIN_THREAD();
    if (code == kCancelled) return;
    const std::string text = Validation::getLoginErrorMessage(static_cast<WebAPI::QueryResponseCode>(code));
    // These two codes put the message into the login form; other failures open a box, and a
    // cancelled sign-in shows neither.
    if (code == 1 || code == 2) {
        setError(m_state.loginError, text);
        publish();
        return;
    }
    showErrorBox(text);
}

void HomeScreenController::showLoginMessagePopup(const std::string& text) {
    CVN_DCHECK_MAIN_THREAD();
    ModalBox box(ModalBox::login_message, 0);
    box.message = text;
    if (m_services.showModalBox) m_services.showModalBox(std::move(box));
}

void HomeScreenController::trackUserLogin(const HostCredentials& credentials) {
    CVN_DCHECK_MAIN_THREAD();
    track("login", "user_login", providerLabel(credentials.sso_brand));
}

void HomeScreenController::signup(const HostCredentials& credentials) {
    CVN_DCHECK_MAIN_THREAD();
    const auto result = credentials.validate();
    if (!result.valid) {
        m_state.loginError = result;
        publish();
        return;
    }
    m_state.loginError.reset();
    auto acc = account();
    auto task = acc ? acc->signup(credentials) : nullptr;
    if (!task) return;
    auto self = shared_from_this();
    async::completionCallback(task->job(), [self, task, credentials] {
        const int code = task->resultCode();
        // The typed login is handed to the box together with SignupData::login, so it can offer
        // signing in instead of signing up.
        if (code == 6) {
            ModalBox box(ModalBox::signup_popup, 0);
            box.title = translated("Oops! You\u2019ve already created an account with this email.");
            box.message = I18n::tr("Log in to your account");
            box.signupData = SignupData{credentials.login, SignupData::login};
            if (self->m_services.showModalBox) self->m_services.showModalBox(std::move(box));
            return;
        }
        // This code leads to a sign-in with the credentials just typed, passing false for hosting.
        // If that fails, the form shows the message for the sign-in's code, not the one for the
        // sign-up's.
        if (code == 5) {
            auto acc = self->account();
            auto login = acc ? acc->login(credentials, false) : nullptr;
            if (!login) return;
            async::completionCallback(login->job(), [self, login] {
                if (login->succeeded()) {
                    self->showLoginMessagePopup(I18n::tr("Success! You have logged in to your existing account."));
                    return;
                }
                self->setError(
                    self->m_state.loginError,
                    Validation::getLoginErrorMessage(static_cast<WebAPI::QueryResponseCode>(login->resultCode())));
                self->publish();
            });
            return;
        }
        // Success needs both code 0 and a result; anything else that reaches this point ends as an
        // error in the login form.
        if (code == 0 && task->hasResult()) {
            self->showLoginMessagePopup(translated("Success! You\u2019ve created your Corvana account!"));
            return;
        }
        self->setError(self->m_state.loginError,
                       Validation::getLoginErrorMessage(static_cast<WebAPI::QueryResponseCode>(code)));
        self->publish();
    });
}

// While the sign-up box is open the web page is not opened as well.
void HomeScreenController::showSignupPopup(const std::string&) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_services.hasModalShown && m_services.hasModalShown(ModalBox::signup_popup)) return;
    openWebSite("/signup?site_tag=QJQ_NRB_EUY_6");
}

void HomeScreenController::forgotPassword() {
    CVN_DCHECK_MAIN_THREAD();
    track("login", "forgot_password_click", "");
    openWebSite("/login#emailmeetingcredentials");
}

void HomeScreenController::logout() {
    CVN_DCHECK_MAIN_THREAD();
    auto* mc = meeting();
    auto* conference = mc ? mc->getConference() : nullptr;
    // mc cannot be null here, since conference was obtained through it.
    if (conference && mc->getMeetingState() == Meeting::InMeeting) {
        if (m_services.closeSettings) m_services.closeSettings();
        // The meeting's stop processing calls logout again once the meeting has ended.
        Meeting::StopMeeting request;
        request.kind = Meeting::StopMeeting::KindSignOut;
        // A guest only leaves the meeting; for a host the request keeps its default flags.
        if (!conference->isHost()) request.flags = Meeting::StopMeeting::PlainLeave;
        mc->stop(request);
        return;
    }
    if (auto acc = account()) acc->logout();
}

// --- hosting and joining ---

void HomeScreenController::hostMeeting() {
    // Hosting needs a signed-in user. Without one the wish is remembered in hostAfterLogin and the
    // login screen opens; otherwise the meeting option selects the way to host.
    CVN_DCHECK_MAIN_THREAD();
    m_state.enterConferenceError.reset();
    auto ad = adhoc();
    const MeetingOption option = ad ? ad->getMeetingOption() : Controllers::IAdhocController::Pmi;
    if (!m_state.loggedIn) {
        // login() is not used here because it would clear the flag set on the next line.
        updateScreen(login_screen, true);
        m_state.hostAfterLogin = true;
        return;
    }
    updateScreen(home_screen, true);
    switch (option) {
        case Controllers::IAdhocController::Pmi:
            hostRegularMeeting();
            break;
        case Controllers::IAdhocController::NewAdhoc:
            tryGenerateAdhocAndHost();
            break;
        case Controllers::IAdhocController::ExistingAdhoc:
            tryHostAdhocMeeting();
            break;
        default:
            break;
    }
}

void HomeScreenController::hostRegularMeeting() { hostConference(subscription()); }

// The subscription is held by the callback until the confirmation is answered. The meeting
// controller is fetched again then, because it may have gone in the meantime.
void HomeScreenController::hostConference(std::shared_ptr<web::Subscription> sub) {
    auto* mc = meeting();
    if (!mc) return;
    mc->confirmAndEnterConference(
        [self = shared_from_this(), sub](std::optional<Meeting::MeetingStartRequest> request) {
            if (auto* m = self->meeting()) m->hostConference(sub, std::move(request));
        },
        std::nullopt);
}

// With no valid ad hoc meeting ID there is nothing to lose, so a new one is created at once; a
// valid one makes the popup ask first.
void HomeScreenController::tryGenerateAdhocAndHost() {
    auto ad = adhoc();
    if (!ad || ad->expired())
        generateAdhocAndHost();
    else
        showNewAdhocPopup();
}

// The reverse of tryGenerateAdhocAndHost: a valid ID is used at once, and an expired or absent one
// leads to the offer of a new ID.
void HomeScreenController::tryHostAdhocMeeting() {
    auto ad = adhoc();
    if (ad && !ad->expired())
        hostAdhocMeeting(true);
    else
        showAdhocExpiredPopup();
}

// Hosting waits for the new ID: hostAdhocMeeting runs only after createAdhoc has ended with code
// 0. Failures go to the log, with no box for the user.
void HomeScreenController::generateAdhocAndHost() {
    auto ad = adhoc();
    auto task = ad ? ad->createAdhoc() : nullptr;
    if (!task) {
        LOGF(Log::WRN, "[adhoc] failed to start conference generate new adhoc failed");
        return;
    }
    async::completionCallback(task->job(), [self = shared_from_this(), task] {
        if (task->resultCode() == 0) {
            self->hostAdhocMeeting(true);
            return;
        }
        LOGF(Log::WRN, "[adhoc] failed to start conference generate new adhoc failed");
    });
}

void HomeScreenController::hostAdhocMeeting(bool doTrack) {
    if (doTrack) track("enter_meeting", "host_auto_gen_meet_id", "");
    if (auto* mc = meeting()) mc->hostAdhocMeeting();
}

void HomeScreenController::showNewAdhocPopup() {
    ModalBox box(
        ModalBox::adhoc,
        [self = shared_from_this()](const std::string& answer) {
            // Any other answer, such as one for closing the box, starts nothing and leaves the
            // existing ID in place.
            if (answer == "host")
                self->generateAdhocAndHost();
            else if (answer == "continue")
                self->hostAdhocMeeting(true);
        },
        0);
    box.title = I18n::tr("New Meeting");
    box.message = I18n::tr(
        "You have an ongoing meeting. Do you want to proceed with ongoing meeting or Host a new one? Your auto "
        "generated meeting ID will replaced for a new one.");
    if (m_services.showModalBox) m_services.showModalBox(std::move(box));
}

void HomeScreenController::showAdhocExpiredPopup() {
    ModalBox box(
        I18n::tr("Current meeting ID is invalid. Would you like to have a new auto-generated meeting ID?"),
        I18n::tr("This meeting ID expired"), ModalBox::yes_no,
        [self = shared_from_this()](const std::string& answer) {
            if (answer == "yes") self->generateAdhocAndHost();
        },
        0);
    if (m_services.showModalBox) m_services.showModalBox(std::move(box));
}

void HomeScreenController::setMeetingOption(MeetingOption option) {
    CVN_DCHECK_MAIN_THREAD();
    if (auto ad = adhoc()) {
        ad->setMeetingOption(option);
        // Read back instead of copying the argument, so the state shows the option the ad hoc
        // controller actually holds. Without that controller only Pmi is possible.
        m_state.meetingOption = ad->getMeetingOption();
    } else {
        m_state.meetingOption = Controllers::IAdhocController::Pmi;
    }
    publish();
}

void HomeScreenController::joinWithCredentials(const JoinCredentials& credentials,
                                               std::optional<Meeting::MeetingStartRequest> request) {
    CVN_DCHECK_MAIN_THREAD();
    // Set directly because updateScreen would clear the join data and could publish before the new
    // data and error are in place.
    m_state.currentScreen = join_meeting;
    m_state.enterConferenceError.reset();
    // The trimmed copy serves the validation only, so surrounding blanks alone do not have to make
    // the input fail.
    JoinCredentials trimmed = credentials;
    trimmed.trim();
    const auto result = trimmed.validate();
    // The typed texts stay as they were: the meeting side receives them unchanged.
    m_state.name = credentials.name;
    m_state.email = credentials.email;
    m_state.meetingId = credentials.meetingId;
    if (result.valid) {
        joinConference(credentials, std::move(request));
        return;
    }
    m_state.enterConferenceError = result;
    publish();
}

void HomeScreenController::joinConference(const JoinCredentials& credentials,
                                          std::optional<Meeting::MeetingStartRequest> request) {
    auto* mc = meeting();
    if (!mc) return;
    // The incoming request goes into the confirmation, and the callback passes on the options that
    // come back from it, not the original request.
    mc->confirmAndEnterConference(
        [self = shared_from_this(), credentials](std::optional<Meeting::MeetingStartRequest> options) {
            if (auto* m = self->meeting()) m->joinConference(credentials, std::move(options));
        },
        std::move(request));
}

void HomeScreenController::showEnterConferenceError(const Meeting::StartResultInfo& info) {
    CVN_DCHECK_MAIN_THREAD();
    if (!info.host) m_state.currentScreen = join_meeting;
    const std::string text = Validation::getStartErrorMessage(info.result, info.host, info.code, info.message);
    // Only a guest's unknown meeting is reported in the join form, where the ID can be corrected.
    // The same NotFound while hosting, or any other failure, opens a box.
    if (info.result == Meeting::WebServiceFailed && info.code == WebAPI::NotFound && !info.host)
        setError(m_state.enterConferenceError, text);
    else
        showErrorBox(text);
    publish();
}

// --- scheduling, invitations, links ---

void HomeScreenController::schedule(const std::vector<ScheduleUser>& users) {
    CVN_DCHECK_MAIN_THREAD();
    // The schedule view is made current before the contacts are sent to it. With no users the
    // event still goes out, carrying a default-constructed value.
    updateScreen(schedule_screen, true);
    sciter::value list;
    for (size_t i = 0; i < users.size(); ++i) list.set_item(i, scheduleUserValue(users[i]));
    notifyUI("schedule-contacts-change", list);
}

// A supplied service replaces the Web API call completely. Otherwise the job is returned
// unstarted, and the two readers share the task, so they give the real outcome only after it is
// done. An answer without a value counts as no rejected addresses.
InvitationCall HomeScreenController::startInvitationCall(const rz::web::SendInvitationParameters& params) {
    if (m_services.sendInvitation) return m_services.sendInvitation(params);
    auto task = std::make_shared<WebAPI::TaskWSCall_sendInvitation>();
    task->params = params;
    InvitationCall call;
    call.job = task;
    call.code = [task] { return static_cast<int>(task->call.result.status); };
    call.rejectedList = [task] {
        return task->call.result.value ? task->call.result.value->rejected_list : std::string();
    };
    return call;
}

void HomeScreenController::sendInvitation(const SendInvitation& invitation) {
    CVN_DCHECK_MAIN_THREAD();
    // progress also blocks a second invitation while the first is under way, as well as sending
    // during a sign-in or a join.
    if (m_state.progress || !m_state.loggedIn) return;
    const auto result = invitation.validate();
    if (!result.valid) {
        m_state.sendInvitationError = result;
        publish();
        return;
    }
    rz::web::SendInvitationParameters params;
    if (auto acc = account()) {
        const auto identity = acc->getIdentity();
        params.bearer_token = identity.access_token;
        params.access_token = identity.access_token;
        params.refresh_token = identity.refresh_token;
    }
    params.emails = invitation.emails;
    params.subject = invitation.subject;
    params.notes = invitation.notes;
    params.duration = static_cast<uint32_t>(invitation.duration);
    params.start_time = static_cast<uint32_t>(invitation.date_time_utc);
    // Without a subscription the time zone field keeps its default.
    if (auto sub = subscription()) params.time_zone_id = static_cast<uint32_t>(parseTimeZoneId(sub->time_zone_id));
    params.ics = 1;

    InvitationCall call = startInvitationCall(params);
    m_state.progress = true;
    publish();
    auto self = shared_from_this();
    // A call that cannot start still ends on the scheduler, with no code.
    if (!call.job) call.job = std::make_shared<async::deferTask>(0, [] {});
    (*call.job)();
    if (!call.job->is_done()) async::add_task(call.job);
    async::completionCallback(call.job, [self, call] {
        auto& st = self->m_state;
        st.sendInvitationError.reset();
        // Falls back to loggingIn rather than false, in case a sign-in is running when the
        // invitation ends.
        st.progress = st.loggingIn;
        const int code = call.code ? call.code() : static_cast<int>(WebAPI::Incomplete);
        if (code != 0) {
            if (self->m_services.showModalBox)
                self->m_services.showModalBox(ModalBox(I18n::tr("Error sending invitation.Try again later."), "",
                                                       ModalBox::ok, ModalBox::Callback(), 0));
            self->publish();
            return;
        }
        // A call with code 0 can still list rejected addresses. They become an error on the
        // "emails" field, and the screen stays, so the user can correct them.
        const std::string rejected = call.rejectedList ? call.rejectedList() : std::string();
        if (!rejected.empty()) {
            Validation::Result r;
            r.addError("emails", (boost::locale::safe_gettext_format("Incorrect email: %s") % rejected).str());
            st.sendInvitationError = r;
            self->publish();
            return;
        }
        if (self->m_services.notify) self->m_services.notify(0, "", I18n::tr("Schedule successfully sent"));
        self->updateScreen(home_screen, true);
    });
}

void HomeScreenController::copyInvitation(const std::string& from) {
    CVN_DCHECK_MAIN_THREAD();
    // After stop there is nothing to copy from.
    if (m_invitation) m_invitation->copy(from);
}

MeetingAccessInfo HomeScreenController::getMeetingAccess() {
    CVN_DCHECK_MAIN_THREAD();
    auto sub = subscription();
    if (!sub || !m_services.meetingAccessInfo) return {};
    return m_services.meetingAccessInfo(sub);
}

void HomeScreenController::cart() {
    CVN_DCHECK_MAIN_THREAD();
    openSigned("/profile/cart?discount_group=complete_larpu&upgrade_product=bundle");
}

void HomeScreenController::upgradeAccount() {
    CVN_DCHECK_MAIN_THREAD();
    trackAudioOnlyUpgradePopupHomeDisplay();
    cart();
}

void HomeScreenController::trackAudioOnlyUpgradePopupHomeDisplay() {
    CVN_DCHECK_MAIN_THREAD();
    const LowARPUInfo info = currentLowARPUInfo();
    // State 2 gives "trial", states 1 and 3 give "upgrade". For other states the event is still
    // sent, with an empty label.
    std::string label;
    if (info.lowARPUState == 2)
        label = "trial";
    else if (info.lowARPUState == 1 || info.lowARPUState == 3)
        label = "upgrade";
    track("purchase", "audio_only_upgrade_popup_home_display", label);
}

// A host goes to the upgrade page through the account. A guest does so only when signed in with a
// subscription whose country code is exactly "in"; signed out, the general page opens, and in the
// remaining cases, a missing subscription included, the support page.
void HomeScreenController::openWebLimitedUpgrade(bool host) {
    CVN_DCHECK_MAIN_THREAD();
    if (host) {
        openSigned("profile/limited-upgrade");
        return;
    }
    auto acc = account();
    if (!acc || !acc->isLoggedIn()) {
        openWebSite("/global/in");
        return;
    }
    auto sub = acc->getSubscription();
    if (sub && sub->country_code == "in")
        openSigned("profile/limited-upgrade");
    else
        openWebSite("/global/in/support");
}

void HomeScreenController::openTermsAndConditions() {
    CVN_DCHECK_MAIN_THREAD();
    auto acc = account();
    // Without an account the code is empty, which selects the global terms.
    const std::string code = acc ? acc->getLocalCountryCode() : std::string();
    openWebSite(code == "us" ? "/terms-of-service" : "/global/terms-of-service");
}

}  // namespace Screen
