/*
 * Holds the settings panel's state and carries each change to where it takes effect: the
 * preferences, the running meeting or the account. Outside dependencies come in as optional
 * callables in m_services, tested before use, so a missing one turns its step into a no-op or a
 * default. Account changes go through sendToAccount, which lets one run at a time and keeps the
 * rest in m_kept; the account's result signals come back to the on...Change handlers, which update
 * m_state, notify and send the next kept change. The methods that check their thread expect the
 * main thread, and m_state and the queue have no lock.
 */
#include "Settings/SettingsController.h"

#include "Account/IAccount.h"
#include "Meeting/Conference/IConference.h"
#include "Meeting/IMeetingController.h"
#include "Preferences/Record/Preferences.h"
#include "Utils/Signals/SignalSlots.h"
#include "Utils/Text/Validation.h"
#include "WebAPI/Data/WebData.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/meeting/Attribute.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <algorithm>
#include <array>
#include <utility>

namespace Settings {

namespace {

// Indexed by PanelId value, so the order must follow the enum; slot 0 is a placeholder with no
// name.
constexpr std::array<const char*, 11> kPanelNames{nullptr,    "general",  "profile",          "audio",
                                                  "phone",    "video",    "meeting_settings", "security",
                                                  "advanced", "messages", "updates"};

// Scopes that become protected together when a security code is first set, see
// onResourcePasswordChange.
constexpr std::array kAllScopes{SettingsController::MEETING_SCOPE, SettingsController::MEETING_WALL_SCOPE,
                                SettingsController::MEETING_RESOURCES_SCOPE, SettingsController::MEETING_SCHEDULE_SCOPE,
                                SettingsController::RADIO_SCOPE};

}  // namespace

const char* SettingsController::panelName(PanelId id) {
    // Rejects none and any value cast from outside the enum before it is used as an array index.
    if (id < general || id > updates) return nullptr;
    return kPanelNames[static_cast<size_t>(id)];
}

SettingsController::PanelId SettingsController::panelFromName(std::string_view name) {
    // Starts at 1 because slot 0 is a null pointer, which cannot be compared with a string_view.
    for (size_t i = 1; i < kPanelNames.size(); ++i)
        if (name == kPanelNames[i]) return static_cast<PanelId>(i);
    return none;
}

// Replaces only the bits in mask 0xE24 and keeps the others of the current policy. The 0x24 part
// is set whatever the arguments are; the three flags add 0x200, 0x400 and 0x800. For example,
// current 0xE01 with only publicChat true is first cut to 0x001 and ends as 0x225.
uint32_t SettingsController::chatPolicyValue(uint32_t current, bool publicChat, bool messageHosts,
                                             bool messageParticipants) {
    return (current & ~0xE24u) | 0x24u | (publicChat ? 0x200u : 0u) | (messageParticipants ? 0x400u : 0u) |
           (messageHosts ? 0x800u : 0u);
}

SettingsController::SettingsController(Services services)
    : WithStateChangedSignal("settings-change"), m_services(std::move(services)) {}

SettingsController::~SettingsController() = default;

// Needs the controller to be owned by a shared_ptr already, since shared_from_this throws
// otherwise; this is why the connections are not made in the constructor.
void SettingsController::initialize() {
    CVN_DCHECK_MAIN_THREAD();
    // The empty check keeps a repeated call from connecting the updater a second time.
    if (m_services.connectUpdater && m_updater.empty()) {
        for (auto& c : m_services.connectUpdater(weak_from_this())) m_updater.emplace_back(std::move(c));
    }
    if (m_services.connectPhone && m_phone.empty()) {
        for (auto& c : m_services.connectPhone(weak_from_this())) m_phone.emplace_back(std::move(c));
    }
    auto account = m_services.account ? m_services.account() : nullptr;
    // Without an account the updater and phone connections above still stand, but no account
    // signal is connected.
    if (!account) return;
    auto self = shared_from_this();
    account->audioAttributeChanged.connect([self](int r) { self->onAudioAttributeChange(r); });
    account->customizationChanged.connect([self](int r) { self->onCustomizationChange(r); });
    account->resourcePasswordChanged.connect([self](int r) { self->onResourcePasswordChange(r); });
    account->resourcePasswordScopeChanged.connect([self](int r) { self->onResourcePasswordScopeChange(r); });
    account->subscriptionChanged.connect([self] { self->onSubscriptionChange(); });
    account->accountChanged.connect([self] { self->onAccountChange(); });
    account->subscriptionUpdatingChanged.connect([self](bool b) { self->onLogoutEnabledChange(b); });
}

const SettingsController::State& SettingsController::getState() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_state;
}

Application::Preferences* SettingsController::preferences() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_services.preferences ? &m_services.preferences() : nullptr;
}

std::shared_ptr<Controllers::IAccount> SettingsController::account() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_services.account ? m_services.account() : nullptr;
}

void SettingsController::notify() { notifyStateChanged(true); }

bool SettingsController::hasUpdate() const {
    if (!m_services.webConfigAction) return false;
    const auto action = m_services.webConfigAction();
    return action == "update_available" || action == "update";
}

// True only when the conference object exists as well as the state being InMeeting, so callers can
// use getConference() right after it without a null check.
bool SettingsController::inMeeting() const {
    auto meeting = m_services.meeting ? m_services.meeting() : nullptr;
    return meeting && meeting->getMeetingState() == Meeting::InMeeting && meeting->getConference();
}

void SettingsController::show(PanelId id) {
    CVN_DCHECK_MAIN_THREAD();
    // Asking for none means "choose for me": updates if one is waiting, otherwise general.
    m_state.panel = id != none ? id : (hasUpdate() ? updates : general);
    notify();
}

void SettingsController::sendPanelChangeEvent() {
    CVN_DCHECK_MAIN_THREAD();
    notifyUI(m_panelEventName);
}

void SettingsController::showPin() {
    CVN_DCHECK_MAIN_THREAD();
    // Returning early when nothing changes spares the UI a needless event; hidePin does the same.
    if (m_state.pinVisible) return;
    m_state.pinVisible = true;
    notifyUI(m_panelEventName);
}

void SettingsController::hidePin() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_state.pinVisible) return;
    m_state.pinVisible = false;
    notifyUI(m_panelEventName);
}

// Changes the preferences object only; storing it is left to saveSettings. In a meeting the new
// name is also applied to the user's own entry at once.
void SettingsController::saveName(const std::string& name) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_services.preferences) m_services.preferences().general.name = name;
    if (inMeeting() && m_services.renameSelf) m_services.renameSelf(name);
    notify();
}

// Sends the panel event whether or not the name is valid, so a check also makes the UI refresh.
bool SettingsController::isValidName(const std::string& name) {
    CVN_DCHECK_MAIN_THREAD();
    const bool valid = Validation::nameValid(name);
    notifyUI(m_panelEventName);
    return valid;
}

void SettingsController::saveEmail(const std::string& email) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_services.preferences) m_services.preferences().general.email = email;
    if (inMeeting() && m_services.setSelfCallingNumber) m_services.setSelfCallingNumber(email);
    notify();
}

bool SettingsController::isValidEmail(const std::string& email) {
    CVN_DCHECK_MAIN_THREAD();
    // An empty address is accepted, which lets the user clear the field.
    const bool valid = email.empty() || Validation::emailValid(email);
    notifyUI(m_panelEventName);
    return valid;
}

void SettingsController::saveSettings() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_services.savePreferences) m_services.savePreferences();
}

void SettingsController::login(const HostCredentials& credentials) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_services.login) m_services.login(credentials);
}

void SettingsController::logout() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_services.logout) m_services.logout();
}

void SettingsController::forgotPassword() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_services.forgotPassword) m_services.forgotPassword();
}

// The account takes one subscription update at a time and drops any other asked meanwhile: a change made while
// one runs waits here, a later value of the same key replacing the kept one.
void SettingsController::sendToAccount(Change change) {
    // Two separate conditions hold a change back: the account reports an update running, ours or
    // not, or a request of ours has not had its result yet. They can end in either order, and both
    // must be clear before sending.
    if (!m_accountUpdating && !m_awaitingResult) {
        sendNow(change);
        return;
    }
    // A scope change carries the whole list, so any kept one is outdated whatever its key.
    // Passwords have an empty key and so also match each other. Two audio changes merge only for
    // the same key.
    auto same = std::find_if(m_kept.begin(), m_kept.end(), [&](const Change& kept) {
        return kept.kind == change.kind && (kept.kind == Change::Scope || kept.key == change.key);
    });
    if (same != m_kept.end())
        *same = std::move(change);
    else
        m_kept.push_back(std::move(change));
}

void SettingsController::sendNow(const Change& change) {
    auto account = m_services.account ? m_services.account() : nullptr;
    if (!account) return;
    std::shared_ptr<async::job> job;
    switch (change.kind) {
        case Change::Audio:
            job = account->updateAudioAttribute(change.key, change.value);
            break;
        case Change::Customization:
            job = account->updateCustomizationAttribute(change.key, change.value);
            break;
        case Change::Password:
            job = account->updateResourcePassword(change.value);
            break;
        case Change::Scope:
            job = account->updateResourcePasswordScope(change.scope);
            break;
    }
    // A null job means no result is expected, so the flag stays clear and does not block later
    // changes.
    m_awaitingResult = job != nullptr;
}

// Sends at most one change per call; the result of that one triggers the next call. It may be
// called at any time, as it does nothing while either blocking condition holds.
void SettingsController::sendKept() {
    if (m_kept.empty() || m_accountUpdating || m_awaitingResult) return;
    Change next = std::move(m_kept.front());
    m_kept.pop_front();
    // The handler of the previous result has just cleared these flags, so they are raised again
    // for the change now leaving. Scope changes never raise them.
    if (next.kind != Change::Scope) m_state.subscriptionUpdating = true;
    if (next.kind == Change::Password) m_state.security.passwordUpdating = true;
    sendNow(next);
    notify();
}

// Saves the setting to the account and, during a meeting, also applies it to the conference
// straight away, without waiting for the account's result. For example, wait_for_host = 5m sets
// conference_start_how to "moderator" and then conference_start_wait to "300".
void SettingsController::updateAudioAttribute(const std::string& key, const std::string& value) {
    CVN_DCHECK_MAIN_THREAD();
    m_state.subscriptionUpdating = true;
    sendToAccount({Change::Audio, key, value, {}});
    if (inMeeting()) {
        auto* conference = m_services.meeting()->getConference();
        const auto names = AttributeKeyMap.find(key);
        // Stays true only if the key is known and every attribute under it has the given option. A
        // failure is just logged: attributes set before the failing one keep their new value, and
        // the account change has already been handed over.
        bool mapped = names.has_value();
        if (names) {
            for (auto name : *names) {
                const auto attribute = KeyValueMap.find(name, value);
                if (!attribute) {
                    mapped = false;
                    break;
                }
                conference->setAttribute(std::string(name), std::string(*attribute));
            }
        }
        if (!mapped) LOGF(Log::FLT, "[settings] Error mapping attribute %s = %s", key.c_str(), value.c_str());
    }
    notify();
}

// Affects the current conference only: nothing is sent to the account, and outside a meeting the
// call does nothing.
void SettingsController::updateChatPolicyAttribute(bool publicChat, bool messageHosts, bool messageParticipants) {
    CVN_DCHECK_MAIN_THREAD();
    if (!inMeeting()) return;
    auto* conference = m_services.meeting()->getConference();
    const auto type = rz::types::ConferenceAttributeType::ChatPolicy;
    // The current value is read first so that policy bits outside the chat flags survive the
    // write.
    const auto current = conference->getAttribute(type).numericValue();
    const rz::meeting::Attribute attribute(type,
                                           chatPolicyValue(current, publicChat, messageHosts, messageParticipants));
    conference->setAttribute(attribute.getName(), attribute.getValue());
}

void SettingsController::updateCustomizationAttribute(const std::string& key, const std::string& value) {
    CVN_DCHECK_MAIN_THREAD();
    m_state.subscriptionUpdating = true;
    sendToAccount({Change::Customization, key, value, {}});
    notify();
}

bool SettingsController::updateResourcePassword(const std::string& code) {
    CVN_DCHECK_MAIN_THREAD();
    // Length is counted in bytes: 5 is refused, 6 to 32 are accepted, and an empty code is
    // accepted too. A refused code leaves the state as it was, but observers are still notified.
    const bool accepted = code.empty() || (code.size() >= 6 && code.size() <= 32);
    if (accepted) {
        m_state.subscriptionUpdating = true;
        m_state.security.passwordUpdating = true;
        sendToAccount({Change::Password, {}, code, {}});
    }
    notify();
    return accepted;
}

bool SettingsController::hasProtectedResource(const std::string& name) const {
    CVN_DCHECK_MAIN_THREAD();
    const auto& scope = m_state.security.resource_password_scope;
    // An unset scope means the list has not been received yet, which counts as not protected.
    return scope && std::find(scope->begin(), scope->end(), name) != scope->end();
}

// Edits the local list only and does not notify; updateResourcePasswordScope sends the result, so
// several edits can go out as one request. Returns true only if the list changed, which is false
// for a duplicate or while the list is unset.
bool SettingsController::protectResource(const std::string& name) {
    CVN_DCHECK_MAIN_THREAD();
    auto& scope = m_state.security.resource_password_scope;
    if (!scope || std::find(scope->begin(), scope->end(), name) != scope->end()) return false;
    scope->push_back(name);
    return true;
}

bool SettingsController::unprotectResource(const std::string& name) {
    CVN_DCHECK_MAIN_THREAD();
    auto& scope = m_state.security.resource_password_scope;
    if (!scope) return false;
    auto it = std::find(scope->begin(), scope->end(), name);
    if (it == scope->end()) return false;
    scope->erase(it);
    return true;
}

// Sends the complete list, not a difference; an unset list goes out as an empty one.
void SettingsController::updateResourcePasswordScope() {
    CVN_DCHECK_MAIN_THREAD();
    sendToAccount(
        {Change::Scope, {}, {}, m_state.security.resource_password_scope.value_or(std::vector<std::string>{})});
}

void SettingsController::updateProxySettings(int proxyType, const std::string& host, int port) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_services.preferences) {
        auto& connection = m_services.preferences().connection;
        connection.proxy_type = proxyType;
        connection.host = host;
        connection.port = port;
    }
    // Runs after the preferences are written, so a proxyURL callable that reads them sees the new
    // values. Without that callable an empty string is passed on.
    if (m_services.setProxy) m_services.setProxy(m_services.proxyURL ? m_services.proxyURL() : std::string());
    notify();
}

void SettingsController::updateScreenCaptureSettings(const std::string& method) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_services.preferences) m_services.preferences().screen_sharing.capture_method = method;
    if (m_services.setScreenCaptureMethod) m_services.setScreenCaptureMethod(method);
    notify();
}

void SettingsController::updateMessagesAttributes(const std::string& chatNotifications, bool muteInMeeting,
                                                  bool showAvatars, bool showLinkPreviews) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_services.preferences) {
        auto& settings = m_services.preferences().presence.settings;
        settings.chat_notifications = chatNotifications;
        settings.disable_in_conference_audio_notifications = muteInMeeting;
        settings.show_avatars = showAvatars;
        settings.show_link_previews = showLinkPreviews;
    }
    notify();
}

const std::string& SettingsController::webSiteBase() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_services.webSiteBase;
}

std::string SettingsController::pwycURL() const {
    CVN_DCHECK_MAIN_THREAD();
    // With no site base the result is empty rather than a bare path; internationalNumbersURL
    // follows the same rule.
    if (m_services.webSiteBase.empty()) return {};
    return m_services.webSiteBase + "/pricing";
}

std::string SettingsController::internationalNumbersURL(const std::string& meetingURL) const {
    CVN_DCHECK_MAIN_THREAD();
    if (m_services.webSiteBase.empty()) return {};
    // The meeting part is inserted as given, so "abc" yields the base followed by
    // /wall/abc/international.
    return m_services.webSiteBase + "/wall/" + meetingURL + "/international";
}

// The result code is ignored: success and failure both end the wait and let the queue move on.
void SettingsController::onAudioAttributeChange(int) {
    CVN_DCHECK_MAIN_THREAD();
    m_awaitingResult = false;
    m_state.subscriptionUpdating = false;
    // Notifies before sendKept, so observers see this update finish; if another change is waiting,
    // sendKept raises the flag again and notifies once more.
    notify();
    sendKept();
}

void SettingsController::onCustomizationChange(int) {
    CVN_DCHECK_MAIN_THREAD();
    m_awaitingResult = false;
    m_state.subscriptionUpdating = false;
    notify();
    sendKept();
}

void SettingsController::onResourcePasswordChange(int result) {
    CVN_DCHECK_MAIN_THREAD();
    m_awaitingResult = false;
    m_state.subscriptionUpdating = false;
    m_state.security.passwordUpdating = false;
    auto account = m_services.account ? m_services.account() : nullptr;
    if (auto subscription = account ? account->getSubscription() : nullptr) {
        auto& security = m_state.security;
        // Must run before the stored password is overwritten below, as it compares old with new.
        // Going from a known empty code to a set one protects every scope in the local list;
        // replacing one code with another leaves the list alone, and so does an old code that is
        // still unset.
        if (!subscription->resource_password.empty() && security.resource_password &&
            security.resource_password->empty()) {
            for (const char* scope : kAllScopes) protectResource(scope);
        }
        // With no code in force, local scope edits are dropped in favour of the subscription's
        // list.
        if (subscription->resource_password.empty())
            security.resource_password_scope = subscription->resource_password_scope;
        security.resource_password = subscription->resource_password;
    }
    if (m_services.showNotification)
        m_services.showNotification(result != 0 ? "Couldn't update security code" : "Security code updated");
    notify();
    sendKept();
}

// Takes the list from the subscription, replacing local edits even if the request failed.
// subscriptionUpdating is left untouched because a scope change does not raise it.
void SettingsController::onResourcePasswordScopeChange(int) {
    CVN_DCHECK_MAIN_THREAD();
    m_awaitingResult = false;
    auto account = m_services.account ? m_services.account() : nullptr;
    if (auto subscription = account ? account->getSubscription() : nullptr)
        m_state.security.resource_password_scope = subscription->resource_password_scope;
    notify();
    sendKept();
}

void SettingsController::onSubscriptionChange() {
    CVN_DCHECK_MAIN_THREAD();
    auto& security = m_state.security;
    // Fills the security values only while both are unset. Later subscription signals therefore
    // cannot overwrite scope edits that have not been sent yet.
    if (security.resource_password || security.resource_password_scope) return;
    auto account = m_services.account ? m_services.account() : nullptr;
    auto subscription = account ? account->getSubscription() : nullptr;
    if (!subscription) return;
    security.resource_password = subscription->resource_password;
    security.resource_password_scope = subscription->resource_password_scope;
    notify();
}

void SettingsController::onAccountChange() {
    CVN_DCHECK_MAIN_THREAD();
    auto account = m_services.account ? m_services.account() : nullptr;
    if (!account || !account->isLoggedIn()) {
        // Unsetting both values lets onSubscriptionChange load them afresh after the next login.
        m_state.security.resource_password.reset();
        m_state.security.resource_password_scope.reset();
        // Changes kept for the earlier account are not sent to another one.
        m_kept.clear();
    }
    notify();
}

void SettingsController::onLogoutEnabledChange(bool updating) {
    CVN_DCHECK_MAIN_THREAD();
    // Feeds the gate in sendToAccount as well as the logout button state; it is set before notify
    // so that a change made by an observer is queued correctly.
    m_accountUpdating = updating;
    m_state.logoutDisabled = updating;
    notify();
    // An update that was not ours ended: no result of ours follows.
    if (!updating && !m_awaitingResult) sendKept();
}

void SettingsController::onConfigLoadStart() {
    CVN_DCHECK_MAIN_THREAD();
    notify();
}

void SettingsController::onConfigLoad(bool) {
    CVN_DCHECK_MAIN_THREAD();
    // The update answer is stored here for observers of the state, while show() asks the service
    // again each time.
    m_state.hasUpdate = hasUpdate();
    notify();
}

void SettingsController::onChangelogLoad(bool ok) {
    CVN_DCHECK_MAIN_THREAD();
    if (ok) notify();
}

// Installer events go out as "update-change" through notifyUI and leave m_state untouched.
void SettingsController::onInstallerLaunchSignal() {
    CVN_DCHECK_MAIN_THREAD();
    notifyUI("update-change");
}

void SettingsController::onInstallerLoading(uint64_t, uint64_t) {
    CVN_DCHECK_MAIN_THREAD();
    notifyUI("update-change");
}

void SettingsController::onInstallerLoad(bool) {
    CVN_DCHECK_MAIN_THREAD();
    notifyUI("update-change");
}

void SettingsController::onPhoneStatus(bool) {
    CVN_DCHECK_MAIN_THREAD();
    // Phone status matters only to the phone panel, so other panels are not refreshed;
    // onPhoneEnabled notifies whichever panel is open.
    if (m_state.panel == phone) notify();
}

void SettingsController::onPhoneEnabled(bool) {
    CVN_DCHECK_MAIN_THREAD();
    notify();
}

void SettingsController::onPhoneCountryListChange() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_state.panel == phone) notify();
}

}  // namespace Settings
