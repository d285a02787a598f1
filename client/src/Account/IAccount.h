#pragma once

#include "Account/Credentials.h"
#include "Preferences/Preferences.h"

#include <functional>
#include <memory>
#include <string>

namespace async {
class job;
}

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

// The signed-in account, as far as the command line uses it. Main thread only.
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

protected:
    ~IAccount() = default;
};

// The application's account controller; empty while there is none. Any thread: it hands out a copy of the
// pointer the application holds. Defined by the composition root.
std::shared_ptr<IAccount> getAccount();

}  // namespace Controllers
