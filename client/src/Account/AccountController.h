#pragma once

#include "Account/IAccount.h"
#include "Preferences/Record/Preferences.h"
#include "Utils/Signals/SignalSlots.h"

#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_uikit/Value.h"

#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace async {
class deferTask;
}
namespace rz::web {
class AccessTokenCache;
}
namespace web {
struct ConferenceInvite;
struct Subscription;
}  // namespace web
namespace WebAPI {
class TaskWSCall_getInvitation;
class TaskWSCall_signup;
class TaskWSCall_updateSubscription;
}  // namespace WebAPI

namespace Controllers {

class AdhocController;
class TaskLoadSubscription;
class TaskLogin;
class TaskUpdatePersonalNumber;

// The signed-in account: identity, host profile and subscription, sign-in, sign-up and sign-out, the subscription
// load and its waiters, the token pair kept in step with the web services, and the account's data calls. Always
// owned by a shared pointer. Main thread only.
class AccountController final : public IAccount, public std::enable_shared_from_this<AccountController> {
public:
    // What the controller reaches of other modules; an empty function is a service this build lacks.
    struct Environment {
        // The HTTPS address of the service's web site, without a trailing "/".
        std::string webSite;
        // Posts a named event with its value to the pages.
        std::function<void(const std::string& name, const sciter::value& value)> sendDataChangedEvent;
        // A desktop notification: action code, text (already translated), default sound.
        std::function<void(int32_t action, const std::string& text)> showNotification;
        // The user interface's language code.
        std::function<std::string()> language;
        std::function<boost::signals2::connection(std::function<void()>)> connectLanguageChanged;
        // The avatar changes of the remote files: the user id whose avatar changed.
        std::function<boost::signals2::connection(std::function<void(uint64_t)>)> connectAvatarChanged;
        // The phone subscription changed.
        std::function<boost::signals2::connection(std::function<void()>)> connectPhoneSubscriptionChanged;
        // Asks the remote files for the avatar of the user id and marks it as the own one or not.
        std::function<void(uint64_t uid, bool isSelf)> setupAvatar;
        std::function<void()> loadBlockedPhoneContacts;
    };
// Every member of the environment once, in order, for the checks that walk the struct.
#define CVN_ACCOUNT_ENVIRONMENT_MEMBERS(X) \
    X(webSite)                             \
    X(sendDataChangedEvent)                \
    X(showNotification)                    \
    X(language)                            \
    X(connectLanguageChanged)              \
    X(connectAvatarChanged)                \
    X(connectPhoneSubscriptionChanged)     \
    X(setupAvatar)                         \
    X(loadBlockedPhoneContacts)

    explicit AccountController(Environment environment);
    ~AccountController();
    AccountController(const AccountController&) = delete;
    AccountController& operator=(const AccountController&) = delete;

    // Life cycle. Both bind slots to a shared reference: std::bad_weak_ptr when not owned by a shared pointer.
    void initialize();
    void start();
    void stop();

    // IAccount
    std::shared_ptr<ILoginTask> login(const HostCredentials& credentials, bool willStart) override;
    std::shared_ptr<ISignupTask> signup(const HostCredentials& credentials) override;
    void logout() override;
    bool isLoggedIn() override;
    bool isLoggingIn() override;
    std::shared_ptr<async::job> loadSubscription() override;
    std::shared_ptr<async::job> loadInvitation() override;
    std::shared_ptr<async::job> updateAudioAttribute(const std::string& name, const std::string& value) override;
    std::shared_ptr<async::job> updateCustomizationAttribute(const std::string& name,
                                                             const std::string& value) override;
    std::shared_ptr<async::job> updateResourcePassword(const std::string& password) override;
    std::shared_ptr<async::job> updateResourcePasswordScope(const std::vector<std::string>& scopes) override;
    std::shared_ptr<web::Subscription> getSubscription() override {
        CVN_DCHECK_MAIN_THREAD();
        return m_pxSubscription;
    }
    const Application::Preferences::HostProfile& getProfile() override {
        CVN_DCHECK_MAIN_THREAD();
        return m_xHostProfile;
    }
    const web::ConferenceInvite* getInvitation() const override {
        CVN_DCHECK_MAIN_THREAD();
        return m_pxInvitation.get();
    }
    const PersonalNumberInfo& getPersonalNumberInfo() override;
    const Application::Preferences::Identity& getIdentity() override {
        CVN_DCHECK_MAIN_THREAD();
        return m_xIdentity;
    }
    Names getNamesForHostConference(std::shared_ptr<web::Subscription> subscription) override;
    Names getNamesForJoinConference(const JoinCredentials& credentials) override;
    Names getNamesForTeamChatConference(std::shared_ptr<web::Subscription> subscription) override;
    std::string getJoinName(std::shared_ptr<web::Subscription> subscription) override;
    std::string webURL(const std::string& path) override;
    std::shared_ptr<IAdhocController> getAdhoc() override;
    JoinCredentials getDefaultJoinCredentials() override;
    int getSSOStatus() override;
    void SSOCancel() override;
    void SSOOpenInDefaultBrowser() override;
    bool showHeartsBadge() override;
    bool isPresenceEnabled() override;
    void updateTokens(const std::string& accessToken, const std::string& refreshToken) override;
    std::string getLocalCountryCode() override {
        CVN_DCHECK_MAIN_THREAD();
        return m_localCountryCode;
    }
    int withSubscriptionLoaded(std::function<void(std::shared_ptr<web::Subscription>)> fn) override;
    std::shared_ptr<WebAPI::TaskWSCall_uploadFile> uploadFile(const std::string& path, const std::string& type,
                                                              UploadProgress progress) override;
    std::shared_ptr<WebAPI::TaskWSCall_filesList> filesList(const rz::web::FileResourceListParameters& params) override;
    std::shared_ptr<WebAPI::TaskWSCall_deleteFile> deleteFile(const std::string& id) override;
    std::shared_ptr<WebAPI::TaskWSCall_getFile> getFile(const std::string& id) override;
    std::shared_ptr<WebAPI::TaskWSCall_updateFile> updateFile(const std::string& id,
                                                              const std::string& description) override;

    // Makes the subscription the account's; with save, the identity's subscription fields and the host profile
    // follow it into the preferences (in memory).
    void setSubscription(const std::shared_ptr<web::Subscription>& subscription, bool save);
    void setAccessTokens(const rz::web::AccessTokenCache& tokens, bool save);
    void setupUserAvatar(bool isSelf);
    void notifyLoadSubscriptionWaiters(const std::shared_ptr<web::Subscription>& subscription);
    void onUserChange(uint64_t uid);
    void onLangChange();
    void onSubscriptionChange();

    // Data operations. The update's functions: success, or failure with the status (-2: another update runs,
    // -3: the account signed out meanwhile). Null when signed out or another update runs.
    std::shared_ptr<WebAPI::TaskWSCall_updateSubscription> updateSubscription(const std::string& json,
                                                                              const std::function<void()>& onSuccess,
                                                                              const std::function<void(int)>& onError);
    void loadCountryCode();

    const Environment& environment() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_env;
    }

private:
    // Tasks started before the latest sign-out carry an older generation; their results are dropped.
    uint64_t generation() const { return m_generation; }

    void onLoginDone(const std::shared_ptr<TaskLogin>& task, uint64_t startedIn);
    void onSignupDone(const std::shared_ptr<WebAPI::TaskWSCall_signup>& task, uint64_t startedIn);
    void onLoadSubscriptionDone(const std::shared_ptr<TaskLoadSubscription>& task, uint64_t startedIn);
    void copyIdentityToPreferences();
    void sendAccountChange();
    void cancelInvitationExpiry();

    void makeAdhoc();
    void startAdhoc();
    void stopAdhoc();
    // With the data operations (AccountData.cpp).
    void startPersonalNumberTask();
    void stopPersonalNumberTask();
    void restartPersonalNumberTask();

    Environment m_env;

    std::shared_ptr<web::Subscription> m_pxSubscription;
    std::shared_ptr<web::ConferenceInvite> m_pxInvitation;
    std::shared_ptr<AdhocController> m_pxAdhoc;
    Application::Preferences::Identity m_xIdentity;
    Application::Preferences::HostProfile m_xHostProfile;
    std::shared_ptr<TaskLogin> m_pxLoginTask;
    std::shared_ptr<WebAPI::TaskWSCall_signup> m_pxSignupTask;
    std::shared_ptr<TaskLoadSubscription> m_pxLoadSubscriptionTask;
    std::shared_ptr<WebAPI::TaskWSCall_updateSubscription> m_pxUpdateSubscriptionTask;
    std::shared_ptr<TaskUpdatePersonalNumber> m_pxPersonalNumberTask;
    std::shared_ptr<WebAPI::TaskWSCall_getInvitation> m_pxInvitationTask;
    std::shared_ptr<async::deferTask> m_pxInvitationExpiryTask;
    std::vector<boost::signals2::scoped_connection> m_connections;
    std::string m_localCountryCode;
    std::list<std::function<void(std::shared_ptr<web::Subscription>)>> m_subscriptionWaiters;
    // Counts sign-outs.
    uint64_t m_generation = 0;
    // Answers getPersonalNumberInfo while no personal-number task is held.
    PersonalNumberInfo m_xNoPersonalNumber;
};

}  // namespace Controllers
