#pragma once

#include "Phone/IPhoneController.h"

#include "cvn_testing/app/FakeAccount.h"

#include <memory>
#include <string>

namespace OM {
class Phone;
}
namespace Phone {
class IUINotifications;
}

namespace cvn::testing {

// The program's phone and phone screen signed in at our softphone service at url, with text messages on (the
// international plan and the account's switch) and the account's presence on for the team chat, for the page
// tests of other modules. Both report to events, which outlives them. Stopped when destroyed. Main thread only.
class PhoneAtService {
public:
    PhoneAtService(const std::string& url, ::Phone::IUINotifications& events);
    ~PhoneAtService();
    PhoneAtService(const PhoneAtService&) = delete;
    PhoneAtService& operator=(const PhoneAtService&) = delete;

    // The pages' phone object over these controllers; the caller's holder adopts it.
    OM::Phone* object() const;

    CallLog calls;
    std::shared_ptr<FakeAccount> account;
    std::shared_ptr<::Phone::IPhoneController> phone;

private:
    struct Controllers;
    std::unique_ptr<Controllers> m_controllers;
};

}  // namespace cvn::testing
