#pragma once

#include "Account/IAccount.h"
#include "Account/Records/Credentials.h"
#include "Account/Tasks/TaskLoadSubscription.h"
#include "WebAPI/Tasks/WebAPIAsync.h"
#include "async/Task.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <cstdint>
#include <memory>

namespace SSO {
class Controller;
}

namespace Controllers {

// Signs the user in by browser, by token pair or by password, then loads the subscription. Main thread only.
class TaskLogin final : public async::task<TaskLogin>, public ILoginTask {
public:
    static constexpr int kBrowserAttempts = 300;
    static constexpr int64_t kBrowserCheckMs = 2000;

    TaskLogin(const HostCredentials& credentials, bool willStart);
    ~TaskLogin();
    TaskLogin(const TaskLogin&) = delete;
    TaskLogin& operator=(const TaskLogin&) = delete;

    int run();
    // The subscription query's token pair; starts nothing.
    void querySubscription(const std::string& accessToken, const std::string& refreshToken);
    // Opens the provider's page once more; a warning when this is no browser sign-in.
    void SSOOpenInDefaultBrowser();

    // ILoginTask
    std::shared_ptr<async::job> job() override {
        CVN_DCHECK_MAIN_THREAD();
        return m_self.lock();
    }
    bool succeeded() const override {
        CVN_DCHECK_MAIN_THREAD();
        return m_bSuccess;
    }
    int resultCode() const override {
        CVN_DCHECK_MAIN_THREAD();
        return m_resultCode;
    }

    int64_t m_nextCheckMs = 0;
    std::unique_ptr<SSO::Controller> m_pSSOController;
    bool m_bCancelled = false;
    int m_browserAttempts = kBrowserAttempts;
    HostCredentials m_xCredentials;
    bool m_bWillStart;
    WebAPI::TaskWSCall_authorize m_xAuthorizeTask;
    TaskLoadSubscription m_xSubscriptionTask{true};
    int m_resultCode = -2;
    bool m_bSuccess = false;
    // Set by the maker of the shared task.
    std::weak_ptr<TaskLogin> m_self;
};

}  // namespace Controllers
