#pragma once

#include "Account/IAccount.h"
#include "Account/IAdhocController.h"
#include "Account/Tasks/TaskLoadSubscription.h"
#include "Utils/Signals/SignalSlots.h"
#include "WebAPI/Data/WebData.h"

#include <memory>
#include <string>

namespace cvn::testing {

// The signed-in account as the plan queries and the ad hoc controller read it: a subscription, an identity, the
// personal number, and the account's signals.
class PlanAccount final : public Controllers::IAccount {
public:
    std::shared_ptr<Controllers::ILoginTask> login(const HostCredentials&, bool) override { return nullptr; }
    bool isLoggedIn() override { return loggedIn; }
    const PersonalNumberInfo& getPersonalNumberInfo() override { return personalNumber; }
    int getSSOStatus() override { return 0; }
    void SSOCancel() override {}
    void updateTokens(const std::string&, const std::string&) override {}
    std::string webURL(const std::string& path) override { return path; }
    std::shared_ptr<web::Subscription> getSubscription() override { return subscription; }
    const Application::Preferences::Identity& getIdentity() override { return identity; }
    std::shared_ptr<Controllers::IAdhocController> getAdhoc() override { return adhoc; }
    std::string getLocalCountryCode() override { return localCountryCode; }
    // A new subscription load with the identity's tokens, not scheduled; null while canLoad is false.
    std::shared_ptr<async::job> loadSubscription() override {
        if (!canLoad) return nullptr;
        auto task = std::make_shared<Controllers::TaskLoadSubscription>(false);
        task->m_xParameters.use_cache = true;
        task->m_xParameters.access_token = identity.access_token;
        task->m_xParameters.refresh_token = identity.refresh_token;
        return task;
    }

    bool loggedIn = true;
    bool canLoad = true;
    std::string localCountryCode = "us";
    std::shared_ptr<web::Subscription> subscription;
    Application::Preferences::Identity identity;
    PersonalNumberInfo personalNumber;
    std::shared_ptr<Controllers::IAdhocController> adhoc;
};

}  // namespace cvn::testing
