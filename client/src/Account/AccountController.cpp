#include "Account/AccountController.h"

#include "Account/Calls/AdhocController.h"
#include "Account/Plan/SubscriptionQuery.h"
#include "Account/Tasks/TaskLoadSubscription.h"
#include "Account/Tasks/TaskLogin.h"
#include "Preferences/IPreferencesController.h"
#include "WebAPI/Data/WebData.h"
#include "WebAPI/Tasks/WebAPIAsync.h"
#include "WebAPI/WebAPI.h"
#include "async/TaskList.h"
#include "async/Tasks/Tasks.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_voip_core/TextUtils.h"

#include <boost/locale/message.hpp>

#include <cstdlib>
#include <utility>

namespace Controllers {
namespace {

// The subscription id read as an unsigned decimal number: its leading digits, 0 when there are none.
uint64_t leadingNumber(const std::string& text) {
    uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    return n;
}

void trim(std::string& text) {
    const auto begin = text.find_first_not_of(" \t\r\n\f\v");
    if (begin == std::string::npos) {
        text.clear();
        return;
    }
    const auto end = text.find_last_not_of(" \t\r\n\f\v");
    text = text.substr(begin, end - begin + 1);
}

void trim(Names& names) {
    trim(names.name);
    trim(names.email);
}

Application::Preferences* livePrefs() {
    return Controllers::getPreferencesController() ? &Application::prefs() : nullptr;
}

// What the caller of signup reads: the call task as the scheduler holds it.
class SignupHandle final : public ISignupTask {
public:
    explicit SignupHandle(std::shared_ptr<WebAPI::TaskWSCall_signup> task) : m_task(std::move(task)) {}
    std::shared_ptr<async::job> job() override { return m_task; }
    int resultCode() const override { return m_task->call.result.status; }
    bool hasResult() const override { return bool(m_task->call.result.value); }

private:
    std::shared_ptr<WebAPI::TaskWSCall_signup> m_task;
};

}  // namespace

AccountController::AccountController(Environment environment) : m_env(std::move(environment)) { makeAdhoc(); }

AccountController::~AccountController() = default;

void AccountController::initialize() {
    CVN_DCHECK_MAIN_THREAD();
    auto self = shared_from_this();
    if (m_env.connectAvatarChanged)
        m_connections.emplace_back(m_env.connectAvatarChanged([self](uint64_t uid) { self->onUserChange(uid); }));
    if (m_env.connectLanguageChanged)
        m_connections.emplace_back(m_env.connectLanguageChanged([self] { self->onLangChange(); }));
}

void AccountController::start() {
    CVN_DCHECK_MAIN_THREAD();
    auto self = shared_from_this();
    if (auto* prefs = livePrefs()) {
        m_xIdentity = prefs->identity;
        m_xHostProfile = prefs->hostprofile;
    }
    const bool signedIn = isLoggedIn();
    LOGF(Log::EVT, "[account] startup, will load subscription: %d", signedIn ? 1 : 0);
    if (signedIn) {
        if (auto* service = WebAPI::getService()) service->setIdentity(m_xIdentity);
        loadSubscription();
        if (m_env.loadBlockedPhoneContacts) m_env.loadBlockedPhoneContacts();
    }
    loadCountryCode();
    startAdhoc();
    startPersonalNumberTask();
    if (m_env.connectPhoneSubscriptionChanged)
        m_connections.emplace_back(m_env.connectPhoneSubscriptionChanged([self] { self->onSubscriptionChange(); }));
}

void AccountController::stop() {
    CVN_DCHECK_MAIN_THREAD();
    stopPersonalNumberTask();
    stopAdhoc();
    cancelInvitationExpiry();
    m_connections.clear();
}

void AccountController::cancelInvitationExpiry() {
    if (!m_pxInvitationExpiryTask) return;
    // A waiting expiry finishes in this step without calling its function.
    m_pxInvitationExpiryTask->cancelled = true;
    m_pxInvitationExpiryTask->delay = 0;
    (*m_pxInvitationExpiryTask)();
    m_pxInvitationExpiryTask.reset();
}

bool AccountController::isLoggedIn() {
    CVN_DCHECK_MAIN_THREAD();
    return !m_xIdentity.access_token.empty() && !m_xIdentity.refresh_token.empty() &&
           !m_xIdentity.subscription_id.empty();
}

bool AccountController::isLoggingIn() {
    CVN_DCHECK_MAIN_THREAD();
    return bool(m_pxLoginTask);
}

std::shared_ptr<ILoginTask> AccountController::login(const HostCredentials& credentials, bool willStart) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_pxLoginTask) return m_pxLoginTask;
    auto task = std::make_shared<TaskLogin>(credentials, willStart);
    task->m_self = task;
    m_pxLoginTask = task;
    loggingInChanged(true);
    async::add_task(task);
    async::completionCallback(
        task, [self = shared_from_this(), task, startedIn = m_generation] { self->onLoginDone(task, startedIn); });
    return task;
}

void AccountController::onLoginDone(const std::shared_ptr<TaskLogin>& task, uint64_t startedIn) {
    if (task->m_bSuccess && startedIn != m_generation) {
        LOGS(Log::EVT, "[account] sign-in finished after a sign-out, dropped");
    } else if (task->m_bSuccess) {
        const bool save = task->m_xCredentials.persist;
        setSubscription(task->m_xSubscriptionTask.m_xGetSubscriptionTask.call.result.value, save);
        LOGF(Log::EVT, "[account] Logged on OK subscription_id=%s",
             m_pxSubscription ? m_pxSubscription->id.c_str() : "");
        rz::web::AccessTokenCache tokens;
        const HostCredentials& c = task->m_xCredentials;
        if (!c.access_token.empty() && !c.refresh_token.empty()) {
            tokens.access_token = c.access_token;
            tokens.refresh_token = c.refresh_token;
        } else if (const auto& issued = task->m_xAuthorizeTask.call.result.value) {
            tokens.access_token = issued->access_token;
            tokens.refresh_token = issued->refresh_token;
        }
        setAccessTokens(tokens, save);
        if (save && livePrefs()) Application::prefs().save();
        logInChanged(true);
        accountChanged();
        restartPersonalNumberTask();
        if (m_env.loadBlockedPhoneContacts) m_env.loadBlockedPhoneContacts();
    } else {
        LOGF(Log::EVT, "[account] Login failure: %d", task->m_resultCode);
    }
    if (m_pxLoginTask == task) m_pxLoginTask.reset();
    loggingInChanged(false);
}

std::shared_ptr<ISignupTask> AccountController::signup(const HostCredentials& credentials) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_pxSignupTask) {
        auto task = std::make_shared<WebAPI::TaskWSCall_signup>();
        task->params.email = credentials.login;
        task->params.password = credentials.password;
        if (!credentials.site_tag.empty()) task->params.site_tag.value = credentials.site_tag;
        m_pxSignupTask = task;
        (*task)();
        loggingInChanged(true);
        async::add_task(task);
        async::completionCallback(
            task, [self = shared_from_this(), task, startedIn = m_generation] { self->onSignupDone(task, startedIn); });
    }
    return std::make_shared<SignupHandle>(m_pxSignupTask);
}

void AccountController::onSignupDone(const std::shared_ptr<WebAPI::TaskWSCall_signup>& task, uint64_t startedIn) {
    auto& result = task->call.result;
    if (result.status == 0 && result.value && startedIn == m_generation) {
        auto subscription = std::make_shared<web::Subscription>(std::move(result.value->subscription));
        setSubscription(subscription, true);
        rz::web::AccessTokenCache tokens;
        tokens.access_token = result.value->access_token;
        tokens.refresh_token = result.value->refresh_token;
        setAccessTokens(tokens, true);
        if (livePrefs()) Application::prefs().save();
        LOGF(Log::EVT, "[account] Created with subscription_id=%s", m_pxSubscription->id.c_str());
        logInChanged(true);
        accountChanged();
        restartPersonalNumberTask();
        if (m_env.loadBlockedPhoneContacts) m_env.loadBlockedPhoneContacts();
    } else if (result.status == 0 && result.value) {
        LOGS(Log::EVT, "[account] sign-up finished after a sign-out, dropped");
    } else {
        LOGF(Log::EVT, "[account] creating account failure: %d", result.status);
    }
    if (m_pxSignupTask == task) m_pxSignupTask.reset();
    loggingInChanged(false);
}

void AccountController::logout() {
    CVN_DCHECK_MAIN_THREAD();
    LOGS(Log::EVT, "[account] logout");
    setupUserAvatar(false);
    setSubscription(nullptr, false);
    m_pxInvitation.reset();
    m_xIdentity = Application::Preferences::Identity();
    m_xHostProfile = Application::Preferences::HostProfile();
    // Whatever was started before this point belongs to the signed-out account.
    ++m_generation;
    copyIdentityToPreferences();
    // The signed-out pair must leave the web services' cache and the secret store at once.
    if (auto* service = WebAPI::getService()) service->setIdentity(m_xIdentity);
    if (livePrefs()) Application::prefs().save();
    logInChanged(false);
    accountChanged();
    restartPersonalNumberTask();
}

void AccountController::copyIdentityToPreferences() {
    auto* prefs = livePrefs();
    if (!prefs) return;
    prefs->identity = m_xIdentity;
    prefs->hostprofile = m_xHostProfile;
}

void AccountController::sendAccountChange() {
    if (m_env.sendDataChangedEvent) m_env.sendDataChangedEvent("account-change", sciter::value());
}

void AccountController::setSubscription(const std::shared_ptr<web::Subscription>& subscription, bool save) {
    CVN_DCHECK_MAIN_THREAD();
    if (subscription)
        LOGF(Log::EVT, "[account] setSubscription, id=%s ws_token=***", subscription->id.c_str());
    else
        LOGS(Log::EVT, "[account] setSubscription to (null)");
    m_pxSubscription = subscription;
    // The account in use follows its subscription whether or not the sign-in is kept: a sign-in that is not kept
    // must still count as signed in until the program ends. Only the copy to the preferences depends on save.
    if (subscription) {
        m_xIdentity.managed = !subscription->user_id.empty();
        m_xIdentity.subscription_id = subscription->id;
        m_xIdentity.ws_token = subscription->ws_token;
        m_xHostProfile.first_name = subscription->first_name;
        m_xHostProfile.last_name = subscription->last_name;
        m_xHostProfile.email = subscription->email;
    }
    if (save) copyIdentityToPreferences();
    if (m_pxSubscription) {
        setupUserAvatar(true);
        subscriptionChanged();
    }
    sendAccountChange();
}

void AccountController::setAccessTokens(const rz::web::AccessTokenCache& tokens, bool save) {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::EVT, "[account] setAccessTokens sub=%s", m_xIdentity.subscription_id.c_str());
    m_xIdentity.access_token = tokens.access_token;
    m_xIdentity.refresh_token = tokens.refresh_token;
    if (save) copyIdentityToPreferences();
    if (auto* service = WebAPI::getService()) service->setIdentity(m_xIdentity);
}

void AccountController::updateTokens(const std::string& accessToken, const std::string& refreshToken) {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::EVT, "[account] updateTokens. sub=%s", m_xIdentity.subscription_id.c_str());
    // A pair renewed for a request of a signed-out account, or of a meeting hosted with other credentials, is
    // not this account's.
    if (!isLoggedIn()) return;
    m_xIdentity.access_token = accessToken;
    m_xIdentity.refresh_token = refreshToken;
    copyIdentityToPreferences();
    if (livePrefs()) Application::prefs().save();
}

std::shared_ptr<async::job> AccountController::loadSubscription() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_pxLoadSubscriptionTask) return m_pxLoadSubscriptionTask;
    if (!isLoggedIn()) return nullptr;
    auto task = std::make_shared<TaskLoadSubscription>(true);
    rz::web::SubscriptionParameters params;
    params.use_cache = true;
    params.access_token = getIdentity().access_token;
    params.refresh_token = getIdentity().refresh_token;
    task->m_xParameters = params;
    m_pxLoadSubscriptionTask = task;
    async::add_task(task);
    async::completionCallback(task, [self = shared_from_this(), task, startedIn = m_generation] {
        self->onLoadSubscriptionDone(task, startedIn);
    });
    return task;
}

void AccountController::onLoadSubscriptionDone(const std::shared_ptr<TaskLoadSubscription>& task, uint64_t startedIn) {
    const auto& result = task->m_xGetSubscriptionTask.call.result;
    if (startedIn != m_generation) {
        LOGS(Log::EVT, "[account] subscription load finished after a sign-out, dropped");
        notifyLoadSubscriptionWaiters(nullptr);
    } else if (result.status == 2) {
        LOGS(Log::EVT, "[account] BadToken on load subscription. Logout.");
        if (m_env.showNotification)
            m_env.showNotification(
                4,
                boost::locale::translate("The password on your account has changed. Please log in to continue.").str());
        logout();
        notifyLoadSubscriptionWaiters(nullptr);
    } else if (result.status != 0 || !result.value) {
        notifyLoadSubscriptionWaiters(nullptr);
    } else {
        setSubscription(result.value, false);
        notifyLoadSubscriptionWaiters(m_pxSubscription);
    }
    if (m_pxLoadSubscriptionTask == task) m_pxLoadSubscriptionTask.reset();
}

int AccountController::withSubscriptionLoaded(std::function<void(std::shared_ptr<web::Subscription>)> fn) {
    CVN_DCHECK_MAIN_THREAD();
    if (!isLoggedIn()) return 0;
    if (m_pxSubscription) {
        fn(m_pxSubscription);
        return 1;
    }
    m_subscriptionWaiters.push_back(std::move(fn));
    loadSubscription();
    return 2;
}

void AccountController::notifyLoadSubscriptionWaiters(const std::shared_ptr<web::Subscription>& subscription) {
    CVN_DCHECK_MAIN_THREAD();
    // A waiter that registers again while the list is walked waits for the next load.
    auto waiters = std::exchange(m_subscriptionWaiters, {});
    for (auto& waiter : waiters) waiter(subscription);
}

Names AccountController::getNamesForHostConference(std::shared_ptr<web::Subscription> subscription) {
    CVN_DCHECK_MAIN_THREAD();
    Names names;
    if (auto* prefs = livePrefs()) names = {prefs->general.name, prefs->general.email};
    if (!subscription) subscription = m_pxSubscription;
    if (subscription) names.merge({SubscriptionQuery::getFullName(subscription), subscription->email});
    trim(names);
    return names;
}

Names AccountController::getNamesForJoinConference(const JoinCredentials& credentials) {
    CVN_DCHECK_MAIN_THREAD();
    return {credentials.name, credentials.email};
}

Names AccountController::getNamesForTeamChatConference(std::shared_ptr<web::Subscription> subscription) {
    CVN_DCHECK_MAIN_THREAD();
    Names names;
    if (!subscription) subscription = m_pxSubscription;
    if (subscription) names = {SubscriptionQuery::getFullName(subscription), subscription->email};
    if (auto* prefs = livePrefs()) names.merge({prefs->general.name, prefs->general.email});
    trim(names);
    return names;
}

std::string AccountController::getJoinName(std::shared_ptr<web::Subscription> subscription) {
    CVN_DCHECK_MAIN_THREAD();
    return getNamesForHostConference(std::move(subscription)).getNotEmptyName();
}

JoinCredentials AccountController::getDefaultJoinCredentials() {
    CVN_DCHECK_MAIN_THREAD();
    JoinCredentials c;
    auto* prefs = livePrefs();
    if (!prefs) return c;
    c.name = prefs->general.name;
    c.email = prefs->general.email;
    c.persist = prefs->general.remember;
    c.meetingId = prefs->meetingId.last;
    if (!prefs->meetingId.history.empty()) c.history = prefs->meetingId.history;
    return c;
}

std::string AccountController::webURL(const std::string& path) {
    CVN_DCHECK_MAIN_THREAD();
    if (!isLoggedIn()) return m_env.webSite + "/" + path;
    std::string text = "access_token_v4=" + m_xIdentity.access_token + ";pcs_id=" + m_xIdentity.subscription_id;
    if (!path.empty()) text += ";dest=" + path;
    // Base64 holds "+", "/" and "=", which a query must carry escaped.
    return m_env.webSite + "/nc_login?security_token=" + URL::encode(vz::base64_encode(text.data(), text.size()));
}

int AccountController::getSSOStatus() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_pxLoginTask || m_pxLoginTask->m_xCredentials.sso_brand == 0) return 0;
    return m_pxLoginTask->m_bWillStart ? 2 : 1;
}

void AccountController::SSOCancel() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_pxLoginTask) return;
    m_pxLoginTask->m_bCancelled = true;
    (*m_pxLoginTask)();
}

void AccountController::SSOOpenInDefaultBrowser() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_pxLoginTask) m_pxLoginTask->SSOOpenInDefaultBrowser();
}

bool AccountController::showHeartsBadge() {
    CVN_DCHECK_MAIN_THREAD();
    return SubscriptionQuery::isSupportBadgeVisible(m_pxSubscription);
}

bool AccountController::isPresenceEnabled() {
    CVN_DCHECK_MAIN_THREAD();
    return m_pxSubscription && m_pxSubscription->enable_presence;
}

void AccountController::onUserChange(uint64_t uid) {
    CVN_DCHECK_MAIN_THREAD();
    if (!isLoggedIn()) return;
    const auto identity = m_xIdentity;
    if (uid == leadingNumber(identity.subscription_id)) accountChanged();
}

void AccountController::onLangChange() {
    CVN_DCHECK_MAIN_THREAD();
    m_pxInvitation.reset();
    cancelInvitationExpiry();
    invitationChanged(0);
}

void AccountController::onSubscriptionChange() {
    CVN_DCHECK_MAIN_THREAD();
    restartPersonalNumberTask();
}

void AccountController::setupUserAvatar(bool isSelf) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_pxSubscription && m_env.setupAvatar) m_env.setupAvatar(leadingNumber(m_pxSubscription->id), isSelf);
}

void AccountController::makeAdhoc() { m_pxAdhoc = std::make_shared<AdhocController>(); }

void AccountController::startAdhoc() {
    if (m_pxAdhoc) m_pxAdhoc->start();
}

void AccountController::stopAdhoc() {
    if (m_pxAdhoc) m_pxAdhoc->stop();
    m_pxAdhoc.reset();
}

std::shared_ptr<IAdhocController> AccountController::getAdhoc() {
    CVN_DCHECK_MAIN_THREAD();
    return m_pxAdhoc;
}

}  // namespace Controllers
