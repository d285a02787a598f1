#pragma once

#include "Account/IAdhocController.h"
#include "Account/Plan/SubscriptionRates.h"
#include "Account/Records/Credentials.h"
#include "Account/Records/ValidationResult.h"
#include "Meeting/IMeetingController.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Controllers {
class IAccount;
}

namespace Screen {

class Invitation;

// The meeting access data of the account: number type (1 one number, 2 premium, 3 toll free, else toll), the
// dial-in number to show and the codes.
struct MeetingAccessInfo {
    struct Number {
        std::string id;
        int32_t country_id = 0;
        std::string country_code;
        std::string country_name;
        std::string dial_in_number;
        std::string in_country_format;
        std::string international_format;
    };
    int32_t number_type = 0;
    Number number;
    std::string online_meeting_id;
    std::string dial_in_number;
    std::string access_code;
    std::string security_code;
};

// The home screen as the command line and the home page use it. Main thread only; the defaults do nothing.
class IHomeScreenController {
public:
    enum HomeScreenId : int32_t {
        home_screen = 0,
        join_meeting = 1,
        login_screen = 2,
        sso_wait = 3,
        schedule_screen = 4
    };
    using MeetingOption = Controllers::IAdhocController::MeetingOption;

    struct State {
        HomeScreenId currentScreen = home_screen;
        bool progress = false;
        // Not published.
        bool loggingIn = false;
        bool loggedIn = false;
        bool hostAfterLogin = false;
        bool adhocAvailable = false;
        std::string name;
        std::string email;
        std::string meetingId;
        bool ssoEnabled = false;
        bool brandSSOEnabled = true;
        MeetingOption meetingOption = Controllers::IAdhocController::Pmi;
        std::optional<Validation::Result> loginError;
        std::optional<Validation::Result> enterConferenceError;
        std::optional<Validation::Result> sendInvitationError;
        std::optional<LowARPUInfo> lowARPUInfo;
    };

    struct ScheduleUser {
        std::string id;
        std::string name;
        std::string email;
    };

    // Validates the credentials and joins; failures are reported by the home screen.
    virtual void joinWithCredentials(const JoinCredentials& credentials,
                                     std::optional<Meeting::MeetingStartRequest> request) = 0;

    virtual State getState() const { return State(); }
    // Null outside initialize..stop.
    virtual Invitation* getInvitation() const { return nullptr; }
    virtual std::shared_ptr<Controllers::IAccount> account() const { return nullptr; }

    virtual void home() {}
    virtual void joinMeeting() {}
    virtual void login() {}
    virtual void loginWithCredentials(const HostCredentials& /*credentials*/) {}
    virtual void signup(const HostCredentials& /*credentials*/) {}
    virtual void showSignupPopup(const std::string& /*place*/) {}
    virtual void forgotPassword() {}
    virtual void logout() {}

    virtual void hostMeeting() {}
    virtual void setMeetingOption(MeetingOption /*option*/) {}

    virtual void schedule(const std::vector<ScheduleUser>& /*users*/) {}
    virtual void sendInvitation(const SendInvitation& /*invitation*/) {}
    virtual void copyInvitation(const std::string& /*from*/) {}
    virtual MeetingAccessInfo getMeetingAccess() { return MeetingAccessInfo(); }
    virtual void cart() {}
    virtual void upgradeAccount() {}
    virtual void openWebLimitedUpgrade(bool /*host*/) {}
    virtual void openTermsAndConditions() {}

protected:
    ~IHomeScreenController() = default;
};

}  // namespace Screen
