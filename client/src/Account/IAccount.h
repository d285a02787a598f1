#pragma once

#include "Account/Credentials.h"
#include "Account/IAdhocController.h"
#include "Preferences/Preferences.h"

#include <boost/signals2/connection.hpp>

#include <functional>
#include <memory>
#include <string>

namespace async {
class job;
}
namespace web {
struct ConferenceInvite;
struct Subscription;
}  // namespace web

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

// The signed-in account. Main thread only. The operations with a body answer as a signed-out account without
// subscription does.
class IAccount {
public:
    struct PersonalNumberInfo {
        std::string number;
        std::string guid;
        std::string updated_at;
        // An update of the personal number is in progress.
        bool updating = false;
    };

    // Starts signing in; the task is already scheduled.
    virtual std::shared_ptr<ILoginTask> login(const HostCredentials& credentials, bool willStart) = 0;
    virtual bool isLoggedIn() = 0;
    virtual const PersonalNumberInfo& getPersonalNumberInfo() = 0;
    // 0 when no browser sign-in is under way.
    virtual int getSSOStatus() = 0;
    virtual void SSOCancel() = 0;
    // A renewed token pair: kept in the account's identity and saved with the preferences.
    virtual void updateTokens(const std::string& accessToken, const std::string& refreshToken) = 0;
    // The account's page on the service's web site for the path (the empty path: its start page).
    virtual std::string webURL(const std::string& path) = 0;
    // A sign-in task is running.
    virtual bool isLoggingIn() { return false; }
    // Team-chat presence is available to the account; false while no subscription is loaded.
    virtual bool isPresenceEnabled() { return false; }
    virtual const Application::Preferences::HostProfile& getProfile() {
        static const Application::Preferences::HostProfile none;
        return none;
    }
    virtual const Application::Preferences::Identity& getIdentity() {
        static const Application::Preferences::Identity none;
        return none;
    }
    // Starts an upload of the file to the account's storage as a web-service task; the returned job may be dropped.
    virtual std::shared_ptr<async::job> uploadFile(const std::string& path, const std::string& type,
                                                   std::function<void(double)> progress) {
        (void)path, (void)type, (void)progress;
        return nullptr;
    }

    // The sign-up task, already scheduled; a second call while one runs returns the running task.
    virtual std::shared_ptr<ISignupTask> signup(const HostCredentials&) { return nullptr; }
    virtual void logout() {}
    virtual void SSOOpenInDefaultBrowser() {}
    // Empty when none is loaded.
    virtual std::shared_ptr<web::Subscription> getSubscription() { return nullptr; }
    virtual JoinCredentials getDefaultJoinCredentials() { return {}; }
    virtual std::string getLocalCountryCode() { return {}; }
    virtual std::shared_ptr<IAdhocController> getAdhoc() { return nullptr; }
    // Starts loading the invitation unless a load runs; null when the account lacks what the call needs.
    virtual std::shared_ptr<async::job> loadInvitation() { return nullptr; }
    // Null when none is loaded.
    virtual const web::ConferenceInvite* getInvitation() const { return nullptr; }

    // Raised on the main thread.
    virtual boost::signals2::connection connectStateChanged(std::function<void()>) { return {}; }
    virtual boost::signals2::connection connectSubscriptionChanged(std::function<void()>) { return {}; }
    // True while a sign-in or sign-up task runs.
    virtual boost::signals2::connection connectSigningIn(std::function<void(bool)>) { return {}; }
    // 0 when an invitation is stored or dropped, the failure status when a load failed.
    virtual boost::signals2::connection connectInvitationChanged(std::function<void(int)>) { return {}; }

protected:
    ~IAccount() = default;
};

// The application's account controller; empty while there is none. Any thread: it hands out a copy of the
// pointer the application holds. Defined by the composition root.
std::shared_ptr<IAccount> getAccount();

}  // namespace Controllers
