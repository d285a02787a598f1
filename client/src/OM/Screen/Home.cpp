#include "OM/Screen/Home.h"

#include "OM/Values/ValueConverters.h"

#include "Account/IAccount.h"
#include "Utils/Text/Validation.h"
#include "WebAPI/Data/WebData.h"
#include "cvn_platform_mainloop/MainLoop.h"

namespace OM {

using sciter::value;

std::function<void()> Home::clearMeetingIdHistory;
std::function<std::string()> Home::cobrandStyle;

namespace {

std::string textOf(const value& map, const char* key) {
    std::string s;
    sciter::getter(map.get_item(key), &s);
    return s;
}

// The kit's integer read, with numbers that carry a fraction cut toward zero.
bool intRead(const value& v, int* out) {
    if (v.is_float()) {
        const double d = v.get_double();
        if (!(d < 2147483648.0 && d > -2147483649.0)) return false;
        *out = static_cast<int>(d);
        return true;
    }
    return ValueIntData(&v, out) == HV_OK;
}

bool flagOf(const value& map, const char* key) {
    int i = 0;
    return intRead(map.get_item(key), &i) && i != 0;
}

int32_t integerOf(const value& map, const char* key) {
    int i = 0;
    return intRead(map.get_item(key), &i) ? i : 0;
}

SSOBrand brandOf(const value& map, const char* key) {
    const value v = map.get_item(key);
    if (v.is_string()) {
        SSOBrand brand{};
        sciter::getter(v, &brand);
        return brand;
    }
    int i = 0;
    return intRead(v, &i) ? SSOBrand(i) : SSOBrand(0);
}

std::optional<std::vector<std::string>> listOf(const value& map, const char* key) {
    const value v = map.get_item(key);
    if (v.is_undefined() || v.is_null()) return std::nullopt;
    std::vector<std::string> out;
    if (!v.is_array()) return out;
    for (size_t i = 0; i < v.length(); ++i) {
        std::string s;
        sciter::getter(v.get_item(i), &s);
        out.push_back(std::move(s));
    }
    return out;
}

void setOptional(value& m, const char* key, const std::optional<Validation::Result>& r) {
    if (r) m.set_item(key, validationResultValue(*r));
}

}  // namespace

value validationResultValue(const Validation::Result& result) {
    value m;
    m.set_item("valid", value(result.valid));
    value fields = value::make_map();
    for (const auto& e : result.errors) fields.set_item(e.field, value(e.message));
    m.set_item("fields", fields);
    return m;
}

value homeStateValue(const ::Screen::IHomeScreenController::State& s) {
    value m;
    m.set_item("currentScreen", sciter::setter(s.currentScreen));
    m.set_item("progress", value(s.progress));
    m.set_item("loggedIn", value(s.loggedIn));
    m.set_item("hostAfterLogin", value(s.hostAfterLogin));
    m.set_item("adhocAvailable", value(s.adhocAvailable));
    m.set_item("ssoEnabled", value(s.ssoEnabled));
    m.set_item("brandSSOEnabled", value(s.brandSSOEnabled));
    m.set_item("name", value(s.name));
    m.set_item("email", value(s.email));
    m.set_item("meetingId", value(s.meetingId));
    setOptional(m, "loginError", s.loginError);
    setOptional(m, "enterConferenceError", s.enterConferenceError);
    setOptional(m, "sendInvitationError", s.sendInvitationError);
    m.set_item("meetingOption", sciter::setter(s.meetingOption));
    if (s.lowARPUInfo) {
        value l;
        l.set_item("days", value(s.lowARPUInfo->days));
        l.set_item("lowARPUState", sciter::setLowARPUState(s.lowARPUInfo->lowARPUState));
        m.set_item("lowARPUInfo", l);
    }
    return m;
}

value meetingAccessValue(const ::Screen::MeetingAccessInfo& info) {
    value n;
    n.set_item("id", value(info.number.id));
    n.set_item("country_id", value(int(info.number.country_id)));
    n.set_item("country_code", value(info.number.country_code));
    n.set_item("country_name", value(info.number.country_name));
    n.set_item("dial_in_number", value(info.number.dial_in_number));
    n.set_item("in_country_format", value(info.number.in_country_format));
    n.set_item("international_format", value(info.number.international_format));
    value m;
    m.set_item("number_type", sciter::setNumberType(info.number_type));
    m.set_item("dial_in_number_obj", n);
    m.set_item("online_meeting_id", value(info.online_meeting_id));
    m.set_item("dial_in_number", value(info.dial_in_number));
    m.set_item("access_code", value(info.access_code));
    m.set_item("security_code", value(info.security_code));
    return m;
}

value joinCredentialsValue(const JoinCredentials& c) {
    value m;
    m.set_item("name", value(c.name));
    m.set_item("email", value(c.email));
    m.set_item("meeting_id", value(c.meetingId));
    m.set_item("persist", value(c.persist));
    if (c.history) {
        value list;
        for (size_t i = 0; i < c.history->size(); ++i) list.set_item(i, value((*c.history)[i]));
        // An empty history stays undefined, which the pages treat as none.
        m.set_item("history", list);
    }
    return m;
}

HostCredentials hostCredentialsOf(const value& map) {
    HostCredentials h;
    h.login = textOf(map, "login");
    h.password = textOf(map, "password");
    h.site_tag = textOf(map, "site_tag");
    h.persist = flagOf(map, "persist");
    h.sso_brand = brandOf(map, "sso_brand");
    return h;
}

JoinCredentials joinCredentialsOf(const value& map) {
    JoinCredentials j;
    j.name = textOf(map, "name");
    j.email = textOf(map, "email");
    j.meetingId = textOf(map, "meeting_id");
    j.persist = flagOf(map, "persist");
    j.history = listOf(map, "history");
    return j;
}

SendInvitation sendInvitationOf(const value& map) {
    SendInvitation s;
    s.date_time_utc = integerOf(map, "date_time_utc");
    s.duration = integerOf(map, "duration");
    s.emails = textOf(map, "emails");
    s.notes = textOf(map, "notes");
    s.subject = textOf(map, "subject");
    return s;
}

::Screen::IHomeScreenController::ScheduleUser scheduleUserOf(const value& map) {
    return {textOf(map, "id"), textOf(map, "name"), textOf(map, "email")};
}

Home::Home(std::shared_ptr<::Screen::IHomeScreenController> controller) : ControllerAdaptor(std::move(controller)) {}

value Home::get_joinCredentials() {
    CVN_DCHECK_MAIN_THREAD();
    auto acc = controller()->account();
    JoinCredentials c = acc ? acc->getDefaultJoinCredentials() : JoinCredentials{};
    const auto& s = controller()->getState();
    if (!s.name.empty()) c.name = s.name;
    if (!s.email.empty()) c.email = s.email;
    if (!s.meetingId.empty()) c.meetingId = s.meetingId;
    return joinCredentialsValue(c);
}

value Home::get_invitation() {
    CVN_DCHECK_MAIN_THREAD();
    const ::Screen::Invitation* invitation = controller()->getInvitation();
    const ::Screen::Invitation::State s = invitation ? invitation->getState() : ::Screen::Invitation::State{};
    value m;
    m.set_item("copyState", sciter::setter(s.copyState));
    m.set_item("html", value(s.html));
    m.set_item("text", value(s.text));
    m.set_item("from", value(s.from));
    return m;
}

value Home::get_meetingAccessInfo() {
    CVN_DCHECK_MAIN_THREAD();
    return meetingAccessValue(controller()->getMeetingAccess());
}

value Home::get_currentAdhocReference() {
    CVN_DCHECK_MAIN_THREAD();
    auto acc = controller()->account();
    auto adhoc = acc ? acc->getAdhoc() : nullptr;
    auto list = adhoc ? adhoc->getReferenceList() : nullptr;
    if (!list || list->empty()) return value();
    const web::AdhocReference& r = list->front();
    value m;
    m.set_item("created_date", value(r.created_date));
    m.set_item("expiration_date", value(r.expiration_date));
    m.set_item("meeting_url", value(r.meeting_url));
    m.set_item("subscription_id", value(r.subscription_id));
    return m;
}

value Home::get_adhocEnabled() {
    CVN_DCHECK_MAIN_THREAD();
    auto acc = controller()->account();
    auto adhoc = acc ? acc->getAdhoc() : nullptr;
    return value(adhoc && adhoc->getMeetingOption() != Controllers::IAdhocController::Pmi);
}

value Home::getCobrandStyle() {
    CVN_DCHECK_MAIN_THREAD();
    return value(cobrandStyle ? cobrandStyle() : std::string());
}

value Home::getState() {
    CVN_DCHECK_MAIN_THREAD();
    return homeStateValue(controller()->getState());
}

value Home::clearJoinHistory() {
    CVN_DCHECK_MAIN_THREAD();
    if (clearMeetingIdHistory) clearMeetingIdHistory();
    return value();
}

void Home::loginWithCredentials(value credentials) {
    CVN_DCHECK_MAIN_THREAD();
    HostCredentials h = hostCredentialsOf(credentials);
    h.trim();
    controller()->loginWithCredentials(h);
}

void Home::joinWithCredentials(value credentials) {
    CVN_DCHECK_MAIN_THREAD();
    JoinCredentials j = joinCredentialsOf(credentials);
    j.trim();
    controller()->joinWithCredentials(j, std::nullopt);
}

void Home::hostMeeting() {
    CVN_DCHECK_MAIN_THREAD();
    controller()->hostMeeting();
}
void Home::logout() {
    CVN_DCHECK_MAIN_THREAD();
    controller()->logout();
}
void Home::joinMeeting() {
    CVN_DCHECK_MAIN_THREAD();
    controller()->joinMeeting();
}
void Home::login() {
    CVN_DCHECK_MAIN_THREAD();
    controller()->login();
}

void Home::signup(value credentials) {
    CVN_DCHECK_MAIN_THREAD();
    HostCredentials h = hostCredentialsOf(credentials);
    h.trim();
    controller()->signup(h);
}

void Home::showSignupPopup(const std::string& place) {
    CVN_DCHECK_MAIN_THREAD();
    controller()->showSignupPopup(place);
}
void Home::home() {
    CVN_DCHECK_MAIN_THREAD();
    controller()->home();
}
void Home::forgotPassword() {
    CVN_DCHECK_MAIN_THREAD();
    controller()->forgotPassword();
}

void Home::SSOCancel() {
    CVN_DCHECK_MAIN_THREAD();
    if (auto acc = controller()->account()) acc->SSOCancel();
}

void Home::SSOOpenInDefaultBrowser() {
    CVN_DCHECK_MAIN_THREAD();
    if (auto acc = controller()->account()) acc->SSOOpenInDefaultBrowser();
}

value Home::SSOBrandByEmail(std::string email) {
    CVN_DCHECK_MAIN_THREAD();
    const SSOBrand brand = SSO::brandByEmail(email);
    if (brand == 0) return value();
    return sciter::setter(brand);
}

void Home::schedule(std::vector<value> users) {
    CVN_DCHECK_MAIN_THREAD();
    std::vector<::Screen::IHomeScreenController::ScheduleUser> list;
    for (const auto& u : users) list.push_back(scheduleUserOf(u));
    controller()->schedule(list);
}

void Home::sendInvitation(value invitation) {
    CVN_DCHECK_MAIN_THREAD();
    SendInvitation s = sendInvitationOf(invitation);
    s.trim();
    controller()->sendInvitation(s);
}

void Home::copyInvitation(const std::string& from) {
    CVN_DCHECK_MAIN_THREAD();
    controller()->copyInvitation(from);
}

void Home::getAdhocList() {
    CVN_DCHECK_MAIN_THREAD();
    auto acc = controller()->account();
    if (auto adhoc = acc ? acc->getAdhoc() : nullptr) adhoc->loadReferenceList();
}

void Home::setMeetingOption(value option) {
    CVN_DCHECK_MAIN_THREAD();
    Controllers::IAdhocController::MeetingOption o = Controllers::IAdhocController::Pmi;
    sciter::getter(option, &o);
    controller()->setMeetingOption(o);
}

void Home::openWebLimitedUpgrade() {
    CVN_DCHECK_MAIN_THREAD();
    controller()->openWebLimitedUpgrade(true);
}
void Home::openTermsAndConditions() {
    CVN_DCHECK_MAIN_THREAD();
    controller()->openTermsAndConditions();
}
void Home::cart() {
    CVN_DCHECK_MAIN_THREAD();
    controller()->cart();
}
void Home::upgradeAccount() {
    CVN_DCHECK_MAIN_THREAD();
    controller()->upgradeAccount();
}
bool Home::checkEmail(std::string email) {
    CVN_DCHECK_MAIN_THREAD();
    return Validation::emailValid(email);
}

som_passport_t* Home::asset_get_passport() const {
    CVN_DCHECK_MAIN_THREAD();
    using sciter::om::method;
    using sciter::om::ro_property;
    static sciter::om::passport_def def("Home",
                                        {
                                            method<&Home::getState>("getState"),
                                            method<&Home::clearJoinHistory>("clearJoinHistory"),
                                            method<&Home::loginWithCredentials>("loginWithCredentials"),
                                            method<&Home::joinWithCredentials>("joinWithCredentials"),
                                            method<&Home::hostMeeting>("hostMeeting"),
                                            method<&Home::logout>("logout"),
                                            method<&Home::joinMeeting>("joinMeeting"),
                                            method<&Home::login>("login"),
                                            method<&Home::signup>("signup"),
                                            method<&Home::showSignupPopup>("showSignupPopup"),
                                            method<&Home::home>("home"),
                                            method<&Home::forgotPassword>("forgotPassword"),
                                            method<&Home::SSOCancel>("SSOCancel"),
                                            method<&Home::SSOOpenInDefaultBrowser>("SSOOpenInDefaultBrowser"),
                                            method<&Home::SSOBrandByEmail>("SSOBrandByEmail"),
                                            method<&Home::schedule>("schedule"),
                                            method<&Home::sendInvitation>("sendInvitation"),
                                            method<&Home::copyInvitation>("copyInvitation"),
                                            method<&Home::getAdhocList>("getAdhocList"),
                                            method<&Home::setMeetingOption>("setMeetingOption"),
                                            method<&Home::openWebLimitedUpgrade>("openWebLimitedUpgrade"),
                                            method<&Home::openTermsAndConditions>("openTermsAndConditions"),
                                            method<&Home::cart>("cart"),
                                            method<&Home::upgradeAccount>("upgradeAccount"),
                                            method<&Home::checkEmail>("checkEmail"),
                                        },
                                        {
                                            ro_property<&Home::get_joinCredentials>("joinCredentials"),
                                            ro_property<&Home::get_invitation>("invitation"),
                                            ro_property<&Home::get_meetingAccessInfo>("meetingAccess"),
                                            ro_property<&Home::get_currentAdhocReference>("currentAdhoc"),
                                            ro_property<&Home::get_adhocEnabled>("enabledAdhoc"),
                                            ro_property<&Home::getCobrandStyle>("cobrandStyle"),
                                        });
    return def.get();
}

}  // namespace OM
