#pragma once

#include "Account/IAccount.h"
#include "Meeting/IMeetingController.h"
#include "Meeting/Start/StartResultInfo.h"
#include "Screen/Boxes/Invitation.h"
#include "Screen/Boxes/ModalBox.h"
#include "Screen/Home/IHomeScreenController.h"
#include "Screen/ScreenController.h"
#include "Utils/Signals/WithStateChangedSignal.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace async {
class job;
}
namespace rz::web {
struct SendInvitationParameters;
}
namespace web {
struct Number;
struct SendInvitationResult;
}  // namespace web

namespace Screen {

// One invitation call under way: its job and, once done, its response code and answer.
struct InvitationCall {
    std::shared_ptr<async::job> job;
    std::function<int()> code;
    std::function<std::string()> rejectedList;
};

// What the home screen reaches around it; the composition root fills it. An empty entry means that neighbour is
// absent (no account: signed out; no meeting controller: no meeting).
struct HomeScreenServices {
    std::function<std::shared_ptr<Controllers::IAccount>()> account;
    std::function<Meeting::IMeetingController*()> meeting;
    // Ad hoc meeting IDs are offered for the signed-in brand.
    std::function<bool()> isAdhocAvailable;
    // The screen controller that owns the home screen.
    std::function<void(ModalBox box)> showModalBox;
    std::function<void(bool announce)> cancelModal;
    std::function<bool(ModalBox::BoxType type)> hasModalShown;
    std::function<void(bool announce)> setSidebarShown;
    std::function<void()> closeSettings;
    // Analytics: category, action, label.
    std::function<void(const std::string&, const std::string&, const std::string&)> track;
    std::function<void(const std::string& url)> openURL;
    // A desktop notification: action number, title, text, with the notification sound.
    std::function<void(int action, const std::string& title, const std::string& text)> notify;
    std::function<void(const std::string& text)> copyToClipboard;
    // The plan banner data and the meeting access data of the account's current subscription.
    std::function<LowARPUInfo(const std::shared_ptr<web::Subscription>&)> lowARPUInfo;
    std::function<MeetingAccessInfo(const std::shared_ptr<web::Subscription>&)> meetingAccessInfo;
    // Starts the invitation call; empty runs it through the Web API client.
    std::function<InvitationCall(const rz::web::SendInvitationParameters&)> sendInvitation;
    // The service's public web site, without a trailing slash; empty opens nothing.
    std::string webSite;
    // The application's display name, the title of error boxes.
    std::string displayName = "Corvana";
};

// The home screen's model: which home view shows, the forms' errors, sign-in, hosting, joining and scheduling.
// Created shared by the screen controller; main thread only.
class HomeScreenController : public std::enable_shared_from_this<HomeScreenController>,
                             public Controllers::WithStateChangedSignal,
                             public IHomeScreen,
                             public IHomeScreenController {
public:
    explicit HomeScreenController(HomeScreenServices services);
    ~HomeScreenController() override;

    // Screen controller.
    void initialize() override;
    void start() override;
    void stop() override;
    void showScreen(bool shown) override;
    bool isSidebarShown() override;
    bool isStartView() override {
        CVN_DCHECK_MAIN_THREAD();
        return m_state.currentScreen == home_screen;
    }

    State getState() const override {
        CVN_DCHECK_MAIN_THREAD();
        return m_state;
    }
    // Null outside initialize..stop.
    Invitation* getInvitation() const override {
        CVN_DCHECK_MAIN_THREAD();
        return m_invitation.get();
    }
    std::shared_ptr<Controllers::IAccount> account() const override;

    // Navigation.
    void home() override;
    void joinMeeting() override;
    void login() override;
    void updateScreen(HomeScreenId id, bool publish);

    // Sign-in, sign-up and sign-out.
    void loginWithCredentials(const HostCredentials& credentials) override;
    void loginWithCredsAndHost(const HostCredentials& credentials, std::optional<Meeting::MeetingStartRequest> request);
    void showLoginError(int code);
    void showLoginMessagePopup(const std::string& text);
    void trackUserLogin(const HostCredentials& credentials);
    void signup(const HostCredentials& credentials) override;
    void showSignupPopup(const std::string& place) override;
    void forgotPassword() override;
    void logout() override;

    // Hosting and joining.
    void hostMeeting() override;
    void setMeetingOption(MeetingOption option) override;
    void joinWithCredentials(const JoinCredentials& credentials,
                             std::optional<Meeting::MeetingStartRequest> request) override;
    void showEnterConferenceError(const Meeting::StartResultInfo& info) override;

    // Scheduling, invitations and links.
    void schedule(const std::vector<ScheduleUser>& users) override;
    void sendInvitation(const SendInvitation& invitation) override;
    void copyInvitation(const std::string& from) override;
    MeetingAccessInfo getMeetingAccess() override;
    void cart() override;
    void upgradeAccount() override;
    void trackAudioOnlyUpgradePopupHomeDisplay();
    void openWebLimitedUpgrade(bool host) override;
    void openTermsAndConditions() override;

private:
    void publish() { notifyStateChanged(true); }
    Meeting::IMeetingController* meeting() const;
    std::shared_ptr<Controllers::IAdhocController> adhoc() const;
    std::shared_ptr<web::Subscription> subscription() const;
    LowARPUInfo currentLowARPUInfo() const;
    void setError(std::optional<Validation::Result>& field, const std::string& message);
    void showErrorBox(const std::string& text);
    void track(const std::string& category, const std::string& action, const std::string& label);
    void openWebSite(const std::string& path);
    void openSigned(const std::string& path);

    void onAccountChange();
    void onMeetingStateChange();
    void onMeetingStatusChanged(bool started);
    void onLogginInChange(bool signingIn);
    void onSubscriptionChange();
    void onAdhocReferenceListChange();
    void onAdhocAvailabilityChange(bool available);

    void hostRegularMeeting();
    void hostConference(std::shared_ptr<web::Subscription> subscription);
    void tryGenerateAdhocAndHost();
    void tryHostAdhocMeeting();
    void generateAdhocAndHost();
    void hostAdhocMeeting(bool track);
    void showNewAdhocPopup();
    void showAdhocExpiredPopup();
    void joinConference(const JoinCredentials& credentials, std::optional<Meeting::MeetingStartRequest> request);
    InvitationCall startInvitationCall(const rz::web::SendInvitationParameters& params);

    std::vector<boost::signals2::scoped_connection> m_connections;
    State m_state;
    std::unique_ptr<Invitation> m_invitation;
    HomeScreenServices m_services;
};

}  // namespace Screen
