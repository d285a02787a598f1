// The signed-in account of a fuzz target: no sign-in, no tokens; the plan and the personal number are the target's.
#pragma once

#include "Account/IAccount.h"
#include "Utils/Signals/SignalSlots.h"

#include <memory>
#include <string>

namespace cvn::testing {

// Targets derive their own accounts from it, and some own it as this type: the destructor is virtual.
class SignedInAccount : public Controllers::IAccount {
public:
    virtual ~SignedInAccount() = default;

    std::shared_ptr<Controllers::ILoginTask> login(const HostCredentials&, bool) override { return nullptr; }
    bool isLoggedIn() override { return true; }
    const PersonalNumberInfo& getPersonalNumberInfo() override { return personalNumber; }
    int getSSOStatus() override { return 0; }
    void SSOCancel() override {}
    void updateTokens(const std::string&, const std::string&) override {}
    std::string webURL(const std::string& path) override { return path; }
    std::shared_ptr<web::Subscription> getSubscription() override { return subscription; }

    std::shared_ptr<web::Subscription> subscription;
    PersonalNumberInfo personalNumber;
};

}  // namespace cvn::testing
