// The program's popups after a meeting.
#include "Composition/MeetingWiringParts.h"

#include "Account/IAccount.h"
#include "Account/Plan/SubscriptionQuery.h"
#include "Account/Plan/SubscriptionRates.h"
#include "Analytics/AnalyticsController.h"
#include "Composition/Composition.h"
#include "I18n/II18nController.h"
#include "I18n/Text/Translate.h"
#include "Meeting/IMeetingController.h"
#include "Platform/Platform.h"
#include "Preferences/IPreferencesController.h"
#include "ReportIssue/ReportIssueController.h"
#include "Screen/Home/HomeScreenController.h"
#include "Screen/ScreenController.h"
#include "UI/UIHost.h"

#include <ctime>
#include <optional>
#include <string>
#include <utility>

#ifndef CVN_ACCOUNT_WEB_SITE
// The guard lets the build set this value from outside; a definition given there wins over this
// one. The services address below works alike.
#define CVN_ACCOUNT_WEB_SITE ""
#endif
#ifndef CVN_SERVICES_BASE_URL
#define CVN_SERVICES_BASE_URL ""
#endif

namespace Meeting {

namespace {

// Trims a copy, as the address is taken by value. All slashes at the end go, not just one: "a//"
// becomes "a", and "/" alone becomes an empty string. The empty() test must stand first, because
// back() on an empty string is undefined. Callers can then append a path that begins with a slash
// without doubling it.
std::string withoutTrailingSlash(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

// A popup's box as the main window's modal box.
void showPopupBox(PopupBox box) {
    auto screen = Screen::getScreen();
    // Without a screen the box cannot be shown, so the popup is answered "cancel" at once and does
    // not wait for a click. The answer is tested first, because calling an empty std::function
    // throws.
    if (!screen) {
        if (box.answer) box.answer("cancel");
        return;
    }
    // The cast carries the number over unchecked, so the values of box.type have to stay equal to
    // those of ModalBox::BoxType. The answer is moved out here; box.answer must not be used after
    // this line.
    Screen::ModalBox modal(static_cast<Screen::ModalBox::BoxType>(box.type), std::move(box.answer), 0);
    modal.title = std::move(box.title);
    modal.message = std::move(box.message);
    modal.lowARPUInfo = box.lowARPUInfo;
    // Only a popup that brings sign-up data sets it on the modal box. The mode is mapped by name:
    // login stays login, and anything else becomes signup.
    if (box.signupData) {
        modal.signupData = Screen::SignupData{box.signupData->email, box.signupData->mode == Screen::SignupData::login
                                                                         ? Screen::SignupData::login
                                                                         : Screen::SignupData::signup};
    }
    screen->showModalBox(std::move(modal));
}

// std::tm counts years from 1900 and months from 0, so tm_year 130 with tm_mon 0 becomes year
// 2030, month 1; the day already starts at 1. localtime_r writes into the local buffer and not
// into storage shared between threads. If the conversion fails there is no date at all, and the
// caller must handle nullopt.
std::optional<PostMeetingPopupServices::Date> localToday() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) return std::nullopt;
    return PostMeetingPopupServices::Date{local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                                          static_cast<unsigned>(local.tm_mday)};
}

}  // namespace

namespace wiring {

// The popups after a meeting over the program's screen, account, preferences, browser, clipboard and analytics.
PostMeetingPopupServices postMeetingPopupServices() {
    PostMeetingPopupServices s;
    // The screen controller is where the popup controller is kept between calls: holdPopups below
    // gives it a shared reference and this hands it out again. With no screen, nothing is held and
    // the answer is null.
    s.heldPopups = []() -> std::shared_ptr<IPostMeetingPopupController> {
        auto screen = Screen::getScreen();
        return screen ? screen->getPostMeetingPopup() : nullptr;
    };
    s.holdPopups = [](std::shared_ptr<IPostMeetingPopupController> popups) {
        if (auto screen = Screen::getScreen()) screen->setPostMeetingPopup(std::move(popups));
    };
    s.screenState = [] {
        // A copy of the three flags as they are now, which does not follow later changes. Without
        // a screen it keeps the defaults of PopupScreenState.
        PopupScreenState state;
        if (auto screen = Screen::getScreen()) {
            const auto& shown = screen->getState();
            state.mainWindowShown = shown.mainWindowShown;
            state.settingsShown = shown.settingsShown;
            state.reportIssueWindowShown = shown.reportIssueWindowShown;
        }
        return state;
    };
    s.showBox = showPopupBox;
    // The event carries an empty value: it says that the popup state changed, not what it became.
    s.notifyStateChanged = [] {
        if (auto host = Controllers::getUIHost()) host->sendDataChangedEvent("pmp-state-change", sciter::value());
    };
    s.meetingController = [] { return getMeetingController(); };
    s.showReportIssue = [] {
        if (auto reporter = Tools::getReportIssueController()) reporter->show();
    };
    // The home screen is held weakly in the registry; the locked reference keeps it alive until
    // the call is done, and a home screen already gone is skipped.
    s.openWebLimitedUpgrade = [](bool host) {
        if (auto home = Application::registry().homeScreen.lock()) home->openWebLimitedUpgrade(host);
    };
    s.openURL = [](const std::string& url) { platform().openURL(url); };
    s.copyToClipboard = [](const std::string& text) { platform().copyToClipboard(text); };
    s.track = [](const std::string& action, const std::string& label, const std::string& value) {
        if (auto* analytics = Controllers::getAnalytics()) analytics->trackPostMeetingPopupEvent(action, label, value);
    };
    s.translate = [](const std::string& text) { return I18n::tr(text); };
    s.language = [] {
        const auto i18n = I18n::getI18nController();
        return i18n ? i18n->getLang() : std::string();
    };
    s.analyticsSessionId = [] {
        const auto* analytics = Controllers::getAnalytics();
        return analytics ? analytics->getSessionId() : std::string();
    };
    s.isLoggedIn = [] {
        const auto account = Controllers::getAccount();
        return account && account->isLoggedIn();
    };
    s.subscription = []() -> std::shared_ptr<web::Subscription> {
        const auto account = Controllers::getAccount();
        return account ? account->getSubscription() : nullptr;
    };
    s.localCountryCode = [] {
        const auto account = Controllers::getAccount();
        return account ? account->getLocalCountryCode() : std::string();
    };
    s.webURL = [](const std::string& path) {
        const auto account = Controllers::getAccount();
        return account ? account->webURL(path) : std::string();
    };
    // The plan is passed on as it is, null included, since the subscription look-up above can
    // return null. What a missing plan means is decided by the subscription classes, not here.
    s.hasPWYC = [](const std::shared_ptr<web::Subscription>& plan) { return SubscriptionQuery::hasPWYC(plan); };
    s.isPaymentFound = [](const std::shared_ptr<web::Subscription>& plan) {
        return SubscriptionRates::isPaymentFound(plan);
    };
    s.lowARPUInfo = [](const std::shared_ptr<web::Subscription>& plan) {
        return SubscriptionRates::getLowARPUInfo(plan);
    };
    // A lambda without a declared return type returns by value, so this hands out a copy. A token
    // changed later is seen by the next call, not by whoever kept the earlier string.
    s.accessToken = [] { return Application::prefs().identity.access_token; };
    s.refreshToken = [] { return Application::prefs().identity.refresh_token; };
    s.identitySubscriptionId = [] { return Application::prefs().identity.subscription_id; };
    s.installationId = [] { return Application::prefs().personal_number.guid; };
    s.lastUnloggedPopup = [] { return Application::prefs().postmeeting_popup.last_unlogged_popup; };
    // The value is assigned before save(), which would otherwise store the old one. The other
    // setters here keep the same order and also save at each change.
    s.setLastUnloggedPopup = [](unsigned value) {
        Application::prefs().postmeeting_popup.last_unlogged_popup = value;
        Application::prefs().save();
    };
    s.setLastSurveyRuns = [](unsigned value) {
        Application::prefs().postmeeting_popup.last_survey_runs = value;
        Application::prefs().save();
    };
    s.setLastLowARPURuns = [](unsigned value) {
        Application::prefs().postmeeting_popup.last_low_ARPU_runs = value;
        Application::prefs().save();
    };
    s.feedbackShownDate = [] { return Application::prefs().feedback.shown_date; };
    s.setFeedbackShownDate = [](const std::string& date) {
        Application::prefs().feedback.shown_date = date;
        Application::prefs().save();
    };
    s.today = localToday;
    // The tag and the two addresses are read once, while this function runs, unlike the look-ups
    // above. The platform therefore has to be up before the services are built.
    s.platformTag = platform().tag();
    s.webSiteUrl = withoutTrailingSlash(CVN_ACCOUNT_WEB_SITE);
    s.appServerUrl = withoutTrailingSlash(CVN_SERVICES_BASE_URL);
    s.displayName = Screen::ScreenController::displayName;
    return s;
}

}  // namespace wiring

}  // namespace Meeting
