#include "OM/Screen/Screen.h"

#include "OM/Values/ValueConverters.h"

#include "Meeting/PostMeetingPopup/IPostMeetingPopupController.h"

#include "Account/IAccount.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <array>
#include <string_view>

namespace OM {

using sciter::value;

namespace {

value alertValue(const Update::Config::Alert& alert) {
    value m = value::make_map();
    m.set_item("caption", value(alert.caption));
    m.set_item("text", value(alert.text));
    // No buttons: the key holds undefined, not an empty list.
    value buttons;
    if (!alert.buttons.empty()) buttons = value::make_array();
    for (size_t i = 0; i < alert.buttons.size(); ++i) {
        value b = value::make_map();
        b.set_item("action", value(alert.buttons[i].action));
        b.set_item("text", value(alert.buttons[i].text));
        b.set_item("is_default", value(alert.buttons[i].is_default));
        buttons.set_item(i, b);
    }
    m.set_item("buttons", buttons);
    return m;
}

}  // namespace

value modalBoxValue(const ::Screen::ModalBox& box) {
    value m = value::make_map();
    m.set_item("type", sciter::setter(box.type));
    m.set_item("commonBoxType", sciter::setter(box.commonBoxType));
    m.set_item("title", value(box.title));
    m.set_item("message", value(box.message));
    m.set_item("object_id", sciter::om::detail::to_value(box.object_id));
    if (box.alert) m.set_item("alert", alertValue(*box.alert));
    if (box.aboutData) {
        value a = value::make_map();
        a.set_item("appName", value(box.aboutData->appName));
        a.set_item("appVersion", value(box.aboutData->appVersion));
        a.set_item("url", value(box.aboutData->url));
        m.set_item("aboutData", a);
    }
    if (box.lowARPUInfo) {
        value l = value::make_map();
        l.set_item("days", value(box.lowARPUInfo->days));
        l.set_item("lowARPUState", sciter::setLowARPUState(box.lowARPUInfo->lowARPUState));
        m.set_item("lowARPUInfo", l);
    }
    if (box.signupData) {
        value s = value::make_map();
        s.set_item("email", value(box.signupData->email));
        s.set_item("mode", sciter::setter(box.signupData->mode));
        m.set_item("signupData", s);
    }
    return m;
}

value screenStateValue(const ::Screen::ScreenController::State& s) {
    value m = value::make_map();
    m.set_item("currentScreen", sciter::setter(s.currentScreen));
    m.set_item("loggedIn", value(s.loggedIn));
    m.set_item("mainWindowShown", value(s.mainWindowShown));
    m.set_item("si2sWindowShown", value(s.si2sWindowShown));
    m.set_item("reportIssueWindowShown", value(s.reportIssueWindowShown));
    m.set_item("frontendModalShown", value(s.frontendModalShown));
    m.set_item("dialpadWindowShown", value(s.dialpadWindowShown));
    m.set_item("proxyWindowShown", value(s.proxyWindowShown));
    m.set_item("settingsShown", value(s.settingsShown));
    m.set_item("sidebarShown", value(s.sidebarShown));
    m.set_item("incomingCallShown", value(s.incomingCallShown));
    m.set_item("phoneIncomingCall", value(s.phoneIncomingCall));
    m.set_item("chatIncomingCall", value(s.chatIncomingCall));
    if (s.modalBox) m.set_item("modalBox", modalBoxValue(*s.modalBox));
    if (s.securityCode) {
        value c = value::make_map();
        c.set_item("progress", value(s.securityCode->progress));
        c.set_item("error", value(s.securityCode->error));
        m.set_item("securityCode", c);
    }
    if (s.contactUnavailable) {
        value c = value::make_map();
        c.set_item("contactName", value(s.contactUnavailable->contactName));
        m.set_item("contactUnavailable", c);
    }
    return m;
}

value updateProgressValue(const ::Screen::ScreenServices::UpdateProgress& p) {
    std::pair<std::string, int> phase{"updating", 0};
    if (p.downloading) {
        const double percent = p.fraction * 100.0;
        // A fraction out of range (a broken size report) stays within 0..100.
        phase = {"loading", percent <= 0 ? 0 : percent >= 100 ? 100 : int(percent)};
    } else if (p.launching) {
        phase = {"launching", 0};
    }
    return sciter::setter(phase);
}

int settingsPanelOf(const std::string& name) {
    static constexpr std::array<std::string_view, 10> kPanels{"general",  "profile",          "audio",    "phone",
                                                              "video",    "meeting_settings", "security", "advanced",
                                                              "messages", "updates"};
    for (size_t i = 0; i < kPanels.size(); ++i)
        if (kPanels[i] == name) return int(i) + 1;
    return 0;
}

Screen::Screen(std::shared_ptr<::Screen::ScreenController> controller) : ControllerAdaptor(std::move(controller)) {}

Screen::~Screen() {
    m_postMeetingPopup = nullptr;
    m_home = nullptr;
}

value Screen::home() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_home) {
        // The screen controller holds its home screen by its life-cycle side; the page needs its page side.
        auto controller =
            std::dynamic_pointer_cast<::Screen::IHomeScreenController>(this->controller()->getHomeScreenController());
        if (!controller) return value();
        m_home = new Home(std::move(controller));
    }
    return value::wrap_asset(m_home.ptr());
}

value Screen::getState() {
    CVN_DCHECK_MAIN_THREAD();
    return screenStateValue(controller()->getState());
}

value Screen::getProfile() {
    CVN_DCHECK_MAIN_THREAD();
    auto account = Controllers::getAccount();
    static const Application::Preferences::HostProfile noProfile;
    static const Application::Preferences::Identity noIdentity;
    const auto& profile = account ? account->getProfile() : noProfile;
    const auto& identity = account ? account->getIdentity() : noIdentity;
    const auto& services = controller()->services();
    std::string avatar = services.avatarPath ? services.avatarPath(identity.subscription_id) : std::string();
    if (avatar.empty()) avatar = "avatar:default";
    value m = value::make_map();
    m.set_item("first_name", value(profile.first_name));
    m.set_item("last_name", value(profile.last_name));
    m.set_item("email", value(profile.email));
    m.set_item("id", value(identity.subscription_id));
    m.set_item("avatarPath", value(avatar));
    return m;
}

void Screen::modalBoxResponse(std::string response) {
    CVN_DCHECK_MAIN_THREAD();
    controller()->modalBoxResponse(response, true);
}

void Screen::showModalBox(std::string title, std::string message) {
    CVN_DCHECK_MAIN_THREAD();
    controller()->showModalBox(
        ::Screen::ModalBox(std::move(message), std::move(title), ::Screen::ModalBox::ok, nullptr, 0));
}

void Screen::showMainWindow() {
    CVN_DCHECK_MAIN_THREAD();
    controller()->showMainWindow(true);
}

void Screen::goToScreen(value screen) {
    CVN_DCHECK_MAIN_THREAD();
    ::Screen::ScreenController::ScreenId id = ::Screen::ScreenController::home;
    sciter::getter(screen, &id);
    controller()->goToScreen(id);
}

void Screen::backToCall() {
    CVN_DCHECK_MAIN_THREAD();
    controller()->goToScreen(::Screen::ScreenController::meeting);
    if (const auto& track = controller()->services().trackMeetingTeamchat) track("back_to_call");
}

void Screen::showSettings(value panel, std::string source) {
    CVN_DCHECK_MAIN_THREAD();
    std::string name;
    sciter::getter(panel, &name);
    controller()->showSettings(settingsPanelOf(name));
    controller()->trackShowSettings(source);
}

void Screen::closeSettings() {
    CVN_DCHECK_MAIN_THREAD();
    controller()->closeSettings();
}

void Screen::notAvailable(std::string name) {
    CVN_DCHECK_MAIN_THREAD();
    controller()->notAvailable(name);
}

void Screen::notifyMainWindowClosed() {
    CVN_DCHECK_MAIN_THREAD();
    controller()->notifyMainWindowClosed();
}

void Screen::notifyReportIssueWindowClosed() {
    CVN_DCHECK_MAIN_THREAD();
    controller()->notifyReportIssueWindowClosed();
}

void Screen::notifyIncomingCallWindowClosed() {
    CVN_DCHECK_MAIN_THREAD();
    controller()->notifyIncomingCallWindowClosed();
}

void Screen::notifyDialpadWindowClosed() {
    CVN_DCHECK_MAIN_THREAD();
    controller()->notifyDialpadWindowClosed();
}

void Screen::closeDialpadWindow() {
    CVN_DCHECK_MAIN_THREAD();
    controller()->closeDialpadWindow();
}

void Screen::setFrontendModalState(bool shown) {
    CVN_DCHECK_MAIN_THREAD();
    controller()->setFrontendModalState(shown);
}

void Screen::setWindowOnMonitor(int monitor) {
    CVN_DCHECK_MAIN_THREAD();
    controller()->setWindowOnMonitor(monitor);
}

bool Screen::closeMainWindowRequest() {
    CVN_DCHECK_MAIN_THREAD();
    return controller()->closeMainWindowRequest();
}

void Screen::notifyMainWindowActivate(int reason) {
    CVN_DCHECK_MAIN_THREAD();
    controller()->notifyMainWindowActivate(reason);
}

void Screen::testShowModal(int kind) {
    CVN_DCHECK_MAIN_THREAD();
    controller()->showModalBox(::Screen::ModalBox(::Screen::ModalBox::BoxType(kind), 0));
}

bool Screen::setCounterIcon(int count) {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto& set = controller()->services().setUnreadCounter) set(count);
    return true;
}

void Screen::switchToProxyWindow() {
    CVN_DCHECK_MAIN_THREAD();
    controller()->closeSettings();
    controller()->closeDialpadWindow();
    if (const auto& close = controller()->services().closeLobbyAndInvite) close();
}

value Screen::postMeetingPopup() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_postMeetingPopup) {
        // Asked afresh on every call: each meeting's popups replace the last one's.
        std::weak_ptr<::Screen::ScreenController> screen = controller();
        m_postMeetingPopup =
            new PostMeetingPopup([screen]() -> std::shared_ptr<::Meeting::IPostMeetingPopupController> {
                const auto held = screen.lock();
                return held ? held->getPostMeetingPopup() : nullptr;
            });
    }
    return value::wrap_asset(m_postMeetingPopup.ptr());
}

value Screen::updateProgress() {
    CVN_DCHECK_MAIN_THREAD();
    const auto& read = controller()->services().updateProgress;
    return updateProgressValue(read ? read() : ::Screen::ScreenServices::UpdateProgress{});
}

value Screen::getCurrentBanner() {
    CVN_DCHECK_MAIN_THREAD();
    return sciter::setter(controller()->getCurrentBanner());
}

void Screen::closeUpdateBanner() {
    CVN_DCHECK_MAIN_THREAD();
    controller()->closeUpdateBanner();
}

som_passport_t* Screen::asset_get_passport() const {
    CVN_DCHECK_MAIN_THREAD();
    using sciter::om::method;
    static sciter::om::passport_def def(
        "Screen",
        {
            method<&Screen::getState>("getState"),
            method<&Screen::getProfile>("getProfile"),
            method<&Screen::modalBoxResponse>("modalBoxResponse"),
            method<&Screen::showModalBox>("showModalBox"),
            method<&Screen::showMainWindow>("showMainWindow"),
            method<&Screen::goToScreen>("goToScreen"),
            method<&Screen::backToCall>("backToCall"),
            method<&Screen::showSettings>("showSettings"),
            method<&Screen::closeSettings>("closeSettings"),
            method<&Screen::notAvailable>("notAvailable"),
            method<&Screen::notifyMainWindowClosed>("notifyMainWindowClosed"),
            method<&Screen::notifyReportIssueWindowClosed>("notifyReportIssueWindowClosed"),
            method<&Screen::notifyIncomingCallWindowClosed>("notifyIncomingCallWindowClosed"),
            method<&Screen::notifyDialpadWindowClosed>("notifyDialpadWindowClosed"),
            method<&Screen::closeDialpadWindow>("closeDialpadWindow"),
            method<&Screen::setFrontendModalState>("setFrontendModalState"),
            method<&Screen::setWindowOnMonitor>("setWindowOnMonitor"),
            method<&Screen::closeMainWindowRequest>("closeMainWindowRequest"),
            method<&Screen::notifyMainWindowActivate>("notifyMainWindowActivate"),
            method<&Screen::testShowModal>("testShowModal"),
            method<&Screen::setCounterIcon>("setCounterIcon"),
            method<&Screen::switchToProxyWindow>("switchToProxyWindow"),
            method<&Screen::getCurrentBanner>("getCurrentBanner"),
            method<&Screen::closeUpdateBanner>("closeUpdateBanner"),
        },
        {
            sciter::om::ro_property<&Screen::home>("home"),
            sciter::om::ro_property<&Screen::postMeetingPopup>("postMeetingPopup"),
            sciter::om::ro_property<&Screen::updateProgress>("updateProgress"),
        });
    return def.get();
}

}  // namespace OM
