#pragma once

#include "Account/Plan/SubscriptionRates.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace web {
struct Subscription;
}

namespace Meeting {

class IMeetingController;
class IPostMeetingPopupController;

// The main window's modal box a popup shows, by the numbers the page knows.
enum class PopupBoxType : int32_t {
    common = 0,
    recording_ready = 6,
    meeting_unexpected_termination = 7,
    meeting_ended_auto_close = 8,
    limited_upgrade = 9,
    ads_popup = 13,
    contribution_popup = 15,
    signup_popup = 16,
    low_arpu_popup = 17,
    survey_popup = 18,
    feedback_popup = 19,
    thank_you_popup = 20,
};

struct PopupBox {
    PopupBoxType type = PopupBoxType::common;
    std::string title;
    std::string message;
    std::optional<LowARPUInfo> lowARPUInfo;
    // The sign-up box's e-mail and mode (0 sign up, 1 log in).
    struct Signup {
        std::string email;
        int32_t mode = 0;
    };
    std::optional<Signup> signupData;
    // Called on the main thread with the text the page closes the box with.
    std::function<void(const std::string&)> answer;
};

// The screen's windows that keep popups away.
struct PopupScreenState {
    bool mainWindowShown = false;
    bool settingsShown = false;
    bool reportIssueWindowShown = false;
};

// What the post-meeting popups reach of the rest of the application; the composition root fills the process's
// record. An empty function stands for a part that is not there: nothing happens, or the default answer.
struct PostMeetingPopupServices {
    // The screen controller's popup session: the controller it holds (null when none), and holding one (null
    // clears it).
    std::function<std::shared_ptr<IPostMeetingPopupController>()> heldPopups;
    std::function<void(std::shared_ptr<IPostMeetingPopupController>)> holdPopups;
    std::function<PopupScreenState()> screenState;
    std::function<void(PopupBox)> showBox;
    // The state event "pmp-state-change" to the pages.
    std::function<void()> notifyStateChanged;

    std::function<std::shared_ptr<IMeetingController>()> meetingController;
    std::function<void()> showReportIssue;
    std::function<void(bool isHost)> openWebLimitedUpgrade;
    // Only through the platform's allow-list.
    std::function<void(const std::string&)> openURL;
    std::function<void(const std::string&)> copyToClipboard;
    // An analytics event of the category "post_meeting_popup": action, label, value.
    std::function<void(const std::string&, const std::string&, const std::string&)> track;
    std::function<std::string(const std::string&)> translate;
    std::function<std::string()> language;
    std::function<std::string()> analyticsSessionId;

    // The account.
    std::function<bool()> isLoggedIn;
    std::function<std::shared_ptr<web::Subscription>()> subscription;
    std::function<std::string()> localCountryCode;
    std::function<std::string(const std::string& path)> webURL;
    std::function<bool(const std::shared_ptr<web::Subscription>&)> hasPWYC;
    std::function<bool(const std::shared_ptr<web::Subscription>&)> isPaymentFound;
    std::function<LowARPUInfo(const std::shared_ptr<web::Subscription>&)> lowARPUInfo;
    // The stored identity's tokens and subscription id; never logged.
    std::function<std::string()> accessToken;
    std::function<std::string()> refreshToken;
    std::function<std::string()> identitySubscriptionId;

    // The preferences: the installation id, the popup counters and the date of the last contribution offer.
    std::function<std::string()> installationId;
    std::function<unsigned()> lastUnloggedPopup;
    std::function<void(unsigned)> setLastUnloggedPopup;
    std::function<void(unsigned)> setLastSurveyRuns;
    std::function<void(unsigned)> setLastLowARPURuns;
    std::function<std::string()> feedbackShownDate;
    std::function<void(const std::string&)> setFeedbackShownDate;
    // Today's local date; none when the local time cannot be had.
    struct Date {
        int year = 0;
        unsigned month = 0;
        unsigned day = 0;
    };
    std::function<std::optional<Date>()> today;

    std::string platformTag = "linux";
    // The web site (recording pages, contributions) and the application server (feedback), without a trailing
    // slash.
    std::string webSiteUrl;
    std::string appServerUrl;
    // The box title of the meeting-ended popup.
    std::string displayName = "Corvana";
    // How long the decision service may take before the local offers decide.
    uint32_t decisionTimeoutMs = 3000;
    // The recording link: tries and the pause after a failed one.
    int recordingTries = 5;
    uint32_t recordingRetryMs = 1900;
};

// The process's record; the composition root sets it once, tests replace it.
const PostMeetingPopupServices& getPostMeetingPopupServices();
void setPostMeetingPopupServices(PostMeetingPopupServices services);

}  // namespace Meeting
