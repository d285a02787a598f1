#pragma once

#include "Account/IAdhocController.h"
#include "Account/Records/Credentials.h"
#include "Account/Tasks/PersonalNumberInfo.h"
#include "Preferences/Record/Preferences.h"
#include "Utils/Signals/Signal.h"
#include "Utils/Text/Util.h"
#include "WebAPI/ICredentials.h"

#include "cvn_common/RefObj.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace async {
class job;
}
namespace rz {
class HTTPRequest;
}
namespace rz::web {
struct FileResourceListParameters;
}
namespace web {
struct ConferenceInvite;
struct Subscription;
}  // namespace web
namespace WebAPI {
class TaskWSCall_deleteFile;
class TaskWSCall_filesList;
class TaskWSCall_getFile;
class TaskWSCall_updateFile;
class TaskWSCall_uploadFile;
}  // namespace WebAPI

namespace Controllers {

// What the callers of login read of the login task.
class ILoginTask {
public:
    // The same task as the scheduler holds it.
    virtual std::shared_ptr<async::job> job() = 0;
    // Meaningful once the job is done.
    virtual bool succeeded() const = 0;
    // A WebAPI::QueryResponseCode; why the sign-in failed.
    virtual int resultCode() const = 0;

protected:
    ~ILoginTask() = default;
};

// What the callers of signup read of the sign-up task.
class ISignupTask : public ICodeTask {
public:
    // The service answered with an account record; meaningful once the job is done.
    virtual bool hasResult() const = 0;

protected:
    ~ISignupTask() = default;
};

// The account's signals, in the order users rely on. Fired synchronously on the main thread. A source that
// connects to or fires one, or makes an account, includes Utils/Signals/SignalSlots.h.
struct AccountSignals {
    // Sign-in, sign-up and sign-out completed; an avatar change of the own account.
    Util::Signal<void()> accountChanged;
    // A subscription was set.
    Util::Signal<void()> subscriptionChanged;
    // Update results: 0 success, else the failing call's status.
    Util::Signal<void(int)> audioAttributeChanged;
    Util::Signal<void(int)> customizationChanged;
    Util::Signal<void(int)> resourcePasswordChanged;
    Util::Signal<void(int)> resourcePasswordScopeChanged;
    // 0 when an invitation is stored or dropped, the failure status when a load failed.
    Util::Signal<void(int)> invitationChanged;
    // True when a sign-in or sign-up starts, false when it completes.
    Util::Signal<void(bool)> loggingInChanged;
    // True while a subscription update runs.
    Util::Signal<void(bool)> subscriptionUpdatingChanged;
    // True after a completed sign-in or sign-up, false on sign-out.
    Util::Signal<void(bool)> logInChanged;
    // The personal-number task published a number.
    Util::Signal<void()> personalNumberChanged;
};

// The signed-in account. Main thread only. The operations with a body answer as a signed-out account without
// subscription does.
class IAccount : public AccountSignals, public WebAPI::ICredentials {
public:
    using Signals = AccountSignals;
    using PersonalNumberInfo = ::PersonalNumberInfo;

    // Starts signing in; the task is already scheduled. A second call while one runs returns the running task and
    // ignores the new credentials.
    virtual std::shared_ptr<ILoginTask> login(const HostCredentials& credentials, bool willStart) = 0;
    // The sign-up task, already scheduled; a second call while one runs returns the running task.
    virtual std::shared_ptr<ISignupTask> signup(const HostCredentials&) { return nullptr; }
    // Forgets the identity and the subscription; the preferences copy is emptied, not saved.
    virtual void logout() {}
    virtual bool isLoggedIn() = 0;
    // A sign-in task is running.
    virtual bool isLoggingIn() { return false; }
    // The running subscription load, or a new one; null while signed out.
    virtual std::shared_ptr<async::job> loadSubscription() { return nullptr; }
    // Starts loading the invitation unless a load runs; null when the account lacks what the call needs.
    virtual std::shared_ptr<async::job> loadInvitation() { return nullptr; }
    // Subscription updates; each answers through its signal. Null while signed out; a running update's task while
    // one runs (the new change is then refused with -2 through the signal).
    virtual std::shared_ptr<async::job> updateAudioAttribute(const std::string& name, const std::string& value) {
        (void)name, (void)value;
        return nullptr;
    }
    virtual std::shared_ptr<async::job> updateCustomizationAttribute(const std::string& name,
                                                                     const std::string& value) {
        (void)name, (void)value;
        return nullptr;
    }
    virtual std::shared_ptr<async::job> updateResourcePassword(const std::string& password) {
        (void)password;
        return nullptr;
    }
    virtual std::shared_ptr<async::job> updateResourcePasswordScope(const std::vector<std::string>& scopes) {
        (void)scopes;
        return nullptr;
    }
    // Empty when none is loaded.
    virtual std::shared_ptr<web::Subscription> getSubscription() { return nullptr; }
    virtual const Application::Preferences::HostProfile& getProfile() {
        static const Application::Preferences::HostProfile none;
        return none;
    }
    // Null when none is loaded.
    virtual const web::ConferenceInvite* getInvitation() const { return nullptr; }
    virtual const PersonalNumberInfo& getPersonalNumberInfo() = 0;
    virtual const Application::Preferences::Identity& getIdentity() {
        static const Application::Preferences::Identity none;
        return none;
    }
    // The names shown for a hosted meeting: the preferences first, the subscription (the given one, else the held
    // one) fills the gaps.
    virtual Names getNamesForHostConference(std::shared_ptr<web::Subscription> subscription) {
        (void)subscription;
        return {};
    }
    virtual Names getNamesForJoinConference(const JoinCredentials& credentials) {
        return {credentials.name, credentials.email};
    }
    // The subscription's names first, the preferences fill the gaps.
    virtual Names getNamesForTeamChatConference(std::shared_ptr<web::Subscription> subscription) {
        (void)subscription;
        return {};
    }
    virtual std::string getJoinName(std::shared_ptr<web::Subscription> subscription) {
        (void)subscription;
        return {};
    }
    // The account's page on the service's web site for the path (the empty path: its start page).
    virtual std::string webURL(const std::string& path) = 0;
    virtual std::shared_ptr<IAdhocController> getAdhoc() { return nullptr; }
    virtual JoinCredentials getDefaultJoinCredentials() { return {}; }
    // 0 when no browser sign-in is under way; 2 when it was started to host a meeting, else 1.
    virtual int getSSOStatus() = 0;
    // Ends the browser sign-in's wait at its next check.
    virtual void SSOCancel() = 0;
    virtual void SSOOpenInDefaultBrowser() {}
    virtual bool showHeartsBadge() { return false; }
    // Team-chat presence is available to the account; false while no subscription is loaded.
    virtual bool isPresenceEnabled() { return false; }
    // A renewed token pair: kept in the account's identity and saved with the preferences, while signed in.
    void updateTokens(const std::string& accessToken, const std::string& refreshToken) override = 0;
    std::string signedInAccessToken() override { return isLoggedIn() ? getIdentity().access_token : std::string(); }
    virtual std::string getLocalCountryCode() { return {}; }
    // 0 signed out (fn dropped); 1 fn called at once with the held subscription; 2 fn queued until the load ends,
    // then called once with the subscription or with an empty pointer.
    virtual int withSubscriptionLoaded(std::function<void(std::shared_ptr<web::Subscription>)> fn) {
        (void)fn;
        return 0;
    }
    // Bytes sent, bytes total and the running request (through which the owner may abort it), on the main thread.
    using UploadProgress = std::function<void(unsigned long long, unsigned long long, RefObj::Ptr<rz::HTTPRequest>)>;
    // Starts an upload of the file to the account's storage as a web-service task, already scheduled and stepped
    // once; the returned task may be dropped.
    virtual std::shared_ptr<WebAPI::TaskWSCall_uploadFile> uploadFile(const std::string& path, const std::string& type,
                                                                      UploadProgress progress) {
        (void)path, (void)type, (void)progress;
        return nullptr;
    }
    // The storage calls: each task already sent its request; the caller reads its result once it is done.
    virtual std::shared_ptr<WebAPI::TaskWSCall_filesList> filesList(const rz::web::FileResourceListParameters&) {
        return nullptr;
    }
    virtual std::shared_ptr<WebAPI::TaskWSCall_deleteFile> deleteFile(const std::string& id) {
        (void)id;
        return nullptr;
    }
    virtual std::shared_ptr<WebAPI::TaskWSCall_getFile> getFile(const std::string& id) {
        (void)id;
        return nullptr;
    }
    virtual std::shared_ptr<WebAPI::TaskWSCall_updateFile> updateFile(const std::string& id,
                                                                      const std::string& description) {
        (void)id, (void)description;
        return nullptr;
    }

    // Shorthands of the signals.
    template <typename Slot>
    auto connectStateChanged(Slot&& slot) {
        return accountChanged.connect(std::forward<Slot>(slot));
    }
    template <typename Slot>
    auto connectSubscriptionChanged(Slot&& slot) {
        return subscriptionChanged.connect(std::forward<Slot>(slot));
    }
    template <typename Slot>
    auto connectSigningIn(Slot&& slot) {
        return loggingInChanged.connect(std::forward<Slot>(slot));
    }
    template <typename Slot>
    auto connectInvitationChanged(Slot&& slot) {
        return invitationChanged.connect(std::forward<Slot>(slot));
    }

protected:
    IAccount() = default;
    ~IAccount() = default;
};

// The application's account controller; empty while there is none. Any thread: it hands out a copy of the
// pointer the application holds. Defined by the composition root.
std::shared_ptr<IAccount> getAccount();

}  // namespace Controllers
