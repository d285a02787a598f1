#pragma once

#include "OM/Values/ControllerAdaptor.h"
#include "Screen/Home/IHomeScreenController.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace OM {

// The home screen as the pages see it: the screen object's `home`. Main thread only.
class Home : public ControllerAdaptor<Home, ::Screen::IHomeScreenController> {
public:
    explicit Home(std::shared_ptr<::Screen::IHomeScreenController> controller);

    // Properties.
    sciter::value get_joinCredentials();
    sciter::value get_invitation();
    sciter::value get_meetingAccessInfo();
    sciter::value get_currentAdhocReference();
    sciter::value get_adhocEnabled();
    sciter::value getCobrandStyle();

    sciter::value getState();
    sciter::value clearJoinHistory();
    void loginWithCredentials(sciter::value credentials);
    void joinWithCredentials(sciter::value credentials);
    void hostMeeting();
    void logout();
    void joinMeeting();
    void login();
    void signup(sciter::value credentials);
    void showSignupPopup(const std::string& place);
    void home();
    void forgotPassword();
    void SSOCancel();
    void SSOOpenInDefaultBrowser();
    sciter::value SSOBrandByEmail(std::string email);
    void schedule(std::vector<sciter::value> users);
    void sendInvitation(sciter::value invitation);
    void copyInvitation(const std::string& from);
    void getAdhocList();
    void setMeetingOption(sciter::value option);
    void openWebLimitedUpgrade();
    void openTermsAndConditions();
    void cart();
    void upgradeAccount();
    bool checkEmail(std::string email);

    som_passport_t* asset_get_passport() const override;

    // Empties the last meeting ID and the meeting-ID history of the preferences in memory; set by the
    // composition root.
    static std::function<void()> clearMeetingIdHistory;
    // The local path of the co-brand style sheet; empty when there is none.
    static std::function<std::string()> cobrandStyle;
};

// The script forms of the home screen's records.
sciter::value homeStateValue(const ::Screen::IHomeScreenController::State& state);
sciter::value validationResultValue(const Validation::Result& result);
sciter::value meetingAccessValue(const ::Screen::MeetingAccessInfo& info);
sciter::value joinCredentialsValue(const JoinCredentials& credentials);

// The records the methods read from script maps; missing keys leave the empty value.
HostCredentials hostCredentialsOf(const sciter::value& map);
JoinCredentials joinCredentialsOf(const sciter::value& map);
SendInvitation sendInvitationOf(const sciter::value& map);
::Screen::IHomeScreenController::ScheduleUser scheduleUserOf(const sciter::value& map);

}  // namespace OM
